// Distances from the place searched for, and the florist's minimum order.
#include <gtest/gtest.h>

#include <cmath>

#include "shopseek/core/serving.h"

namespace {

TEST(Distance, Table) {
  struct row {
    const char* name;
    double slat, slon;
    const char* spost;
    double flat, flon;
    const char* fpost;
    bool ftd;
    double expected;
  } rows[] = {
      {"same zip, shorter code compared", 1000, 1000, "12345", 1000, 1000, "123456789", false, 0.0},
      {"other zip", 1000, 1000, "12345", 1000, 1000, "12346", false, -1.0},
      {"blank search code", 1000, 1000, "", 42, -71, "12345", false, -1.0},
      {"florist without coordinates", 42.36, -71.06, "12345", 1000, 1000, "12345", false, -1.0},
      {"builder's -999", 42.36, -71.06, "12345", -999, -999, "12345", false, -1.0},
      {"latitude off the globe", 42.36, -71.06, "", 95, -71, "", false, -1.0},
      {"longitude off the globe", 42.36, -71.06, "", 42, -181, "", false, -1.0},
      {"search latitude off the globe uses the code", -999, -71.06, "12345", 42, -71, "12345", false, 0.0},
      {"identical places", 42.36, -71.06, "", 42.36, -71.06, "", false, 0.0},
      {"Boston to New York is capped", 42.36, -71.06, "", 40.71, -74.01, "", false, 99.9},
      {"FTD keeps distances unknown", 42.36, -71.06, "", 42.36, -71.06, "", true, -1.0},
  };
  for (const row& r : rows) {
    Cflorist_search s;
    s.latitude = r.slat;
    s.longitude = r.slon;
    s.postcd.from(r.spost);
    Dflorist f;
    f.latitude = r.flat;
    f.longitude = r.flon;
    f.postal_code.from(r.fpost);
    // The comparison is exact, so the markers -1.0, 0.0 and 99.9 must come back bit for bit.
    EXPECT_EQ(florist_distance(s, f, r.ftd), r.expected) << r.name;
  }
  // Boston to Hartford, about 92 miles, stays as computed.
  Cflorist_search s;
  s.latitude = 42.3601;
  s.longitude = -71.0589;
  Dflorist f;
  f.latitude = 41.7658;
  f.longitude = -72.6734;
  const double d = florist_distance(s, f, false);
  EXPECT_NEAR(d, 92.0, 2.0);
  // Exact equality shows that a distance under the cap is returned from great_circle_miles
  // unchanged, not rounded.
  EXPECT_EQ(d, great_circle_miles(42.3601, -71.0589, 41.7658, -72.6734));
}

TEST(Distance, NearbyPointsNeverGiveNaN) {
  // The cosine of two points a hair apart can round past 1.
  for (int i = 0; i < 20000; ++i) {
    // The last step, i = 19999, reaches about 88.99 latitude and 178.98 longitude, so every point
    // stays on the globe.
    const double lat = -89.0 + i * 0.0089;
    const double lon = -179.0 + i * 0.0179;
    // Points 1e-6 degrees apart give a cosine so close to 1 that rounding can push it over, which
    // would make acos return NaN.
    const double d = great_circle_miles(lat, lon, lat + 1e-6, lon - 1e-6);
    ASSERT_FALSE(std::isnan(d)) << lat << " " << lon;
    ASSERT_GE(d, 0.0);
  }
}

// Each entry is a slot index and a value in minimums, with the total florist_minimum should give.
// The fifth row shows the 0x8000 bit is not counted, since 0x8000 + 25 gives 25.
TEST(FloristMinimum, Table) {
  struct row {
    std::vector<std::pair<int, std::uint16_t>> entries;
    int expected;
  } rows[] = {
      {{{0, 25}, {1, 10}}, 35},
      {{{1, 8}, {6, 40}, {7, 30}}, 38},
      {{{3, 50}, {8, 45}}, 45},
      {{}, 0},
      {{{0, 0x8000 + 25}}, 25},
      {{{2, 5}, {4, 5}, {5, 5}}, 0},  // RDC, BN and CD take no part
  };
  for (const row& r : rows) {
    Dflorist f;
    // Slots not named in the row keep the value a fresh Dflorist gives them.
    for (auto [i, v] : r.entries) f.minimums[static_cast<std::size_t>(i)] = v;
    EXPECT_EQ(florist_minimum(f), r.expected);
  }
}

}  // namespace
