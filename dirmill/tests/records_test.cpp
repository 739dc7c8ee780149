/*
 * Checks the fixed binary layouts of directory records. A fully set florist listing is filled,
 * encoded and compared byte by byte with a hand-built golden image, then decoded and re-encoded to
 * the same bytes. Further cases pin the record lengths for a given entry count and the
 * little-endian placement of single fields. The last case checks that the decoders refuse buffers
 * too short for their fixed part or their stated count.
 */
#include "dirmill/records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dirmill/directory_model.h"
#include "dirmill/writer.h"

namespace {

using bytes = std::vector<unsigned char>;

// Builds one fixed text field: at most chars characters of text, filled with spaces to chars and
// then with NUL bytes to size, so padded("IL", 2, 4) gives "IL\0\0"; every call passes a size of
// at least chars.
std::string padded(const std::string& text, std::size_t chars, std::size_t size) {
  std::string s = text.substr(0, chars);
  s.resize(chars, ' ');
  s.resize(size, '\0');
  return s;
}
// Two bytes, low first: le16(0x8002) gives 0x02 then 0x80.
std::string le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
std::string le64_double(double d) {
  std::string s(8, '\0');
  std::memcpy(s.data(), &d, 8);  // the test machine is little-endian like the file
  return s;
}

// A release listing with every field set.
Cflorist sample_listing() {
  Cflorist f;
  f.orig_customer = f.customer = "12345600";
  f.names = "ROSE GARDEN FLOWERS";
  f.name_on_dir = "Rose Garden";
  f.address1 = "12 Main St";
  f.address2 = "Suite 4";
  f.city = "Springfield";
  f.state = "IL";
  f.postal_code = "627011234";
  f.has_mirt = f.has_fax = f.has_sunday = true;
  // The golden expects punctuated numbers as their ten digits only, at offsets 308 and 328.
  f.phone1 = "(217) 555-0101";
  f.phone2 = "800-555-0199";
  f.fax_phone = "2175550102";
  f.closed_days = 0x01;
  f.closed_pm_days = 0x40;
  f.expanded_text = "Fresh flowers daily.";
  // The golden image expects 25 for 2500, and 0x8002 for 101 with the flag set: the flag becomes
  // bit 15 and 101 is stored as 2.
  f.minimums[0] = {false, 2500};
  f.minimums[1] = {true, 101};
  f.latitude = 39.78;
  f.longitude = -89.65;
  return f;
}

// The florist record of sample_listing, byte by byte.
std::string sample_golden() {
  std::string g;
  g += padded("12345600", 8, 10);                     // 0 orig_customer
  g += padded("ROSE GARDEN FLOWERS", 60, 62);         // 10 sort_name
  g += padded("ROSE GARDEN FLOWERS", 60, 62);         // 72 names
  g += padded("12345600", 8, 10);                     // 134 customer
  g += padded("12 Main St", 30, 32);                  // 144 address1
  g += padded("Suite 4", 30, 32);                     // 176 address2
  g += padded("Springfield", 31, 32);                 // 208 city
  g += padded("IL", 2, 4);                            // 240 state
  g += padded("627011234", 9, 10);                    // 244 postal_code
  g += padded("Rose Garden", 50, 52);                 // 254 name_on_dir
  // The three true flags of sample_listing together give 0x0015.
  g += le16(0x0001 | 0x0004 | 0x0010);                // 306 flags
  g += padded("2175550101", 10, 12);                  // 308 phone1
  g += padded("", 5, 6);                              // 320 phone1_ext
  g += le16(0);                                       // 326 phone1_type
  g += padded("8005550199", 10, 12);                  // 328 phone2
  g += padded("", 5, 6) + le16(0);                    // 340, 346
  g += padded("2175550102", 10, 12);                  // 348 fax_phone
  g += std::string("\x01\x40", 2);                    // 360, 361 closed days
  g += padded("Fresh flowers daily.", 60, 62);        // 362 expanded_text
  // The other three expanded-text slots stay blank, and the four slots of 62 bytes end at 610.
  for (int i = 0; i < 3; ++i) g += padded("", 60, 62);
  g += le16(25) + le16(0x8000 | 2);                   // 610 minimums
  for (int i = 2; i < 20; ++i) g += le16(0);
  g += le64_double(39.78) + le64_double(-89.65);      // 650, 658
  // With no products the record ends here: 666 + 2 = 668 bytes, the length the test demands.
  g += le16(0);                                       // 666 product_count
  return g;
}

TEST(DirectoryRecords, FloristGoldenImage) {
  // The model is reset first, so state left by other tests in this binary cannot change the filled
  // record.
  reset_directory_model();
  Cflorist listing = sample_listing();
  auto record = std::make_unique<Dflorist>();
  fill_florist_record(listing, *record);
  bytes out(max_florist_record);
  std::size_t length = encode_florist(*record, out);
  ASSERT_EQ(length, 668u);
  std::string golden = sample_golden();
  ASSERT_EQ(golden.size(), 668u);
  for (std::size_t i = 0; i < length; ++i)
    ASSERT_EQ(out[i], static_cast<unsigned char>(golden[i])) << "byte " << i;

  auto back = std::make_unique<Dflorist>();
  // The decoder gets exactly the encoded length, and re-encoding its result must give the same 668
  // bytes, so decoding drops no field the encoder writes.
  ASSERT_TRUE(decode_florist({out.data(), length}, *back));
  bytes again(max_florist_record);
  ASSERT_EQ(encode_florist(*back, again), length);
  EXPECT_EQ(0, std::memcmp(out.data(), again.data(), length));
}

TEST(DirectoryRecords, LengthsAndServedByBytes) {
  // Each length is a fixed part plus a per-entry size: florist 668 + 2n, so 3 products give 674;
  // city 262 + 7n, zip 108 + 7n and facility 352 + 7n, so 2 served-bys give 276, 122 and 366.
  EXPECT_EQ(florist_record_length(3), 674u);
  EXPECT_EQ(city_record_length(2), 276u);
  EXPECT_EQ(zip_record_length(2), 122u);
  EXPECT_EQ(facility_record_length(2), 366u);

  unsigned char e[7];
  // A served-by entry packs a four-byte and a two-byte little-endian number and one byte:
  // 0x01020304, 0x8005 and 42 become 04 03 02 01 05 80 2A.
  encode_servedby({0x01020304, 0x8005, 42}, e);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(e), 7), std::string("\x04\x03\x02\x01\x05\x80\x2a", 7));

  auto city = std::make_unique<Dcity>();
  city->name.from("Springfield");
  city->state.from("IL");
  city->servedby_count = 2;
  city->servedbys[0] = {262, 5, 1};
  city->servedbys[1] = {1000, 0x8001, 99};
  bytes out(max_city_record);
  ASSERT_EQ(encode_city(*city, out), 276u);
  // The served-by count sits at 220, the entries start at 262 and lie seven bytes apart, and bytes
  // 222 to 261 must be zero; byte 5 of the second entry is the high byte of 0x8001.
  EXPECT_EQ(out[220], 2);
  EXPECT_EQ(out[262], 0x06);  // 262 little-endian
  EXPECT_EQ(out[263], 0x01);
  EXPECT_EQ(out[269 + 5], 0x80);
  for (std::size_t i = 222; i < 262; ++i) EXPECT_EQ(out[i], 0) << "reserved byte " << i;

  auto zip = std::make_unique<Dzip>();
  zip->city_seq = 0x0102;
  zip->latitude = -999.0;
  // The buffer still holds the city's bytes, but the zip encoding returns its own 108 bytes with
  // no served-bys; offset 10 holds city_seq, low byte first.
  ASSERT_EQ(encode_zip(*zip, out), 108u);
  EXPECT_EQ(out[10], 0x02);
  EXPECT_EQ(out[11], 0x01);

  auto facility = std::make_unique<Dfacility>();
  facility->facility_number = 1999;
  facility->city_number = 0xFFFFFFFF;
  facility->type = 'H';
  ASSERT_EQ(encode_facility(*facility, out), 352u);
  // 1999 is 0x07CF, written CF 07 at 62, and the all-ones city_number fills bytes 66 to 69.
  EXPECT_EQ(out[62], 0xCF);
  EXPECT_EQ(out[63], 0x07);
  EXPECT_EQ(out[66], 0xFF);
  EXPECT_EQ(out[69], 0xFF);
  EXPECT_EQ(out[200], 'H');

  Dproduct product;
  ASSERT_EQ(encode_product(product, out), 74u);
  // A default product encodes both six-byte fields, at 58 and 68, as all 0xFF.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&out[58]), 6), std::string(6, '\xFF'));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&out[68]), 6), std::string(6, '\xFF'));
}

TEST(DirectoryRecords, DecodersRefuseRecordsThatDoNotFit) {
  bytes record(max_florist_record + 10, 0);
  // The cases: 672 = 668 + 2·2 fits two products and 670 does not; 600 is below the florist's
  // fixed 668. 10001 products and 1025 served-bys are refused even with room for them, and 0xFFFF
  // read as a signed 16-bit count is -1. One zip served-by needs 115 bytes.
  struct row {
    const char* name;
    std::size_t length;
    std::size_t count_offset;
    unsigned count;
    bool (*decode)(std::span<const unsigned char>);
    bool ok;
  } rows[] = {
      {"florist exact", 672, 666, 2, [](std::span<const unsigned char> b) { auto r = std::make_unique<Dflorist>(); return decode_florist(b, *r); }, true},
      {"florist in a larger buffer", max_florist_record, 666, 2, [](std::span<const unsigned char> b) { auto r = std::make_unique<Dflorist>(); return decode_florist(b, *r); }, true},
      {"florist short", 670, 666, 2, [](std::span<const unsigned char> b) { auto r = std::make_unique<Dflorist>(); return decode_florist(b, *r); }, false},
      {"florist too many products", florist_record_length(10001), 666, 10001, [](std::span<const unsigned char> b) { auto r = std::make_unique<Dflorist>(); return decode_florist(b, *r); }, false},
      {"florist below fixed part", 600, 666, 0, [](std::span<const unsigned char> b) { auto r = std::make_unique<Dflorist>(); return decode_florist(b, *r); }, false},
      {"city exact", 269, 220, 1, [](std::span<const unsigned char> b) { auto r = std::make_unique<Dcity>(); return decode_city(b, *r); }, true},
      {"city negative count", 262, 220, 0xFFFF, [](std::span<const unsigned char> b) { auto r = std::make_unique<Dcity>(); return decode_city(b, *r); }, false},
      {"city too many", city_record_length(1025), 220, 1025, [](std::span<const unsigned char> b) { auto r = std::make_unique<Dcity>(); return decode_city(b, *r); }, false},
      {"zip short", 114, 50, 1, [](std::span<const unsigned char> b) { auto r = std::make_unique<Dzip>(); return decode_zip(b, *r); }, false},
      {"zip in a larger buffer", 116, 50, 1, [](std::span<const unsigned char> b) { auto r = std::make_unique<Dzip>(); return decode_zip(b, *r); }, true},
      {"facility exact", 352, 310, 0, [](std::span<const unsigned char> b) { auto r = std::make_unique<Dfacility>(); return decode_facility(b, *r); }, true},
      {"product short", 73, 0, 0, [](std::span<const unsigned char> b) { Dproduct r; return decode_product(b, r); }, false},
  };
  for (const auto& r : rows) {
    std::fill(record.begin(), record.end(), 0);
    record[r.count_offset] = static_cast<unsigned char>(r.count & 0xFF);
    record[r.count_offset + 1] = static_cast<unsigned char>(r.count >> 8);
    // Rows longer than the buffer, as the over-count rows may be, grow it before the decoder is
    // called.
    if (r.length > record.size()) record.resize(r.length);
    EXPECT_EQ(r.decode({record.data(), r.length}), r.ok) << r.name;
  }
}

}  // namespace
