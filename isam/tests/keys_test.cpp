// Building keys from records: every segment mode and flag, the duplicate
// suffix and the null-key test.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "isam/tests/test_support.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// Copies the string's characters as bytes, keeping embedded NULs when the string was built with an
// explicit length, as var_record is.
bytes text(const std::string& s) { return bytes(s.begin(), s.end()); }

// One case of the table: segments and null_key go into the index's number state, duplicates is
// given to create_index_file, and the size of key is also the key length given to
// create_index_file.
struct row {
  const char* what;
  std::vector<isam::key_segment> segments;
  bool duplicates;
  bool null_key;
  bytes record;           // fixed part is 8 bytes; the variable part follows
  bytes key;              // expected key bytes
  // Rows expect the key length (7 for the duplicate row: 3 key bytes plus the 4-byte pointer), or
  // 0 when the null-key test finds only empty characters.
  std::int16_t returned;  // BLDKEY's result
};

class key_building : public isam_test::handler_test {
 protected:
  void SetUp() override {
    handler_test::SetUp();
    // Data file 1 has an 8-byte fixed part and variable-length records; every index below points
    // at it.
    ASSERT_EQ(isam::create_data_file(1, dir.file("keysdat.tst").c_str(), 8, 0, ISAM_VLENGTH), 0);
  }

  // An index at number 2 over data file 1 with the row's definition.
  void define(const row& r, int key_length) {
    // Each row recreates index 2 at the same path, so the previous row's file is removed first.
    std::filesystem::remove(dir.file("keysidx.tst"));
    ASSERT_EQ(isam::create_index_file(2, dir.file("keysidx.tst").c_str(), static_cast<std::int16_t>(key_length),
                                      0, r.duplicates ? 1 : 0, 0, 0, 0),
              0);
    isam::isam_number_state& st = isam::number_state(2);
    // Reset to defaults so flags and segments from the previous row cannot leak into this one.
    st = isam::isam_number_state{};
    st.data_file = 1;
    st.null_key = r.null_key;
    // The null-key rows depend on this: a key of four spaces consists only of empty characters.
    st.empty_char = ' ';
    st.segment_count = static_cast<std::int16_t>(r.segments.size());
    for (std::size_t i = 0; i < r.segments.size(); ++i) st.segments[i] = r.segments[i];
  }
};

TEST_F(key_building, SegmentModesAndFlags) {
  // The variable part holds two NUL-terminated fields: field 0 "first" cut to 3 gives "FIR", field
  // 1 "second" is NUL-padded to 8, and field 5 does not exist, so it gives zeros.
  const bytes var_record = text(std::string("ABCDEFGH") + std::string("first\0second\0", 13));
  // Integers are reversed to most-significant-first with the sign bit flipped: FF FF (-1) gives 7F
  // FF, and 01 00 (+1) gives 80 01. A positive float has its sign bit flipped (3F800000 gives BF
  // 80 00 00), while a negative one is fully inverted (BF800000 gives 40 7F FF FF). Descending
  // inverts each byte, so 'A' 0x41 becomes 0xBE.
  const row rows[] = {
      {"integer -1", {{0, 2, SEG_INTEGER}}, false, false, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0}, {0x7F, 0xFF}, 2},
      {"integer +1", {{0, 2, SEG_INTEGER}}, false, false, {0x01, 0x00, 0, 0, 0, 0, 0, 0}, {0x80, 0x01}, 2},
      {"reversed", {{2, 3, SEG_REVERSE}}, false, false, text("xxABCyyy"), text("CBA"), 3},
      {"upper-cased", {{0, 4, SEG_UPPER}}, false, false, text("ab1zQQQQ"), text("AB1Z"), 4},
      // Latin-1: e acute, y diaeresis, sharp s, micro.
      {"Latin-1 upper-cased", {{0, 5, SEG_UPPER}}, false, false, {'c', 0xE9, 0xFF, 0xDF, 0xB5, 0, 0, 0},
       {'C', 0xC9, 0xFF, 0xDF, 0xB5}, 5},
      {"Latin-1 variable field upper-cased", {{0, 6, SEG_VARIABLE_UPPER}}, false, false,
       {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 0xE0, 0xF7, 0xFE, 0xC0, 'z', 0}, {0xC0, 0xF7, 0xDE, 0xC0, 'Z', 0}, 6},
      {"serial field is plain", {{4, 4, SEG_SERIAL}}, false, false, text("....wxyz"), text("wxyz"), 4},
      {"variable field 1", {{1, 8, SEG_VARIABLE}}, false, false, var_record, text(std::string("second\0\0", 8)), 8},
      {"variable field 0 upper-cased, cut", {{0, 3, SEG_VARIABLE_UPPER}}, false, false, var_record, text("FIR"), 3},
      {"variable field beyond the record", {{5, 4, SEG_VARIABLE}}, false, false, var_record, bytes(4, 0), 4},
      {"float 1.0", {{0, 4, SEG_FLOAT}}, false, false, {0, 0, 0x80, 0x3F, 0, 0, 0, 0}, {0xBF, 0x80, 0, 0}, 4},
      {"float -1.0", {{0, 4, SEG_FLOAT}}, false, false, {0, 0, 0x80, 0xBF, 0, 0, 0, 0}, {0x40, 0x7F, 0xFF, 0xFF}, 4},
      {"descending", {{0, 2, SEG_PLAIN | SEG_DESCENDING}}, false, false, text("AB......"), {0xBE, 0xBD}, 2},
      {"two segments", {{6, 2, SEG_PLAIN}, {0, 2, SEG_UPPER}}, false, false, text("ab....XY"), text("XYAB"), 4},
      {"duplicate suffix", {{0, 3, SEG_PLAIN}}, true, false, text("ABC....."), {'A', 'B', 'C', 1, 2, 3, 4}, 7},
      {"null key", {{0, 4, SEG_PLAIN}}, false, true, text("    ABCD"), text("    "), 0},
      {"null key with suffix", {{0, 4, SEG_PLAIN}}, true, true, text("    ABCD"), {' ', ' ', ' ', ' ', 1, 2, 3, 4}, 0},
      {"not null", {{0, 4, SEG_PLAIN}}, false, true, text("   xABCD"), text("   x"), 4},
  };
  for (const row& r : rows) {
    const int key_length = static_cast<int>(r.key.size());
    define(r, key_length);
    std::uint8_t key[64];
    // The 0xEE fill lets the check below detect any byte written past the key length.
    std::memset(key, 0xEE, sizeof key);
    // 0x01020304 is the record pointer; the duplicate suffix stores it as 1, 2, 3, 4, most
    // significant byte first.
    const std::int16_t got = isam::build_key(2, r.record.data(), r.record.size(), key, 0x01020304);
    EXPECT_EQ(got, r.returned) << r.what;
    EXPECT_EQ(bytes(key, key + key_length), r.key) << r.what;
    EXPECT_EQ(key[key_length], 0xEE) << r.what << ": nothing written past the key";
    ASSERT_EQ(isam::close_file(2), 0);
  }
}

TEST_F(key_building, NegativeIntegersSortFirst) {
  const row r{"integers", {{0, 2, SEG_INTEGER}}, false, false, {}, bytes(2), 2};
  define(r, 2);
  std::vector<bytes> keys;
  for (int v : {-300, -1, 0, 1, 300}) {
    const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
    std::uint8_t record[8] = {};
    put_u16(record, u);
    std::uint8_t key[2];
    ASSERT_EQ(BLDKEY(2, record, key, 0), 2);
    keys.emplace_back(key, key + 2);
  }
  // The vectors compare bytewise, so the built keys must rise strictly in the same order as the
  // signed values.
  for (std::size_t i = 1; i < keys.size(); ++i) EXPECT_LT(keys[i - 1], keys[i]) << "value " << i;
  // KEYFORM turns a target given as segment values into the same form.
  std::uint8_t value[2] = {0xFF, 0xFF};
  // KEYFORM converts in place; FF FF becomes 7F FF, the same as the "integer -1" row.
  KEYFORM(2, value);
  EXPECT_EQ(bytes(value, value + 2), (bytes{0x7F, 0xFF}));
}

TEST_F(key_building, KeyTypeOneComparesFromTheLastByte) {
  // The fourth argument 1 is the key type under test; this index allows no duplicates.
  ASSERT_EQ(isam::create_index_file(2, dir.file("backidx.tst").c_str(), 2, 1, 0, 0, 0, 0), 0);
  ASSERT_EQ(ADDKEY(2, "\x01\x02", 10, 0), 0);
  ASSERT_EQ(ADDKEY(2, "\x02\x01", 20, 0), 0);
  std::uint8_t out[2];
  // Compared from the last byte, 02 01 ends in 01, which is less than 02, so pointer 20 comes
  // first.
  EXPECT_EQ(FRSKEY(2, out), 20u) << "02 01 orders before 01 02";
  EXPECT_EQ(NXTKEY(2, out), 10u);
  EXPECT_GT(isam::compare_keys(reinterpret_cast<const std::uint8_t*>("\x01\x02"),
                               reinterpret_cast<const std::uint8_t*>("\x02\x01"), isam::block(2)),
            0);
  // The forward comparison tells where the keys first differ.
  EXPECT_EQ(isam::compare_keys(reinterpret_cast<const std::uint8_t*>("ABCD"),
                               reinterpret_cast<const std::uint8_t*>("ABXD"), [] {
                                 // A block with only key_length set uses the default forward
                                 // comparison. "ABCD" and "ABXD" first differ at the third byte,
                                 // with 'C' < 'X', which gives -3.
                                 isam::file_control_block b;
                                 b.header.key_length = 4;
                                 return b;
                               }()),
            -3);
}

TEST_F(key_building, UnknownSegmentModeStops) {
  const row r{"mode 6", {{0, 2, 6}}, false, false, {}, bytes(2), 0};
  define(r, 2);
  const std::uint8_t record[8] = {};
  std::uint8_t key[2];
  // A segment mode with no handling ends the process with status 1, so a death test checks it.
  EXPECT_EXIT(BLDKEY(2, record, key, 0), ::testing::ExitedWithCode(1), "");
}

}  // namespace
