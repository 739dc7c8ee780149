// The product files products.qnl and extproducts.qnl.
//
// products.qnl
//   offset  size  field
//        0     4  number of products n, unsigned 32-bit little-endian
//        4  74*n  n Dproduct records in product index order; record i has
//                 product_index i
//
// extproducts.qnl: one block per product that has an XML description, in
// product index order, without gaps; a product's record gives its block's
// offset and length (-1 and -1 when it has none):
//   27 x (unsigned 16-bit LE length, bytes)   the CExtendedProduct texts
//   unsigned 16-bit LE                        recipe line count r
//   r x 6 x (unsigned 16-bit LE length, bytes) the CRecipeItem texts
//
// A block is at most serial_block_limit (19,998) bytes and holds fewer than
// recipe_line_limit recipe lines: the lookup reads each block into a
// 20,000-byte buffer and refuses a thousand lines or more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "dirmill/product_model.h"

// -1 for an empty value, else the value's line in its name file. A value
// missing from the map means the name files and the products disagree: the
// message and status 1.
std::int16_t product_attribute_index(const char* field_name,
                                     const std::map<std::string, std::uint16_t>& index_map,
                                     const CExtendedProduct& product, const std::string& value);

// Writes products.qnl and extproducts.qnl into dir (empty: the working
// directory; else ending with "/") from product_index and the product maps.
void write_product_files(const std::string& dir = "");
