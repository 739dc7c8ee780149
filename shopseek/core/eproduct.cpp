/*
 * Holds the product catalogue in memory and the browser's filter over it. Loading reads the
 * products file's header and fixed-size records into products and requires each record's
 * product_index to equal its position, so every product_list holds positions that index products
 * directly. The three orders are position lists sorted by comparators that first group by variant,
 * occasion and category as cur_filter's group flags say, so the orders follow the flags only when
 * sort_orders runs again. apply_product_filter rebuilds filtered_products from cur_filter and
 * re-sorts the orders from it, or from all_products when nothing passes.
 */
#include "shopseek/core/eproduct.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <memory>

#include "base/hooks.h"
#include "base/streams.h"
#include "dirfiles/products_file.h"
#include "shopseek/core/country.h"
#include "shopseek/core/wireserv.h"

std::vector<Dproduct> products;
// Parallel to products: each trimmed description upper-cased, so the description criterion matches
// without regard to case.
std::vector<std::string> upper_descriptions;
std::vector<std::string> category_names;
std::vector<std::string> variant_names;
std::vector<std::string> occasion_names;
// After a load, every position in sort-key order; the orders are built from it whenever no product
// is filtered.
product_list all_products;
// Empty both when no criterion is active and when none passes.
product_list filtered_products;
product_list products_by_description;
product_list products_by_item_number;
product_list products_by_sort_key;
eproduct_filter cur_filter;

namespace {

// Lets the catalogue file be closed by unique_ptr when it is reset or leaves scope.
struct file_closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string upper_trimmed(const cfx<32, 30>& description) {
  std::string s = description.trimmed_text();
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A read of the catalogue that came short: the read's errno, or, at the end
// of the file, that it ends before what was to be read (no failed call, so
// no errno of an earlier one).
[[noreturn]] void unable_to_read(std::FILE* in, const std::string& file, const char* what) {
  // ferror tells a failed read from a plain end of file; only a failed read has an errno worth
  // reporting.
  if (std::ferror(in)) fatal_message_errno(1, "Unable to read %s", file.c_str());
  fatal_message(1, "Unable to read %s: the file ends before %s", file.c_str(), what);
}

void load_names(std::vector<std::string>& names, const std::string& file) {
  names.clear();
  // Cleared so that the errno reported on failure belongs to this read, not an earlier call.
  errno = 0;
  std::string text;
  if (!read_regular_file(file.c_str(), text)) fatal_message_errno(1, "Unable to open %s", file.c_str());
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines are skipped, so a name's index counts only the non-empty lines before it.
    if (!line.empty()) names.push_back(line);
  }
}

// Each order starts from the same base; the comparators read cur_filter's group flags, so the
// result depends on the flags at the time of this call.
void sort_orders(const product_list& base) {
  products_by_sort_key = base;
  products_by_item_number = base;
  products_by_description = base;
  std::sort(products_by_sort_key.begin(), products_by_sort_key.end(), product_less_by_sort_key);
  std::sort(products_by_item_number.begin(), products_by_item_number.end(), product_less_by_item_number);
  std::sort(products_by_description.begin(), products_by_description.end(), product_less_by_description);
}

// Position by position as upper-cased signed characters.
int compare_upper(const char* a, const char* b, int n) {
  // Compares all n positions of the fixed buffers without stopping at a terminator. The signed
  // cast puts bytes above 127 before ASCII; 'a' against 'B' compares 'A' (65) with 'B' (66) and
  // gives -1.
  for (int i = 0; i < n; ++i) {
    const auto x = static_cast<signed char>(std::toupper(static_cast<unsigned char>(a[i])));
    const auto y = static_cast<signed char>(std::toupper(static_cast<unsigned char>(b[i])));
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// Products without the group's index sort after those with one; names
// beyond their list compare as "Unknown".
int compare_named_group(int a, int b, const std::vector<std::string>& names) {
  // Callers pass only indices that differ, so both cannot be -1 here.
  if (a == -1) return 1;
  if (b == -1) return -1;
  // Groups order by name, not index; two indices whose names are equal, such as two beyond the
  // list, give 0, and compare_product_groups then returns that 0 without trying the later groups.
  return name_or_unknown(names, a).compare(name_or_unknown(names, b));
}

bool passes(const Dproduct& p, std::size_t i, const eproduct_filter& f, const std::string& descr_upper) {
  // The code pattern is matched as given, case included, anywhere in the item number.
  if (!f.code_pattern.empty() && p.item_number.view().find(f.code_pattern) == std::string_view::npos) return false;
  if (!descr_upper.empty() && upper_descriptions[i].find(descr_upper) == std::string::npos) return false;
  // no_selection turns a criterion off; otherwise the index, cast to 16 bits, must equal the
  // selection.
  if (f.variant_sel != no_selection && static_cast<std::uint16_t>(p.variant_index) != f.variant_sel) return false;
  if (f.category_sel != no_selection && static_cast<std::uint16_t>(p.category_index) != f.category_sel) return false;
  if (f.occasion_sel != no_selection && static_cast<std::uint16_t>(p.occasion_index) != f.occasion_sel) return false;
  const long price = product_price(p);
  // A bound of zero or less is off; the price compared is the one for the country in force.
  if (f.min_price.get() > 0 && price < f.min_price.get()) return false;
  if (f.max_price.get() > 0 && price > f.max_price.get()) return false;
  return true;
}

}  // namespace

long product_price(const Dproduct& p) { return canada_mode ? p.canadian_retail_price : p.retail_price; }

const std::string& name_or_unknown(const std::vector<std::string>& names, int index) {
  static const std::string unknown = "Unknown";
  // The cast turns -1 into 65535, beyond any list shorter than that, so it yields "Unknown".
  const auto i = static_cast<std::uint16_t>(index);
  return i < names.size() ? names[i] : unknown;
}

void eproduct_load_files(const std::string& products_file, const std::string& categories_file,
                         const std::string& variants_file, const std::string& occasions_file) {
  errno = 0;
  std::unique_ptr<std::FILE, file_closer> in(fopen_regular_for_reading(products_file.c_str()));
  if (!in) fatal_message_errno(1, "Unable to open %s", products_file.c_str());
  std::array<unsigned char, products_header_size> header;
  if (std::fread(header.data(), 1, header.size(), in.get()) != header.size()) {
    unable_to_read(in.get(), products_file, "its header");
  }
  // The header alone gives the count; the records that follow must supply that many in full or the
  // load ends.
  const std::uint32_t count = decode_products_header(header);
  if (count > max_products) fatal_message(1, "Unable to read %s: %u products, at most 32768", products_file.c_str(), count);
  products.clear();
  all_products.clear();
  upper_descriptions.clear();
  products.reserve(count);
  all_products.reserve(count);
  upper_descriptions.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    unsigned char raw[product_record_size];
    if (std::fread(raw, 1, sizeof raw, in.get()) != sizeof raw) {
      unable_to_read(in.get(), products_file, ("the " + std::to_string(count) + " products its header counts").c_str());
    }
    Dproduct p;
    decode_product({raw, sizeof raw}, p);
    // A record out of place ends the load, so positions and product_index can stand for each other
    // in every list.
    if (p.product_index != static_cast<std::int16_t>(i)) {
      fatal_message(1, "Unable to read %s: record %u holds product %d (short_integer == position)",
                    products_file.c_str(), i, p.product_index);
    }
    products.push_back(p);
    all_products.push_back(static_cast<std::uint16_t>(i));
    upper_descriptions.push_back(upper_trimmed(p.description));
  }
  in.reset();
  // Orders are built with the group flags cur_filter holds now; all_products then takes the
  // sort-key order.
  sort_orders(all_products);
  all_products = products_by_sort_key;
  filtered_products.clear();
  load_names(category_names, categories_file);
  load_names(occasion_names, occasions_file);
  load_names(variant_names, variants_file);
}

void eproduct_load() {
  eproduct_load_files(products_filename(), categories_filename(), variants_filename(), occasions_filename());
}

int compare_product_groups(const Dproduct& a, const Dproduct& b) {
  // Precedence is variant, then occasion, then category; the first enabled group whose indices
  // differ decides.
  if (cur_filter.group_variant && a.variant_index != b.variant_index) {
    // Products without a variant go last; otherwise b - a puts higher variant indices first: a at
    // 2 and b at 5 gives 3, so a sorts after b.
    if (a.variant_index == -1) return 1;
    if (b.variant_index == -1) return -1;
    return b.variant_index - a.variant_index;
  }
  if (cur_filter.group_occasion && a.occasion_index != b.occasion_index) {
    return compare_named_group(a.occasion_index, b.occasion_index, occasion_names);
  }
  if (cur_filter.group_category && a.category_index != b.category_index) {
    return compare_named_group(a.category_index, b.category_index, category_names);
  }
  return 0;
}

bool product_less_by_description(std::uint16_t a, std::uint16_t b) {
  const Dproduct& x = products[a];
  const Dproduct& y = products[b];
  // A nonzero group result decides; the description counts only within a group.
  if (int g = compare_product_groups(x, y)) return g < 0;
  return compare_upper(x.description.data(), y.description.data(), x.description.maxlen()) < 0;
}

bool product_less_by_item_number(std::uint16_t a, std::uint16_t b) {
  const Dproduct& x = products[a];
  const Dproduct& y = products[b];
  if (int g = compare_product_groups(x, y)) return g < 0;
  return compare_upper(x.item_number.data(), y.item_number.data(), x.item_number.maxlen()) < 0;
}

bool product_less_by_sort_key(std::uint16_t a, std::uint16_t b) {
  const Dproduct& x = products[a];
  const Dproduct& y = products[b];
  if (int g = compare_product_groups(x, y)) return g < 0;
  // Keys compare as unsigned 64-bit values, so a negative key sorts after every positive one.
  const auto kx = static_cast<std::uint64_t>(x.sort_key);
  const auto ky = static_cast<std::uint64_t>(y.sort_key);
  // Keyed products precede unkeyed ones, ascending by key: key 5 against 0 gives true, 0 against 3
  // false; two zero keys fall back to item-number order.
  if (kx != 0) return ky == 0 || kx < ky;
  return ky == 0 && compare_upper(x.item_number.data(), y.item_number.data(), x.item_number.maxlen()) < 0;
}

product_list filter_products(bool* active) {
  const eproduct_filter& f = cur_filter;
  // When none of these criteria is active the result is empty rather than every product.
  const bool any = !f.code_pattern.empty() || !f.descr_pattern.empty() || f.variant_sel != no_selection ||
                   f.category_sel != no_selection || f.occasion_sel != no_selection || f.min_price.get() > 0 ||
                   f.max_price.get() > 0;
  // active may be null, as products_matching_description passes it.
  if (active) *active = any;
  product_list result;
  if (!any) return result;
  // Upper-cased once to match upper_descriptions.
  std::string descr_upper = f.descr_pattern;
  for (char& c : descr_upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (std::size_t i = 0; i < products.size(); ++i) {
    if (passes(products[i], i, f, descr_upper)) result.push_back(static_cast<std::uint16_t>(products[i].product_index));
  }
  return result;
}

void apply_product_filter(empty_filter_notice notice) {
  bool active = false;
  filtered_products = filter_products(&active);
  // With no filtered products, whether inactive or none passed, the orders show the whole
  // catalogue.
  sort_orders(filtered_products.empty() ? all_products : filtered_products);
  if (notice == empty_filter_notice::tell && active && filtered_products.empty()) {
    message_stream m;
    m << "No products pass the filter(s).  Displaying all products.";
    show_message(m, "", 1);
  }
}

void reset_product_filter() {
  // Only cur_filter changes, and the group flags are left as they are; the lists change when
  // apply_product_filter runs.
  cur_filter.alpha_order = false;
  cur_filter.code_order = true;
  cur_filter.jump_letter = ' ';
  cur_filter.code_pattern.clear();
  cur_filter.descr_pattern.clear();
  cur_filter.variant_sel = no_selection;
  cur_filter.category_sel = no_selection;
  cur_filter.occasion_sel = no_selection;
  cur_filter.min_price.blank();
  cur_filter.max_price.blank();
}

product_list products_matching_code(cfx<10, 8> code) {
  std::string_view v = code.view();
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  // At most nine characters after the leading blanks are kept: "  ab  " becomes "AB".
  std::string pattern(v.substr(0, 9));
  for (char& c : pattern) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  while (!pattern.empty() && pattern.back() == ' ') pattern.pop_back();
  product_list result;
  for (const Dproduct& p : products) {
    // The match is case-sensitive, so lower-case letters in item numbers never match; a code of
    // blanks gives an empty pattern, which every item number contains.
    if (p.item_number.view().find(pattern) != std::string_view::npos) {
      result.push_back(static_cast<std::uint16_t>(p.product_index));
    }
  }
  return result;
}

product_list products_matching_description(const std::string& text) {
  // The filter is saved and restored around a search on the description alone; empty text
  // activates no criterion and yields an empty list.
  const eproduct_filter saved = cur_filter;
  reset_product_filter();
  cur_filter.descr_pattern = text;
  product_list result = filter_products(nullptr);
  cur_filter = saved;
  return result;
}
