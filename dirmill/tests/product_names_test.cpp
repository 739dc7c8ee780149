/*
 * Tests sorted_unique and write_category_files. The latter gathers the category, variant and
 * occasion words of the XML products, keepsake copies included, and sorts each set by byte. It
 * writes the non-empty words, one per line, to categories.qnl, variants.qnl and occasions.qnl, and
 * fills the matching index maps with each word's zero-based line number. It also logs each
 * product's item number and name to release_log. Products known only to the flat-file catalogue
 * add no words.
 */
#include "dirmill/writing/product_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dirmill/directory_model.h"
#include "dirmill/tests/product_test_support.h"

namespace {

using product_test::product_fixture;

TEST(SortedUnique, ByteOrder) {
  // Duplicates ("rose" twice, "" twice) and case variants test both the ordering and the removal
  // of repeats.
  const std::vector<std::string> words = {"rose", "Rose", "", "\xC3\xA9t\xC3\xA9", "Roses",
                                          "rose", "Z",    ""};
  // Plain byte comparison: the empty string comes first, capitals sort before lower case, and
  // bytes above 0x7F sort after all ASCII.
  EXPECT_EQ(sorted_unique(words),
            (std::vector<std::string>{"", "Rose", "Roses", "Z", "rose", "\xC3\xA9t\xC3\xA9"}))
      << "capitals first, a prefix before the longer word, high bytes last";
  EXPECT_TRUE(sorted_unique({}).empty());
}

class ProductNames : public product_fixture {
 protected:
  // Builds a minimal XML product whose name is derived from its item number, so the log lines can
  // be predicted.
  void add(const std::string& item, const std::string& category, const std::string& variant,
           const std::string& occasion) {
    CExtendedProduct p;
    p.ItemNumber = item;
    p.ProductName = "Name of " + item;
    p.Category = category;
    p.VariantType = variant;
    p.Occasion = occasion;
    // insert keeps an existing entry, so each item number must be added only once per test.
    cpf_product_map.insert({item, p});
  }
};

TEST_F(ProductNames, FilesAndMapsAgree) {
  add("A1", "Sympathy", "Deluxe", "");
  add("A2", "Sympathy", "", "");
  add("A3", "", "Standard", "Birthday");
  add("A4", "Everyday", "deluxe", "Anniversary");
  // A product known only to the flat files contributes nothing.
  product_map.insert({"FLAT1", Cproduct_entry{"FLAT1", "Flat", 0, 0}});
  // The five old lines must disappear: the file is rewritten, not appended to.
  write("categories.qnl", "old line 1\nold line 2\nold line 3\nold line 4\nold line 5\n");

  write_category_files(root);

  // The empty word is no line: the lookup numbers only non-empty lines.
  EXPECT_EQ(read("categories.qnl"), "Everyday\nSympathy\n");
  // "Deluxe" and "deluxe" are distinct words and get separate lines and indexes.
  EXPECT_EQ(read("variants.qnl"), "Deluxe\nStandard\ndeluxe\n");
  EXPECT_EQ(read("occasions.qnl"), "Anniversary\nBirthday\n");
  EXPECT_EQ(category_index_map, (std::map<std::string, std::uint16_t>{{"Everyday", 0},
                                                                      {"Sympathy", 1}}));
  EXPECT_EQ(variant_index_map, (std::map<std::string, std::uint16_t>{
                                   {"Deluxe", 0}, {"Standard", 1}, {"deluxe", 2}}));
  EXPECT_EQ(occasion_index_map,
            (std::map<std::string, std::uint16_t>{{"Anniversary", 0}, {"Birthday", 1}}));
  // Products are logged in item-number order, one line each.
  EXPECT_EQ(release_text.str(), "A1 Name of A1\nA2 Name of A2\nA3 Name of A3\nA4 Name of A4\n");
}

TEST_F(ProductNames, StaleKeepsakeCopyIsIndexed) {
  // RS100 was read with keepsake KS100 in "Romance"; a delta has since
  // replaced RS100 in cpf_product_map with another category. The products
  // file still describes KS100 by the old copy.
  add("RS100", "Love", "", "");
  // The keepsake copy alone carries "Romance", yet its category must still get a line and an
  // index.
  CExtendedProduct old;
  old.ItemNumber = "RS100";
  old.Category = "Romance";
  keepsake_product_map.insert({"KS100", old});
  write_category_files(root);
  EXPECT_EQ(read("categories.qnl"), "Love\nRomance\n");
  EXPECT_EQ(category_index_map.at("Romance"), 1);
}

TEST_F(ProductNames, NoProductsGiveEmptyFiles) {
  // With no products, each file is still created, but empty, and no index entries exist.
  write_category_files(root);
  for (const char* file : {"categories.qnl", "variants.qnl", "occasions.qnl"}) {
    EXPECT_TRUE(std::filesystem::exists(dir_ / file)) << file;
    EXPECT_EQ(read(file), "") << file;
  }
  EXPECT_TRUE(category_index_map.empty());
}

using ProductNamesDeath = ProductNames;

TEST_F(ProductNamesDeath, UnwritableFileStops) {
  add("A1", "Sympathy", "", "");
  // The missing/ directory does not exist, so opening categories.qnl, the first file written,
  // fails and ends the process.
  EXPECT_EXIT(write_category_files(root + "missing/"), testing::ExitedWithCode(1),
              "Unable to write product name file .*missing/categories.qnl");
}

}  // namespace
