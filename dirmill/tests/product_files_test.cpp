/*
 * Tests the writing of the product files and name lists. Each test fills the model either
 * directly, through add_product_entry, cpf_product_map and recipe_map, or by running the reading
 * steps on a fixture or generated release. It then calls write_category_files before
 * write_product_files into the fixture's root and decodes the output with lookup_decode. Byte
 * layouts are compared as hex dumps against inline bytes or golden files, and death tests cover an
 * unindexed category and an unopenable folder.
 */
#include "dirmill/writing/product_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dirmill/directory_model.h"
#include "dirmill/product_catalogue.h"
#include "dirmill/reading/product_flatfiles.h"
#include "dirmill/writing/product_names.h"
#include "dirmill/reading/product_xml.h"
#include "dirmill/tests/lookup_decode.h"
#include "dirmill/tests/product_test_support.h"

#ifndef PRODUCT_FIXTURES
#error "PRODUCT_FIXTURES names the fixture folder"
#endif

namespace {

using product_test::product_fixture;
using product_test::read_file;
using product_test::write_file;
using namespace lookup_decode;

const std::string fixtures = PRODUCT_FIXTURES;

// Each byte becomes two lowercase hex digits, with a space between bytes and a line break after
// every sixteenth byte and after the last, so "AB" gives "41 42" and a line break, and no bytes
// give an empty string; cell holds the two digits and the terminator.
std::string hex_dump(const std::string& bytes) {
  std::string out;
  char cell[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(cell, sizeof cell, "%02x", static_cast<unsigned char>(bytes[i]));
    out += cell;
    out += (i % 16 == 15 || i + 1 == bytes.size()) ? '\n' : ' ';
  }
  return out;
}

// ---------------------------------------------------------------------------

class ProductFiles : public product_fixture {
 protected:
  // The builder's product steps, in the builder's order.
  void build_from(const std::string& release) {
    read_cpf_xml(release, "2012", "ndj");
    enter_cpf_products();
    read_flatfile_productcontainers(release, "ndj");
    read_flatfile_proddescs(release, "ndj");
    read_flatfile_productcustomers(release, "ndj");
    write_category_files(root);
    write_product_files(root);
  }

  void expect_golden(const std::string& written, const std::string& golden_name) {
    const std::string golden = fixtures + "/expected/" + golden_name + ".hex";
    // With TNZ_UPDATE_GOLDEN set, the golden file is first rewritten from the current output, so
    // the comparison then passes.
    if (std::getenv("TNZ_UPDATE_GOLDEN")) write_file(golden, hex_dump(read(written)));
    EXPECT_EQ(hex_dump(read(written)), read_file(golden)) << written;
  }
};

// With no products, the products file is only its zero record count and the extended file is
// empty.
TEST_F(ProductFiles, NoProducts) {
  write_category_files(root);
  write_product_files(root);
  EXPECT_EQ(read("products.qnl"), std::string(4, '\0'));
  EXPECT_EQ(read("extproducts.qnl"), "");
}

TEST_F(ProductFiles, BlockBytes) {
  // A product whose texts are all empty but its item number, one recipe line
  // of the six texts A to F, and a product with only empty texts.
  add_product_entry("A", "", 0);
  add_product_entry("E", "", 0);
  CExtendedProduct a;
  a.ItemNumber = "A";
  a.CategoryYear = "2012";
  cpf_product_map.insert({"A", a});
  cpf_product_map.insert({"E", CExtendedProduct()});
  CRecipeItem line;
  line.ItemNumber = "A";
  line.Description = "B";
  line.Quantity = "C";
  line.Unit = "D";
  line.RecipePrice = "E";
  line.CanadianRecipePrice = "F";
  recipe_map["A"].push_back(line);
  write_category_files(root);
  write_product_files(root);

  // The literals are split after each \x00 because a following letter A to F would be read as more
  // hex digits, and the length is given because the bytes hold NULs.
  const std::string recipe_line("\x01\x00" "A" "\x01\x00" "B" "\x01\x00" "C" "\x01\x00" "D"
                                "\x01\x00" "E" "\x01\x00" "F",
                                18);
  // Entry A is its item number as length 1 plus "A" (3 bytes), 26 empty texts of two zero bytes
  // each (52), recipe count 1 (2) and the 18-byte line, 75 bytes in all; entry E is 27 empty texts
  // and a zero count, 56 bytes, starting at offset 75.
  const std::string a_block = std::string("\x01\x00" "A", 3) + std::string(52, '\0') +
                              std::string("\x01\x00", 2) + recipe_line;
  const std::string e_block = std::string(54, '\0') + std::string(2, '\0');
  EXPECT_EQ(hex_dump(read("extproducts.qnl")), hex_dump(a_block + e_block));

  const auto products = lookup_products(read("products.qnl"));
  ASSERT_EQ(products.size(), 2u);
  EXPECT_EQ(products[0].extproduct_offset, 0);
  EXPECT_EQ(products[0].recsiz, a_block.size());
  EXPECT_EQ(products[1].extproduct_offset, static_cast<std::int32_t>(a_block.size()));
  EXPECT_EQ(products[1].recsiz, 56u);
  // Products with no category, variant or occasion carry index -1.
  for (const auto& p : products) {
    EXPECT_EQ(p.variant_index, -1);
    EXPECT_EQ(p.category_index, -1);
    EXPECT_EQ(p.occasion_index, -1);
  }
}

// FL900 is only in the flat files, so it is logged and written without an extended entry; KS100
// decodes to RS100's texts but has its own single recipe line.
TEST_F(ProductFiles, FixtureByteExactAndAsTheLookupReadsIt) {
  build_from(fixtures + "/release/");
  expect_golden("products.qnl", "products.qnl");
  expect_golden("extproducts.qnl", "extproducts.qnl");
  EXPECT_EQ(read("categories.qnl"), "Romance\nSympathy\n");
  EXPECT_EQ(read("variants.qnl"), "Deluxe\n");
  EXPECT_EQ(read("occasions.qnl"), "Anniversary\nSympathy\n");
  EXPECT_NE(build_text.str().find("Major error.  Lawson Product FL900 is not in the XML datafile\n"),
            std::string::npos);

  const auto products = lookup_products(read("products.qnl"));
  const auto categories = lookup_names(read("categories.qnl"));
  const auto variants = lookup_names(read("variants.qnl"));
  const auto occasions = lookup_names(read("occasions.qnl"));
  const std::string extproducts = read("extproducts.qnl");
  ASSERT_EQ(products.size(), 4u);

  const struct {
    const char* item_number;
    const char* description;
    std::int64_t sort_key;
    std::int32_t price, canadian_price;
    const char* category;
    const char* variant;
    const char* occasion;
    const char* texts_of;      // ItemNumber of the texts, "" = no entry
    std::size_t recipe_lines;
  } rows[] = {
      {"LI200   ", "Peace Lilies                  ", 10, 4500, 4900, "Sympathy", "Unknown",
       "Sympathy", "LI200", 0},
      {"RS100   ", "Red Roses Vase                ", 20, 5999, 6450, "Romance", "Deluxe",
       "Anniversary", "RS100", 2},
      {"KS100   ", "KEEPSAKE BEAR                 ", 900000000000005, 5999, 6450, "Romance",
       "Deluxe", "Anniversary", "RS100", 1},
      {"FL900   ", "FLAT FILE ONLY                ", 900000000000007, 0, 0, "Unknown", "Unknown",
       "Unknown", "", 0},
  };
  // Entries sit back to back in product order, so each offset is the sum of the earlier sizes, and
  // the last sum is the size of the file.
  std::uint32_t next_offset = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& row = rows[i];
    const auto& p = products[i];
    EXPECT_EQ(p.item_number, row.item_number) << i;
    EXPECT_EQ(p.description, row.description) << row.item_number;
    EXPECT_EQ(p.sort_key, row.sort_key) << row.item_number;
    EXPECT_EQ(p.retail_price, row.price) << row.item_number;
    EXPECT_EQ(p.canadian_retail_price, row.canadian_price) << row.item_number;
    EXPECT_EQ(name_or_unknown(categories, p.category_index), row.category) << row.item_number;
    EXPECT_EQ(name_or_unknown(variants, p.variant_index), row.variant) << row.item_number;
    EXPECT_EQ(name_or_unknown(occasions, p.occasion_index), row.occasion) << row.item_number;
    ASSERT_EQ(p.has_extproduct(), *row.texts_of != '\0') << row.item_number;
    // A product without an entry is marked both by offset -1 and by size 0xFFFF.
    if (!p.has_extproduct()) {
      EXPECT_EQ(p.extproduct_offset, -1);
      EXPECT_EQ(p.recsiz, 0xFFFF);
      continue;
    }
    EXPECT_EQ(static_cast<std::uint32_t>(p.extproduct_offset), next_offset) << "no gaps";
    next_offset += p.recsiz;
    const looked_up_entry e = lookup_entry(extproducts, p);
    EXPECT_EQ(e.texts[0], row.texts_of) << row.item_number;
    EXPECT_EQ(e.recipe.size(), row.recipe_lines) << row.item_number;
  }
  EXPECT_EQ(next_offset, extproducts.size());

  const looked_up_entry roses = lookup_entry(extproducts, products[1]);
  EXPECT_EQ(roses.texts[17], "Twelve red roses in the florist's glass vase.");
  EXPECT_EQ(roses.texts[20], "Romance") << "the category without its year";
  EXPECT_EQ(roses.texts[11], "Vase");
  EXPECT_EQ(roses.texts[25], "red-roses");
  EXPECT_EQ(roses.recipe[1],
            (std::vector<std::string>{"RS100", "Glass vase", "1", "each", "10.00", "12.00"}));
  EXPECT_EQ(lookup_entry(extproducts, products[2]).recipe[0][1], "Bear")
      << "a keepsake has its own recipe lines";

  EXPECT_EQ(florist_stocks_products.at("12345678"), (std::vector<std::uint16_t>{1, 2, 3, 0}));
}

// A 70000-character long description and 1500 recipe lines overflow the entry. The writer reports
// this on standard error, and the entry it keeps stays under 20000 bytes with fewer than 1000
// recipe lines, still decodes exactly and keeps the item number.
TEST_F(ProductFiles, OversizedBlockIsCutNeverWrapped) {
  add_product_entry("BIG", "", 0);
  CExtendedProduct big;
  big.ItemNumber = "BIG";
  big.LongDescription.assign(70000, 'x');
  cpf_product_map.insert({"BIG", big});
  CRecipeItem line;
  line.ItemNumber = "BIG";
  recipe_map["BIG"].assign(1500, line);
  write_category_files(root);
  testing::internal::CaptureStderr();
  write_product_files(root);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Product BIG does not fit its extended product block"), std::string::npos)
      << err;

  const auto products = lookup_products(read("products.qnl"));
  ASSERT_EQ(products.size(), 1u);
  ASSERT_TRUE(products[0].has_extproduct());
  EXPECT_LT(products[0].recsiz, 20000u);
  const looked_up_entry e = lookup_entry(read("extproducts.qnl"), products[0]);
  EXPECT_EQ(e.texts[0], "BIG");
  EXPECT_LT(e.recipe.size(), 1000u);
  EXPECT_EQ(read("extproducts.qnl").size(), products[0].recsiz);
}

// A price beyond 32-bit cents is capped at the largest that fits, with a
// release_log line, and the product stays; it never wraps to a negative.
TEST_F(ProductFiles, OversizedPriceIsCappedNeverWrapped) {
  struct row {
    const char* price;
    std::int32_t cents;
    bool logged;
  } rows[] = {
      {"30000000.00", 2147483647, true},
      {"99999999999999999999", 2147483647, true},
      {"-30000000.00", -2147483647 - 1, true},
      {"21474836.47", 2147483647, false},
      {"12.50", 1250, false},
  };
  for (const row& r : rows) {
    // Each row starts from an empty model and log, since cpf_product_map.insert would keep an
    // earlier PRICEY entry.
    reset_directory_model();
    release_text.str("");
    add_product_entry("PRICEY", "", 0);
    CExtendedProduct d;
    d.ItemNumber = "PRICEY";
    d.SuggestedRetailPrice = r.price;
    d.CanadianRetailPrice = "1.00";
    cpf_product_map.insert({"PRICEY", d});
    write_category_files(root);
    write_product_files(root);
    const auto products = lookup_products(read("products.qnl"));
    ASSERT_EQ(products.size(), 1u) << r.price;
    EXPECT_EQ(products[0].retail_price, r.cents) << r.price;
    EXPECT_EQ(products[0].canadian_retail_price, 100) << r.price;
    EXPECT_EQ(release_text.str().find("Product PRICEY: SuggestedRetailPrice " + std::string(r.price) +
                                      " does not fit") != std::string::npos,
              r.logged)
        << r.price << ": " << release_text.str();
  }
}

#ifdef GENRELEASE
// The generated sample book's products through every product step, read back
// as the lookup reads them.
TEST_F(ProductFiles, GeneratedSampleBook) {
  // The generator writes the release and a summary of key=value lines that gives the counts the
  // decoded files must show.
  const std::string command = std::string("python3 ") + GENRELEASE + " --root " + root +
                              " --year 2026 --book ndj --seed 7 --summary " + root + "summary.txt";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::map<std::string, std::string> summary;
  {
    std::istringstream in(read("summary.txt"));
    std::string line;
    // Lines without an equals sign are ignored.
    while (std::getline(in, line)) {
      const auto eq = line.find('=');
      if (eq != std::string::npos) summary[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  const std::string release = root + "2026ndj/";
  read_cpf_xml(release, "2026", "ndj");
  enter_cpf_products();
  read_flatfile_productcontainers(release, "ndj");
  read_flatfile_proddescs(release, "ndj");
  read_flatfile_productcustomers(release, "ndj");
  write_category_files(root);
  write_product_files(root);

  const auto products = lookup_products(read("products.qnl"));
  ASSERT_EQ(std::to_string(products.size()), summary["products"]);
  const auto categories = lookup_names(read("categories.qnl"));
  const auto variants = lookup_names(read("variants.qnl"));
  const std::string extproducts = read("extproducts.qnl");
  std::size_t recipe_lines = 0, described = 0;
  for (const auto& p : products) {
    // The trailing blanks of the 8-character item number are cut; an all-blank one gives npos + 1,
    // which is 0, and so an empty item.
    std::string item = p.item_number.substr(0, p.item_number.find_last_not_of(' ') + 1);
    const auto xml = cpf_product_map.find(item);
    // An extended entry exists exactly for the products found in the XML.
    ASSERT_EQ(p.has_extproduct(), xml != cpf_product_map.end()) << item;
    if (!p.has_extproduct()) continue;
    ++described;
    const looked_up_entry e = lookup_entry(extproducts, p);
    EXPECT_EQ(e.texts[0], item);
    EXPECT_EQ(name_or_unknown(categories, p.category_index),
              xml->second.Category.empty() ? "Unknown" : xml->second.Category)
        << item;
    EXPECT_EQ(name_or_unknown(variants, p.variant_index),
              xml->second.VariantType.empty() ? "Unknown" : xml->second.VariantType)
        << item;
    // No category in the model holds " 20", so the year has been cut from every one.
    EXPECT_EQ(xml->second.Category.find(" 20"), std::string::npos) << "year cut: " << item;
    recipe_lines += e.recipe.size();
  }
  EXPECT_EQ(std::to_string(described), summary["products.xml"]);
  EXPECT_EQ(std::to_string(recipe_lines), summary["recipe_lines"]);
}
#endif

using ProductFilesDeath = ProductFiles;

// A category set after the reading steps is not in the index, so the write exits with 1; writing
// into a folder that does not exist exits with 1 too.
TEST_F(ProductFilesDeath, UnindexedAttributeAndUnopenableFilesStop) {
  add_product_entry("A", "", 0);
  CExtendedProduct a;
  a.ItemNumber = "A";
  a.Category = "Late addition";
  cpf_product_map.insert({"A", a});
  EXPECT_EXIT(write_product_files(root), testing::ExitedWithCode(1),
              "Major integrity problems....  xml field Category contains Late addition\n"
              " but this string has not been indexed during read of the xml file\n");
  EXPECT_EXIT(write_product_files(root + "missing/"), testing::ExitedWithCode(1),
              "Unable to open products.qnl for writing");
}

}  // namespace
