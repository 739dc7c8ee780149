// The catalogue of product entries: product_map with its positional twin
// product_index. Every way a product enters the catalogue (the product XML,
// the arrangements flat file, a product delta) goes through here so that the
// 16-bit index limit is kept in one place.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "dirmill/directory_model.h"

// Adds (item_number, entry) to product_map unless the item number is there,
// and appends a new entry to product_index with short_integer = its position.
// Returns the entry in the map and whether it was added. A catalogue already
// holding product_map_limit entries (16-bit
// indexes 0 to 32766) ends the build.
std::pair<Cproduct_entry*, bool> add_product_entry(const std::string& item_number,
                                                   const std::string& description,
                                                   std::int64_t sort_key);
