// Zip and city look-ups and the served-by lists on the fixture directory.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "shopseek/core/places.h"
#include "shopseek/core/serving.h"
#include "shopseek/tests/test_support.h"

namespace {

using namespace shopseek_test;

// SetUp builds the fixture directory in the scratch path through the SHOPSEEK_FIXTURE command and
// then opens the lookup files. TearDown clears the global current_search, which one test points at
// a local, before closing the files.
class Places : public ::testing::Test {
 protected:
  void SetUp() override {
    // A non-zero exit status from the fixture command stops the test before any lookup runs on
    // missing files.
    ASSERT_EQ(std::system((std::string(SHOPSEEK_FIXTURE) + " " + dir_.path()).c_str()), 0);
    open_lookup_files();
  }
  void TearDown() override {
    current_search = nullptr;
    close_lookup_files();
  }
  scratch_dir dir_;
};

// Cuts a fixed-width field of n bytes down to its length without trailing blanks, as rlen reports
// it.
std::string trimmed(const char* p, int n) { return std::string(p, static_cast<std::size_t>(rlen(p, n))); }

// Each row gives the code typed, the status, the city found and the code stored; a failed lookup
// returns 101. A nine-digit zip is stored as its five digits, while Canadian codes are stored in
// full even when listed by a shorter prefix.
TEST_F(Places, ZipLookupFallsBackForCanadianCodes) {
  struct row {
    const char* code;
    int result;
    const char* city;
    const char* code_seen;
  } rows[] = {
      {"12345", 0, "BOSTON", "12345"},
      {"123456789", 0, "BOSTON", "12345"},  // looked up by its 5-digit zip
      {"K1A0B1", 0, "OTTAWA", "K1A0B1"},    // listed by its first 3 only
      {"M5V2T9", 0, "TORONTO", "M5V2T9"},   // listed by its first 5 only
      {"H2X1Y4", 0, "MONTREAL", "H2X1Y4"},  // listed in full
      {"K2B0A0", 101, "", ""},
      {"99999", 101, "", ""},
      {"12346", 101, "", ""},  // a 5-digit code never falls back
      {"", 101, "", ""},       // no code matches nothing, not every zip
  };
  for (const row& r : rows) {
    auto zip = std::make_unique<Dzip>();
    // An unexpected status stops the whole table, since the later field checks would only read an
    // unfilled record.
    ASSERT_EQ(zip_lookup(r.code, *zip), r.result) << r.code;
    if (r.result != 0) continue;
    EXPECT_EQ(trimmed(zip->city.data(), 30), r.city) << r.code;
    EXPECT_EQ(trimmed(zip->code.data(), 9), r.code_seen) << r.code;
  }
}

// Every city filed under a code is returned, in the fixture's order, and a code with no entry
// gives an empty list instead of an error.
TEST_F(Places, ZipCitiesListEveryCityOfACode) {
  auto cities = zip_cities("12345");
  ASSERT_EQ(cities.size(), 2u);
  EXPECT_EQ(trimmed(cities[0].city.data(), 30), "BOSTON");
  EXPECT_EQ(trimmed(cities[1].city.data(), 30), "BROOKLINE");
  auto ottawa = zip_cities("K1A0B1");
  ASSERT_EQ(ottawa.size(), 1u);
  EXPECT_EQ(trimmed(ottawa[0].code.data(), 9), "K1A0B1");
  EXPECT_TRUE(zip_cities("99999").empty());
}

// find_city matches the city without regard to case. A nine-digit zip is compared by its first
// five digits to choose a subdivision such as "SPRINGFIELD:EAST". When no zip is given, no
// subdivision fits, or the city is absent from the state, the caller is left to choose. Only a
// blank state or a state without cities gives not found.
TEST_F(Places, CitySearchExactSubdivisionsAndNotFound) {
  struct row {
    const char* state;
    const char* city;
    const char* postcd;
    city_search_result result;
    const char* found;
  } rows[] = {
      {"IL", "peoria", "", city_found, "PEORIA"},
      {"IL", "SPRINGFIELD", "62701", city_found, "SPRINGFIELD:EAST"},
      {"IL", "Springfield", "627021234", city_found, "SPRINGFIELD:WEST"},  // 9 digits compared as 5
      {"IL", "SPRINGFIELD", "99999", city_choose, ""},
      {"IL", "SPRINGFIELD", "", city_choose, ""},      // no zip: no subdivision is examined
      {"IL", "SPRINGFIELD PAR", "62701", city_choose, ""},
      {"IL", "ZZZ", "", city_choose, ""},              // after the state's last city
      {"MA", "SPRINGFIELD", "62701", city_choose, ""},  // never crosses into another state
      {"  ", "BOSTON", "12345", city_not_found, ""},    // no state
      {"VT", "BURLINGTON", "", city_not_found, ""},     // a state without cities
  };
  for (const row& r : rows) {
    Cflorist_search search;
    search.state.from(r.state);
    search.city.from(r.city);
    search.postcd.from(r.postcd);
    auto city = std::make_unique<Dcity>();
    EXPECT_EQ(find_city(*city, search), r.result) << r.state << " " << r.city << " " << r.postcd;
    if (r.result == city_found) {
      EXPECT_EQ(trimmed(city->name.data(), 30), r.found) << r.city;
    }
  }
}

// locate_city takes a prefix and stays within the state: "SPRING" in IL gives SPRINGFIELD PARK.
// city_list_start positions the list at the first city after the key, falls back to the state's
// last city past the end, and returns 101 only when the state has no cities.
TEST_F(Places, LocateCityKeepsToTheState) {
  auto city = std::make_unique<Dcity>();
  EXPECT_EQ(locate_city("SPRING", "IL", *city), 0);
  EXPECT_EQ(trimmed(city->name.data(), 30), "SPRINGFIELD PARK");
  EXPECT_EQ(locate_city("ZZZ", "IL", *city), 101);
  EXPECT_EQ(city_list_start("SPRINGFIELDT", "IL", *city), 0);
  EXPECT_EQ(trimmed(city->name.data(), 30), "ZION");
  EXPECT_EQ(city_list_start("ZZZ", "IL", *city), 0) << "after the last city: the last city";
  EXPECT_EQ(trimmed(city->name.data(), 30), "ZION");
  EXPECT_EQ(city_list_start("", "VT", *city), 101) << "a state without cities";
  EXPECT_TRUE(state_has_cities("MA"));
  EXPECT_FALSE(state_has_cities("VT"));
}

TEST_F(Places, ServedByEntriesGiveKindSequenceWeightAndDistance) {
  auto zip = std::make_unique<Dzip>();
  ASSERT_EQ(zip_lookup("12345", *zip), 0);
  Cflorist_search search;
  search.postcd.from("12345");
  // load_servedbys reads the global search to work out distances, so it must point at a search
  // that lives as long as the calls.
  current_search = &search;
  std::vector<Cserving_florist> list;
  load_servedbys(list, zip->servedbys.data(), zip->servedby_count);
  ASSERT_EQ(list.size(), 3u);
  struct row {
    const char* code;
    int kind;
    int sequence;
    int weight_class;
    double distance;
  } rows[] = {
      {"10000100", servedby_kind_asb, 5, 7, 0.0},      // bits 15 and 14: bit 15 wins
      {"10000200", servedby_kind_second, 3, 0, -1.0},  // 12346 is another zip
      {"10000600", servedby_kind_plain, 7, 120, 0.0},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    const Cserving_florist& f = list[i];
    EXPECT_EQ(std::string(f.record.orig_customer.data(), 8), rows[i].code);
    EXPECT_EQ(f.servedby_kind, rows[i].kind) << rows[i].code;
    EXPECT_EQ(f.sequence, rows[i].sequence) << rows[i].code;
    EXPECT_EQ(f.weight_class, rows[i].weight_class) << rows[i].code;
    EXPECT_EQ(f.distance_miles, rows[i].distance) << rows[i].code;
    EXPECT_EQ(f.note_flags, 0) << rows[i].code;
  }

  // With coordinates the postal codes no longer count.
  search.latitude = 42.35;
  search.longitude = -71.06;
  // Cleared so that the indexes below refer only to the second load.
  list.clear();
  load_servedbys(list, zip->servedbys.data(), zip->servedby_count);
  EXPECT_EQ(list[0].distance_miles, 0.0);
  EXPECT_EQ(list[1].distance_miles, -1.0);
  EXPECT_GT(list[2].distance_miles, 0.0);
  EXPECT_LT(list[2].distance_miles, 2.0);
}

TEST_F(Places, NoteFlagsWithoutTheNotesFileAreNone) {
  // The facility lookup opens no florist notes, yet its city search reads
  // served-by lists: the flags are then 0, never a failed read.
  Cflorist_search search;
  search.state.from("IL");
  search.city.from("SPRINGFIELD");
  search.postcd.from("62701");
  // The notes file is closed to copy the facility lookup, which opens none.
  ASSERT_EQ(CLIFIL(&fnotdat_ifil), 0);
  auto city = std::make_unique<Dcity>();
  EXPECT_EQ(find_city(*city, search), city_found);
  Dflorist f;
  f.phone1.parse("2175550004");
  EXPECT_EQ(florist_note_flags(f), 0);
  // Reopened so that the files are back in the state SetUp left them in before TearDown closes
  // them.
  ASSERT_EQ(OPNIFIL(&fnotdat_ifil), 0);
}

}  // namespace
