// The product browser's texts at their edges: Canadian prices, names and
// descriptions cut to their columns, prices wider than their column, the
// pick-list help cut to its length, names looked up in a field exactly, and
// the product result in the order the products were handed over.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/panel_convert.h"
#include "base/testing/scratch_dir.h"
#include "shopseek/core/eproduct.h"
#include "shopseek/core/country.h"
#include "shopseek/core/options.h"
#include "shopseek/core/output.h"
#include "shopseek/screens/product_browser.h"

namespace {

// The Canadian price is always the US price plus 100 cents, so 4999 shows as 50.99 in Canada mode.
Dproduct make_product(const char* item, const char* description, std::int32_t cents, std::int16_t variant,
                      std::int16_t occasion, std::int16_t category) {
  Dproduct p;
  p.item_number.from(item);
  p.description.from(description);
  p.retail_price = cents;
  p.canadian_retail_price = cents + 100;
  p.variant_index = variant;
  p.occasion_index = occasion;
  p.category_index = category;
  return p;
}

// product_line reads the global name tables and canada_mode, and the result writer reads products
// and options, so SetUp fills the tables and TearDown empties every one of these globals.
class ProductBrowserTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    variant_names = {"Deluxe", "Standard-size"};
    occasion_names = {"Birthday", "Get Well Soon Cards"};
    category_names = {"Roses", "Centerpieces and more"};
    canada_mode = false;
  }
  void TearDown() override {
    products.clear();
    variant_names.clear();
    occasion_names.clear();
    category_names.clear();
    canada_mode = false;
    options = Coptions();
  }
};

// Columns: item number padded to 9, description cut to 30, variant cut to 7, occasion and category
// cut to 12, and the price right-aligned in 6. A name index of -1 prints "Unknown", and a price
// longer than its column pushes the line past its usual width instead of being cut.
TEST_F(ProductBrowserTexts, ProductLineColumnsAtTheirEdges) {
  struct row {
    const char* name;
    Dproduct product;
    bool canada;
    const char* line;
  } rows[] = {
      {"Canadian price", make_product("RS123", "ROSES IN A VASE", 4999, 0, 0, 0), true,
       "RS123    ROSES IN A VASE                Deluxe  Birthday     Roses         50.99"},
      {"description and names cut to their columns",
       make_product("AB100", "Long-stem Rose arranged in a tall glass vase", 12345, 1, 1, 1), false,
       "AB100    Long-stem Rose arranged in a t Standar Get Well Soo Centerpieces 123.45"},
      {"price wider than its column widens the line", make_product("XY9", "TULIPS", 123456789, -1, -1, -1), false,
       "XY9      TULIPS                         Unknown Unknown      Unknown     1234567.89"},
  };
  for (const row& r : rows) {
    canada_mode = r.canada;
    EXPECT_EQ(product_line(r.product), r.line) << r.name;
  }
}

// At width 25 the quantity is right-aligned in 5 and the description cut to 10 characters. A wider
// quantity widens the line, a price of "10" prints with four decimals, and an empty price or one
// that reads as zero prints as blanks.
TEST(ProductBrowserRecipe, LineColumnsAtTheirEdges) {
  struct row {
    const char* name;
    const char* quantity;
    const char* description;
    const char* price;
    const char* line;
  } rows[] = {
      {"quantity wider than its column", "100000", "Baby's breath, white", "10", "100000 Baby's bre  10.0000"},
      {"description cut", "1", "Baby's breath, white", "", "    1 Baby's bre         "},
      {"price that reads as zero", "2", "Ribbon", "0.00", "    2 Ribbon             "},
  };
  for (const row& r : rows) {
    CRecipeItem item;
    item.Quantity = r.quantity;
    item.Description = r.description;
    item.RecipePrice = r.price;
    EXPECT_EQ(recipe_line(item, 25, false), r.line) << r.name;
  }
}

// Twenty-six names joined by commas exceed the room, so the help is cut to 59 characters and then
// gets the 21-character suffix; with no names only the suffix is left.
TEST(ProductBrowserPickList, HelpTextCutBeforeItsSuffix) {
  std::vector<std::string> names;
  for (char c = 'A'; c <= 'Z'; ++c) names.push_back(std::string(1, c) + "name");
  const std::string help = pick_list_help(names);
  ASSERT_EQ(help.size(), 59u + 21u);
  EXPECT_EQ(help.substr(0, 11), "Aname,Bname");
  EXPECT_EQ(help.substr(59), "...<F4> for Full List");
  EXPECT_EQ(pick_list_help({}), "...<F4> for Full List");
}

// A one-row field 20 characters wide over a zeroed 21-byte buffer, so fld_puttrunc can write each
// text into it.
TEST(ProductBrowserPickList, ListIndexOfFieldIsExactAndTheLastMatchWins) {
  const std::vector<std::string> names = {"Roses", "Lilies", "Roses", "All"};
  char data[21] = {};
  panfcb field{};
  field.sl = 20;
  field.rows = 1;
  field.datawidth = sizeof data;
  field.dataheight = 1;
  field.data = reinterpret_cast<PP8*>(data);
  struct row {
    const char* text;
    int index;
  } rows[] = {{"Roses", 2}, {"Lilies", 1}, {"roses", -1}, {"", -1}, {"Tulips", -1}};
  for (const row& r : rows) {
    fld_puttrunc(&field, r.text);
    // The match is exact and case-sensitive, and the last entry wins, so "Roses" gives 2 and not
    // 0; no match, including an empty field, gives -1.
    EXPECT_EQ(list_index_of_field(&field, names), r.index) << r.text;
  }
}

TEST_F(ProductBrowserTexts, ProductResultKeepsTheOrderHandedOver) {
  products = {make_product("RS123", "ROSES IN A VASE   ", 4999, 0, 0, 0),
              make_product("AB100", "Long-stem Rose", 999, 1, 1, 1)};
  tnz_test::scratch_dir dir("shopseek_product_order");
  const std::string name = dir.file("result.txt");
  options.output_filename = name;
  // The indexes {1, 0} reverse the list, and the file lists AB100 first: a leading empty line,
  // then the item number and the description with trailing blanks trimmed for each product.
  shopseek_output_product_results({1, 0});
  std::ifstream in(name);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "\nAB100\nLong-stem Rose\nRS123\nROSES IN A VASE\n");
}

}  // namespace
