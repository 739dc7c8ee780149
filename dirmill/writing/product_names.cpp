#include "dirmill/writing/product_names.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dirmill/reading/flatfile.h"
#include "dirmill/logs.h"
#include "dirmill/writing/side_files.h"

std::vector<std::string> sorted_unique(const std::vector<std::string>& words) {
  std::vector<std::string> sorted = words;
  // std::string compares its bytes as unsigned char: byte order.
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  return sorted;
}

void write_strings_to_file(const char* file_name, const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text.append(word).append(1, '\n');
  if (!write_whole_file(file_name, text)) {
    const int error = errno;
    tell_write_failure(std::string("Unable to write product name file ") + file_name, error);
    end_build(1);
  }
}

namespace {

// The empty word stands for "none": products carry -1 for it and the lookup
// skips empty lines, so it is neither written nor indexed.
std::vector<std::string> name_file_words(const std::vector<std::string>& words) {
  std::vector<std::string> sorted = sorted_unique(words);
  if (!sorted.empty() && sorted.front().empty()) sorted.erase(sorted.begin());
  return sorted;
}

}  // namespace

void write_category_files(const std::string& dir) {
  std::vector<std::string> categories, variants, occasions;
  for (const auto& [item_number, product] : cpf_product_map) {
    categories.push_back(product.Category);
    variants.push_back(product.VariantType);
    occasions.push_back(product.Occasion);
    release_log << item_number << ' ' << product.ProductName << '\n';
  }
  // A keepsake entry is a copy made when its product was read; a product
  // delta may since have replaced the product with other words. The product
  // writer still describes the keepsake by that copy, so its words must be
  // indexed too (usually they are already there).
  for (const auto& [keepsake, product] : keepsake_product_map) {
    categories.push_back(product.Category);
    variants.push_back(product.VariantType);
    occasions.push_back(product.Occasion);
  }
  categories = name_file_words(categories);
  variants = name_file_words(variants);
  occasions = name_file_words(occasions);

  write_strings_to_file((dir + "categories.qnl").c_str(), categories);
  write_strings_to_file((dir + "variants.qnl").c_str(), variants);
  write_strings_to_file((dir + "occasions.qnl").c_str(), occasions);

  index_strings(category_index_map, categories);
  index_strings(variant_index_map, variants);
  index_strings(occasion_index_map, occasions);
}
