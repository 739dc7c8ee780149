// Writes a small directory for the lookup's tests with the single-user
// handler (the lookup's multi-user build cannot create files):
//
//   shopseek_fixture DIR
//
// Florists (code, postal code, coordinates, phone): see florists below.
// Cities: IL PEORIA, SPRINGFIELD PARK, SPRINGFIELD:EAST, SPRINGFIELD:WEST,
// SPRINGFIELDS, ZION; MA BOSTON. Zips: 12345 (BOSTON, BROOKLINE), 62701,
// K1A (Ottawa, listed by its first 3 characters only), M5V2T (its first 5),
// H2X1Y4 (in full). Facility 501, the hospital MERCY GENERAL in BOSTON.
// Plus the two empty notes files.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dirfiles/directory_files.h"
#include "dirfiles/records.h"
#include "isam/isam.h"
#include "shopseek/core/notes.h"

namespace {

// One florist to write: its code, name, postal code, coordinates, phone, and the flags stored as
// is.
struct florist_row {
  const char* code;
  const char* name;
  const char* postal;
  double latitude, longitude;
  const char* phone;
  std::uint16_t flags;
};

// The coordinates 1000.0 and -999.0 are the values the distance test treats as unknown. The last
// florist shares a phone number with the first. "123456789" begins with zip 12345.
const florist_row florists[] = {
    {"10000100", "BOSTON BLOOMS", "123456789", 42.35, -71.06, "6175550001", florist_flag_mirt},
    {"10000200", "ZIP ONLY FLOWERS", "12346", 1000.0, 1000.0, "6175550002", 0},
    {"10000300", "OTTAWA ROSES", "K1A0B1", -999.0, -999.0, "6135550003", florist_flag_canadian},
    {"10000400", "EAST SIDE FLORIST", "62701", 39.80, -89.64, "2175550004", florist_flag_mirt},
    {"10000500", "WEST SIDE FLORIST", "627029999", 39.78, -89.70, "2175550005", florist_flag_mirt},
    {"10000600", "SAME PHONE SHOP", "12345", 42.36, -71.05, "6175550001", florist_flag_mirt},
};

// Maps a florist code to the record position it was added at. write_florists fills it and entry
// reads it, so florists must be written before any city, zip or facility. at() throws for a code
// never written.
std::map<std::string, POINTER> positions;

// Reports isam_error from the failed call and ends with status 1.
void fail(const char* what) {
  std::fprintf(stderr, "shopseek_fixture: %s (ISAM error %d)\n", what, isam_error);
  std::exit(1);
}

// ADDVREC returns nonzero on failure. The length is cast to 16 bits, so a record must fit in that
// range.
void add(short file, std::span<unsigned char> buf, std::size_t length, const char* what) {
  if (ADDVREC(file, buf.data(), static_cast<std::uint16_t>(length)) != 0) fail(what);
}

void write_florists() {
  auto buf = std::make_unique<unsigned char[]>(max_florist_record);
  for (const florist_row& row : florists) {
    auto f = std::make_unique<Dflorist>();
    f->orig_customer.from(row.code);
    f->customer.from(row.code);
    f->names.from(row.name);
    // sort_name takes the first 60 bytes of names as raw bytes.
    std::memcpy(f->sort_name.data(), f->names.data(), 60);
    f->city.from("SOMEWHERE");
    f->state.from("IL");
    f->postal_code.from(row.postal);
    f->phone1.parse(row.phone);
    f->flags = row.flags;
    f->latitude = row.latitude;
    f->longitude = row.longitude;
    const std::size_t length = encode_florist(*f, {buf.get(), max_florist_record});
    add(florist_file, {buf.get(), max_florist_record}, length, "florist");
    // Reads the position right after the add, while it still belongs to this record.
    positions[row.code] = isam_current_position[florist_file];
  }
}

Dservedby entry(const char* code, std::uint16_t flags, std::uint8_t weight_class) {
  return Dservedby{positions.at(code), flags, weight_class};
}

// servedbys is filled by index, so the list must fit its array.
void write_city(const char* state, const char* name, std::uint32_t number, std::vector<Dservedby> served) {
  auto c = std::make_unique<Dcity>();
  c->state.from(state);
  // The name is copied raw and cut to sort_name's size, with no terminator added.
  std::memcpy(c->sort_name.data(), name, std::min(std::strlen(name), c->sort_name.size()));
  c->name.from(name);
  c->city_number = number;
  c->servedby_count = static_cast<std::int16_t>(served.size());
  for (std::size_t i = 0; i < served.size(); ++i) c->servedbys[i] = served[i];
  auto buf = std::make_unique<unsigned char[]>(max_city_record);
  add(city_file, {buf.get(), max_city_record}, encode_city(*c, {buf.get(), max_city_record}), "city");
}

// seq and count number the cities that share one code. Zip 12345 is written twice, as 1 of 2 and 2
// of 2.
void write_zip(const char* code, std::uint16_t seq, std::uint16_t count, const char* state, const char* city,
               double lat, double lon, std::vector<Dservedby> served) {
  auto z = std::make_unique<Dzip>();
  z->code.from(code);
  z->city_seq = seq;
  z->city_count = count;
  z->state.from(state);
  z->city.from(city);
  z->latitude = lat;
  z->longitude = lon;
  z->servedby_count = static_cast<std::int16_t>(served.size());
  for (std::size_t i = 0; i < served.size(); ++i) z->servedbys[i] = served[i];
  auto buf = std::make_unique<unsigned char[]>(max_zip_record);
  add(zip_file, {buf.get(), max_zip_record}, encode_zip(*z, {buf.get(), max_zip_record}), "zip");
}

void write_facility(std::uint32_t number, const char* name, char type, std::uint32_t city_number,
                    std::vector<Dservedby> served) {
  auto f = std::make_unique<Dfacility>();
  f->facility_number = number;
  f->name.from(name);
  f->type = type;
  f->city_number = city_number;
  f->aux_text.blank();
  f->address.from("1 MAIN ST");
  f->city.from("BOSTON");
  f->state.from("MA");
  f->postal_code.from("02134");
  f->phone.parse("6175559000");
  f->tollfree_phone.blank();
  f->fax_phone.blank();
  f->email.blank();
  f->servedby_count = static_cast<std::int16_t>(served.size());
  for (std::size_t i = 0; i < served.size(); ++i) f->servedbys[i] = served[i];
  auto buf = std::make_unique<unsigned char[]>(max_facility_record);
  add(facility_file, {buf.get(), max_facility_record}, encode_facility(*f, {buf.get(), max_facility_record}),
      "facility");
}

}  // namespace

int main(int argc, char** argv) {
  // Changing into DIR makes every file below be created there. A wrong argument count or a failed
  // chdir exits with status 2.
  if (argc != 2 || ::chdir(argv[1]) != 0) {
    std::fprintf(stderr, "usage: shopseek_fixture DIR\n");
    return 2;
  }
  isam_sync = 0;
  if (INTISAM(12, 135, 4) != 0) fail("INTISAM");
  // The handler creates files new only: an earlier fixture goes first.
  for (IFIL* ifil : directory_ifils) {
    ct_remove_files(ifil);
    if (CREIFIL(ifil) != 0) fail(ifil->name);
  }
  for (IFIL* ifil : {&fnotdat_ifil, &hnotdat_ifil}) {
    ct_remove_files(ifil);
    if (CREIFIL(ifil) != 0) fail(ifil->name);
  }
  // Florists come first because every servedby entry below looks up their positions.
  write_florists();
  write_city("IL", "PEORIA", 1, {entry("10000400", 0, 1)});
  write_city("IL", "SPRINGFIELD PARK", 2, {entry("10000400", 0, 1)});
  write_city("IL", "SPRINGFIELD:EAST", 3, {entry("10000400", 0, 1)});
  write_city("IL", "SPRINGFIELD:WEST", 4, {entry("10000500", 0, 1)});
  write_city("IL", "SPRINGFIELDS", 5, {entry("10000500", 0, 1)});
  write_city("IL", "ZION", 6, {});
  write_city("MA", "BOSTON", 7, {entry("10000100", 0, 1), entry("10000200", 0, 2)});
  // The three entries for zip 12345 have different flags and weight classes, including the 0x8000
  // and 0x4000 bits.
  write_zip("12345", 1, 2, "MA", "BOSTON", 42.35, -71.06,
            {entry("10000100", 0x8000 | 0x4000 | 5, 7), entry("10000200", 0x4000 | 3, 0),
             entry("10000600", 7, 120)});
  write_zip("12345", 2, 2, "MA", "BROOKLINE", 42.33, -71.12, {});
  write_zip("62701", 1, 1, "IL", "SPRINGFIELD", 39.80, -89.64, {entry("10000400", 0, 1)});
  write_zip("K1A", 1, 1, "ON", "OTTAWA", 45.42, -75.70, {entry("10000300", 0, 1)});
  write_zip("M5V2T", 1, 1, "ON", "TORONTO", 43.64, -79.39, {});
  write_zip("H2X1Y4", 1, 1, "QC", "MONTREAL", 45.51, -73.57, {});
  write_facility(501, "MERCY GENERAL", 'H', 7, {entry("10000100", 0, 1)});
  // CLISAM closes the ISAM files once all records are added.
  CLISAM();
  return 0;
}
