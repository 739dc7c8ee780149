/*
 * Checks the florist, city, zip, facility and product records against their byte layouts. A golden
 * florist image decodes to known field values and re-encodes to the same bytes. Each length
 * function and encoder gives a fixed part plus so many bytes per counted item. Each decoder is fed
 * a zeroed buffer with a count set, and must accept only buffers long enough for that count.
 */
#include "dirfiles/records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dirfiles/tests/florist_golden.h"

namespace {

using bytes = std::vector<unsigned char>;

// Takes the raw fixed-width bytes with any padding, unlike trimmed_text, which the name fields
// use.
std::string text_of(const char* data, std::size_t size) { return std::string(data, size); }

TEST(DirectoryRecords, FloristGoldenImage) {
  const std::string golden = florist_golden();
  // 668 bytes is the florist fixed part, since product_count is 0; florist_record_length(3) = 674
  // adds 2 bytes per product.
  ASSERT_EQ(golden.size(), 668u);
  auto record = std::make_unique<Dflorist>();
  ASSERT_TRUE(decode_florist({reinterpret_cast<const unsigned char*>(golden.data()), golden.size()}, *record));

  const Dflorist& r = *record;
  struct row {
    const char* field;
    std::string got, expected;
  } rows[] = {
      {"orig_customer", text_of(r.orig_customer.data(), 8), "12345600"},
      {"sort_name", text_of(r.sort_name.data(), 19), "ROSE GARDEN FLOWERS"},
      {"names", r.names.trimmed_text(), "ROSE GARDEN FLOWERS"},
      {"customer", text_of(r.customer.data(), 8), "12345600"},
      {"address2", r.address2.trimmed_text(), "Suite 4"},
      {"city", r.city.trimmed_text(), "Springfield"},
      {"state", text_of(r.state.data(), 2), "IL"},
      {"name_on_dir", r.name_on_dir.trimmed_text(), "Rose Garden"},
      {"phone1", text_of(r.phone1.data(), 10), "2175550101"},
      {"phone2", text_of(r.phone2.data(), 10), "8005550199"},
      {"fax_phone", text_of(r.fax_phone.data(), 10), "2175550102"},
      {"expanded_text", r.expanded_text[0].trimmed_text(), "Fresh flowers daily."},
      {"flags", std::to_string(r.flags), std::to_string(florist_flag_mirt | florist_flag_fax | florist_flag_sunday)},
      {"closed days", std::to_string(r.closed_days) + "/" + std::to_string(r.closed_pm_days), "1/64"},
      {"minimums", std::to_string(r.minimums[0]) + "/" + std::to_string(r.minimums[1]) + "/" +
                       std::to_string(r.minimums[19]),
       "25/" + std::to_string(minimum_holiday | 2) + "/0"},
      {"latitude/longitude", std::to_string(r.latitude) + "/" + std::to_string(r.longitude),
       std::to_string(39.78) + "/" + std::to_string(-89.65)},
      {"product_count", std::to_string(r.product_count), "0"},
  };
  // Every field is compared as text, so a failure message names the field.
  for (const row& f : rows) EXPECT_EQ(f.got, f.expected) << f.field;

  bytes again(max_florist_record);
  // Re-encoding into a buffer of max_florist_record bytes must return 668 and match every byte.
  ASSERT_EQ(encode_florist(r, again), golden.size());
  for (std::size_t i = 0; i < golden.size(); ++i)
    ASSERT_EQ(again[i], static_cast<unsigned char>(golden[i])) << "byte " << i;
}

TEST(DirectoryRecords, LengthsAndServedByBytes) {
  // From these and the encoders below: florist is 668 + 2 per product, city 262 + 7 per entry, zip
  // 108 + 7, facility 352 + 7.
  EXPECT_EQ(florist_record_length(3), 674u);
  EXPECT_EQ(city_record_length(2), 276u);
  EXPECT_EQ(zip_record_length(2), 122u);
  EXPECT_EQ(facility_record_length(2), 366u);

  unsigned char e[7];
  // Seven bytes: the first value as four little-endian bytes, the second as two, then the third as
  // one byte (42 = 0x2A).
  encode_servedby({0x01020304, 0x8005, 42}, e);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(e), 7), std::string("\x04\x03\x02\x01\x05\x80\x2a", 7));

  auto city = std::make_unique<Dcity>();
  city->name.from("Springfield");
  city->state.from("IL");
  city->servedby_count = 2;
  city->servedbys[0] = {262, 5, 1};
  city->servedbys[1] = {1000, 0x8001, 99};
  // out is reused by every encoder after the city, and each returns its own length.
  bytes out(max_city_record);
  ASSERT_EQ(encode_city(*city, out), 276u);
  // The count sits at 220, with reserved zeros up to 261. Entries start at 262, so the second
  // entry's 0x8001 has its high byte at 269 + 5.
  EXPECT_EQ(out[220], 2);
  EXPECT_EQ(out[262], 0x06);  // 262 little-endian
  EXPECT_EQ(out[263], 0x01);
  EXPECT_EQ(out[269 + 5], 0x80);
  for (std::size_t i = 222; i < 262; ++i) EXPECT_EQ(out[i], 0) << "reserved byte " << i;

  auto zip = std::make_unique<Dzip>();
  zip->city_seq = 0x0102;
  zip->latitude = -999.0;
  // With no entries, the zip is its 108-byte fixed part; city_seq 0x0102 is at bytes 10 and 11,
  // low byte first.
  ASSERT_EQ(encode_zip(*zip, out), 108u);
  EXPECT_EQ(out[10], 0x02);
  EXPECT_EQ(out[11], 0x01);

  auto facility = std::make_unique<Dfacility>();
  facility->facility_number = 1999;
  facility->city_number = 0xFFFFFFFF;
  facility->type = 'H';
  // 1999 = 0x07CF is written at bytes 62 and 63; city_number fills 66 to 69 with 0xFF, and type is
  // byte 200.
  ASSERT_EQ(encode_facility(*facility, out), 352u);
  EXPECT_EQ(out[62], 0xCF);
  EXPECT_EQ(out[63], 0x07);
  EXPECT_EQ(out[66], 0xFF);
  EXPECT_EQ(out[69], 0xFF);
  EXPECT_EQ(out[200], 'H');

  Dproduct product;
  // A default product is 74 bytes, with six 0xFF bytes at 58 and six more at 68.
  ASSERT_EQ(encode_product(product, out), 74u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&out[58]), 6), std::string(6, '\xFF'));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&out[68]), 6), std::string(6, '\xFF'));
}

TEST(DirectoryRecords, DecodersRefuseRecordsThatDoNotFit) {
  bytes record(max_florist_record + 10, 0);
  // Each row writes count as two little-endian bytes at count_offset and passes the decoder the
  // first length bytes. A city needs 262 + 7 = 269 for one entry. A zip needs 108 + 7 = 115, so
  // 114 fails and 116 passes. decode_facility needs the entries for a count of 5, but
  // decode_facility_fixed reads only the 352 bytes and keeps the count.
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
      {"facility fixed part, entries not read", 352, 310, 5, [](std::span<const unsigned char> b) { auto r = std::make_unique<Dfacility>(); return decode_facility(b, *r); }, false},
      {"facility fixed part alone", 352, 310, 5, [](std::span<const unsigned char> b) { auto r = std::make_unique<Dfacility>(); return decode_facility_fixed(b, *r) && r->servedby_count == 5; }, true},
      {"facility fixed part short", 351, 310, 0, [](std::span<const unsigned char> b) { auto r = std::make_unique<Dfacility>(); return decode_facility_fixed(b, *r); }, false},
      {"product short", 73, 0, 0, [](std::span<const unsigned char> b) { Dproduct r; return decode_product(b, r); }, false},
  };
  for (const auto& r : rows) {
    std::fill(record.begin(), record.end(), 0);
    record[r.count_offset] = static_cast<unsigned char>(r.count & 0xFF);
    record[r.count_offset + 1] = static_cast<unsigned char>(r.count >> 8);
    // Grows the buffer for the 10001-product florist row so the span covers the whole length; the
    // count bytes already written are kept, and the next row's fill zeroes everything.
    if (r.length > record.size()) record.resize(r.length);
    EXPECT_EQ(r.decode({record.data(), r.length}), r.ok) << r.name;
  }
}

}  // namespace
