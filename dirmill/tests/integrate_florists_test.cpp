/*
 * Checks how delta shop, listing and city records change the shared model: florists in florist_map
 * and the served-by records held in city, zip and facility lists. Each test builds a fresh
 * small_model, adds deltas by sequence number through add, runs one Integrate call (or cities
 * before lists), then reads the global maps, the report stream and the log. Rows cover deletions,
 * moves, unknown cities, coordinates, minimum codes and the helpers that replace or remove a
 * florist's served-by record.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "integrate_test_support.h"

namespace {

using integrate_test::add;
using integrate_test::servedby;
using integrate_test::small_model;
using testing::HasSubstr;

// A list may hold several records for one florist, so this counts them instead of testing for
// presence.
std::size_t records_of(const servedby_list& list, const std::string& florist) {
  return static_cast<std::size_t>(std::count_if(
      list.begin(), list.end(), [&](const Cservedby& r) { return r.florist_number == florist; }));
}

// Every delta targets florist 11111111, the one small_model holds. "NEW NAME" shows whether the
// change was applied.
void shop_basics(CDeltaShop& d, const char* status, const char* city, const char* postal) {
  d.AxStatus = status;
  d.Customer = "11111111";
  d.AxCityNmbr = city;
  d.PostalCode = postal;
  d.AxShopName1 = "NEW NAME";
}

// Deleting the florist removes it from florist_map, but its served-by records in the city and in
// zip 02903 stay in place.
TEST(IntegrateDeltaShops, DeleteLeavesServedByRecords) {
  small_model m;
  delta_map<CDeltaShop> deltas;
  add<CDeltaShop>(deltas, 1, [](CDeltaShop& d) { shop_basics(d, "D", "", ""); });
  IntegrateDeltaShops(deltas, m.report);
  EXPECT_FALSE(florist_map.contains("11111111"));
  EXPECT_EQ(m.providence->servedbys.size(), 1u);
  EXPECT_EQ(zip_map.at("02903").servedbys.size(), 1u);
}

struct move_row {
  const char* what;
  const char* old_postal;  // the florist's code before the delta
  const char* city;
  const char* postal;
  std::size_t old_city_records;  // left in PROVIDENCE
  std::size_t old_zip_records;   // left in the zip of old_postal
};

// "new city" moves the florist from city 10 to 20, so both PROVIDENCE records go. "new zip" keeps
// the city and clears only 02903. "K1A 0B1" matches the stored "K1A0B1" once the blank is dropped,
// so nothing leaves that zip.
const move_row move_rows[] = {
    {"same place", "02903", "10", "02903", 2, 1},
    {"new zip", "02903", "10", "02840", 2, 0},
    {"new city removes every record, adjacent ones too", "02903", "20", "02903", 0, 1},
    {"Canadian code with its blank equals the stored form", "K1A0B1", "10", "K1A 0B1", 2, 1},
};

TEST(IntegrateDeltaShops, MovingFloristLeavesOldPlaces) {
  for (const move_row& row : move_rows) {
    small_model m;
    // Second record for the florist, with rotation number 8, so that a city change must remove
    // both records.
    m.providence->servedbys.push_back(servedby("11111111", 8));
    florist_map.at("11111111").front().postal_code = row.old_postal;
    // Gives the Canadian row a record to keep or lose.
    zip_map.at("K1A0B1").servedbys.push_back(servedby("11111111"));
    delta_map<CDeltaShop> deltas;
    add<CDeltaShop>(deltas, 1, [&](CDeltaShop& d) { shop_basics(d, "C", row.city, row.postal); });
    IntegrateDeltaShops(deltas, m.report);
    const Cflorist& f = florist_map.at("11111111").front();
    EXPECT_EQ(f.names, "NEW NAME") << row.what;
    EXPECT_EQ(f.city_number, std::atoi(row.city)) << row.what;
    EXPECT_EQ(records_of(m.providence->servedbys, "11111111"), row.old_city_records) << row.what;
    EXPECT_EQ(records_of(zip_map.at(row.old_postal).servedbys, "11111111"), row.old_zip_records)
        << row.what;
    // A shop delta never adds served-by records, so the new city stays empty.
    EXPECT_TRUE(m.newport->servedbys.empty()) << row.what;
  }
}

// Both deltas name cities the model lacks. The change at sequence 4 leaves the florist untouched,
// with its name, city and delta_sequence 0, and the add at sequence 5 creates no florist. The
// report names each one.
TEST(IntegrateDeltaShops, UnknownCityIsCheckedBeforeAnythingChanges) {
  small_model m;
  delta_map<CDeltaShop> deltas;
  add<CDeltaShop>(deltas, 4, [](CDeltaShop& d) { shop_basics(d, "C", "99", "02840"); });
  add<CDeltaShop>(deltas, 5, [](CDeltaShop& d) {
    shop_basics(d, "A", "98", "02840");
    d.Customer = "22222222";
  });
  IntegrateDeltaShops(deltas, m.report);
  const Cflorist& f = florist_map.at("11111111").front();
  EXPECT_EQ(f.names, "OLD NAME");
  EXPECT_EQ(f.city_number, 10);
  EXPECT_EQ(f.delta_sequence, 0);
  EXPECT_EQ(m.providence->servedbys.size(), 1u);
  EXPECT_EQ(zip_map.at("02903").servedbys.size(), 1u);
  EXPECT_FALSE(florist_map.contains("22222222"));
  EXPECT_EQ(m.report.str(),
            "**** shopmaster XML delta record for 11111111\n"
            " XML sequence 4 has city number of 99 which is not in city database\n"
            "**** shopmaster XML delta record for 22222222\n"
            " XML sequence 5 has city number of 98 which is not in city database\n");
}

// A new florist takes its city name and state from city 20, and its postal code without the
// hyphen: "02840-1234" becomes "028401234".
TEST(IntegrateDeltaShops, NewFloristTakesEveryField) {
  small_model m;
  delta_map<CDeltaShop> deltas;
  add<CDeltaShop>(deltas, 42, [](CDeltaShop& d) {
    shop_basics(d, "A", "20", "02840-1234");
    d.Customer = "33333333";
    d.AxShopName2 = "AND GIFTS";
    d.Addr1 = "1 MAIN ST";
    d.AxNameOnDir = "NEWPORT FLOWERS";
    d.AxPhone1 = "4015550001";
    d.AxTfPhone1 = "8005550002";
    d.AxFaxPhone2 = "4015550003";
    d.AxMirtInd = "Y";
    d.Ax24HourInd = "X";
    d.AxSendOnly = "N";
    d.AxClosed[0] = "true";
    d.AxClosed[6] = "true";
    d.AxClosedPM[3] = "true";
    // Only the lowercase "true" counts. 0x41 is days 0 and 6, and 0x08 is day 3 alone, so "TRUE"
    // at day 4 is ignored.
    d.AxClosedPM[4] = "TRUE";
    d.AxLatitude = "41.49";
    d.AxLongitude = "-71.31";
    // Any element number may carry any code; the code chooses the entry.
    d.AxMinimumCd[1] = "GB";
    // The amount is kept in hundredths: "12.50" becomes 1250 and "30" becomes 3000. GB fills
    // minimums[11] with the holiday mark of its own element, and MO fills minimums[0].
    d.AxMinimumAmt[1] = "12.50";
    d.AxHolidayInd[1] = "X";
    d.AxMinimumCd[19] = "MO";
    d.AxMinimumAmt[19] = "30";
    // An unknown code is reported with its first three letters, [ZZZ], and fills no entry.
    d.AxMinimumCd[5] = "ZZZZ ";
  });
  IntegrateDeltaShops(deltas, m.report);
  const Cflorist& f = florist_map.at("33333333").front();
  EXPECT_EQ(f.orig_customer, "33333333");
  EXPECT_EQ(f.names, "NEW NAME AND GIFTS");
  EXPECT_EQ(f.city, "NEWPORT");
  EXPECT_EQ(f.state, "RI");
  EXPECT_EQ(f.postal_code, "028401234");
  EXPECT_FALSE(f.canadian);
  EXPECT_EQ(f.phone2, "8005550002");
  EXPECT_TRUE(f.has_fax);
  EXPECT_EQ(f.fax_phone, "4015550003");
  EXPECT_TRUE(f.has_mirt);
  EXPECT_TRUE(f.has_24hour);
  EXPECT_FALSE(f.send_only);
  EXPECT_EQ(f.closed_days, 0x41);
  EXPECT_EQ(f.closed_pm_days, 0x08);
  EXPECT_DOUBLE_EQ(f.latitude, 41.49);
  EXPECT_DOUBLE_EQ(f.longitude, -71.31);
  EXPECT_EQ(f.delta_sequence, 42);
  EXPECT_EQ(f.minimums[11], (Cminimum_amount{true, 1250}));
  EXPECT_EQ(f.minimums[0], (Cminimum_amount{false, 3000}));
  EXPECT_EQ(f.minimums[1], Cminimum_amount{});
  EXPECT_EQ(m.report.str(), "In Florist from delta record, Invalid Quarnelle Minimum Code letters [ZZZ]\n");
}

struct coordinate_row {
  const char* latitude;
  const char* longitude;
  double expected_latitude;
  double expected_longitude;
};

// A blank, zero or unreadable value in either coordinate drops both. Only the last row keeps its
// numbers.
const coordinate_row coordinate_rows[] = {
    {"", "-71.3", no_coordinate, no_coordinate},
    {"0", "-71.3", no_coordinate, no_coordinate},
    {"41.5", "0", no_coordinate, no_coordinate},
    {"1e999", "-71.3", no_coordinate, no_coordinate},
    {"41.5", "-71.25", 41.5, -71.25},
};

TEST(IntegrateDeltaShops, Coordinates) {
  for (const coordinate_row& row : coordinate_rows) {
    small_model m;
    delta_map<CDeltaShop> deltas;
    add<CDeltaShop>(deltas, 1, [&](CDeltaShop& d) {
      shop_basics(d, "C", "10", "02903");
      d.AxLatitude = row.latitude;
      d.AxLongitude = row.longitude;
    });
    IntegrateDeltaShops(deltas, m.report);
    const Cflorist& f = florist_map.at("11111111").front();
    EXPECT_EQ(f.latitude, row.expected_latitude) << row.latitude << "," << row.longitude;
    EXPECT_EQ(f.longitude, row.expected_longitude) << row.latitude << "," << row.longitude;
  }
}

// With both fax elements set, the first one wins.
TEST(IntegrateDeltaShops, FaxFromFirstElementFirst) {
  small_model m;
  delta_map<CDeltaShop> deltas;
  add<CDeltaShop>(deltas, 1, [](CDeltaShop& d) {
    shop_basics(d, "C", "10", "02903");
    d.AxFaxPhone1 = "1";
    d.AxFaxPhone2 = "2";
  });
  IntegrateDeltaShops(deltas, m.report);
  EXPECT_EQ(florist_map.at("11111111").front().fax_phone, "1");
}

// ---- listings ---------------------------------------------------------------

void list_basics(CDeltaList& d, const char* status, const char* type) {
  // The rotation number text "17" is read as rotation_number 17.
  d.AxStatus = status;
  d.Customer = "11111111";
  d.AxRecType = type;
  d.AxMirtRotNbr = "17";
}

// Type "1" with city, zip and facility resident marks replaces the one existing record in each of
// the three lists. The log shows an erase before the new record is added.
TEST(IntegrateDeltaLists, ResidentListingReplacesRecordsWithTheDeltaValues) {
  small_model m;
  delta_map<CDeltaList> deltas;
  add<CDeltaList>(deltas, 6, [](CDeltaList& d) {
    list_basics(d, "A", "1");
    d.AxCityNmbr = "10";
    d.PostalCode = "02903";
    d.AxFacility = "500";
    d.AxCityRES = "X";
    d.AxZipRes = "X";
    d.AxDirLevel = "05";
    d.AxOpenSunday = "Y";
    d.AxExpSeqx = "02";
    // DC first, MO second: each holiday mark goes with its own position.
    d.AxMinimumCd = {"DC", "MO", ""};
    d.AxMinimumAmt = {"7.50", "25", ""};
    d.AxHolidayInd = {"", "X", "X"};
  });
  IntegrateDeltaLists(deltas, m.report);
  for (const servedby_list* list :
       {&m.providence->servedbys, &zip_map.at("02903").servedbys, &facility_map.at(500).servedbys}) {
    ASSERT_EQ(list->size(), 1u);
    const Cservedby& r = list->front();
    EXPECT_EQ(r.rotation_number, 17);
    EXPECT_EQ(r.kind, 0);
    EXPECT_EQ(r.dir_level, "05");
    EXPECT_TRUE(r.open_sunday);
    EXPECT_EQ(r.expanded_text_seq, "02");
    EXPECT_EQ(r.minimums[0], (Cminimum_amount{true, 2500}));
    EXPECT_EQ(r.minimums[1], (Cminimum_amount{false, 750}));
    EXPECT_EQ(r.minimums[2], Cminimum_amount{});
  }
  EXPECT_THAT(m.log(), HasSubstr("Integrating Delta List Record seq #6 11111111 A\n"
                                 "Attempting erase for 11111111\nErasing served by for 11111111\n"));
  EXPECT_EQ(m.report.str(), "");
}

// City 20 gains no record, PROVIDENCE keeps its one record, and the delta's fields are dumped to
// the log under the heading.
TEST(IntegrateDeltaLists, ContradictingResidentIndicatorsAreDumped) {
  small_model m;
  delta_map<CDeltaList> deltas;
  add<CDeltaList>(deltas, 3, [](CDeltaList& d) {
    list_basics(d, "A", "1");
    d.AxCityNmbr = "20";
    d.AxCityRES = "X";
  });
  IntegrateDeltaLists(deltas, m.report);
  EXPECT_TRUE(m.newport->servedbys.empty());
  EXPECT_EQ(m.providence->servedbys.size(), 1u);
  EXPECT_THAT(m.log(), HasSubstr("FUNDAMENTAL PROBLEMS IN ASSUMPTIONS ABOUT RESIDENT INDICATORS IN "
                                 "DELTA XML: 11111111\n"));
  EXPECT_THAT(m.log(), HasSubstr("AxCityRES:X\n"));
}

// The unknown city stops the record before any list changes: zip 02903 and facility 500 each keep
// their single record.
TEST(IntegrateDeltaLists, ResidentListingWithUnknownCityChangesNothing) {
  small_model m;
  delta_map<CDeltaList> deltas;
  add<CDeltaList>(deltas, 3, [](CDeltaList& d) {
    list_basics(d, "A", "1");
    d.AxCityNmbr = "99";
    d.PostalCode = "02903";
    d.AxFacility = "500";
    d.AxCityRES = "X";
    d.AxZipRes = "X";
  });
  IntegrateDeltaLists(deltas, m.report);
  EXPECT_EQ(zip_map.at("02903").servedbys.size(), 1u);
  EXPECT_EQ(facility_map.at(500).servedbys.size(), 1u);
  EXPECT_THAT(m.log(), HasSubstr("**** directory master 'Resident' record in DeltaList \n"
                                 " has city number of 99 which is not in city database\n"));
}

struct zip_listing_row {
  const char* what;
  const char* code;
  const char* key;      // the zip that gets the record
  std::size_t records;  // of the florist there
  double latitude;
  bool created;
};

// A Canadian code is filed under its three-character area, which add_zip supplies below. An
// unknown US code gets a new zip without coordinates, and its creation is logged.
const zip_listing_row zip_listing_rows[] = {
    {"known zip", "02903", "02903", 1, 41.8, false},
    {"Canadian code held under its area", "K1A 9Z9", "K1A", 1, 41.8, false},
    {"unknown zip is created", "02999", "02999", 1, no_coordinate, true},
};

TEST(IntegrateDeltaLists, ZipAsbListings) {
  for (const zip_listing_row& row : zip_listing_rows) {
    small_model m;
    integrate_test::add_zip("K1A", "ON", "OTTAWA");
    delta_map<CDeltaList> deltas;
    add<CDeltaList>(deltas, 2, [&](CDeltaList& d) {
      list_basics(d, "A", "3");
      d.PostalCode = row.code;
      // A zip listing is filed by postal code alone, so city 20 stays empty.
      d.AxCityNmbr = "20";  // not read for a zip listing
      d.AxZipAsb = "X";
    });
    IntegrateDeltaLists(deltas, m.report);
    ASSERT_TRUE(zip_map.contains(row.key)) << row.what;
    const Czip& zip = zip_map.at(row.key);
    EXPECT_EQ(records_of(zip.servedbys, "11111111"), row.records) << row.what;
    EXPECT_EQ(zip.servedbys.back().kind, 2) << row.what;
    EXPECT_EQ(zip.latitude, row.latitude) << row.what;
    EXPECT_TRUE(m.newport->servedbys.empty()) << row.what;
    EXPECT_EQ(m.log().find("which is not in zipcode database") != std::string::npos, row.created)
        << row.what;
  }
}

// The add at sequence 1 and the delete at sequence 2 for the same city listing leave NEWPORT with
// no record.
TEST(IntegrateDeltaLists, RemovalAfterAddLeavesNoRecord) {
  small_model m;
  delta_map<CDeltaList> deltas;
  for (auto [sequence, status] : {std::pair{1, "A"}, std::pair{2, "D"}}) {
    add<CDeltaList>(deltas, sequence, [status = status](CDeltaList& d) {
      list_basics(d, status, "2");
      d.AxCityNmbr = "20";
      d.AxCityASB = "X";
    });
  }
  IntegrateDeltaLists(deltas, m.report);
  EXPECT_TRUE(m.newport->servedbys.empty());
}

// The city change keeps PROVIDENCE's record and sets its cross reference from the SE comment. The
// listing then replaces that record instead of adding one, so one record remains, now of kind 2.
TEST(IntegrateDeltaLists, CityChangeThenListingLeavesOneRecord) {
  small_model m;
  CDeltaStore store;
  add<CDeltaCity>(store.city_deltas, 1, [](CDeltaCity& d) {
    d.AxStatus = "C";
    d.AxCntryCode = "USA";
    d.AxCityNmbr = "10";
    d.AxStateCode = "RI";
    d.AxCity = "PROVIDENCE";
    d.AxCommentType = "SE";
    d.AxComment[0] = "CRANSTON";
  });
  add<CDeltaList>(store.list_deltas, 2, [](CDeltaList& d) {
    list_basics(d, "A", "2");
    d.AxCityNmbr = "10";
    d.AxCityASB = "X";
  });
  IntegrateDeltaCities(store.city_deltas, m.report);
  ASSERT_EQ(m.providence->servedbys.size(), 1u);
  IntegrateDeltaLists(store.list_deltas, m.report);
  ASSERT_EQ(m.providence->servedbys.size(), 1u);
  EXPECT_EQ(m.providence->servedbys[0].kind, 2);
  EXPECT_EQ(m.providence->cross_reference, "See CRANSTON");
}

// GB is accepted as a shop minimum code, but a listing delta carrying it ends the run with exit
// code 1.
TEST(IntegrateDeltaListsDeathTest, MinimumCodeOutsideTheListCodes) {
  small_model m;
  delta_map<CDeltaList> deltas;
  add<CDeltaList>(deltas, 1, [](CDeltaList& d) {
    list_basics(d, "A", "2");
    d.AxCityNmbr = "20";
    d.AxMinimumCd[0] = "GB";
  });
  EXPECT_EXIT(IntegrateDeltaLists(deltas, m.report), testing::ExitedWithCode(1),
              HasSubstr("Invalid Quarnelle Minimum Code letters in DeltaListXML [GB]"));
}

// Replacing "A" overwrites only the first A, changing its rotation from 1 to 9, and an unknown "C"
// is appended. remove_first_servedby drops that first A and keeps A/3. Removing "Z" logs only the
// attempt.
TEST(ServedbyHelpers, ReplaceOrAppendAndRemoveFirst) {
  small_model m;
  servedby_list list{servedby("A", 1), servedby("B", 2), servedby("A", 3)};
  replace_or_append_servedby(list, servedby("A", 9));
  replace_or_append_servedby(list, servedby("C", 4));
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].rotation_number, 9);
  EXPECT_EQ(list[3].florist_number, "C");
  remove_first_servedby(list, "A");
  remove_first_servedby(list, "Z");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].florist_number, "B");
  EXPECT_EQ(list[1].rotation_number, 3);
  EXPECT_EQ(m.log(), "Attempting erase for A\nErasing served by for A\nAttempting erase for Z\n");
}

}  // namespace
