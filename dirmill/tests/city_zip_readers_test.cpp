/*
 * Tests the city master and zip code readers against the shared fixture release, and against small
 * files written into a scratch root. Tests that read build a model_test first, and its log() is
 * checked for the readers' warnings. The death tests run the reader where a failure ends the
 * process; they expect exit code 1 and the given text in its output.
 */
#include "dirmill/reading/city_zip_readers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dirmill/directory_model.h"
#include "reader_test_support.h"

namespace {

using reader_test::cols;
using reader_test::fixture_root;
using reader_test::model_test;
using reader_test::scratch_root;
using testing::ElementsAre;
using testing::HasSubstr;

TEST(ReadCitymaster, FixtureCities) {
  model_test t;
  EXPECT_EQ(read_citymaster(fixture_root(), "tst"), 0);
  struct Row {
    int number;
    const char* state;
    const char* name;
    const char* cross_reference;
  } rows[] = {
      {1000, "RI", "PROVIDENCE", ""},
      {1001, "RI", "CRANSTON", "See SPRINGFIELD SALEM"},
      {1002, "RI", "WARWICK", "SPRINGFIELD SALEM"},
      {1003, "RI", "NEWPORT", "Part of "},
      {2000, "ON", "OTTAWA", ""},
      {2001, "NW", "YELLOWKNIFE", ""},
      {1008, "RI", "PROVIDENCE", ""},
      {1009, "RI", "PAWTUCKET", ""},
  };
  // Exactly the eight listed cities are read, and none has served-by entries after reading the
  // city master alone.
  ASSERT_EQ(cities_by_number.size(), std::size(rows));
  for (const Row& row : rows) {
    auto it = cities_by_number.find(row.number);
    ASSERT_NE(it, cities_by_number.end()) << row.number;
    EXPECT_EQ(it->second->state, row.state) << row.number;
    EXPECT_EQ(it->second->name, row.name) << row.number;
    EXPECT_EQ(it->second->cross_reference, row.cross_reference) << row.number;
    EXPECT_TRUE(it->second->servedbys.empty()) << row.number;
  }
  // NOLIST, IGNORE, other countries and a blank country are skipped.
  for (int skipped : {1004, 1005, 1006, 1007}) EXPECT_EQ(cities_by_number.count(skipped), 0u) << skipped;

  // The second PROVIDENCE stays under its number only; it is reported and
  // offered to the writer, never dropped.
  EXPECT_EQ(cities_by_state_name.size(), 7u);
  // The key is the state followed directly by the name, and the first city with that key, 1000,
  // keeps it.
  EXPECT_EQ(cities_by_state_name.at("RIPROVIDENCE")->city_number, 1000);
  EXPECT_EQ(cities_by_state_name.count("NWYELLOWKNIFE"), 1u);
  // The repeated PROVIDENCE, 1008, is the only city left out of the state-and-name map.
  auto outside = cities_outside_state_name_map();
  ASSERT_EQ(outside.size(), 1u);
  EXPECT_EQ(outside[0]->city_number, 1008);
  EXPECT_THAT(t.log(), HasSubstr("City 1008 RI PROVIDENCE has the state and name of city 1000"));
}

// Two records with the same city number stop the read with exit code 1, and the message shows the
// number with its leading blanks as read.
TEST(ReadCitymasterDeathTest, RepeatedCityNumber) {
  scratch_root dir;
  std::string line = cols(60, {{0, "  1000"}, {6, "USA"}, {12, "RI"}, {18, "PROVIDENCE"}});
  dir.write("dav/citymaster.txt", line + "\n" + line + "\n");
  EXPECT_EXIT(read_citymaster(dir.root(), "tst"), testing::ExitedWithCode(1),
              HasSubstr("Failed to add city   1000 PROVIDENCE 0\n"));
}

TEST(ReadCitymasterDeathTest, ShortLineGoesToStandardError) {
  scratch_root dir;
  std::string line = cols(60, {{0, "001000"}, {6, "USA"}, {12, "RI"}, {18, "PROVIDENCE"}});
  dir.write("dav/citymaster.txt", line + "\nSHORT\n" + line + "\n");
  EXPECT_EXIT(read_citymaster(dir.root(), "tst"), testing::ExitedWithCode(1),
              HasSubstr("Line: 2\nSHORT\n\nis too short: \n"));
}

TEST(ReadZipcodes, FixtureCodes) {
  model_test t;
  read_zipcodes(fixture_root(), "tst");
  struct Row {
    const char* key;
    double latitude;
    double longitude;
    const char* state;
    std::vector<std::string> cities;
  } rows[] = {
      {"02903", 41.8208, -71.4119, "RI", {"PROVIDENCE", "PROVIDENCE STATION"}},
      {"02910", 41.7798, -71.4373, "RI", {"CRANSTON"}},
      // K1A 0B1 opens K1A; 0B2 at the same place joins it; 0C1 elsewhere
      // opens K1A0C; 0C2 unlike both keeps its whole code; 0B1 again joins K1A.
      {"K1A", 45.4215, -75.6972, "ON", {"OTTAWA"}},
      {"K1A0C", 45.5, -75.7, "ON", {"OTTAWA"}},
      {"K1A0C2", 45.6, -75.8, "ON", {"OTTAWA"}},
      {"X1A", 62.454, -114.3718, "NW", {"YELLOWKNIFE"}},
  };
  // Only the six listed keys exist, and each stored code equals its key, so a grouped postal code
  // is stored under its shortened form.
  ASSERT_EQ(zip_map.size(), std::size(rows));
  for (const Row& row : rows) {
    auto it = zip_map.find(row.key);
    ASSERT_NE(it, zip_map.end()) << row.key;
    const Czip& z = it->second;
    EXPECT_EQ(z.code, row.key);
    EXPECT_DOUBLE_EQ(z.latitude, row.latitude) << row.key;
    EXPECT_DOUBLE_EQ(z.longitude, row.longitude) << row.key;
    EXPECT_EQ(z.state, row.state) << row.key;
    EXPECT_EQ(z.cities, row.cities) << row.key;
  }
  std::string log = t.log();
  // The bad-length codes "0292" (4 characters) and "M5V 1" (5 characters) are logged with their
  // file and line, and they are not kept.
  EXPECT_THAT(log, HasSubstr("tst-us-zipinfo.txt Line: 7\n"));
  EXPECT_THAT(log, HasSubstr("has zip/postalcode code: 0292 with bad length: \n"));
  EXPECT_THAT(log, HasSubstr("has zip/postalcode code: M5V 1 with bad length: \n"));
  EXPECT_THAT(log, HasSubstr("Line: 8\n000001RI    COLON:TOWN"));
  EXPECT_THAT(log, HasSubstr("\nhas city with embeeded : \n"));
  EXPECT_EQ(zip_map.count("02920"), 0u);  // blank code type
}

// Every row starts from a fresh model_test holding 02903 at 41.0, -71.0 in RI. Action A never
// changes existing coordinates. C replaces the state, and replaces the coordinates unless both are
// -999.
TEST(ZipSharedStuff, CoordinatesAndStateByAction) {
  struct Row {
    const char* name;
    double lat;
    double lon;
    const char* state;
    const char* action;
    double expect_lat;
    const char* expect_state;
  } rows[] = {
      {"no coordinates never overwrite", -999.0, -999.0, "RI", "A", 41.0, "RI"},
      {"coordinates never replace others", 42.0, -72.0, "RI", "A", 41.0, "RI"},
      {"change replaces coordinates and state", 42.0, -72.0, "MA", "C", 42.0, "MA"},
      {"change without coordinates keeps them", -999.0, -999.0, "MA", "C", 41.0, "MA"},
      {"known cities keep their state unchecked", 41.0, -71.0, "CT", "A", 41.0, "RI"},
  };
  for (const Row& row : rows) {
    model_test t;
    std::string code = "02903";
    zip_shared_stuff(0, code, 41.0, -71.0, "RI", "PROVIDENCE", "ctx", "A");
    code = "02903";
    zip_shared_stuff(0, code, row.lat, row.lon, row.state, "PROVIDENCE", "ctx", row.action);
    const Czip& z = zip_map.at("02903");
    EXPECT_DOUBLE_EQ(z.latitude, row.expect_lat) << row.name;
    EXPECT_EQ(z.state, row.expect_state) << row.name;
    // Each case keeps one city, because the same name under the same code is not added twice.
    EXPECT_EQ(z.cities.size(), 1u) << row.name;
  }
}

// A code that has a state but no cities makes a different state fatal. In the last case above, the
// city was already known, so a different state passed.
TEST(ZipSharedStuffDeathTest, StateMismatch) {
  model_test t;
  // A code that a served-by record made has a state but no city yet.
  zip_map["02903"].code = "02903";
  zip_map["02903"].state = "RI";
  std::string code = "02903";
  EXPECT_EXIT(zip_shared_stuff(0, code, 41.0, -71.0, "MA", "BOSTON", "the context\n", "A"),
              testing::ExitedWithCode(1), HasSubstr("zip record state mismatch RI!=MA\nthe context\n"));
}

}  // namespace
