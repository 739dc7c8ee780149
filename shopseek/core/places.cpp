/*
 * Finds the records a search starts from through the ISAM indexes: zip records by a key-set prefix
 * of the code, a facility by an exact key, and cities by state and name. The city calls share
 * city_buffer, the city file's current record, so whichever of locate_city, state_has_cities,
 * city_list_start or find_city's walk ran last decides where a later NXTSET, PRVSET or NXTREC
 * steps from. ISAM results other than 0 and 101 go to ct_isam_fatal.
 */
#include "shopseek/core/places.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/text_utils.h"
#include "dirfiles/directory_files.h"
#include "isam/isam.h"
#include "shopseek/core/damaged_record.h"
#include "shopseek/core/messages.h"

namespace {

// A zip key set of the first n characters of the code.
std::int16_t first_of_set(const std::string& code, std::size_t n, unsigned char* raw) {
  // The key is zeroed past the n bytes copied, and FRSSET compares only n of them, so raw gets the
  // first record whose key begins with those characters.
  unsigned char key[ISAM_MAX_KEY] = {};
  std::memcpy(key, code.data(), n);
  return FRSSET(zip_key, key, raw, static_cast<std::int16_t>(n));
}

// The length of a postal code compared between a florist and a search.
std::size_t compared_length(const char* code, int n) {
  const auto len = static_cast<std::size_t>(rlen(code, n));
  // A 9-character code counts as its 5-digit zip, so "123456789" and "12345" compare their first 5
  // bytes and match.
  return len == 9 ? 5 : len;
}

bool same_postal_code(const cstr<10>& a, const cstr<10>& b) {
  const std::size_t la = compared_length(a.data(), a.maxlen());
  const std::size_t lb = compared_length(b.data(), b.maxlen());
  // Different compared lengths never match, e.g. a 5-digit zip against a 6-character Canadian
  // code.
  return la == lb && compare_nocase_bytes(a.data(), b.data(), static_cast<int>(la)) == 0;
}

bool has_florist_with_code(const Dcity& city, const cstr<10>& postcd) {
  // The city's whole served-by list is loaded on each call.
  std::vector<Cserving_florist> florists;
  load_servedbys(florists, city.servedbys.data(), city.servedby_count);
  return std::any_of(florists.begin(), florists.end(),
                     [&](const Cserving_florist& f) { return same_postal_code(f.record.postal_code, postcd); });
}

}  // namespace

int zip_lookup(const std::string& code, Dzip& zip) {
  static std::unique_ptr<unsigned char[]> raw(new unsigned char[max_zip_record]);
  // Only a normalised code is a key: an empty one would match every zip.
  if (code.size() < 5 || code.size() > 9) return ERR_NO_RECORD;
  const std::size_t n = code.size() == 9 ? 5 : code.size();
  std::int16_t rc = first_of_set(code, n, raw.get());
  bool shortened = false;
  // Only a 6-character code not found whole is retried shorter: "K1A0B1" tries "K1A0B", then
  // "K1A"; any result other than 101 ends the loop, and an error still reaches the fatal report
  // below.
  if (rc == ERR_NO_RECORD && code.size() == 6) {
    for (std::size_t shorter : {std::size_t{5}, std::size_t{3}}) {
      rc = first_of_set(code, shorter, raw.get());
      if (rc != ERR_NO_RECORD) break;
    }
    shortened = rc == 0;
  }
  if (rc != 0 && rc != ERR_NO_RECORD) ct_isam_fatal(__FILE__, __LINE__, "%s", shopseek_text::reading_zip_first);
  if (rc != 0) return rc;
  read_current_record(zip_file, raw.get(), max_zip_record, zip, decode_zip, shopseek_text::reading_zip_first);
  // The caller sees the code the user typed.
  if (shortened) zip.code.from(code.substr(0, 9).c_str());
  return 0;
}

std::vector<Dzip> zip_cities(const std::string& code) {
  std::vector<Dzip> cities;
  auto zip = std::make_unique<Dzip>();
  // zip_lookup leaves the zip key set open at its first match, and NXTSET steps through the rest
  // of that set.
  if (zip_lookup(code, *zip) != 0) return cities;
  const cstr<10> shown = zip->code;
  cities.push_back(*zip);
  static std::unique_ptr<unsigned char[]> raw(new unsigned char[max_zip_record]);
  for (;;) {
    const std::int16_t rc = NXTSET(zip_key, raw.get());
    if (rc == ERR_NO_RECORD) break;
    if (rc != 0) ct_isam_fatal(__FILE__, __LINE__, "%s", shopseek_text::reading_zip_next);
    read_current_record(zip_file, raw.get(), max_zip_record, *zip, decode_zip, shopseek_text::reading_zip_next);
    // Every record takes the first record's code, so a code found by a shorter key lists each city
    // under the code typed.
    zip->code = shown;
    cities.push_back(*zip);
  }
  return cities;
}

int facility_by_number(std::uint32_t number, Dfacility& facility) {
  auto raw = std::make_unique<unsigned char[]>(max_facility_record);
  std::memset(raw.get(), 0, max_facility_record);
  // The key is the number as the record stores it.
  auto probe = std::make_unique<Dfacility>();
  probe->facility_number = number;
  auto image = std::make_unique<unsigned char[]>(max_facility_record);
  std::memset(image.get(), 0, max_facility_record);
  encode_facility(*probe, {image.get(), max_facility_record});
  unsigned char key[ISAM_MAX_KEY] = {};
  // BLDKEY takes the key from the encoded image, so its bytes follow whatever form encode_facility
  // gives the number.
  BLDKEY(facility_number_key, image.get(), key, 0);
  const std::int16_t rc = EQLREC(facility_number_key, key, raw.get());
  if (rc == ERR_NO_RECORD) return rc;
  if (rc != 0) ct_isam_fatal(__FILE__, __LINE__, "%s", shopseek_text::reading_facility);
  // A facility that cannot be read whole would lend a search a wrong
  // served-by list.
  read_current_record(facility_file, raw.get(), max_facility_record, facility, decode_facility,
                      shopseek_text::reading_facility);
  return 0;
}

namespace {

// The city file's current record stays in this buffer: stepping through the
// index rebuilds the key from it.
unsigned char* city_buffer() {
  static std::unique_ptr<unsigned char[]> raw(new unsigned char[max_city_record]);
  return raw.get();
}

}  // namespace

int locate_city(const std::string& name, const char* state, Dcity& city) {
  // The state and the sort name (cut to the field's size) are the only bytes set in the zeroed
  // image the key is built from.
  unsigned char image[city_fixed_size] = {};
  std::memcpy(image + record_offset::city_state, state, 2);
  std::memcpy(image + record_offset::city_sort_name, name.data(), std::min(name.size(), sizeof(Dcity::sort_name)));
  unsigned char key[ISAM_MAX_KEY];
  BLDKEY(city_key, image, key, 0);
  unsigned char* raw = city_buffer();
  // GTEREC reads the first city whose key is at or after this one; past the state's last city it
  // can land in another state.
  const std::int16_t rc = GTEREC(city_key, key, raw);
  if (rc == ERR_NO_RECORD) return rc;
  if (rc != 0) ct_isam_fatal(__FILE__, __LINE__, "%s", shopseek_text::locating_city);
  // A record of another state counts as no city, though city_buffer now holds it.
  if (std::memcmp(raw + record_offset::city_state, state, 2) != 0) return ERR_NO_RECORD;
  read_current_record(city_file, raw, max_city_record, city, decode_city, shopseek_text::locating_city);
  return 0;
}

bool state_has_cities(const char* state) {
  unsigned char key[ISAM_MAX_KEY] = {};
  std::memcpy(key, state, 2);
  const std::int16_t rc = FRSSET(city_key, key, city_buffer(), 2);
  if (rc != 0 && rc != ERR_NO_RECORD) ct_isam_fatal(__FILE__, __LINE__, shopseek_text::no_start_city, state);
  return rc == 0;
}

int city_list_start(const std::string& start_city, const char* state, Dcity& city) {
  unsigned char key[ISAM_MAX_KEY] = {};
  std::memcpy(key, state, 2);
  std::int16_t rc;
  // CURSET opens a 2-byte set, the state, at the record locate_city left in city_buffer.
  if (locate_city(start_city, state, city) == 0) {
    rc = CURSET(city_key, city_buffer(), 2);
  } else {
    // The name lies beyond the state's last city.
    rc = LSTSET(city_key, key, city_buffer(), 2);
    // When the state has no cities, LSTSET returns 101 too, and city is not written.
    if (rc == 0) {
      read_current_record(city_file, city_buffer(), max_city_record, city, decode_city, shopseek_text::locating_city);
    }
  }
  if (rc == ERR_NO_RECORD) return rc;
  if (rc != 0) ct_isam_fatal(__FILE__, __LINE__, shopseek_text::no_start_city, state);
  return 0;
}

city_search_result find_city(Dcity& city, const Cflorist_search& search) {
  const char* st = search.state.data();
  if (allblank(st, 2) || !state_has_cities(st)) return city_not_found;
  const std::string c = search.city.trimmed_text();
  if (locate_city(c, st, city) != 0) return city_choose;
  const auto n = static_cast<int>(c.size());
  // For "SPRING", "SPRING:EAST" and "SPRINGDALE" qualify; "SPRING" itself and "SPRUCE" do not.
  auto qualifies = [&](const Dcity& r) {
    return r.name.rlen() > n && compare_nocase_bytes(r.name.data(), c.data(), n) == 0 &&
           std::memcmp(r.state.data(), st, 2) == 0;
  };
  if (city.name.rlen() == n && compare_nocase_bytes(city.name.data(), c.data(), n) == 0) return city_found;
  // Without a zip, or without a name to divide, no subdivision is looked for.
  if (search.postcd.allblank() || c.empty()) return city_choose;

  // Names that continue the city's name: first those that are no
  // subdivision, then the subdivisions "CITY:PART". The walk keeps to the
  // state asked for.
  auto record = std::make_unique<Dcity>(city);
  bool in_subdivisions = false;
  while (qualifies(*record)) {
    const bool subdivision = record->name[n] == ':';
    if (in_subdivisions && !subdivision) break;
    if (subdivision) {
      in_subdivisions = true;
      // With a zip typed for "SPRING", "SPRING:EAST" without a florist of that code is passed over
      // and "SPRING:WEST" with one is returned.
      if (has_florist_with_code(*record, search.postcd)) {
        city = *record;
        return city_found;
      }
    }
    // NXTREC steps from the record in city_buffer; 101 at the end of the file ends the walk.
    const std::int16_t rc = NXTREC(city_key, city_buffer());
    if (rc == ERR_NO_RECORD) break;
    if (rc != 0) ct_isam_fatal(__FILE__, __LINE__, "%s", shopseek_text::locating_city);
    read_current_record(city_file, city_buffer(), max_city_record, *record, decode_city, shopseek_text::locating_city);
  }
  return city_choose;
}
