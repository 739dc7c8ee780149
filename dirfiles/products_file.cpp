/*
 * Turns the product count at the head of products.qnl into its four header bytes and back, through
 * the byte_order helpers.
 */
#include "dirfiles/products_file.h"

#include "base/byte_order.h"

std::array<unsigned char, products_header_size> encode_products_header(std::uint32_t count) {
  std::array<unsigned char, products_header_size> bytes{};
  put_u32(bytes.data(), count);
  return bytes;
}

std::uint32_t decode_products_header(std::span<const unsigned char, products_header_size> in) {
  return get_u32(in.data());
}
