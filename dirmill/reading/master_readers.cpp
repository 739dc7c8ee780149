#include "dirmill/reading/master_readers.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dirmill/directory_model.h"
#include "dirmill/reading/flatfile.h"
#include "dirmill/reading/florist_readers.h"
#include "dirmill/logs.h"
#include "dirmill/messages.h"

namespace {

// The facility record is shown blank-padded to its read columns.
constexpr std::size_t facility_read_columns = 233;

std::string facility_city_text(const Cfacility& f) {
  return "*** Facility " + f.name.str() + " " + f.name2.str() + "city, state " + f.city.str() + ", " +
         f.state.str() + " is not in city database";
}

// The lookups of the served-by read, some million a book: the cities and
// facilities by number in arrays sorted by number (a binary search over
// contiguous memory, where the maps' nodes lie scattered over the heap) and
// the zips by code in an open-addressed table holding the codes. They stand
// for the maps only while the read runs; the read adds no city or facility.
// Each place also counts the records it expects (reserve_expected).
template <class Place>
class Cplaces_by_number {
 public:
  template <class Map, class PlaceOf>
  Cplaces_by_number(Map& map, PlaceOf place_of) {
    entries_.reserve(map.size());
    for (auto& [number, value] : map) entries_.push_back(Centry{number, place_of(value), 0});
  }

  Place* find(int number) {
    const Centry* entry = entry_of(number);
    return entry != nullptr ? entry->place : nullptr;
  }
  void expect(int number) {
    if (Centry* entry = entry_of(number)) ++entry->expected;
  }
  void reserve_expected() {
    for (const Centry& entry : entries_)
      if (entry.expected > 0) entry.place->servedbys.reserve(entry.place->servedbys.size() + entry.expected);
  }

 private:
  struct Centry {
    int number;
    Place* place;
    std::uint32_t expected;
  };
  std::vector<Centry> entries_;  // in number order, as the map

  Centry* entry_of(int number) {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), number,
                               [](const Centry& entry, int n) { return entry.number < n; });
    return it != entries_.end() && it->number == number ? &*it : nullptr;
  }
};

class Czips_by_code {
 public:
  Czips_by_code() {
    slots_.resize(1024);
    for (auto& [code, zip] : zip_map) insert(code, &zip);
  }

  // The entry of a code as a served-by record names it (normalised): the
  // code's own, else for a Canadian code of six characters that of its
  // first five, then of its first three; nullptr when none is there.
  Czip* find(std::string_view code) {
    Cslot* slot = entry_of(code);
    return slot != nullptr ? slot->zip : nullptr;
  }
  void expect(std::string_view code) {
    if (Cslot* slot = entry_of(code)) ++slot->expected;
  }
  void reserve_expected() {
    for (const Cslot& slot : slots_)
      if (slot.expected > 0) slot.zip->servedbys.reserve(slot.zip->servedbys.size() + slot.expected);
  }

  // A new entry of zip_map under code, which it lacks.
  Czip& add(const std::string& code) {
    auto [it, added] = zip_map.try_emplace(code);
    it->second.code = code;
    insert(code, &it->second);
    return it->second;
  }

 private:
  // The codes sit in the table itself, so that a look reads one slot: a
  // record's code has ten columns, and a longer key no record can name.
  static constexpr std::size_t code_max = 10;
  struct Cslot {
    std::array<char, code_max> code{};
    std::uint8_t length = 0;
    Czip* zip = nullptr;  // nullptr: a free slot
    std::uint32_t expected = 0;

    std::string_view view() const { return {code.data(), length}; }
  };
  std::vector<Cslot> slots_;  // open addressing, at most half full
  std::size_t used_ = 0;

  // The slot holding code, or the free slot where it would go.
  Cslot& slot_for(std::string_view code) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = std::hash<std::string_view>{}(code) & mask;; at = (at + 1) & mask)
      if (slots_[at].zip == nullptr || slots_[at].view() == code) return slots_[at];
  }

  Cslot* slot_of(std::string_view code) {
    if (code.size() > code_max) return nullptr;
    Cslot& slot = slot_for(code);
    return slot.zip != nullptr ? &slot : nullptr;
  }

  Cslot* entry_of(std::string_view code) {
    Cslot* slot = slot_of(code);
    if (slot == nullptr && code.size() == 6) {
      slot = slot_of(code.substr(0, 5));
      if (slot == nullptr) slot = slot_of(code.substr(0, 3));
    }
    return slot;
  }

  void insert(std::string_view code, Czip* zip) {
    if (code.size() > code_max) return;
    if ((used_ + 1) * 2 > slots_.size()) {
      std::vector<Cslot> old(slots_.size() * 2);
      old.swap(slots_);
      for (const Cslot& slot : old)
        if (slot.zip != nullptr) slot_for(slot.view()) = slot;
    }
    Cslot& slot = slot_for(code);
    if (slot.zip == nullptr) ++used_;
    std::copy(code.begin(), code.end(), slot.code.begin());
    slot.length = static_cast<std::uint8_t>(code.size());
    slot.zip = zip;
  }
};

// A first look over the directory master counts the records each place is
// likely to take, so that every list is made once at its size: grown a
// record at a time, the lists of a book cost a million reallocations, and
// the blocks they leave behind fragment the heap the rest of the build runs
// in. The count needs not be exact: a record the read skips leaves room
// that the cut to size frees, a zip the read adds grows as before. So this
// look reports nothing and stops at nothing; the read that follows does.
void expect_servedbys(const std::string& path, Cplaces_by_number<Ccity>& cities,
                      Cplaces_by_number<Cfacility>& facilities, Czips_by_code& zips) {
  if (release_file_kind_error(path) != 0) return;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  // Through the facility number, the last column the count reads.
  constexpr std::size_t columns = 42;
  while (std::getline(in, line)) {
    if (line.size() < columns) continue;
    const char* rec = line.data();
    auto expect_zip = [&] { zips.expect(normalised_postal_code(fixed_field(rec + 26, 10))); };
    switch (rec[19]) {
      case '1':
        cities.expect(Tatoi(rec + 20, 6));
        expect_zip();
        break;
      case '2':
        cities.expect(Tatoi(rec + 20, 6));
        break;
      case '3':
        expect_zip();
        break;
      case '4':
        facilities.expect(Tatoi(rec + 36, 6));
        break;
      default:
        break;
    }
  }
}

// The zip entry a resident or zip ASB record attaches to; the entry is made
// when missing. A blank code has none (nullptr): an entry under an empty key
// would be a zip no lookup can name.
Czip* servedby_zip(const char* field, const Cflatfile& file, const char* missing_text, Czips_by_code& zips) {
  std::string code = normalised_postal_code(fixed_field(field, 10));
  if (code.find_first_not_of(' ') == std::string::npos) {
    release_log << missing_text << "blank; the record is added to no zip " << file.context() << "\n";
    return nullptr;
  }
  if (Czip* zip = zips.find(code)) return zip;
  release_log << missing_text << code << dirmill_text::not_in_zip_database << file.context()
              << "\n";
  return &zips.add(code);
}

[[noreturn]] void indicators_stop(const char* which, const Cflatfile& file) {
  stop_at_line(file, std::string("FUNDAMENTAL PROBLEMS IN ASSUMPTIONS ABOUT ") + which + " INDICATORS IN LINE: \n");
}

Ccity* servedby_city(const char* rec, const Cflatfile& file, const char* record_name,
                     Cplaces_by_number<Ccity>& cities) {
  int number = Tatoi(rec + 20, 6);
  if (Ccity* city = cities.find(number)) return city;
  release_log << "**** directory master '" << record_name << "' record in line \n"
              << file.context() << "\n"
              << dirmill_text::has_city_number << number << dirmill_text::not_in_city_database << '\n';
  return nullptr;
}

// The city of a facility's state and name, looked up once a read for all
// the florists serving it.
class Cfacility_cities {
 public:
  const Ccity* find(const Cfacility& facility) {
    const std::uint64_t key = std::uint64_t{facility.state.number()} << 32 | facility.city.number();
    auto [it, added] = cities_.try_emplace(key, nullptr);
    if (added) {
      auto city = cities_by_state_name.find(state_name_key(facility.state.str(), facility.city.str()));
      if (city != cities_by_state_name.end()) it->second = city->second;
    }
    return it->second;
  }

 private:
  std::unordered_map<std::uint64_t, const Ccity*> cities_;  // by the pooled state and city
};

// A facility served from another city takes what the florist's record for
// the facility's own city asks for.
void take_facility_city_terms(Cservedby& r, const Cfacility& facility, const Cflatfile& file,
                              Cfacility_cities& facility_cities) {
  const Ccity* city = facility_cities.find(facility);
  if (city == nullptr) {
    release_log << facility_city_text(facility) << file.context();
    return;
  }
  for (const Cservedby& s : city->servedbys) {
    if (s.florist_number != r.florist_number) continue;
    r.open_sunday = s.open_sunday;
    r.minimums = s.minimums;
    r.expanded_text_seq = s.expanded_text_seq;
    return;
  }
  release_log << "Facility link to florist " << r.florist_number
              << " is invalid as city/state of facility is NOT served by this florist\n"
              << "Facility " << facility.name << " " << facility.name2 << " city, state "
              << facility.city << ", " << facility.state << "is not in city database\n"
              << file.context();
}

}  // namespace

int read_facilitymaster(const std::string& root, const std::string&) {
  read_flatfile(release_path(root, "dav", "facilitymaster.txt"), facilitymaster_layout,
                [](const Cflat_record& r) -> Crecord_verdict {
    const char* rec = r.buf;
    if (!is_key_number_field(rec, 6)) {
      release_log << "Facility number [" << std::string_view(rec, 6)
                  << "] is not made of digits; facility record skipped\n"
                  << r.file.context();
      return "has a facility number that is not made of digits";
    }
    Cfacility f;
    f.number = Tatoi(rec, 6);
    f.type = rec[6];
    f.name = fixed_field(rec + 7, 30);
    f.name2 = fixed_field(rec + 37, 30);
    f.address1 = fixed_field(rec + 67, 30);
    f.address2 = fixed_field(rec + 97, 30);
    int number = Tatoi(rec + 127, 6);
    auto city = cities_by_number.find(number);
    if (city == cities_by_number.end()) {
      std::string shown = r.file.record();
      if (shown.size() < facility_read_columns) shown.resize(facility_read_columns, ' ');
      release_log << dirmill_text::facilitymaster_record_for << shown << " in line \n"
                  << r.file.context() << "\n"
                  << dirmill_text::has_city_number << number << dirmill_text::not_in_city_database << '\n';
      return dirmill_text::unknown_city_reason(number);
    }
    f.city = city->second->name;
    f.state = city->second->state;
    f.postal_code = fixed_field(rec + 133, 10);
    f.phone = fixed_field(rec + 143, 10);
    f.tollfree_phone = fixed_field(rec + 153, 10);
    f.fax_phone = fixed_field(rec + 163, 10);
    f.email = fixed_field(rec + 173, 60);
    auto by_name = cities_by_state_name.find(state_name_key(f.state.str(), f.city.str()));
    if (by_name == cities_by_state_name.end()) {
      release_log << facility_city_text(f) << "\n"
                  << "*** THIS FACILITY IS NOT BEING ADDED TO THE DATABASE ****\n"
                  << r.file.context();
      return "is in a city whose state and name are not in city database";
    }
    f.city_number = by_name->second->city_number;
    facility_map.emplace(f.number, std::move(f));
    return {};
  });
  return 0;
}

int read_directoryweight(const std::string& root, const std::string&) {
  read_flatfile(release_path(root, "dav", "directoryweight.txt"), directoryweight_layout,
                [](const Cflat_record& r) -> Crecord_verdict {
    Cdirectory_weight w;
    w.code = fixed_field(r.buf, 2);
    w.name = fixed_field(r.buf + 2, 30);
    w.weight = static_cast<std::int16_t>(Tatoi(r.buf + 32, 4));
    if (weight_index(w.code) < 0) {
      // The weights file has a place for levels 0 to 99 and the four letter
      // codes only; any other code would land on a wrong level.
      constexpr char not_a_weight[] = "neither a level from 0 to 99 nor CR, CA, ZR or ZA";
      release_log << "Directory weight code [" << w.code << "] is " << not_a_weight << "; row skipped\n"
                  << r.file.context();
      return "has weight code [" + w.code + "], " + not_a_weight;
    }
    weight_map.emplace(w.code, std::move(w));
    return {};
  });
  return 0;
}

int read_directorymaster(const std::string& root, const std::string&) {
  const std::string path = release_path(root, "dav", "directorymaster.txt");
  Cplaces_by_number<Ccity> cities(cities_by_number, [](Ccity* city) { return city; });
  Cplaces_by_number<Cfacility> facilities(facility_map, [](Cfacility& f) { return &f; });
  Czips_by_code zips;
  Cfacility_cities facility_cities;
  expect_servedbys(path, cities, facilities, zips);
  cities.reserve_expected();
  zips.reserve_expected();
  facilities.reserve_expected();
  // The file comes grouped by florist: the florist of the previous record is
  // most often the florist of this one, and is looked up once for the group;
  // its records mostly ask for the same minimums, read once while their
  // columns stay the same.
  std::string last_number_buffer;
  Cpooled_text last_number;
  const Cflorist* last_listing = nullptr;
  std::string last_minimum_columns;
  Clist_minimums last_minimums;
  read_flatfile(path, directorymaster_layout, [&](const Cflat_record& rr) -> Crecord_verdict {
    const char* rec = rr.buf;
    const Cflatfile& file = rr.file;
    Cservedby r;
    const std::string_view number_columns(rec + 10, 9);
    if (last_number_buffer.empty() || number_columns != last_number_buffer) {
      last_number_buffer.assign(number_columns);
      last_number = florist_number(rec + 10, 9);
      auto florist = florist_map.find(last_number);
      last_listing = florist == florist_map.end() ? nullptr : &florist->second.front();
    }
    r.florist_number = last_number;
    r.rotation_number = Tatoi(rec + 42, 3);
    r.dir_level = fixed_view(rec + 49, 2);
    if (last_listing == nullptr) {
      release_log << "Directory Master Record skipped due to florist [" << r.florist_number
                  << "] not found in florist_map\n"
                  << file.context() << "\n";
      return "names florist [" + r.florist_number.str() + "], not found in florist_map";
    }
    const Cflorist& first_listing = *last_listing;
    r.expanded_text_seq = fixed_view(rec + 94, 2);
    r.open_sunday = rec[93] == 'Y' || rec[93] == 'X';
    const std::string_view minimum_columns(rec + 96, 3 * 10);
    if (minimum_columns != last_minimum_columns) {
      Cminimum_terms minimums{};
      for (int entry = 0; entry < 3; ++entry) {
        const char* at = rec + 96 + entry * 10;
        std::string code(at, 3);
        if (code == "   ") continue;
        int index = minimum_code_index(list_minimum_codes_padded, code);
        if (index < 0) stop_at_line(file, dirmill_text::bad_minimum_code + fixed_field(at, 3) + "]\n");
        std::string amount(at + 3, 6);
        minimums[index].cents = minimum_amount_cents(code.c_str(), amount.c_str());
        minimums[index].holiday = at[9] == 'X';
      }
      last_minimum_columns.assign(minimum_columns);
      last_minimums = minimums;
    }
    r.minimums = last_minimums;

    const bool res_city = rec[45] == 'X', asb_city = rec[46] == 'X';
    const bool res_zip = rec[47] == 'X', asb_zip = rec[48] == 'X';
    switch (rec[19]) {
      case '1': {
        if (!res_city || !res_zip || asb_city || asb_zip) indicators_stop("RESIDENT", file);
        r.kind = 0;
        Ccity* city = servedby_city(rec, file, "Resident", cities);
        if (!city) return dirmill_text::unknown_city_reason(Tatoi(rec + 20, 6));
        city->servedbys.push_back(r);
        if (Czip* zip = servedby_zip(rec + 26, file, "Directory Master has zip ", zips)) zip->servedbys.push_back(r);
        return {};
      }
      case '2': {
        if (!asb_city || res_city || res_zip || asb_zip) indicators_stop("ASB CITY", file);
        r.kind = 2;
        Ccity* city = servedby_city(rec, file, "City ASB", cities);
        if (!city) return dirmill_text::unknown_city_reason(Tatoi(rec + 20, 6));
        city->servedbys.push_back(r);
        return {};
      }
      case '3': {
        r.kind = 2;
        Czip* zip = servedby_zip(rec + 26, file, "Directory Master has ASB zip ", zips);
        if (zip == nullptr) return Crecord_verdict::skipped();
        zip->servedbys.push_back(r);
        return {};
      }
      case '4': {
        int number = Tatoi(rec + 36, 6);
        Cfacility* facility = facilities.find(number);
        if (facility == nullptr) {
          release_log << "Facility " << number
                      << " in in directory_master file - but not in facility file\n"
                      << file.context();
          return "names facility " + std::to_string(number) + ", which is not in facility file";
        }
        Cfacility& f = *facility;
        if (first_listing.state != f.state || first_listing.city != f.city)
          take_facility_city_terms(r, f, file, facility_cities);
        f.servedbys.push_back(r);
        return {};
      }
      default:
        stop_at_line(file, std::string("Unrecognized directorymaster record_type [") + rec[19] + "]\nOn line: ");
    }
  });
  // A list that took fewer records than expected (or, grown past what was
  // expected, up to twice its records) lives until written: it is cut to size.
  for (auto& [number, city] : cities_by_number) city->servedbys.shrink_to_fit();
  for (auto& [code, zip] : zip_map) zip.servedbys.shrink_to_fit();
  for (auto& [number, facility] : facility_map) facility.servedbys.shrink_to_fit();
  return 0;
}
