/*
 * Adds a product to product_map and appends it to product_index, with short_integer set to the
 * map's size before the insert.
 */
#include "dirmill/product_catalogue.h"

#include <cstdio>

#include "dirmill/reading/flatfile.h"

std::pair<Cproduct_entry*, bool> add_product_entry(const std::string& item_number,
                                                   const std::string& description,
                                                   std::int64_t sort_key) {
  if (product_map.size() >= product_map_limit) {
    std::fprintf(stderr,
                 "Product %s cannot be added: the product catalogue is full (%zu products)\n",
                 item_number.c_str(), product_map.size());
    end_build(1);
  }
  Cproduct_entry entry;
  entry.item_number = item_number;
  entry.description = description;
  entry.sort_key = sort_key;
  entry.short_integer = static_cast<std::int16_t>(product_map.size());
  // An item already mapped keeps its entry, and product_index is untouched; the limit check comes
  // first, so a full catalogue ends the build even for such an item.
  auto [it, added] = product_map.insert({item_number, entry});
  if (added) product_index.push_back(&it->second);
  return {&it->second, added};
}
