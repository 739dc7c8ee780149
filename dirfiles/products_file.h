// The product files products.qnl and extproducts.qnl, written by dirmill
// and read by the lookup's product browser and florist search.
//
// products.qnl:
//   offset  size  field     meaning
//        0     4  count     number of products n, unsigned 32-bit little-endian
//        4  74*n  records   n Dproduct records (records.h) in product index
//                           order; record i has product_index i
//
// extproducts.qnl: one block (product_model.h) per product that has an XML
// description, in product index order, without gaps; a product's record
// gives its block's offset and length (-1 and -1 when it has none).
//
// encode_products_header / decode_products_header are the only code that
// knows the header's bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "dirfiles/records.h"

inline constexpr std::size_t products_header_size = 4;
static_assert(products_header_size == sizeof(std::uint32_t), "the count is one 32-bit number");

// A product is named by its 16-bit position: the lookup refuses a file
// that counts more than it can address.
inline constexpr std::uint32_t max_products = 32768;

std::array<unsigned char, products_header_size> encode_products_header(std::uint32_t count);
std::uint32_t decode_products_header(std::span<const unsigned char, products_header_size> in);
