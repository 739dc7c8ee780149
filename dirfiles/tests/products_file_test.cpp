/*
 * Checks that the products file header is the product count as four little-endian bytes and that a
 * recipe count is two such bytes, each decoding back to its value.
 */
#include "dirfiles/products_file.h"

#include <gtest/gtest.h>

#include <string>

#include "dirfiles/product_model.h"

namespace {

TEST(ProductsFile, HeaderBytesAndRoundTrip) {
  struct row {
    std::uint32_t count;
    std::string bytes;
  } rows[] = {
      {0, std::string(4, '\0')},
      {3, std::string("\x03\0\0\0", 4)},
      {0x0102, std::string("\x02\x01\0\0", 4)},
      {max_products, std::string("\0\x80\0\0", 4)},
      {0xA1B2C3D4, "\xD4\xC3\xB2\xA1"},
  };
  // For example, 0x0102 is written 02 01 00 00, and max_products is written 00 80 00 00, that is
  // 0x8000.
  for (const row& r : rows) {
    const auto header = encode_products_header(r.count);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(header.data()), header.size()), r.bytes) << r.count;
    EXPECT_EQ(decode_products_header(header), r.count) << r.count;
  }
}

// recipe_line_limit - 1 is written E7 03, which is 0x03E7 = 999.
TEST(ExtendedBlock, RecipeCountBytesAndRoundTrip) {
  struct row {
    std::size_t count;
    std::string bytes;
  } rows[] = {
      {0, std::string(2, '\0')},
      {2, std::string("\x02\0", 2)},
      {recipe_line_limit - 1, "\xE7\x03"},
  };
  for (const row& r : rows) {
    char out[recipe_count_size];
    encode_recipe_count(r.count, out);
    EXPECT_EQ(std::string(out, sizeof out), r.bytes) << r.count;
    EXPECT_EQ(decode_recipe_count(out), r.count) << r.count;
  }
}

}  // namespace
