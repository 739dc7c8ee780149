/*
 * Turns served-by entries into candidate florists. Each florist record is read by its position,
 * its distance is measured from the criteria current_search points to, and its kind, sequence and
 * weight class come from the entry. While current_search is null every distance is unknown, so the
 * criteria must be in place before load_servedbys runs. Note flags for the florists of one call
 * are fetched in a single pass in telephone order.
 */
#include "shopseek/core/serving.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

#include "dirfiles/directory_files.h"
#include "isam/isam.h"
#include "shopseek/core/notes.h"
#include "shopseek/core/wireserv.h"

// While this is null, load_servedbys gives every florist distance_unknown.
Cflorist_search* current_search = nullptr;

Cflorist_search::Cflorist_search() {
  flstcd.blank();
  city.blank();
  state.blank();
  postcd.blank();
  facility_name.blank();
  minimum.blank();
  facility_number.blank();
}

std::uint16_t florist_minimum(const Dflorist& f) {
  std::uint16_t m[20];
  // The holiday bit is masked off all twenty entries before any comparison.
  for (int i = 0; i < 20; ++i) m[i] = static_cast<std::uint16_t>(f.minimums[i] & ~minimum_holiday);
  if (m[0] != 0) return static_cast<std::uint16_t>(m[0] + m[1]);
  // No plain minimum: the delivery charge on top of the smallest of the
  // other codes (entries 2, 4 and 5 take no part).
  std::uint16_t a = m[3];
  for (int i = 6; i < 20; ++i) {
    // Entry 3 is the first candidate; any nonzero entry from 6 to 19 that is lower replaces it, or
    // replaces a 0. With m[1] = 5, m[3] = 0, m[7] = 40 and m[9] = 30 the result is 30 + 5 = 35.
    // When all are 0, only m[1] remains.
    if (m[i] != 0 && (a == 0 || m[i] < a)) a = m[i];
  }
  return static_cast<std::uint16_t>(a + m[1]);
}

bool coordinates_known(double latitude, double longitude) {
  // NaN fails both comparisons and so counts as none too.
  return std::fabs(latitude) <= 90.0 && std::fabs(longitude) <= 180.0;
}

double great_circle_miles(double lat1, double lon1, double lat2, double lon2) {
  constexpr double degrees_per_radian = 57.29577951308232;
  constexpr double earth_radius_miles = 3963.189;
  constexpr double same_place = 1.1920928955078125e-7;  // 2^-23 radians
  lat1 /= degrees_per_radian;
  lon1 /= degrees_per_radian;
  lat2 /= degrees_per_radian;
  lon2 /= degrees_per_radian;
  if (std::fabs(lon2 - lon1) < same_place && std::fabs(lat1 - lat2) < same_place) return 0.0;
  const double sines = std::sin(lat1) * std::sin(lat2);
  const double cosines = std::cos(lat1) * std::cos(lat2);
  // Rounding can carry the cosine of two nearby points just past 1.
  const double c = std::clamp(cosines * std::cos(lon1 - lon2) + sines, -1.0, 1.0);
  // Spherical law of cosines: the cosine of the central angle, times the earth's radius in miles.
  return earth_radius_miles * std::acos(c);
}

double florist_distance(const Cflorist_search& search, const Dflorist& florist, bool ftd) {
  if (ftd) return distance_unknown;
  const bool search_placed = coordinates_known(search.latitude, search.longitude);
  if (!search_placed) {
    // Without search coordinates, the postal codes are compared over the shorter rlen: a search
    // for "12345" against a florist at "123456789" gives 0.0, and an empty code on either side
    // gives unknown.
    const int lf = florist.postal_code.rlen();
    const int ls = search.postcd.rlen();
    const int n = std::min(lf, ls);
    if (n > 0 && std::equal(florist.postal_code.data(), florist.postal_code.data() + n, search.postcd.data())) {
      return 0.0;
    }
    return distance_unknown;
  }
  if (!coordinates_known(florist.latitude, florist.longitude)) return distance_unknown;
  const double miles = great_circle_miles(search.latitude, search.longitude, florist.latitude, florist.longitude);
  // Anything beyond 99.8 shows as 99.9, so 150 miles reads 99.9.
  return miles > 99.8 ? 99.9 : miles;
}

void read_florist_at(POINTER recbyt, Dflorist& florist) {
  // One buffer for the process, allocated on the first call and overwritten by each read; only the
  // decoded florist outlives the call.
  static std::unique_ptr<unsigned char[]> raw(new unsigned char[max_florist_record]);
  std::uint16_t length = 0;
  if (RDVREC(florist_file, recbyt, raw.get(), max_florist_record, length) != 0) {
    ct_file_error(florist_file, "Reading Florist from recbyt %d", static_cast<int>(recbyt));
  }
  if (!decode_florist({raw.get(), length}, florist)) {
    ct_file_error(florist_file, "Reading Florist from recbyt %d: damaged record", static_cast<int>(recbyt));
  }
}

void load_servedbys(std::vector<Cserving_florist>& list, const Dservedby* entries, int count) {
  const bool ftd = current_wireserv() == 'F';
  // Entries already in list are left as they are; the new ones start at first.
  const std::size_t first = list.size();
  list.reserve(first + static_cast<std::size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) {
    const Dservedby& e = entries[i];
    Cserving_florist& f = list.emplace_back();
    read_florist_at(e.recbyt, f.record);
    f.distance_miles = current_search ? florist_distance(*current_search, f.record, ftd) : distance_unknown;
    // The ASB bit wins over the second mark; an entry with neither is plain.
    f.servedby_kind = (e.flags & servedby_asb) ? servedby_kind_asb
                      : (e.flags & servedby_second_mark) ? servedby_kind_second
                                                          : servedby_kind_plain;
    f.sequence = static_cast<std::int16_t>(e.flags & servedby_sequence_mask);
    f.weight_class = e.weight_class;
    f.note_flags = 0;
  }
  // Visiting the florists in telephone order reads the notes index in key
  // order, once; the flags do not depend on the order.
  std::vector<std::size_t> order(list.size() - first);
  std::iota(order.begin(), order.end(), first);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return list[a].record.phone1.compare(list[b].record.phone1) < 0;
  });
  std::vector<const Dflorist*> by_phone;
  by_phone.reserve(order.size());
  for (std::size_t k : order) by_phone.push_back(&list[k].record);
  // The flags come back in by_phone's order and are written through order back to each florist's
  // own position.
  const std::vector<int> flags = florist_note_flags_in_order(by_phone);
  for (std::size_t i = 0; i < order.size(); ++i) list[order[i]].note_flags = flags[i];
}
