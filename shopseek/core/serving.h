// The search criteria and the candidate florists of a florist search: the
// served-by list of a city, zip or facility record turned into florists with
// their distances from the place searched for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/coded_fields.h"
#include "base/fixed_text.h"
#include "base/numeric_fields.h"
#include "dirfiles/records.h"
#include "shopseek/core/options.h"

// What the clerk searches for. The constructor leaves the coordinates to
// whoever fills the criteria (no_coordinate means none).
class Cflorist_search {
 public:
  Cflorist_search();

  cflstcd flstcd;
  std::string shop_name;
  cfx<32, 30> city;
  cfx<4, 2> state;
  cstr<10> postcd;  // 5 or 9 digits, or 6 Canadian characters, blank-padded
  ctmoney minimum;
  std::int16_t deliveryday = -1;  // 0 Sunday .. 6 Saturday, -1 none
  double latitude = no_coordinate;
  double longitude = no_coordinate;
  std::string productcd;
  cfx<62, 60> facility_name;
  ctint4u facility_number;
  std::vector<std::uint16_t> product_filter;  // sorted; empty = no filter
};

// The criteria in force while the florist lists are built and ranked.
extern Cflorist_search* current_search;

// Served-by kinds of a candidate.
inline constexpr int servedby_kind_plain = 0;
inline constexpr int servedby_kind_asb = 1;     // flag bit 15
inline constexpr int servedby_kind_second = 2;  // flag bit 14

// Distance of a florist whose place is unknown.
inline constexpr double distance_unknown = -1.0;

class Cserving_florist {
 public:
  Dflorist record;
  int servedby_kind = servedby_kind_second;
  int city_mark = 2;      // 0 city list kind 0, 1 city list other kind, 2 not in it
  int zip_mark = 2;       // 0 zip list kind other than 1, 1 zip list kind 1, 2 not in it
  int facility_mark = 1;  // 0 serves the chosen facility, 1 not
  std::int16_t sequence = 9999;
  int weight_class = 0;
  int note_flags = 0;  // 1 preferred, 2 do not use, 4 has notes
  double distance_miles = 0.0;
  std::vector<std::uint16_t> matched_products;
  std::vector<std::uint16_t> other_products;
};

// Flag accessors of the florist record.
inline bool is_mirt_member(const Dflorist& f) { return f.flags & florist_flag_mirt; }
inline bool is_mercury_member(const Dflorist& f) { return f.flags & florist_flag_mercury; }
inline bool has_fax(const Dflorist& f) { return f.flags & florist_flag_fax; }
inline bool open_sunday(const Dflorist& f) { return f.flags & florist_flag_sunday; }
inline bool open_24_hours(const Dflorist& f) { return f.flags & florist_flag_24hour; }
inline bool is_send_only(const Dflorist& f) { return f.flags & florist_flag_send_only; }
inline bool is_canadian(const Dflorist& f) { return f.flags & florist_flag_canadian; }

// The florist's minimum order in whole dollars (holiday marks masked off).
std::uint16_t florist_minimum(const Dflorist& f);

// A latitude/longitude pair that names a place: the builder's -999.0, the
// lookup's no_coordinate and anything outside the globe are none.
bool coordinates_known(double latitude, double longitude);

// Great-circle miles between two known places (no cap applied).
double great_circle_miles(double lat1, double lon1, double lat2, double lon2);

// The florist's distance from the place of the search: 0.0 for the same
// postal code when the search has no coordinates, else the great-circle
// distance capped at 99.9, else distance_unknown. FTD directories keep
// every distance unknown (the caller passes ftd).
double florist_distance(const Cflorist_search& search, const Dflorist& florist, bool ftd);

// Appends one serving florist per served-by entry, in the entries' order:
// record read by its position, distance from current_search, kind,
// sequence, weight class and the florist's note flags. A florist record
// that cannot be read ends the program with the low-level report.
void load_servedbys(std::vector<Cserving_florist>& list, const Dservedby* entries, int count);

// Reads the florist record at a served-by position (whole) into florist;
// ends the program when it cannot.
void read_florist_at(POINTER recbyt, Dflorist& florist);
