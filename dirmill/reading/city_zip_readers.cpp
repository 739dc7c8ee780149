/*
 * Reads citymaster.txt into cities and the US and Canadian zipinfo files into zip_map, each
 * through read_flatfile, whose callback returns a taken, skipped or rejected verdict for every
 * record. A city is filed under its number in cities_by_number, where a duplicate ends the build,
 * and under its state and name in cities_by_state_name, where a duplicate is only logged. Each zip
 * record goes through zip_shared_stuff, which zip deltas also call. That function normalizes a
 * Canadian code, may fold it into the entry of its area, and fills or replaces the entry's
 * coordinates, state and city list.
 */
#include "dirmill/reading/city_zip_readers.h"

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string_view>

#include "dirmill/directory_model.h"
#include "dirmill/reading/flatfile.h"
#include "dirmill/logs.h"
#include "dirmill/messages.h"

namespace {

// Columns 84 to 100 of a zipinfo record without coordinates.
constexpr std::string_view zip_no_coordinates = "00.0000+000.0000+";

// Columns 114 and 115 choose the prefix, and an unknown kind gets none. The four 30-column names
// at 116, 146, 176 and 206 follow, blank ones dropped and the rest joined by single spaces: "SE"
// with names "A", blank, "B" and blank gives "See A B".
std::string cross_reference_text(const char* rec) {
  std::string_view kind(rec + 114, 2);
  std::string text;
  if (kind == "PT")
    text = "Part of ";
  else if (kind == "SE")
    text = "See ";
  else if (kind == "NT")
    text = "Not ";
  bool first = true;
  for (int col = 116; col <= 206; col += 30) {
    std::string name = fixed_field(rec + col, 30);
    if (name.empty()) continue;
    if (!first) text += ' ';
    text += name;
    first = false;
  }
  return text;
}

void read_zipinfo(const std::string& path, int country) {
  read_flatfile(path, zipinfo_layout, [&](const Cflat_record& r) -> Crecord_verdict {
    const char* rec = r.buf;
    // Three blanks at columns 78 to 80 make the record skipped rather than rejected, so it never
    // counts against the file.
    if (std::string_view(rec + 78, 3) == "   ") return Crecord_verdict::skipped();
    std::string code = fixed_field(rec + 42, 10);
    // A US code must be 5 characters after trailing blanks are cut, and a Canadian one 7
    // (zip_shared_stuff drops a blank at index 3) or 3.
    const bool length_ok = country == 0 ? code.size() == 5 : (code.size() == 7 || code.size() == 3);
    if (!length_ok) {
      std::string reason = dirmill_text::zip_code_of + code + " with bad length";
      release_log << r.file.context() << "\n" << reason << ": " << "\n";
      return reason;
    }
    std::string city = fixed_field(rec + 12, 30);
    double latitude = no_coordinate;
    double longitude = no_coordinate;
    // The colon check on the city runs only for records without coordinates.
    if (std::string_view(rec + 84, zip_no_coordinates.size()) == zip_no_coordinates) {
      if (city.find(':') != std::string::npos) {
        constexpr char city_with_colon[] = "has city with embeeded : ";
        release_log << r.file.context() << "\n" << city_with_colon << "\n";
        return city_with_colon;
      }
    } else if (coordinate_field(rec + 84, 7, latitude_limit, latitude) &&
               coordinate_field(rec + 92, 8, longitude_limit, longitude)) {
      // The numbers are read unsigned from columns 84 to 90 and 92 to 99; their signs sit in
      // columns 91 and 100.
      if (rec[91] == '-') latitude = -latitude;
      if (rec[100] == '-') longitude = -longitude;
    } else {
      // Unreadable coordinates would place the code anywhere, at 0 0 for
      // blanks: the code is kept without them.
      latitude = longitude = no_coordinate;
      release_log << r.file.context() << "\n"
                  << "has latitude/longitude that are not numbers of degrees: "
                  << std::string_view(rec + 84, 17) << "; the code is kept without them\n";
    }
    // Columns 6 to 11 give the state; action "A" fills only what the entry lacks.
    zip_shared_stuff(country, code, latitude, longitude, fixed_field(rec + 6, 6), city,
                     r.file.context(), "A");
    return {};
  });
}

}  // namespace

std::string model_state(std::string state) {
  if (state == "NT") state = "NW";
  return state;
}

int read_citymaster(const std::string& root, const std::string&) {
  read_flatfile(release_path(root, "dav", "citymaster.txt"), citymaster_layout,
                [](const Cflat_record& r) -> Crecord_verdict {
    const char* rec = r.buf;
    std::string country = fixed_field(rec + 6, 6);
    if (country != "USA" && country != "CANADA") return Crecord_verdict::skipped();
    std::string status = fixed_field(rec + 48, 6);
    if (status == "IGNORE" || status == "NOLIST") return Crecord_verdict::skipped();

    // This runs before Tatoi, so a blank, signed or partly numeric city number never becomes a
    // city number of 0 or -1.
    if (!is_key_number_field(rec, 6)) {
      release_log << "City number [" << std::string_view(rec, 6)
                  << "] is not made of digits; city record skipped\n"
                  << r.file.context();
      return "has a city number that is not made of digits";
    }
    Ccity* city = make_city();
    city->name = fixed_field(rec + 18, 30);
    city->state = model_state(fixed_field(rec + 12, 6));
    city->city_number = Tatoi(rec, 6);
    city->cross_reference = cross_reference_text(rec);

    // A second city with the same number ends the build at this line.
    if (!cities_by_number.emplace(city->city_number, city).second) {
      std::ostringstream text;
      text << "Failed to add city " << std::setw(6) << city->city_number << " " << city->name << " " << 0 << "\n";
      stop_at_line(r.file, text.str());
    }
    auto [it, added] =
        cities_by_state_name.emplace(state_name_key(city->state, city->name), city);
    if (!added) {
      // The city stays under its number; cities_outside_state_name_map hands
      // it to the writer, which walks the state and name map.
      release_log << "City " << city->city_number << " " << city->state << " " << city->name
                  << " has the state and name of city " << it->second->city_number
                  << "; it is kept under its number only\n"
                  << r.file.context();
    }
    return {};
  });
  return 0;
}

void read_zipcodes(const std::string& root, const std::string& book) {
  read_zipinfo(release_path(root, "dirfull", book + "-us-zipinfo.txt"), 0);
  read_zipinfo(release_path(root, "dirfull", book + "-cd-zipinfo.txt"), 1);
}

void zip_shared_stuff(int country, std::string& code, double latitude, double longitude,
                      std::string state, std::string city, const std::string& context,
                      std::string action) {
  // "K1A 0B1" becomes "K1A0B1", so both spellings share one key.
  if (country == 1 && code.size() > 3 && code[3] == ' ') code.erase(3, 1);

  auto entry = zip_map.find(code);
  // Folding happens only when the exact code has no entry. An absent area counts as a match, so
  // the code becomes its first three characters and a new entry is made under them. An area entry
  // at another place leads to a try with five characters. When that one is present at another
  // place too, the full code gets its own entry. The places are compared as exact doubles.
  if (country == 1 && entry == zip_map.end()) {
    // A Canadian code joins the entry of its area (first three, then first
    // five characters) when that entry lies at the very same place.
    auto same_place = [&](const Czip& z) { return z.latitude == latitude && z.longitude == longitude; };
    std::string area = code.substr(0, 3);
    auto found = zip_map.find(area);
    if (found == zip_map.end() || same_place(found->second)) {
      code = area;
      entry = found;
    } else {
      std::string part = code.substr(0, 5);
      found = zip_map.find(part);
      if (found == zip_map.end() || same_place(found->second)) {
        code = part;
        entry = found;
      }
    }
  }
  if (entry == zip_map.end()) {
    entry = zip_map.emplace(code, Czip{}).first;
    entry->second.code = code;
  }
  Czip& zip = entry->second;

  // Only a latitude above -400 is stored; a lower one leaves the entry's coordinates as they were.
  if ((zip.lacks_coordinates() || action == "C") && latitude > -400) {
    zip.latitude = latitude;
    zip.longitude = longitude;
  }
  // The stored state is normalized before it is compared, so an "NT" left by an earlier caller
  // still matches "NW".
  zip.state = model_state(zip.state);
  // The state is set or checked only while the entry has no city yet, or on "C". When later
  // records arrive with cities already there, no mismatch is noticed.
  if (zip.cities.empty() || action == "C") {
    if (zip.state.empty() || action == "C") {
      zip.state = state;
    } else if (zip.state != state) {
      std::cerr << "zip record state mismatch " << zip.state << "!=" << state << "\n" << context;
      end_build(1);
    }
  }
  // Cities stay unique, in the order they first arrived.
  if (std::find(zip.cities.begin(), zip.cities.end(), city) == zip.cities.end())
    zip.cities.push_back(city);
}
