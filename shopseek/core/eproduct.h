// The product catalogue in memory: the products file and its three name
// lists, the browser's filter state, the three sorted orders and the two
// matchings the florist search uses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/fixed_text.h"
#include "base/numeric_fields.h"
#include "dirfiles/records.h"

using product_list = std::vector<std::uint16_t>;

extern std::vector<Dproduct> products;
extern std::vector<std::string> upper_descriptions;
extern std::vector<std::string> category_names;
extern std::vector<std::string> variant_names;
extern std::vector<std::string> occasion_names;
extern product_list all_products;
extern product_list filtered_products;
extern product_list products_by_description;
extern product_list products_by_item_number;
extern product_list products_by_sort_key;

inline bool has_extproduct(const Dproduct& p) {
  return static_cast<std::uint16_t>(p.ExtendedProduct_recsiz) != 0xFFFF && p.extproduct_offset != -1;
}

// The price in force: Canadian while canada_mode is set.
long product_price(const Dproduct& p);

struct eproduct_filter {
  bool alpha_order = false;
  bool code_order = false;
  bool group_variant = false;
  bool group_category = false;
  bool group_occasion = false;
  char jump_letter = '\0';
  std::string code_pattern;
  std::string descr_pattern;
  std::uint16_t variant_sel = 0;
  std::uint16_t category_sel = 0;
  std::uint16_t occasion_sel = 0;
  ctmoney min_price{};
  ctmoney max_price{};
};
inline constexpr std::uint16_t no_selection = 0xFFFF;

extern eproduct_filter cur_filter;

// (Re)loads the catalogue from the files of the wire service in force
// (products_filename and the three name lists). A file that cannot be read
// ends the program with "Unable to open %s" / "Unable to read %s"; a record
// out of its place ends it too.
void eproduct_load();
// Same from the given files (the tests' and tools' entry).
void eproduct_load_files(const std::string& products_file, const std::string& categories_file,
                         const std::string& variants_file, const std::string& occasions_file);

// The products that pass every active criterion of cur_filter, in file
// order; empty (and *active false) when no criterion is active.
product_list filter_products(bool* active);
// Whether the user hears that no product passes the criteria given: not
// when the filter dialog was left with the escape key.
enum class empty_filter_notice { tell, quiet };
// Recomputes filtered_products and the three orders; tells the user, when
// asked to, that criteria were given and nothing passes.
void apply_product_filter(empty_filter_notice notice);
void reset_product_filter();

// Products whose item number contains the code (leading blanks skipped,
// upper-cased, trailing blanks dropped), in file order.
product_list products_matching_code(cfx<10, 8> code);
// Products whose description contains the text ignoring case; cur_filter is
// left as it was.
product_list products_matching_description(const std::string& text);

int compare_product_groups(const Dproduct& a, const Dproduct& b);
bool product_less_by_description(std::uint16_t a, std::uint16_t b);
bool product_less_by_item_number(std::uint16_t a, std::uint16_t b);
bool product_less_by_sort_key(std::uint16_t a, std::uint16_t b);

// The list entry for an index, "Unknown" for -1 or one beyond the list.
const std::string& name_or_unknown(const std::vector<std::string>& names, int index);
