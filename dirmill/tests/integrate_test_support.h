// Helpers for the delta integration tests: a small model to apply deltas to
// and delta maps built in place.
#pragma once

#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "delta/store.h"
#include "dirmill/directory_model.h"
#include "dirmill/integrating/integrate.h"
#include "reader_test_support.h"

namespace integrate_test {

// Adds a record of Kind under sequence, filled by fill.
template <class Kind>
Kind& add(delta_map<Kind>& map, std::int64_t sequence, const std::function<void(Kind&)>& fill = {}) {
  auto record = std::make_unique<Kind>(sequence);
  if (fill) fill(*record);
  Kind& out = *record;
  map[sequence] = std::move(record);
  return out;
}

inline Cservedby servedby(const std::string& florist, int rotation = 0) {
  Cservedby r;
  r.florist_number = florist;
  r.rotation_number = rotation;
  return r;
}

inline Ccity* add_city(int number, const std::string& state, const std::string& name) {
  Ccity* city = make_city();
  city->city_number = number;
  city->state = state;
  city->name = name;
  cities_by_number[number] = city;
  cities_by_state_name[state_name_key(state, name)] = city;
  return city;
}

inline Czip& add_zip(const std::string& code, const std::string& state, const std::string& city) {
  Czip& zip = zip_map[code];
  zip.code = code;
  zip.state = state;
  zip.cities.push_back(city);
  zip.latitude = 41.8;
  zip.longitude = -71.4;
  return zip;
}

inline Cflorist& add_florist(const std::string& number, int city_number, const std::string& postal) {
  Cflorist f;
  f.customer = f.orig_customer = number;
  f.city_number = city_number;
  f.postal_code = postal;
  f.names = "OLD NAME";
  return florist_map[number].emplace_back(f);
}

// A model of two Rhode Island cities, a zip and a Canadian code, a facility
// and a florist serving all of them; release_log is captured.
class small_model : public reader_test::model_test {
 public:
  small_model() {
    providence = add_city(10, "RI", "PROVIDENCE");
    newport = add_city(20, "RI", "NEWPORT");
    add_zip("02903", "RI", "PROVIDENCE");
    add_zip("K1A0B1", "ON", "OTTAWA");
    Cfacility& h = facility_map[500];
    h.number = 500;
    h.name = "RHODE ISLAND HOSPITAL";
    h.city_number = 10;
    h.city = "PROVIDENCE";
    h.state = "RI";
    add_florist("11111111", 10, "02903");
    for (servedby_list* list : {&providence->servedbys, &zip_map["02903"].servedbys, &h.servedbys})
      list->push_back(servedby("11111111", 7));
  }
  Ccity* providence;
  Ccity* newport;
  std::ostringstream report;
};

}  // namespace integrate_test
