// City, zip, facility and expanded-text deltas.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <string>
#include <string_view>

#include "dirmill/reading/city_zip_readers.h"
#include "dirmill/integrating/integrate.h"
#include "dirmill/logs.h"
#include "dirmill/messages.h"

namespace {

// The texts joined by one blank, empty ones left out.
template <class Texts>
std::string joined_texts(const Texts& texts) {
  std::string out;
  // Empty texts are skipped without adding a blank, e.g. {"A", "", "B"} gives "A B".
  for (const std::string& text : texts) {
    if (text.empty()) continue;
    if (!out.empty()) out += ' ';
    out += text;
  }
  return out;
}

std::string cross_reference_prefix(std::string_view comment_type) {
  // Any other comment type gives no prefix, so the comment text stands alone; "SE" with comment
  // "Boston" becomes "See Boston" in IntegrateDeltaCities.
  if (comment_type == "PT") return "Part of ";
  if (comment_type == "SE") return "See ";
  if (comment_type == "NT") return "Not ";
  return {};
}

// A coordinate pair a zip or shop delta may take: both numbers, neither 0.
bool delta_coordinate(const std::string& text, double& value) {
  value = std::strtod(text.c_str(), nullptr);
  return value != 0 && std::isfinite(value);
}

// cities_by_state_name files a renamed city under its new state and name:
// the writer walks that map and then every city the map does not lead to
// under its own state and name, and would otherwise meet the city twice. A
// key that another city holds stays with that city.
void refile_city(Ccity* city, const std::string& old_key) {
  const std::string new_key = state_name_key(city->state, city->name);
  if (new_key == old_key) return;
  auto old = cities_by_state_name.find(old_key);
  if (old != cities_by_state_name.end() && old->second == city) cities_by_state_name.erase(old);
  cities_by_state_name.emplace(new_key, city);
}

}  // namespace

bool is_canadian_delta_code(const std::string& code) {
  auto letter = [&](std::size_t i) { return std::isalpha(static_cast<unsigned char>(code[i])) != 0; };
  // Only the first three characters are checked (letter, digit, letter) and the code must be
  // longer than five, e.g. "K1A 0B1" passes and "12345" fails.
  return code.size() > 5 && letter(0) && letter(2) && std::isdigit(static_cast<unsigned char>(code[1]));
}

void IntegrateDeltaCities(const delta_map<CDeltaCity>& city_deltas, std::ostream&) {
  for (const auto& [sequence, d] : city_deltas) {
    // Only USA and Canadian cities are kept, and cities marked IGNORE or NOLIST are skipped.
    if (d->AxCntryCode != "USA" && d->AxCntryCode != "CANADA") continue;
    if (d->AxDirCtrl == "IGNORE" || d->AxDirCtrl == "NOLIST") continue;

    const int number = std::atoi(d->AxCityNmbr.c_str());
    const std::string state = model_state(d->AxStateCode);
    // The city record holds 30 characters of a name; the key must be what
    // the record shows.
    const std::string name = d->AxCity.substr(0, city_name_max);
    const std::string key = state_name_key(state, name);
    auto by_number = cities_by_number.find(number);
    auto by_name = cities_by_state_name.find(key);

    // A deletion removes the entry by number and the entry by state and name, which may belong to
    // two different cities.
    if (d->AxStatus == "D") {
      if (by_number != cities_by_number.end()) cities_by_number.erase(by_number);
      if (by_name != cities_by_state_name.end()) cities_by_state_name.erase(by_name);
      continue;
    }

    Ccity fresh;
    fresh.name = name;
    fresh.state = state;
    fresh.city_number = number;
    fresh.cross_reference = cross_reference_prefix(d->AxCommentType) + joined_texts(d->AxComment);

    const bool found = by_number != cities_by_number.end() || by_name != cities_by_state_name.end();
    // Status "A", or any status when neither map knows the city, makes a new city. If the number
    // is already taken it is logged, yet the city is still filed by state and name when that key
    // is free.
    if (d->AxStatus == "A" || !found) {
      Ccity* city = make_city();
      *city = fresh;
      if (!cities_by_number.emplace(number, city).second)
        release_log << integrate_text::failed_city << std::setw(6) << number << " " << name << " 0"
                    << '\n';
      cities_by_state_name.emplace(key, city);
      continue;
    }

    // A change keeps the city's served-by records: nothing resends the
    // listings of a city whose name, state or comment was corrected.
    Ccity* first = by_name != cities_by_state_name.end() ? by_name->second : nullptr;
    Ccity* second = by_number != cities_by_number.end() ? by_number->second : nullptr;
    if (second == first) second = nullptr;
    for (Ccity* city : {first, second}) {
      if (city == nullptr) continue;
      // The old key is taken before the name and state are overwritten, because refile_city needs
      // it to find the old entry.
      const std::string old_key = state_name_key(city->state, city->name);
      city->name = fresh.name;
      city->state = fresh.state;
      city->city_number = fresh.city_number;
      city->cross_reference = fresh.cross_reference;
      refile_city(city, old_key);
    }
  }
}

void IntegrateDeltaZips(const delta_map<CDeltaZip>& zip_deltas, std::ostream&) {
  for (const auto& [sequence, d] : zip_deltas) {
    std::string code = d->PostalCode;
    const bool canadian = is_canadian_delta_code(code);
    // A Canadian code must be seven characters with its blank, a US code five, e.g. "K1A 0B1"
    // passes and "K1A0B1" is rejected.
    if (code.size() != (canadian ? 7u : 5u)) {
      release_log << "DeltaZip Record " << sequence << dirmill_text::zip_code_of << code
                  << " with bad length: " << '\n';
      continue;
    }

    if (d->AxStatus == "D") {
      std::string key = code;
      // The blank at index 3 is dropped for the lookup, so "K1A 0B1" looks up "K1A0B1".
      if (canadian && key[3] == ' ') key.erase(3, 1);
      auto zip = zip_map.find(key);
      if (zip != zip_map.end()) {
        release_log << "Deleting deltaZip " << code << " seq# " << sequence << '\n';
        zip_map.erase(zip);
      }
      continue;
    }

    auto city_it = cities_by_number.find(std::atoi(d->AxCityNmbr.c_str()));
    if (city_it == cities_by_number.end()) {
      release_log << "Zip Delta " << sequence << " refers to City " << d->AxCityNmbr
                  << " which has not been encountered" << '\n';
      continue;
    }
    const Ccity& city = *city_it->second;

    double latitude = no_coordinate, longitude = no_coordinate;
    double lat = 0, lon = 0;
    // Coordinates are used only when the latitude text is present and both read as non-zero finite
    // numbers. Otherwise they stay no_coordinate, and a zip whose city name holds ':' is skipped.
    if (!d->AxLatitude.empty() && delta_coordinate(d->AxLatitude, lat) &&
        delta_coordinate(d->AxLongitude, lon)) {
      latitude = lat;
      longitude = lon;
    } else if (city.name.find(':') != std::string::npos) {
      release_log << city.name << integrate_text::colon_city << '\n';
      continue;
    }

    const std::string context =
        "Processing Delta for zip " + code + " delta sequence " + std::to_string(sequence);
    // The zip goes to zip_shared_stuff with 1 for Canadian and 0 for US, the city's state and
    // name, a context line for its messages and the delta's status.
    zip_shared_stuff(canadian ? 1 : 0, code, latitude, longitude, city.state, city.name, context,
                     d->AxStatus);
  }
}

void IntegrateDeltaFacls(const delta_map<CDeltaFacl>& facl_deltas, std::ostream&) {
  for (const auto& [sequence, d] : facl_deltas) {
    Cfacility facility;
    facility.number = std::atoi(d->AxFacility.c_str());
    facility.city_number = std::atoi(d->AxCityNmbr.c_str());
    auto city = cities_by_number.find(facility.city_number);
    if (city != cities_by_number.end()) {
      facility.city = city->second->name;
      facility.state = city->second->state;
    }

    const std::string& status = d->AxStatus;
    // Statuses D, C and A first remove an existing facility, so an add over a known number
    // replaces it. For C and A its served-by records move to the new entry.
    if (status == "D" || status == "C" || status == "A") {
      auto old = facility_map.find(facility.number);
      if (old != facility_map.end()) {
        // A corrected facility keeps its served-by records: nothing resends
        // the listings of a facility whose name or phone changed.
        if (status != "D") facility.servedbys = std::move(old->second.servedbys);
        facility_map.erase(old);
      }
      // For any other status nothing is removed, and the emplace below leaves an existing facility
      // as it was.
      if (status == "D") continue;
    }

    // An empty type becomes a blank character.
    facility.type = d->AxType.empty() ? ' ' : d->AxType[0];
    facility.name = d->AxFacName1;
    facility.name2 = d->AxFacName2;
    facility.address1 = d->Addr1;
    facility.address2 = d->Addr2;
    facility.postal_code = d->PostalCode;
    facility.phone = d->AxPhone1;
    facility.tollfree_phone = d->AxTfPhone1;
    facility.fax_phone = d->AxFaxPhone1;
    facility.email = d->EmailAddress;

    // A facility whose city is unknown is logged and not put into the map.
    if (city == cities_by_number.end()) {
      release_log << dirmill_text::facilitymaster_record_for << facility.number << " in delta sequence "
                  << sequence << '\n'
                  << dirmill_text::has_city_number << facility.city_number
                  << dirmill_text::not_in_city_database << '\n';
      continue;
    }
    facility_map.emplace(facility.number, std::move(facility));
  }
}

void IntegrateDeltaEtexts(const delta_map<CDeltaEtext>& etext_deltas, std::ostream&) {
  for (const auto& [sequence, d] : etext_deltas) {
    // The key is customer and sequence joined with no separator, e.g. "12345" and "01" give
    // "1234501".
    const std::string key = d->Customer + d->AxExpSeqx;
    release_log << "DeltaEtext Record [" << d->AxStatus << "]: " << key;
    if (d->AxStatus == "D") {
      expanded_text_map.erase(key);
      continue;
    }
    const std::string text = joined_texts(d->AxExpText);
    // "C" changes only an existing text, "A" adds only a missing one because emplace keeps an
    // existing key, and any other status changes nothing.
    if (d->AxStatus == "C") {
      auto it = expanded_text_map.find(key);
      if (it != expanded_text_map.end()) it->second = text;
    } else if (d->AxStatus == "A") {
      expanded_text_map.emplace(key, text);
    }
  }
}
