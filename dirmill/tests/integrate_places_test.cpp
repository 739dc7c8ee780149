/*
 * Tests that apply city, zip, facility and expanded-text delta records to a small_model, then
 * check the global maps and the captured log. The model holds two Rhode Island cities (10
 * PROVIDENCE, 20 NEWPORT), zip 02903, Canadian code K1A0B1, facility 500 and florist 11111111,
 * which serves the city, the zip and the facility. Each table test builds a new model for every
 * row, adds one delta under a single sequence, and runs the matching Integrate function. It then
 * compares the maps and the exact log text with the row. The remaining tests put several deltas in
 * one map to check how sequence order and repeated keys decide the outcome.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "integrate_test_support.h"

namespace {

using integrate_test::add;
using integrate_test::small_model;
using testing::HasSubstr;

// One case for IntegrateDeltaCities: the delta's fields, followed by what cities_by_number and
// cities_by_state_name must hold afterwards for the delta's city number.
struct city_row {
  const char* what;
  const char* status;
  const char* country;
  const char* control;
  const char* number;
  const char* state;
  const char* name;
  const char* comment_type;
  // Expected afterwards.
  const char* name_under_number;  // "" = the number is gone
  const char* state_under_number;
  // Keys in the table are the state code followed by the name, e.g. "RI" and "PROVIDENCE" give
  // "RIPROVIDENCE".
  const char* key;                 // a key of cities_by_state_name that must lead to that city
  const char* gone_key;            // a key that must be gone ("" = none)
  // small_model gives PROVIDENCE one served-by record, so 1 means that record survived; a city
  // made from the delta expects 0.
  std::size_t servedbys;           // of the city under the number
  const char* cross_reference;
  // Compared verbatim with the captured log, including its spacing and trailing newline.
  const char* log;                 // "" = nothing written
};

// Deletes take effect only for USA or CANADA without IGNORE. An add of a known number keeps the
// old city and logs the failure. A change, or an empty status on a known city, refiles the city
// under its new key. The comment type decides the cross-reference prefix: SE gives "See", PT gives
// "Part of" and MD gives none.
const city_row city_rows[] = {
    {"delete outside USA and Canada", "D", "MEXICO", "", "10", "RI", "PROVIDENCE", "",
     "PROVIDENCE", "RI", "RIPROVIDENCE", "", 1, "", ""},
    {"delete of an ignored city", "D", "USA", "IGNORE", "10", "RI", "PROVIDENCE", "",
     "PROVIDENCE", "RI", "RIPROVIDENCE", "", 1, "", ""},
    {"delete", "D", "USA", "", "10", "RI", "PROVIDENCE", "", "", "", "", "RIPROVIDENCE", 0, "", ""},
    {"add of a known number", "A", "USA", "", "10", "RI", "BRISTOL", "", "PROVIDENCE", "RI",
     "RIPROVIDENCE", "", 1, "", "Failed to add delta city     10 BRISTOL 0\n"},
    {"change keeps the served-by records and refiles the city", "C", "USA", "", "10", "RI",
     "CRANSTON", "SE", "CRANSTON", "RI", "RICRANSTON", "RIPROVIDENCE", 1, "See A B", ""},
    {"empty status for a known city changes it", "", "CANADA", "NOLISTX", "10", "RI", "PROVIDENCE",
     "PT", "PROVIDENCE", "RI", "RIPROVIDENCE", "", 1, "Part of A B", ""},
    {"change of an unknown city adds it, NT kept as NW", "C", "CANADA", "", "30", "NT",
     "YELLOWKNIFE", "MD", "YELLOWKNIFE", "NW", "NWYELLOWKNIFE", "", 0, "A B", ""},
};

// A new small_model is built for each row, and each row feeds one delta under sequence 1.
TEST(IntegrateDeltaCities, Table) {
  for (const city_row& row : city_rows) {
    small_model m;
    delta_map<CDeltaCity> deltas;
    add<CDeltaCity>(deltas, 1, [&](CDeltaCity& d) {
      d.AxStatus = row.status;
      d.AxCntryCode = row.country;
      d.AxDirCtrl = row.control;
      d.AxCityNmbr = row.number;
      d.AxStateCode = row.state;
      d.AxCity = row.name;
      d.AxCommentType = row.comment_type;
      // Lines two and four are empty, and every expected cross_reference reads "A B", so empty
      // comment lines are dropped and the rest are joined with one space.
      d.AxComment = {"A", "", "B", ""};
    });
    IntegrateDeltaCities(deltas, m.report);
    // atoi turns the row's number text into the cities_by_number key, e.g. "10" gives 10.
    const int number = std::atoi(row.number);
    auto it = cities_by_number.find(number);
    // An empty name_under_number is used only by the plain delete row, which expects number 10 to
    // be gone.
    if (*row.name_under_number == '\0') {
      EXPECT_EQ(it, cities_by_number.end()) << row.what;
    } else {
      ASSERT_NE(it, cities_by_number.end()) << row.what;
      EXPECT_EQ(it->second->name, row.name_under_number) << row.what;
      EXPECT_EQ(it->second->state, row.state_under_number) << row.what;
      EXPECT_EQ(it->second->servedbys.size(), row.servedbys) << row.what;
      EXPECT_EQ(it->second->cross_reference, row.cross_reference) << row.what;
      // ASSERT rather than EXPECT, so that at() on the next line cannot throw for a missing key.
      ASSERT_TRUE(cities_by_state_name.contains(row.key)) << row.what;
      EXPECT_EQ(cities_by_state_name.at(row.key), it->second) << row.what;
    }
    if (*row.gone_key) {
      EXPECT_FALSE(cities_by_state_name.contains(row.gone_key)) << row.what;
    }
    // The writer meets every city once.
    EXPECT_TRUE(cities_outside_state_name_map().empty()) << row.what;
    EXPECT_EQ(m.log(), row.log) << row.what;
    // Every message from these rows goes to the log, and the report stream must stay empty.
    EXPECT_EQ(m.report.str(), "") << row.what;
  }
}

// Number 10 already holds PROVIDENCE, so cities_by_number keeps it, while BRISTOL is still filed
// under RIBRISTOL carrying number 10.
TEST(IntegrateDeltaCities, AddOfKnownNumberFilesTheNewCityByStateAndName) {
  small_model m;
  delta_map<CDeltaCity> deltas;
  add<CDeltaCity>(deltas, 1, [](CDeltaCity& d) {
    d.AxStatus = "A";
    d.AxCntryCode = "USA";
    d.AxCityNmbr = "10";
    d.AxStateCode = "RI";
    d.AxCity = "BRISTOL";
  });
  IntegrateDeltaCities(deltas, m.report);
  ASSERT_TRUE(cities_by_state_name.contains("RIBRISTOL"));
  EXPECT_EQ(cities_by_state_name.at("RIBRISTOL")->city_number, 10);
  EXPECT_EQ(cities_by_number.at(10)->name, "PROVIDENCE");
}

// Sequence 7 is inserted before sequence 3, yet LATER wins, so deltas are applied in ascending
// sequence. Both changes also move city 20 away from its RINEWPORT key.
TEST(IntegrateDeltaCities, LaterSequenceOverridesEarlier) {
  small_model m;
  delta_map<CDeltaCity> deltas;
  for (auto [sequence, name] : {std::pair{7, "LATER"}, std::pair{3, "EARLIER"}}) {
    // The init-capture copies the name out of the structured binding into the lambda.
    add<CDeltaCity>(deltas, sequence, [name = name](CDeltaCity& d) {
      d.AxStatus = "C";
      d.AxCntryCode = "USA";
      d.AxCityNmbr = "20";
      d.AxStateCode = "RI";
      d.AxCity = name;
    });
  }
  IntegrateDeltaCities(deltas, m.report);
  EXPECT_EQ(cities_by_number.at(20)->name, "LATER");
  EXPECT_EQ(cities_by_state_name.at("RILATER"), cities_by_number.at(20));
  EXPECT_FALSE(cities_by_state_name.contains("RIEARLIER"));
  EXPECT_FALSE(cities_by_state_name.contains("RINEWPORT"));
}

// One case for IntegrateDeltaZips; key may differ from code when the Canadian blank is removed or
// when another zip is checked.
struct zip_row {
  const char* what;
  const char* status;
  const char* code;
  const char* city;
  const char* latitude;
  const char* longitude;
  const char* key;     // zip_map key to look at
  bool present;        // expected presence of key
  // Read only when present is true; no_coordinate is what an add with latitude "0" must store.
  double expected_latitude;
  const char* log;
};

// Six-character Canadian codes without the blank and four-digit zips are rejected for length. "K1A
// 0B1" deletes key K1A0B1. An add to the existing 02903 keeps its 41.8 latitude, while a change
// overwrites it.
const zip_row zip_rows[] = {
    {"six-character Canadian code", "A", "K1A0B2", "10", "45.4", "-75.7", "K1A0B2", false, 0,
     "DeltaZip Record 1has zip/postalcode code: K1A0B2 with bad length: \n"},
    {"four-digit zip", "A", "0290", "10", "41", "-71", "0290", false, 0,
     "DeltaZip Record 1has zip/postalcode code: 0290 with bad length: \n"},
    {"Canadian delete with the blank", "D", "K1A 0B1", "", "", "", "K1A0B1", false, 0,
     "Deleting deltaZip K1A 0B1 seq# 1\n"},
    {"delete of an absent zip", "D", "99999", "", "", "", "02903", true, 41.8, ""},
    {"delete", "D", "02903", "", "", "", "02903", false, 0, "Deleting deltaZip 02903 seq# 1\n"},
    {"add", "A", "02904", "10", "41.5", "-71.5", "02904", true, 41.5, ""},
    {"add without coordinates", "A", "02905", "10", "0", "-71.5", "02905", true, no_coordinate, ""},
    {"unknown city", "A", "02906", "99", "41", "-71", "02906", false, 0,
     "Zip Delta 1 refers to City 99 which has not been encountered\n"},
    {"change replaces the coordinates", "C", "02903", "10", "42.25", "-70.5", "02903", true, 42.25, ""},
    {"add only fills what is missing", "A", "02903", "10", "42.25", "-70.5", "02903", true, 41.8, ""},
};

// Each zip that is present must carry state RI and list PROVIDENCE, which come from city 10 or
// from the model's 02903.
TEST(IntegrateDeltaZips, Table) {
  for (const zip_row& row : zip_rows) {
    small_model m;
    delta_map<CDeltaZip> deltas;
    add<CDeltaZip>(deltas, 1, [&](CDeltaZip& d) {
      d.AxStatus = row.status;
      d.PostalCode = row.code;
      d.AxCityNmbr = row.city;
      d.AxLatitude = row.latitude;
      d.AxLongitude = row.longitude;
    });
    IntegrateDeltaZips(deltas, m.report);
    auto it = zip_map.find(row.key);
    EXPECT_EQ(it != zip_map.end(), row.present) << row.what;
    // The extra end() check avoids dereferencing when the presence EXPECT above has already
    // failed.
    if (row.present && it != zip_map.end()) {
      EXPECT_EQ(it->second.latitude, row.expected_latitude) << row.what;
      EXPECT_EQ(it->second.state, "RI") << row.what;
      EXPECT_THAT(it->second.cities, testing::Contains("PROVIDENCE")) << row.what;
    }
    EXPECT_EQ(m.log(), row.log) << row.what;
  }
}

// A city name containing a colon causes a zip without coordinates to be skipped and logged once
// (sequence 4). Zip 02887 is added because it has coordinates.
TEST(IntegrateDeltaZips, CityWithColonNeedsCoordinates) {
  small_model m;
  integrate_test::add_city(40, "RI", "WARWICK: APPONAUG");
  delta_map<CDeltaZip> deltas;
  add<CDeltaZip>(deltas, 4, [](CDeltaZip& d) {
    d.AxStatus = "A";
    d.PostalCode = "02886";
    d.AxCityNmbr = "40";
  });
  add<CDeltaZip>(deltas, 5, [](CDeltaZip& d) {
    d.AxStatus = "A";
    d.PostalCode = "02887";
    d.AxCityNmbr = "40";
    d.AxLatitude = "41.7";
    d.AxLongitude = "-71.4";
  });
  IntegrateDeltaZips(deltas, m.report);
  EXPECT_FALSE(zip_map.contains("02886"));
  EXPECT_TRUE(zip_map.contains("02887"));
  EXPECT_EQ(m.log(), "WARWICK: APPONAUG has city with embeeded : which we skip for zip delta purposes\n");
}

// One case for IntegrateDeltaFacls; logged says whether any log text is expected at all.
struct facility_row {
  const char* what;
  const char* status;
  const char* number;
  const char* city;
  bool present;
  const char* name;
  std::size_t servedbys;
  bool logged;
};

// Facility 500 starts in city 10 with one served-by record. An add or change of 500 keeps that
// record, and a change to city 99 removes the facility. An unrecognised status "X" leaves the
// original facility untouched.
const facility_row facility_rows[] = {
    {"delete", "D", "500", "10", false, "", 0, false},
    {"change keeps the served-by records", "C", "500", "20", true, "NEW NAME", 1, false},
    {"add of a known number replaces it", "A", "500", "10", true, "NEW NAME", 1, false},
    {"change to an unknown city removes it", "C", "500", "99", false, "", 0, true},
    {"add", "A", "501", "20", true, "NEW NAME", 0, false},
    {"other status keeps the known facility", "X", "500", "20", true, "RHODE ISLAND HOSPITAL", 1, false},
};

TEST(IntegrateDeltaFacls, Table) {
  for (const facility_row& row : facility_rows) {
    small_model m;
    delta_map<CDeltaFacl> deltas;
    // Sequence 9 appears in the log message expected for the unknown-city row.
    add<CDeltaFacl>(deltas, 9, [&](CDeltaFacl& d) {
      d.AxStatus = row.status;
      d.AxFacility = row.number;
      d.AxCityNmbr = row.city;
      d.AxFacName1 = "NEW NAME";
      d.AxType = "Hospital";
      d.AxPhone1 = "4015551212";
      d.PostalCode = "02840";
    });
    IntegrateDeltaFacls(deltas, m.report);
    const int number = std::atoi(row.number);
    auto it = facility_map.find(number);
    ASSERT_EQ(it != facility_map.end(), row.present) << row.what;
    if (row.present) {
      const Cfacility& f = it->second;
      EXPECT_EQ(f.name, row.name) << row.what;
      EXPECT_EQ(f.servedbys.size(), row.servedbys) << row.what;
      // The delta's fields are checked only when the delta actually replaced the facility, which
      // the name "NEW NAME" shows.
      if (f.name == "NEW NAME") {
        // AxType "Hospital" must be stored as the single character 'H'.
        EXPECT_EQ(f.type, 'H') << row.what;
        EXPECT_EQ(f.city_number, std::atoi(row.city)) << row.what;
        // The city name comes from cities_by_number for the new number, e.g. 20 gives NEWPORT.
        EXPECT_EQ(f.city, cities_by_number.at(f.city_number)->name) << row.what;
        EXPECT_EQ(f.phone, "4015551212") << row.what;
        EXPECT_EQ(f.postal_code, "02840") << row.what;
      }
    }
    EXPECT_EQ(m.log().empty(), !row.logged) << row.what;
    if (row.logged) {
      EXPECT_EQ(m.log(), "**** facilitymaster record for 500 in delta sequence 9\n"
                         " has city number of 99 which is not in city database\n");
    }
  }
}

// Keys are Customer followed by AxExpSeqx, e.g. "11111111" and "01" give "1111111101". D removes
// the key, A adds only when absent and C replaces only when present. Status Q adds nothing. Lines
// are joined as "LINE ONE LINE THREE". Each record logs its status and key with no newline.
TEST(IntegrateDeltaEtexts, StatusesInSequence) {
  small_model m;
  expanded_text_map["1111111101"] = "OLD TEXT";
  expanded_text_map["1111111102"] = "KEPT";
  delta_map<CDeltaEtext> deltas;
  auto etext = [&](std::int64_t sequence, const char* status, const char* seqx) {
    // add calls the fill lambda before returning, so the referenced status and seqx parameters are
    // still live.
    add<CDeltaEtext>(deltas, sequence, [&](CDeltaEtext& d) {
      d.AxStatus = status;
      d.Customer = "11111111";
      d.AxExpSeqx = seqx;
      d.AxExpText = {"LINE ONE", "", "LINE THREE", ""};
    });
  };
  etext(1, "D", "01");
  etext(2, "A", "03");
  etext(3, "C", "04");  // absent: nothing changes
  etext(4, "A", "02");  // present: keeps its text
  etext(5, "C", "02");
  etext(6, "Q", "05");
  IntegrateDeltaEtexts(deltas, m.report);
  EXPECT_FALSE(expanded_text_map.contains("1111111101"));
  EXPECT_EQ(expanded_text_map.at("1111111103"), "LINE ONE LINE THREE");
  EXPECT_FALSE(expanded_text_map.contains("1111111104"));
  EXPECT_EQ(expanded_text_map.at("1111111102"), "LINE ONE LINE THREE");
  EXPECT_FALSE(expanded_text_map.contains("1111111105"));
  EXPECT_EQ(m.log(),
            "DeltaEtext Record [D]: 1111111101DeltaEtext Record [A]: 1111111103"
            "DeltaEtext Record [C]: 1111111104DeltaEtext Record [A]: 1111111102"
            "DeltaEtext Record [C]: 1111111102DeltaEtext Record [Q]: 1111111105");
}

// An A record for an existing key keeps the stored text even though the delta carries new text.
TEST(IntegrateDeltaEtexts, AddOfKnownKeyKeepsText) {
  small_model m;
  expanded_text_map["1111111102"] = "KEPT";
  delta_map<CDeltaEtext> deltas;
  add<CDeltaEtext>(deltas, 1, [](CDeltaEtext& d) {
    d.AxStatus = "A";
    d.Customer = "11111111";
    d.AxExpSeqx = "02";
    d.AxExpText[0] = "NEW";
  });
  IntegrateDeltaEtexts(deltas, m.report);
  EXPECT_EQ(expanded_text_map.at("1111111102"), "KEPT");
}

}  // namespace
