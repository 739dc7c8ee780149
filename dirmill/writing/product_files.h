// Writing the product files products.qnl and extproducts.qnl (their format:
// dirfiles/products_file.h) from the product catalogue.
//
// A block is at most serial_block_limit (19,998) bytes and holds fewer than
// recipe_line_limit recipe lines: the lookup reads each block into a
// 20,000-byte buffer and refuses a thousand lines or more, so the writer cuts
// a product to fit rather than write a block the lookup cannot read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "dirfiles/product_model.h"

// -1 for an empty value, else the value's line in its name file. A value
// missing from the map means the name files and the products disagree: the
// message and status 1.
std::int16_t product_attribute_index(const char* field_name,
                                     const std::map<std::string, std::uint16_t>& index_map,
                                     const CExtendedProduct& product, const std::string& value);

// Writes products.qnl and extproducts.qnl into dir (empty: the working
// directory; else ending with "/") from product_index and the product maps.
void write_product_files(const std::string& dir = "");
