/*
 * Reads three release flat files into the shared model: facilities, directory weights and
 * directory master served-by records. Each reader hands read_flatfile a callback that decodes one
 * fixed-column record. A record that fails a check is logged to release_log and skipped, while bad
 * indicators, an unknown minimum code or an unknown record type end the build through
 * end_build(1). Directory master records are filed into cities, zips and facilities already in the
 * model and are checked against florist_map, so its type "4" records find facilities only if
 * read_facilitymaster has run first.
 */
#include "dirmill/master_readers.h"

#include <iostream>
#include <string_view>

#include "dirmill/directory_model.h"
#include "dirmill/flatfile.h"
#include "dirmill/florist_readers.h"
#include "dirmill/logs.h"
#include "dirmill/messages.h"

namespace {

// The facility record is shown blank-padded to its read columns.
constexpr std::size_t facility_read_columns = 233;

std::string facility_city_text(const Cfacility& f) {
  return "*** Facility " + f.name.str() + " " + f.name2.str() + "city, state " + f.city.str() + ", " +
         f.state.str() + " is not in city database";
}

// The key of the zip entry a resident or zip ASB record attaches to; the
// entry is made when missing. A blank code has none (empty key): an entry
// under an empty key would be a zip no lookup can name.
std::string servedby_zip_key(const char* field, const Cflatfile& file, const char* missing_text) {
  std::string code = normalised_postal_code(fixed_field(field, 10));
  // A code made only of blanks gives the empty key, and nothing is made.
  if (code.find_first_not_of(' ') == std::string::npos) {
    release_log << missing_text << "blank; the record is added to no zip " << file.context() << "\n";
    return {};
  }
  auto it = zip_map.find(code);
  // A six-character code with no exact entry falls back to five, then three characters, and the
  // key found, which may be the shorter one, is returned.
  if (it == zip_map.end() && code.size() == 6) {
    it = zip_map.find(code.substr(0, 5));
    if (it == zip_map.end()) it = zip_map.find(code.substr(0, 3));
  }
  if (it != zip_map.end()) return it->first;
  release_log << missing_text << code << dirmill_text::not_in_zip_database << file.context()
              << "\n";
  // A missing code is logged and gets a new zip under the full normalised code.
  zip_map[code].code = code;
  return code;
}

// Logs the offending record and ends the build; it never returns.
[[noreturn]] void indicators_stop(const char* which, const Cflatfile& file) {
  release_log << "FUNDAMENTAL PROBLEMS IN ASSUMPTIONS ABOUT " << which << " INDICATORS IN LINE: \n"
              << file.context();
  end_build(1);
}

Ccity* servedby_city(const char* rec, const Cflatfile& file, const char* record_name) {
  // The city number is read from the six columns starting at 20; an unknown number is logged and
  // gives null.
  int number = Tatoi(rec + 20, 6);
  auto it = cities_by_number.find(number);
  if (it != cities_by_number.end()) return it->second;
  release_log << "**** directory master '" << record_name << "' record in line \n"
              << file.context() << "\n"
              << dirmill_text::has_city_number << number << dirmill_text::not_in_city_database << '\n';
  return nullptr;
}

// A facility served from another city takes what the florist's record for
// the facility's own city asks for.
void take_facility_city_terms(Cservedby& r, const Cfacility& facility, const Cflatfile& file) {
  // The city is looked up by the facility's state and name, not by number.
  auto city = cities_by_state_name.find(state_name_key(facility.state.str(), facility.city.str()));
  if (city == cities_by_state_name.end()) {
    release_log << facility_city_text(facility) << file.context();
    return;
  }
  // The first record of this florist in that city gives the Sunday flag, minimums and
  // expanded-text sequence. Only records already read in this pass count, and with none found r
  // keeps its own terms.
  for (const Cservedby& s : city->second->servedbys) {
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
                [](const Cflat_record& r) {
    const char* rec = r.buf;
    // The six-column facility number must be digits, or the record is skipped.
    if (!is_key_number_field(rec, 6)) {
      release_log << "Facility number [" << std::string_view(rec, 6)
                  << "] is not made of digits; facility record skipped\n"
                  << r.file.context();
      return;
    }
    Cfacility f;
    // Columns: number 0-5, type 6, two names from 7 and 37, two addresses from 67 and 97, city
    // number from 127, postal code 133, phones 143, 153, 163, email 173 for 60, ending at column
    // 233.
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
      // A short record is padded with blanks to the 233 read columns before it is shown.
      if (shown.size() < facility_read_columns) shown.resize(facility_read_columns, ' ');
      release_log << dirmill_text::facilitymaster_record_for << shown << " in line \n"
                  << r.file.context() << "\n"
                  << dirmill_text::has_city_number << number << dirmill_text::not_in_city_database << '\n';
      return;
    }
    f.city = city->second->name;
    f.state = city->second->state;
    f.postal_code = fixed_field(rec + 133, 10);
    f.phone = fixed_field(rec + 143, 10);
    f.tollfree_phone = fixed_field(rec + 153, 10);
    f.fax_phone = fixed_field(rec + 163, 10);
    f.email = fixed_field(rec + 173, 60);
    // The city must also be found by state and name, and the city number is taken from that entry.
    auto by_name = cities_by_state_name.find(state_name_key(f.state.str(), f.city.str()));
    if (by_name == cities_by_state_name.end()) {
      release_log << facility_city_text(f) << "\n"
                  << "*** THIS FACILITY IS NOT BEING ADDED TO THE DATABASE ****\n"
                  << r.file.context();
      return;
    }
    f.city_number = by_name->second->city_number;
    // emplace keeps the first facility read for a number.
    facility_map.emplace(f.number, std::move(f));
  });
  return 0;
}

int read_directoryweight(const std::string& root, const std::string&) {
  read_flatfile(release_path(root, "dav", "directoryweight.txt"), directoryweight_layout,
                [](const Cflat_record& r) {
    Cdirectory_weight w;
    w.code = fixed_field(r.buf, 2);
    w.name = fixed_field(r.buf + 2, 30);
    // The weight is read from four columns starting at 32.
    w.weight = static_cast<std::int16_t>(Tatoi(r.buf + 32, 4));
    if (weight_index(w.code) < 0) {
      // The weights file has a place for levels 0 to 99 and the four letter
      // codes only; any other code would land on a wrong level.
      release_log << "Directory weight code [" << w.code
                  << "] is neither a level from 0 to 99 nor CR, CA, ZR or ZA; row skipped\n"
                  << r.file.context();
      return;
    }
    // The first row read for a code is kept.
    weight_map.emplace(w.code, std::move(w));
  });
  return 0;
}

int read_directorymaster(const std::string& root, const std::string&) {
  // The file comes grouped by florist: the florist of the previous record is
  // most often the florist of this one, and is looked up once for the group.
  Cpooled_text last_number;
  const Cflorist* last_listing = nullptr;
  read_flatfile(release_path(root, "dav", "directorymaster.txt"), directorymaster_layout,
                [&](const Cflat_record& rr) {
    const char* rec = rr.buf;
    const Cflatfile& file = rr.file;
    Cservedby r;
    r.florist_number = florist_number(rec + 10, 9);
    r.rotation_number = Tatoi(rec + 42, 3);
    r.dir_level = fixed_field(rec + 49, 2);
    // The cached florist is refreshed only when the number changes, and a missing florist is
    // cached as null, so each record of an unknown florist is logged.
    if (last_listing == nullptr || r.florist_number != last_number) {
      auto florist = florist_map.find(r.florist_number);
      last_number = r.florist_number;
      last_listing = florist == florist_map.end() ? nullptr : &florist->second.front();
    }
    if (last_listing == nullptr) {
      release_log << "Directory Master Record skipped due to florist [" << r.florist_number
                  << "] not found in florist_map\n"
                  << file.context() << "\n";
      return;
    }
    const Cflorist& first_listing = *last_listing;
    r.expanded_text_seq = fixed_field(rec + 94, 2);
    r.open_sunday = rec[93] == 'Y' || rec[93] == 'X';
    // Three minimum entries of ten columns start at 96: code 3, amount 6, holiday flag 1, e.g.
    // entry 2 starts at 116. A blank code skips its entry.
    for (int entry = 0; entry < 3; ++entry) {
      const char* at = rec + 96 + entry * 10;
      std::string code(at, 3);
      if (code == "   ") continue;
      int index = minimum_code_index(list_minimum_codes_padded, code);
      if (index < 0) {
        release_log << dirmill_text::bad_minimum_code << fixed_field(at, 3) << "]\n";
        end_build(1);
      }
      std::string amount(at + 3, 6);
      r.minimums[index].cents = minimum_amount_cents(code.c_str(), amount.c_str());
      r.minimums[index].holiday = at[9] == 'X';
    }

    // The RES and ASB indicators for city and zip are in columns 45 to 48, and the record type is
    // in column 19.
    const bool res_city = rec[45] == 'X', asb_city = rec[46] == 'X';
    const bool res_zip = rec[47] == 'X', asb_zip = rec[48] == 'X';
    switch (rec[19]) {
      case '1': {
        // A resident record needs both RES indicators and no ASB indicator. It is filed under its
        // city first, and a missing city also keeps it off the zip.
        if (!res_city || !res_zip || asb_city || asb_zip) indicators_stop("RESIDENT", file);
        r.kind = 0;
        Ccity* city = servedby_city(rec, file, "Resident");
        if (!city) return;
        city->servedbys.push_back(r);
        const std::string key = servedby_zip_key(rec + 26, file, "Directory Master has zip ");
        if (key.empty()) return;
        zip_map[key].servedbys.push_back(r);
        return;
      }
      case '2': {
        if (!asb_city || res_city || res_zip || asb_zip) indicators_stop("ASB CITY", file);
        r.kind = 2;
        Ccity* city = servedby_city(rec, file, "City ASB");
        if (city) city->servedbys.push_back(r);
        return;
      }
      case '3': {
        // Zip ASB records have no indicator check.
        r.kind = 2;
        const std::string key = servedby_zip_key(rec + 26, file, "Directory Master has ASB zip ");
        if (key.empty()) return;
        zip_map[key].servedbys.push_back(r);
        return;
      }
      case '4': {
        // The facility number is read from six columns starting at 36.
        int number = Tatoi(rec + 36, 6);
        auto facility = facility_map.find(number);
        if (facility == facility_map.end()) {
          release_log << "Facility " << number
                      << " in in directory_master file - but not in facility file\n"
                      << file.context();
          return;
        }
        Cfacility& f = facility->second;
        // When the florist's first listing is in another state or city than the facility, the
        // record takes the florist's terms from the facility's own city.
        if (first_listing.state != f.state || first_listing.city != f.city)
          take_facility_city_terms(r, f, file);
        f.servedbys.push_back(r);
        return;
      }
      default:
        release_log << "Unrecognized directorymaster record_type [" << rec[19] << "]\n"
                    << "On line: " << file.context() << "\n";
        end_build(1);
    }
  });
  // Grown a record at a time, the lists hold up to twice their records; they
  // live until written, so they are cut to size.
  for (auto& [number, city] : cities_by_number) city->servedbys.shrink_to_fit();
  for (auto& [code, zip] : zip_map) zip.servedbys.shrink_to_fit();
  for (auto& [number, facility] : facility_map) facility.servedbys.shrink_to_fit();
  return 0;
}
