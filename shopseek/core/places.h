// Finding the place of a florist search: the zip records of a postal code
// and the city record of a state and city name.
#pragma once

#include <string>
#include <vector>

#include "dirfiles/records.h"
#include "shopseek/core/serving.h"

// The first zip record of a normalised code (a 9-digit code is looked up
// by its 5-digit zip; a Canadian code not listed in full falls back to its
// first 5, then 3 characters, and the record then carries the code typed).
// 0 found, 101 none; any other ISAM result is the fatal report.
int zip_lookup(const std::string& code, Dzip& zip);

// Every zip record of the code (one per city), in key order; empty when
// the code is not in the zip file. The pick list of the cities of one code
// shows these.
std::vector<Dzip> zip_cities(const std::string& code);

// The facility of a number (index 89), read whole: 0 found, 101 none; any
// other ISAM result is the fatal report.
int facility_by_number(std::uint32_t number, Dfacility& facility);

// The first city at or after the name in the state: 0 with the record read
// whole, 101 when the state has no such city.
int locate_city(const std::string& name, const char* state, Dcity& city);

// Whether the state has any city at all (the city pick list needs one to
// open on).
bool state_has_cities(const char* state);

// Where the city pick list opens: the first city at or after the start
// city in the state, else the state's last city. 0 with that record whole
// in city (and the city file's current record on it, for stepping with
// NXTSET/PRVSET over the state's key set), 101 when the state has no city:
// the caller says so instead of opening an empty list.
int city_list_start(const std::string& start_city, const char* state, Dcity& city);

enum city_search_result {
  city_not_found = -1,  // no state given, or a state without cities: nothing to pick from
  city_choose = 0,      // no exact match: the caller offers the state's cities
  city_found = 1,       // city holds the record
};

// The city of the criteria: an exact name match (case ignored), else with a
// postal code the first subdivision ("CITY:PART") of that city, in the same
// state, that has a florist with that code. A blank city matches no city:
// the caller offers the state's cities.
city_search_result find_city(Dcity& city, const Cflorist_search& search);
