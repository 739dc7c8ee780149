// The product catalogue: loading, the three orders and the filters, on a
// small products file written here.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shopseek/core/eproduct.h"
#include "shopseek/core/country.h"
#include "shopseek/core/search_criteria.h"
#include "shopseek/tests/test_support.h"

namespace {

using shopseek_test::scratch_dir;

struct product_row {
  const char* item;
  const char* description;
  long price;
  std::int16_t variant, category, occasion;
  std::int64_t sort_key;
};

void write_products(const std::vector<product_row>& rows, int misplaced = -1) {
  std::ofstream out("products.qnl", std::ios::binary);
  const std::uint32_t count = static_cast<std::uint32_t>(rows.size());
  out.write(reinterpret_cast<const char*>(&count), 4);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Dproduct p;
    p.item_number.from(rows[i].item);
    p.description.from(rows[i].description);
    p.retail_price = static_cast<std::int32_t>(rows[i].price);
    p.canadian_retail_price = static_cast<std::int32_t>(rows[i].price + 1);
    p.variant_index = rows[i].variant;
    p.category_index = rows[i].category;
    p.occasion_index = rows[i].occasion;
    p.sort_key = rows[i].sort_key;
    p.product_index = static_cast<std::int16_t>(static_cast<int>(i) == misplaced ? i + 1 : i);
    unsigned char raw[product_record_size];
    encode_product(p, {raw, sizeof raw});
    out.write(reinterpret_cast<const char*>(raw), sizeof raw);
  }
  for (const char* name : {"categories.qnl", "variants.qnl", "occasions.qnl"}) {
    std::ofstream names(name);
    names << "Zeta\n\nAlpha\nMid\n";  // the empty line is skipped: indexes 0 1 2
  }
}

const std::vector<product_row> catalogue = {
    {"RS123", "ROSES IN A VASE", 1000, 0, 0, 1, 7},
    {"AB100", "Long-stem Rose", 999, 2, 1, 0, 0},
    {"RS1", "LILIES", 2000, -1, 2, -1, 0},
    {"XY9", "TULIPS", 2001, 2, 7, 5, 3},  // category and occasion beyond their lists
};

class Catalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    canada_mode = false;
    cur_filter = eproduct_filter();
    reset_product_filter();
  }
  void load() { eproduct_load(); }
  std::vector<std::string> items(const product_list& l) {
    std::vector<std::string> out;
    for (auto p : l) out.push_back(std::string(products[p].item_number.data(), products[p].item_number.rlen()));
    return out;
  }
  scratch_dir dir_;
};

TEST_F(Catalogue, LoadsRecordsNamesAndOrders) {
  write_products(catalogue);
  load();
  ASSERT_EQ(products.size(), 4u);
  EXPECT_EQ(upper_descriptions[1], "LONG-STEM ROSE");
  EXPECT_EQ(category_names, (std::vector<std::string>{"Zeta", "Alpha", "Mid"}));
  // Keyed products first in key order, then the others by item number.
  EXPECT_EQ(items(all_products), (std::vector<std::string>{"XY9", "RS123", "AB100", "RS1"}));
  EXPECT_EQ(items(products_by_item_number), (std::vector<std::string>{"AB100", "RS1", "RS123", "XY9"}));
  EXPECT_EQ(items(products_by_description), (std::vector<std::string>{"RS1", "AB100", "RS123", "XY9"}));
  EXPECT_EQ(name_or_unknown(category_names, 7), "Unknown");
  EXPECT_EQ(name_or_unknown(category_names, -1), "Unknown");
  EXPECT_EQ(name_or_unknown(category_names, 2), "Mid");
}

TEST_F(Catalogue, EmptyFileAndMisplacedRecord) {
  write_products({});
  load();
  EXPECT_TRUE(products.empty());
  EXPECT_TRUE(all_products.empty());
  EXPECT_TRUE(products_by_description.empty());
  write_products(catalogue, 2);
  EXPECT_EXIT(load(), ::testing::ExitedWithCode(1), "record 2 holds product 3");
  std::remove("products.qnl");
  EXPECT_EXIT(load(), ::testing::ExitedWithCode(1), "Unable to open products.qnl");
}

// A catalogue cut short: its end is the reason, not the errno an earlier
// call left (no call failed).
TEST_F(Catalogue, ACatalogueCutShortIsToldAsSuch) {
  struct row {
    const char* what;
    std::size_t kept;  // bytes of the file kept
    const char* told;
  } rows[] = {
      {"within its header", 2, "Error: Unable to read products.qnl: the file ends before its header\n"},
      {"within its records", 4 + product_record_size + 10,
       "Error: Unable to read products.qnl: the file ends before the 4 products its header counts\n"},
  };
  for (const row& r : rows) {
    write_products(catalogue);
    std::ifstream in("products.qnl", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream("products.qnl", std::ios::binary | std::ios::trunc) << bytes.substr(0, r.kept);
    errno = EAGAIN;
    EXPECT_EXIT(load(), ::testing::ExitedWithCode(1), r.told) << r.what;
  }
}

TEST_F(Catalogue, GroupedOrders) {
  write_products(catalogue);
  load();
  cur_filter.group_variant = true;
  apply_product_filter(empty_filter_notice::quiet);
  // Variants in descending index order, products without one last.
  EXPECT_EQ(items(products_by_item_number), (std::vector<std::string>{"AB100", "XY9", "RS123", "RS1"}));
  cur_filter.group_variant = false;
  cur_filter.group_category = true;
  apply_product_filter(empty_filter_notice::quiet);
  // By category name: Alpha(1), Mid(2), Unknown(7), Zeta(0).
  EXPECT_EQ(items(products_by_item_number), (std::vector<std::string>{"AB100", "RS1", "XY9", "RS123"}));
  cur_filter.group_category = false;
}

TEST_F(Catalogue, FilterCriteria) {
  write_products(catalogue);
  load();
  struct row {
    const char* name;
    void (*set)(eproduct_filter&);
    std::vector<std::string> passing;
  } rows[] = {
      {"prices inclusive", [](eproduct_filter& f) { f.min_price.set(1000); f.max_price.set(2000); },
       {"RS123", "RS1"}},
      {"negative minimum is no criterion", [](eproduct_filter& f) { f.min_price.set(-5); }, {}},
      {"description ignores case", [](eproduct_filter& f) { f.descr_pattern = "rose"; }, {"RS123", "AB100"}},
      {"item number is case-sensitive", [](eproduct_filter& f) { f.code_pattern = "rs"; }, {}},
      {"item number", [](eproduct_filter& f) { f.code_pattern = "RS1"; }, {"RS123", "RS1"}},
      {"variant", [](eproduct_filter& f) { f.variant_sel = 2; }, {"AB100", "XY9"}},
      {"occasion beyond list", [](eproduct_filter& f) { f.occasion_sel = 5; }, {"XY9"}},
  };
  for (const row& r : rows) {
    reset_product_filter();
    r.set(cur_filter);
    bool active = false;
    EXPECT_EQ(items(filter_products(&active)), r.passing) << r.name;
  }
  reset_product_filter();
  bool active = true;
  EXPECT_TRUE(filter_products(&active).empty());
  EXPECT_FALSE(active);
}

TEST_F(Catalogue, NothingPassingTellsTheUserUnlessEscaped) {
  write_products(catalogue);
  load();
  cur_filter.descr_pattern = "ORCHID";
  ::testing::internal::CaptureStderr();
  apply_product_filter(empty_filter_notice::quiet);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(products_by_item_number.size(), 4u) << "every order falls back to all products";
  ::testing::internal::CaptureStderr();
  apply_product_filter(empty_filter_notice::tell);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "No products pass the filter(s).  Displaying all products."),
            std::string::npos);
  EXPECT_EQ(cur_filter.descr_pattern, "ORCHID") << "the criteria stay as entered";
}

TEST_F(Catalogue, MatchingByCodeAndDescription) {
  write_products(catalogue);
  load();
  cfx<10, 8> code;
  code.from("  rs1");
  EXPECT_EQ(items(products_matching_code(code)), (std::vector<std::string>{"RS123", "RS1"}));
  cur_filter.code_pattern = "keep";
  cur_filter.group_occasion = true;
  const eproduct_filter before = cur_filter;
  EXPECT_EQ(items(products_matching_description("rose")), (std::vector<std::string>{"RS123", "AB100"}));
  EXPECT_EQ(cur_filter.code_pattern, before.code_pattern);
  EXPECT_EQ(cur_filter.group_occasion, before.group_occasion);
  EXPECT_TRUE(products_matching_description("").empty());
  canada_mode = true;
  EXPECT_EQ(product_price(products[0]), 1001);
  canada_mode = false;
}

// A product text names the products whose description contains it, then
// those whose code contains its first 8 characters, each once.
TEST_F(Catalogue, ProductsNamedByText) {
  write_products(catalogue);
  load();
  const std::pair<const char*, std::vector<std::string>> rows[] = {
      {"rose", {"RS123", "AB100"}},     // descriptions only ("ro" is in no code)
      {"RS1", {"RS123", "RS1"}},        // codes only
      {"lilies ", {"RS1"}},             // trailing blanks dropped
      {"S", {"RS123", "AB100", "RS1", "XY9"}},  // one character: no code lookup
      {"XY9", {"XY9"}},                 // code only
      {"zzz", {}},
  };
  for (const auto& [text, want] : rows) EXPECT_EQ(items(products_named_by(text)), want) << text;
}

// The product field left by the clerk, one row per leave in order: what it
// does, and what the clerk sees.
TEST_F(Catalogue, ProductFieldChecks) {
  write_products(catalogue);
  load();
  struct row {
    const char* field;
    product_field_check::outcome result;
    const char* shown;  // field text, count line or message
  };
  const row rows[] = {
      {"", product_field_check::unchanged, ""},  // empty at the start: nothing to check
      {"rose", product_field_check::several, "2 products match"},
      {"rose    ", product_field_check::unchanged, ""},  // the same text is not searched again
      {"lilies", product_field_check::one_match, "LILIES"},
      {"zzz", product_field_check::no_match, "No codified products contain zzz"},
      // The field was blanked: the same text typed again is checked again.
      {"zzz", product_field_check::no_match, "No codified products contain zzz"},
      {"", product_field_check::unchanged, ""},
      {"XY9", product_field_check::one_match, "TULIPS"},
      {"   ", product_field_check::blank, ""},  // erased: the count line is cleared
  };
  std::string saved;
  for (const auto& r : rows) {
    const product_field_check c = check_product_field(r.field, saved);
    EXPECT_EQ(c.result, r.result) << "'" << r.field << "'";
    const std::string shown = c.result == product_field_check::one_match ? c.field_text.substr(0, c.field_text.find_last_not_of(' ') + 1)
                              : c.result == product_field_check::several ? c.count_line
                                                                         : c.message;
    EXPECT_EQ(shown, r.shown) << "'" << r.field << "'";
  }
  // One match puts the 30-character description into the field.
  saved.clear();
  EXPECT_EQ(check_product_field("long-stem", saved).field_text, std::string("Long-stem Rose") + std::string(16, ' '));
}

}  // namespace
