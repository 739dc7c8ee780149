// The lines the lookup's screens compose, as pure functions, and the
// product result file against its golden file.
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "base/testing/files.h"
#include "base/testing/scratch_dir.h"
#include "shopseek/screens/city_list.h"
#include "shopseek/core/eproduct.h"
#include "shopseek/screens/facility.h"
#include "shopseek/core/country.h"
#include "shopseek/core/options.h"
#include "shopseek/core/output.h"
#include "shopseek/screens/product_browser.h"

namespace {

using tnz_test::read_file;

// Builds a facility from a ten-digit phone string and a served-by count.
Dfacility facility_with(const char* name, char type, const char* phone, int shops) {
  Dfacility f;
  f.name.from(name);
  f.type = type;
  f.phone.parse(phone);
  f.servedby_count = static_cast<std::int16_t>(shops);
  return f;
}

// The name takes 35 columns and is followed by two blanks, then the type and the formatted phone.
// "1 shop" is singular, and a count of 0 shows no shop text. Every line pads to 73 characters.
TEST(FacilityLine, NameTypePhoneAndShops) {
  const struct {
    const char* name;
    char type;
    const char* phone;
    int shops;
    const char* expected;
  } rows[] = {
      {"MERCY HOSPITAL", 'H', "4135551234", 1,
       "MERCY HOSPITAL                       H (413) 555-1234 (1 shop)           "},
      {"MERCY HOSPITAL", 'H', "4135551234", 3,
       "MERCY HOSPITAL                       H (413) 555-1234 (3 shops)          "},
      {"GREEN CHAPEL", 'F', "4135551234", 0,
       "GREEN CHAPEL                         F (413) 555-1234                    "},
      // A name longer than 35 characters is cut.
      {"SAINT ELIZABETH'S MEDICAL CENTER OF SPRINGFIELD", 'H', "4135551234", 12,
       "SAINT ELIZABETH'S MEDICAL CENTER OF  H (413) 555-1234 (12 shops)         "},
  };
  for (const auto& r : rows) {
    const std::string line = facility_line(facility_with(r.name, r.type, r.phone, r.shops));
    EXPECT_EQ(line, r.expected) << r.name << " " << r.shops;
    EXPECT_EQ(line.size(), 73u) << r.name;
  }
}

TEST(FacilityLine, TitlesNameTheKindAndTheCity) {
  Cflorist_search search;
  search.city.from("SPRINGFIELD");
  search.state.from("IL");
  EXPECT_EQ(facility_list_title('H', 1012, search), "/237/// Select a Hospital in SPRINGFIELD, IL /238/");
  EXPECT_EQ(facility_list_title('A', 0, search), "/237/// Select a Facility /238/");
  EXPECT_STREQ(facility_type_name('N'), "Nursing Home");
  EXPECT_STREQ(facility_type_name('F'), "Funeral Home");
  EXPECT_STREQ(facility_type_name('R'), "Retirement Home");
  EXPECT_STREQ(facility_type_name('X'), "Facility");
}

// The name buffer is 30 blank-padded bytes with no NUL. The line gives the name 25 columns (11
// letters plus 14 blanks) and then appends the note.
TEST(CityListLine, NameInTwentyFiveThenTheNote) {
  char name[30];
  std::memset(name, ' ', sizeof name);
  std::memcpy(name, "SPRINGFIELD", 11);
  char note[100] = "See BOSTON, MA";
  EXPECT_EQ(city_list_line(name, note), "SPRINGFIELD              See BOSTON, MA");
}

// The product lines read global name lists and canada_mode, so each test sets them and clears them
// afterwards.
class ProductLines : public ::testing::Test {
 protected:
  void SetUp() override {
    products.clear();
    variant_names = {"Standard", "Deluxe"};
    occasion_names = {"Birthday"};
    category_names = {"Everyday"};
    canada_mode = false;
  }
  void TearDown() override {
    products.clear();
    variant_names.clear();
    occasion_names.clear();
    category_names.clear();
  }
  // category_index 5 lies past the one-entry category list, so the line shows "Unknown". The
  // Canadian price is set 100 cents higher, so using it would show in the line.
  static Dproduct product(const char* item, const char* description, int variant, long cents) {
    Dproduct p;
    p.item_number.from(item);
    p.description.from(description);
    p.variant_index = static_cast<std::int16_t>(variant);
    p.occasion_index = 0;
    p.category_index = 5;  // beyond the list
    p.retail_price = static_cast<std::int32_t>(cents);
    p.canadian_retail_price = static_cast<std::int32_t>(cents + 100);
    return p;
  }
};

// Variant 0 shows "Standard" cut to 7 characters ("Standar"), and variant -1 shows "Unknown". 4599
// cents print as 45.99, right-aligned, and every line is 80 columns.
TEST_F(ProductLines, EightyColumnsWithNamesAndThePrice) {
  EXPECT_EQ(product_line(product("RS123", "ROSES IN A VASE", 0, 4599)),
            "RS123    ROSES IN A VASE                Standar Birthday     Unknown       45.99");
  EXPECT_EQ(product_line(product("00010011", "White Lily Bouquet", -1, 14199)),
            "00010011 White Lily Bouquet             Unknown Birthday     Unknown      141.99");
  EXPECT_EQ(product_line(product("A1", "X", 1, 5)).size(), 80u);
}

// The quantity fills 5 columns and a blank follows. The description fills width / 2 columns, and
// the price fills 9 columns with four decimals. With true, and again when RecipePrice is empty,
// those 9 columns are blank.
TEST(RecipeLines, QuantityDescriptionAndPrice) {
  CRecipeItem item;
  item.Quantity = "10";
  item.Description = "Gerbera, Yellow";
  item.RecipePrice = "2.5";
  item.CanadianRecipePrice = "0.00";
  const int width = 30;  // 15 columns of description
  EXPECT_EQ(recipe_line(item, width, false), "   10 Gerbera, Yellow   2.5000");
  EXPECT_EQ(recipe_line(item, width, true), "   10 Gerbera, Yellow" + std::string(9, ' '));
  item.RecipePrice = "";
  EXPECT_EQ(recipe_line(item, width, false), "   10 Gerbera, Yellow" + std::string(9, ' '));
}

// A range shows whole dollars with cents dropped, so 2550 becomes 25. A single bound shows two
// decimals.
TEST(FilterSummary, PriceRange) {
  EXPECT_EQ(price_summary(2550, 4000), "[25,40]");
  EXPECT_EQ(price_summary(2550, 0), ">25.50");
  EXPECT_EQ(price_summary(0, 4000), "<40.00");
  EXPECT_EQ(price_summary(0, 0), "");
  // A negative amount shows, although it filters nothing.
  EXPECT_EQ(price_summary(-100, 0), ">-1.00");
}

// "Baby" is skipped because "Birthday" already has the letter B. A long name is cut to 9
// characters plus "...".
TEST(FilterSummary, PickListHelpNamesOneEntryPerFirstLetter) {
  EXPECT_EQ(pick_list_help({"Birthday", "Baby", "Christmas", "Anniversary Special"}),
            "Birthday,Christmas,Anniversa...<F4> for Full List");
}

// The third product has an empty description and a price of 0. The output file name is cleared
// afterwards so later tests write no result file.
TEST_F(ProductLines, ProductResultMatchesItsGoldenFile) {
  products.push_back(product("RS123", "ROSES IN A VASE", 0, 4599));
  products.push_back(product("00010011", "White Lily Bouquet", 1, 7299));
  products.push_back(product("X", "", 1, 0));
  tnz_test::scratch_dir dir("shopseek_product_result");
  const std::string name = dir.file("result.txt");
  options.output_filename = name;
  shopseek_output_product_results({0, 1, 2});
  options.output_filename.clear();
  EXPECT_EQ(read_file(name), read_file(FIXTURES "/product_result.golden"));
}

}  // namespace
