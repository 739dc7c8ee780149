// Shop and listing deltas.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>

#include "dirmill/reading/flatfile.h"
#include "dirmill/reading/florist_readers.h"
#include "dirmill/integrating/integrate.h"
#include "dirmill/logs.h"
#include "dirmill/messages.h"

namespace {

// "Y" and "X" both count as set; any other text, including empty or lowercase, counts as clear.
bool flag_set(const std::string& text) { return text == "Y" || text == "X"; }

// The raw customer text and its length go to florist_number, the same routine the release reader
// uses on its nine columns, so delta and release numbers come out in one form.
std::string delta_florist_number(const std::string& customer) {
  return florist_number(customer.c_str(), static_cast<int>(customer.size()));
}

// The long from delta_minimum_amount_cents is clamped before narrowing, so an amount beyond int
// range becomes INT_MAX or INT_MIN instead of wrapping.
int delta_cents(const std::string& code, const std::string& amount) {
  const long cents = delta_minimum_amount_cents(code.c_str(), amount.c_str());
  return static_cast<int>(std::clamp<long>(cents, INT_MIN, INT_MAX));
}

// A shop delta's coordinate: 0, unreadable or not finite is none.
bool shop_coordinate(const std::string& text, double& value) {
  // strtod gives 0 when no number can be read, so empty text, "abc" and "0" all fail the one test;
  // "inf" or an overflowing value fails isfinite.
  value = std::strtod(text.c_str(), nullptr);
  return value != 0 && std::isfinite(value);
}

// Fills listing from the shop delta; city is the delta's city, known to be
// in the model.
void fill_listing(Cflorist& f, const CDeltaShop& d, std::int64_t sequence, const Ccity& city,
                  std::ostream& report) {
  f.delta_sequence = sequence;
  f.has_mirt = flag_set(d.AxMirtInd);
  // The first non-empty of the two fax fields is used, and has_fax is set only when either was
  // given.
  f.fax_phone = d.AxFaxPhone1.empty() ? d.AxFaxPhone2 : d.AxFaxPhone1;
  f.has_fax = !f.fax_phone.empty();
  f.has_24hour = flag_set(d.Ax24HourInd);
  f.send_only = flag_set(d.AxSendOnly);
  // Both customer numbers take the normalised form; IntegrateDeltaShops files a new florist under
  // orig_customer.
  f.customer = f.orig_customer = delta_florist_number(d.Customer);
  // The second name is joined after one blank only when present, e.g. "Rose" and "Garden" give
  // "Rose Garden".
  f.names = d.AxShopName2.empty() ? d.AxShopName1 : d.AxShopName1 + " " + d.AxShopName2;
  f.address1 = d.Addr1;
  f.address2 = d.Addr2;
  f.name_on_dir = d.AxNameOnDir;
  // City number, name and state are taken from the model's city, not from the delta's text, so the
  // listing matches the city it is filed under.
  f.city_number = city.city_number;
  f.city = city.name;
  f.state = city.state;
  bool canadian = false;
  // normalised_postal_code reports through the flag whether the code is Canadian.
  f.postal_code = normalised_postal_code(d.PostalCode, &canadian);
  f.canadian = canadian;
  f.phone1 = d.AxPhone1;
  f.phone2 = d.AxTfPhone1;

  // Both masks are reset first, so a day that is open again in this delta is cleared. Day index n
  // sets bit n, e.g. "true" at indices 0 and 6 gives 0x41.
  f.closed_days = 0;
  f.closed_pm_days = 0;
  for (int day = 0; day < 7; ++day) {
    if (d.AxClosed[day] == "true") f.closed_days |= static_cast<std::uint8_t>(1u << day);
    if (d.AxClosedPM[day] == "true") f.closed_pm_days |= static_cast<std::uint8_t>(1u << day);
  }

  // Coordinates are set only when both latitude and longitude read, so half a pair never shows;
  // otherwise both stay no_coordinate.
  f.latitude = no_coordinate;
  f.longitude = no_coordinate;
  double latitude = 0, longitude = 0;
  if (shop_coordinate(d.AxLatitude, latitude) && shop_coordinate(d.AxLongitude, longitude)) {
    f.latitude = latitude;
    f.longitude = longitude;
  }

  // The minimums start empty on each call, so a minimum the delta does not name is dropped, not
  // kept from before.
  Cshop_minimums::amounts minimums{};
  for (std::size_t k = 0; k < d.AxMinimumCd.size(); ++k) {
    const std::string& code = d.AxMinimumCd[k];
    if (code.empty()) continue;
    const int j = minimum_code_index(shop_minimum_codes, code);
    if (j < 0) {
      // An unknown code is reported as at most three characters with trailing blanks trimmed, then
      // skipped; the other minimums still apply.
      std::string shown = code.substr(0, 3);
      while (!shown.empty() && shown.back() == ' ') shown.pop_back();
      report << integrate_text::shop_minimum << shown << "]" << '\n';
      continue;
    }
    // Amount and holiday flag are read at the same position k as the code, so AxMinimumAmt and
    // AxHolidayInd need at least as many entries as AxMinimumCd.
    minimums[static_cast<std::size_t>(j)].cents = delta_cents(code, d.AxMinimumAmt[k]);
    minimums[static_cast<std::size_t>(j)].holiday = d.AxHolidayInd[k] == "X";
  }
  f.minimums = minimums;
  f.recbyt = 0;
}

// Zip of a listing delta: the code, or for six characters its first five or
// first three (a Canadian code filed under its area).
Czip* listing_zip(const std::string& code) {
  auto find = [](const std::string& key) -> Czip* {
    auto it = zip_map.find(key);
    return it == zip_map.end() ? nullptr : &it->second;
  };
  Czip* zip = find(code);
  // A six-character code with no exact entry falls back to five, then three characters, e.g.
  // "K1A0B1" tries "K1A0B", then "K1A".
  if (zip == nullptr && code.size() == 6) {
    zip = find(code.substr(0, 5));
    if (zip == nullptr) zip = find(code.substr(0, 3));
  }
  return zip;
}

}  // namespace

// Every served-by of the florist is removed from the zip filed under code; an unknown code does
// nothing.
void remove_florist_servedbys_from_zip(const std::string& florist, const std::string& code) {
  auto zip = zip_map.find(code);
  if (zip == zip_map.end()) return;
  std::erase_if(zip->second.servedbys, [&](const Cservedby& r) { return r.florist_number == florist; });
}

// Every served-by of the florist is removed from the city with this number; an unknown number does
// nothing.
void remove_florist_servedbys_from_city(const std::string& florist, int city_number) {
  auto city = cities_by_number.find(city_number);
  if (city == cities_by_number.end()) return;
  std::erase_if(city->second->servedbys, [&](const Cservedby& r) { return r.florist_number == florist; });
}

// Only the first record for the florist goes, and each call logs the attempt and whether a record
// was found.
void remove_first_servedby(servedby_list& list, const std::string& florist) {
  release_log << "Attempting erase for " << florist << '\n';
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const Cservedby& r) { return r.florist_number == florist; });
  if (it == list.end()) return;
  release_log << "Erasing served by for " << florist << '\n';
  list.erase(it);
}

// An existing record for the same florist is overwritten in place, keeping its position; otherwise
// the record is appended.
void replace_or_append_servedby(servedby_list& list, const Cservedby& r) {
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const Cservedby& x) { return x.florist_number == r.florist_number; });
  if (it != list.end())
    *it = r;
  else
    list.push_back(r);
}

void fill_servedby_from_delta(Cservedby& r, const CDeltaList& d) {
  // atoi gives 0 for a rotation number that is not numeric.
  r.rotation_number = std::atoi(d.AxMirtRotNbr.c_str());
  r.florist_number = delta_florist_number(d.Customer);
  r.expanded_text_seq = d.AxExpSeqx;
  r.open_sunday = flag_set(d.AxOpenSunday);
  // The level is the listing's weight class in the lookup's rotation; a
  // listing without it would lose its weight. Two characters, as in the
  // release's directory master.
  r.dir_level = d.AxDirLevel.substr(0, 2);
  // The terms start from r's current minimums, so codes the delta does not name keep their values
  // and only named codes are overwritten, unlike fill_listing, which starts empty.
  Cminimum_terms minimums = r.minimums.terms();
  for (std::size_t p = 0; p < d.AxMinimumCd.size(); ++p) {
    const std::string& code = d.AxMinimumCd[p];
    if (code.empty()) continue;
    const int j = minimum_code_index(list_minimum_codes, code);
    // An unknown list minimum code is written to release_log and to standard error, then
    // end_build(1) is called.
    if (j < 0) {
      release_log << integrate_text::list_minimum << code << "]" << '\n';
      std::cerr << integrate_text::list_minimum << code << "]" << '\n';
      end_build(1);
    }
    minimums[static_cast<std::size_t>(j)].cents = delta_cents(code, d.AxMinimumAmt[p]);
    minimums[static_cast<std::size_t>(j)].holiday = d.AxHolidayInd[p] == "X";
  }
  r.minimums = minimums;
}

void IntegrateDeltaShops(const delta_map<CDeltaShop>& shop_deltas, std::ostream& report) {
  for (const auto& [sequence, d] : shop_deltas) {
    auto found = florist_map.find(d->Customer);
    // Status "D" erases the florist with all its listings and needs no city check.
    if (d->AxStatus == "D") {
      if (found != florist_map.end()) florist_map.erase(found);
      continue;
    }

    // The city is checked before anything changes: a delta naming a city the
    // model lacks leaves a known florist as it was, served-by records included.
    const int city_number = std::atoi(d->AxCityNmbr.c_str());
    auto city = cities_by_number.find(city_number);
    if (city == cities_by_number.end()) {
      report << "**** shopmaster XML delta record for " << delta_florist_number(d->Customer) << '\n'
             << " XML sequence " << sequence << dirmill_text::has_city_number << city_number
             << dirmill_text::not_in_city_database << '\n';
      continue;
    }

    // Only the florist's first listing is refilled. Its served-by records are first taken off the
    // old zip and old city when the delta moves it, because fill_listing then overwrites the old
    // code and number.
    if (found != florist_map.end()) {
      Cflorist& listing = found->second.front();
      if (listing.postal_code != normalised_postal_code(d->PostalCode))
        remove_florist_servedbys_from_zip(d->Customer, listing.postal_code);
      if (listing.city_number != city_number)
        remove_florist_servedbys_from_city(d->Customer, listing.city_number);
      fill_listing(listing, *d, sequence, *city->second, report);
      continue;
    }

    Cflorist listing;
    fill_listing(listing, *d, sequence, *city->second, report);
    const std::string key = listing.orig_customer;
    // emplace does not replace an entry under an existing key, so such a delta is reported and its
    // listing dropped.
    if (!florist_map.emplace(key, florist_listings{std::move(listing)}).second)
      report << "Florist from delta " << key << " could not be inserted into the tree" << '\n';
  }
}

void IntegrateDeltaLists(const delta_map<CDeltaList>& list_deltas, std::ostream&) {
  for (const auto& [sequence, d] : list_deltas) {
    release_log << "Integrating Delta List Record seq #" << sequence << " " << d->Customer << " "
                << d->AxStatus << '\n';
    const std::string code = normalised_postal_code(d->PostalCode);
    const std::string& type = d->AxRecType;
    const int city_number = std::atoi(d->AxCityNmbr.c_str());
    const int facility_number = std::atoi(d->AxFacility.c_str());

    // Record type picks the places touched: "1" (resident) names zip, city and facility, "2" only
    // a city, "3" only a zip, "4" only a facility. A failed lookup leaves that pointer null.
    const bool names_zip = type == "1" || type == "3";
    Czip* zip = names_zip && !code.empty() ? listing_zip(code) : nullptr;
    Ccity* city = nullptr;
    // A city or facility number of 0, which atoi also gives for text that is not numeric, means
    // none.
    if ((type == "1" || type == "2") && city_number != 0) {
      auto it = cities_by_number.find(city_number);
      if (it != cities_by_number.end()) city = it->second;
    }
    Cfacility* facility = nullptr;
    if ((type == "1" || type == "4") && facility_number != 0) {
      auto it = facility_map.find(facility_number);
      if (it != facility_map.end()) facility = &it->second;
    }

    Cservedby r;
    fill_servedby_from_delta(r, *d);
    if (type == "1") {
      // A resident record must carry both RES indicators "X" and neither ASB indicator "X"; any
      // other mix dumps the record to release_log and skips it, deletions included.
      if (d->AxCityRES != "X" || d->AxZipRes != "X" || d->AxCityASB == "X" || d->AxZipAsb == "X") {
        release_log << integrate_text::indicators << d->Customer << '\n';
        CDeltaList copy(*d);
        copy.dump(release_log);
        continue;
      }
      r.kind = 0;
    } else {
      r.kind = 2;
    }

    const bool removal = d->AxStatus == "D";
    // A resident listing needs its city. One that names a city the model
    // lacks is dropped before it takes the florist off its zip and facility.
    if (!removal && type == "1" && city == nullptr) {
      release_log << "**** directory master 'Resident' record in DeltaList " << '\n'
                  << dirmill_text::has_city_number << city_number << dirmill_text::not_in_city_database << '\n';
      continue;
    }

    // The florist's first record is removed from each named list before the new one goes in, so an
    // add or change replaces instead of duplicating; for status "D" this removal is the whole
    // effect.
    if (zip) remove_first_servedby(zip->servedbys, d->Customer);
    if (city) remove_first_servedby(city->servedbys, d->Customer);
    if (facility) remove_first_servedby(facility->servedbys, d->Customer);
    if (removal) continue;

    if (names_zip && !code.empty()) {
      // A named code with no zip in the model gets a new zip under the normalised code, logged as
      // missing.
      if (zip == nullptr) {
        release_log << "DeltaList record has zip " << code << dirmill_text::not_in_zip_database << '\n';
        Czip& created = zip_map[code];
        created.code = code;
        zip = &created;
      }
      zip->servedbys.push_back(r);
    }
    if (city) city->servedbys.push_back(r);
    if (facility) facility->servedbys.push_back(r);
  }
}
