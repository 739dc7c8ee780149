#include "base/byte_order.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// Each row: a value and the bytes a stored number of that width holds.
TEST(ByteOrder, LittleEndianNumbersTakeTheirBytesLowFirst) {
  const unsigned char two[] = {0x34, 0x12};
  const unsigned char four[] = {0x78, 0x56, 0x34, 0x12};
  const unsigned char eight[] = {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01};
  unsigned char out[8] = {};
  put_u16(out, 0x1234);
  EXPECT_EQ(std::memcmp(out, two, 2), 0);
  put_u32(out, 0x12345678u);
  EXPECT_EQ(std::memcmp(out, four, 4), 0);
  put_u64(out, 0x0123456789ABCDEFull);
  EXPECT_EQ(std::memcmp(out, eight, 8), 0);
  EXPECT_EQ(get_u16(two), 0x1234);
  EXPECT_EQ(get_u32(four), 0x12345678u);
  EXPECT_EQ(get_u64(eight), 0x0123456789ABCDEFull);

  // Record buffers held as char read the same, high bytes included.
  const char high[] = {'\xFE', '\xFF', '\x80', '\x7F'};
  EXPECT_EQ(get_u16(high), 0xFFFE);
  EXPECT_EQ(get_u32(high), 0x7F80FFFEu);
  char back[4];
  put_u32(back, 0x7F80FFFEu);
  EXPECT_EQ(std::memcmp(back, high, 4), 0);
}

TEST(ByteOrder, DoublesKeepEveryBit) {
  const double rows[] = {0.0, -0.0, 1.5, -71.4128, 41.8240, 1e300, 5e-324};
  for (double v : rows) {
    unsigned char out[8];
    put_f64(out, v);
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    EXPECT_EQ(get_u64(out), bits) << v;
    const double back = get_f64(out);
    EXPECT_EQ(std::memcmp(&back, &v, 8), 0) << v;
  }
}

// Key numbers are high byte first, so that key bytes compare as numbers do.
TEST(ByteOrder, BigEndianKeyNumbers) {
  struct Row {
    std::uint32_t value;
    int bytes;
    unsigned char stored[4];
  } rows[] = {
      {0x12, 1, {0x12}},
      {0x1234, 2, {0x12, 0x34}},
      {0x123456, 3, {0x12, 0x34, 0x56}},
      {0x12345678, 4, {0x12, 0x34, 0x56, 0x78}},
      {0xABCD1234, 2, {0x12, 0x34}},   // only the low bytes are kept
  };
  for (const auto& r : rows) {
    unsigned char out[4] = {};
    EXPECT_EQ(put_big_endian(out, r.value, r.bytes), out + r.bytes) << r.value;
    EXPECT_EQ(std::memcmp(out, r.stored, r.bytes), 0) << r.value;
    const std::uint32_t mask = r.bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * r.bytes)) - 1;
    EXPECT_EQ(get_big_endian(out, r.bytes), r.value & mask) << r.value;
  }
  unsigned char lo[2], hi[2];
  put_big_endian(lo, 0x00FF, 2);
  put_big_endian(hi, 0x0100, 2);
  EXPECT_LT(std::memcmp(lo, hi, 2), 0);
}

}  // namespace
