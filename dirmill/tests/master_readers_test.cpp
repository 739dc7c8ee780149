/*
 * Tests the readers that load a release's master files into the directory model's global maps, and
 * the pooled value types those maps hold. Most tests create a model_test, run read_fixture_release
 * over the fixture root so that cities, shops, facilities, directory weights and zips are loaded,
 * and then read either the fixture directorymaster or a one-off dav/directorymaster.txt written
 * into a scratch_root. Directorymaster records are looked up in the maps filled before them, as
 * the log lines about florists, cities, zips and facilities not found show, so that order has to
 * hold. Results are checked in the maps and in the log text from model_test, and broken records in
 * death tests that expect exit code 1.
 */
#include "dirmill/reading/master_readers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dirmill/reading/city_zip_readers.h"
#include "dirfiles/records.h"
#include "dirmill/reading/florist_readers.h"
#include "reader_test_support.h"

namespace {

using reader_test::cols;
using reader_test::fixture_root;
using reader_test::model_test;
using reader_test::scratch_root;
using testing::HasSubstr;

// The release readers in the builder's order, up to the directory master.
void read_fixture_release(const std::string& root) {
  // Later readers check their records against maps filled here: a facility whose city number the
  // city read did not produce is logged and dropped, so the city master comes first.
  read_citymaster(root, "tst");
  read_expandedtext(root, "tst");
  read_shopmaster(root, "tst");
  read_facilitymaster(root, "tst");
  read_directoryweight(root, "tst");
  read_zipcodes(root, "tst");
}

// Facility 102 names city number 999999, which no city has, so it is logged and left out, leaving
// 100, 101 and 103 in the map.
TEST(ReadFacilitymaster, FixtureFacilities) {
  model_test t;
  read_fixture_release(fixture_root());
  ASSERT_EQ(facility_map.size(), 3u);
  const Cfacility& h = facility_map.at(100);
  EXPECT_EQ(h.name, "RHODE ISLAND HOSPITAL");  // the repeated number is dropped
  EXPECT_EQ(h.type, 'H');
  EXPECT_EQ(h.city, "PROVIDENCE");
  EXPECT_EQ(h.state, "RI");
  EXPECT_EQ(h.city_number, 1000);
  EXPECT_EQ(h.address1, "593 EDDY ST");
  EXPECT_EQ(h.postal_code, "02903");
  EXPECT_EQ(h.phone, "4014444000");
  EXPECT_EQ(h.email, "info@example.org");
  EXPECT_EQ(facility_map.at(101).name2, "CHAPEL");
  // A facility in the second PROVIDENCE takes the number of the first.
  EXPECT_EQ(facility_map.at(103).city_number, 1000);
  // The log is matched in fragments because the record text and the file path sit between the
  // fixed parts of each message.
  std::string log = t.log();
  EXPECT_THAT(log, HasSubstr("**** facilitymaster record for 000102NNOWHERE HOME"));
  EXPECT_THAT(log, HasSubstr(" in line \nFile: "));
  EXPECT_THAT(log, HasSubstr(" has city number of 999999 which is not in city database\n"));
}

// Two codes remain: 01 keeps its first row's name and weight, while -5 and XX are logged and
// skipped.
TEST(ReadDirectoryweight, FirstRowOfACodeStaysAndStrangeCodesAreSkipped) {
  model_test t;
  read_fixture_release(fixture_root());
  ASSERT_EQ(weight_map.size(), 2u);
  EXPECT_EQ(weight_map.at("01").name, "LEVEL ONE");
  EXPECT_EQ(weight_map.at("01").weight, 50);
  EXPECT_EQ(weight_map.at("CR").weight, 30);
  EXPECT_THAT(t.log(), HasSubstr("Directory weight code [-5] is neither a level from 0 to 99"));
  EXPECT_THAT(t.log(), HasSubstr("Directory weight code [XX]"));
}

// weight_index maps the letter codes CR, CA, ZR and ZA to 100 to 103, and a level from 0 to 99 to
// itself, with a leading blank allowed, so " 5" gives 5; anything else, such as -5, XX, the empty
// code or 100, gives -1.
TEST(WeightIndex, Codes) {
  struct Row {
    const char* code;
    int index;
  } rows[] = {{"CR", 100}, {"CA", 101}, {"ZR", 102}, {"ZA", 103}, {"01", 1}, {"99", 99},
              {"0", 0},    {" 5", 5},   {"-5", -1},  {"XX", -1},  {"", -1},  {"100", -1}};
  for (const Row& row : rows) EXPECT_EQ(weight_index(row.code), row.index) << row.code;
}

// The pool's index grows many times over while a book is read; a text must
// keep naming its one copy through every growth.
TEST(PooledText, TextsKeepTheirCopyWhileThePoolGrows) {
  // The rows are the empty text, one short enough for the short-string buffer, one past it, blanks
  // only, and one that differs from another only in its last byte, so equality has to look at the
  // whole text.
  struct Row {
    const char* name;
    std::string text;
  } rows[] = {
      {"empty", ""},
      {"short", "NE"},
      {"long, past the short-string size", "PAWTUCKET FLORIST AND GIFTS OF RHODE ISLAND"},
      {"blank", "   "},
      {"differs in the last byte", "PAWTUCKET FLORIST AND GIFTS OF RHODE ISLANE"},
  };
  std::vector<Cpooled_text> first;
  for (const Row& row : rows) first.emplace_back(row.text);
  std::vector<Cpooled_text> bulk;
  // Fifty thousand distinct texts make the pool grow many times after the first five were made.
  for (int i = 0; i < 50000; ++i) bulk.emplace_back("pool growth " + std::to_string(i));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    EXPECT_EQ(first[i].str(), row.text) << row.name;
    EXPECT_EQ(Cpooled_text(row.text), first[i]) << row.name;
    // Each earlier row holds a different text, so no two of them may compare equal.
    for (std::size_t j = 0; j < i; ++j) EXPECT_FALSE(first[j] == first[i]) << row.name << " vs " << rows[j].name;
  }
  EXPECT_TRUE(Cpooled_text() == first[0]) << "the empty text is text 0";
  // Every 997th bulk text, 51 in all, must still read back and resolve to its own entry after the
  // growth.
  for (int i = 0; i < 50000; i += 997) {
    std::string text = "pool growth " + std::to_string(i);
    EXPECT_EQ(bulk[static_cast<std::size_t>(i)].str(), text);
    EXPECT_EQ(Cpooled_text(text), bulk[static_cast<std::size_t>(i)]) << text;
  }
}

// Each test starts from the fixture release plus the fixture directorymaster; the model_test
// member is built before SetUp runs, so it is in place for the reads.
class ReadDirectorymaster : public testing::Test {
 protected:
  void SetUp() override {
    read_fixture_release(fixture_root());
    read_directorymaster(fixture_root(), "tst");
  }
  model_test t;
};

TEST_F(ReadDirectorymaster, RecordTypesGoToTheirPlaces) {
  const Ccity& providence = *cities_by_number.at(1000);
  ASSERT_EQ(providence.servedbys.size(), 1u);
  const Cservedby& resident = providence.servedbys[0];
  EXPECT_EQ(resident.kind, 0);
  EXPECT_EQ(resident.florist_number, "12345678");
  EXPECT_EQ(resident.rotation_number, 12);
  EXPECT_EQ(resident.dir_level, "01");
  EXPECT_EQ(resident.minimums[0], (Cminimum_amount{false, 2500}));
  EXPECT_EQ(resident.minimums[2], (Cminimum_amount{false, 999900}));
  // A resident record goes to the zip as an equal copy.
  ASSERT_EQ(zip_map.at("02903").servedbys.size(), 1u);
  EXPECT_EQ(zip_map.at("02903").servedbys[0], resident);

  const Ccity& cranston = *cities_by_number.at(1001);
  ASSERT_EQ(cranston.servedbys.size(), 1u);
  EXPECT_EQ(cranston.servedbys[0].kind, 2);
  EXPECT_TRUE(cranston.servedbys[0].open_sunday);
  EXPECT_EQ(cranston.servedbys[0].expanded_text_seq, "01");
  EXPECT_EQ(cranston.servedbys[0].dir_level, "02");

  // Zip ASB: K1A 0B2 attaches to K1A; 12345-6789 makes 123456789.
  ASSERT_EQ(zip_map.at("K1A").servedbys.size(), 1u);
  EXPECT_EQ(zip_map.at("K1A").servedbys[0].kind, 2);
  // The zip 12345-6789 is not in the zip database, so the read makes a new entry keyed by its nine
  // digits, with no coordinates, cities or state.
  const Czip& made = zip_map.at("123456789");
  EXPECT_EQ(made.code, "123456789");
  EXPECT_TRUE(made.lacks_coordinates());
  EXPECT_TRUE(made.cities.empty());
  EXPECT_TRUE(made.state.empty());
  ASSERT_EQ(made.servedbys.size(), 1u);

  // Facilities: in the florist's own city unchanged; elsewhere with the terms
  // of the florist's record for the facility's city.
  const Cfacility& hospital = facility_map.at(100);
  ASSERT_EQ(hospital.servedbys.size(), 1u);
  EXPECT_FALSE(hospital.servedbys[0].open_sunday);
  const Cfacility& funeral = facility_map.at(101);
  ASSERT_EQ(funeral.servedbys.size(), 2u);
  EXPECT_TRUE(funeral.servedbys[0].open_sunday);
  EXPECT_EQ(funeral.servedbys[0].expanded_text_seq, "01");
  EXPECT_EQ(funeral.servedbys[0].minimums[0], (Cminimum_amount{true, 4000}));
  EXPECT_EQ(funeral.servedbys[1].florist_number, "98765432");

  // A resident record whose city is missing attaches nowhere, not even to its
  // zip; the later one for PAWTUCKET does.
  const Czip& cranston_zip = zip_map.at("02910");
  ASSERT_EQ(cranston_zip.servedbys.size(), 1u);
  EXPECT_EQ(cranston_zip.servedbys[0].rotation_number, 7);
  EXPECT_EQ(cranston_zip.servedbys[0].dir_level, "CR");
  ASSERT_EQ(cities_by_number.at(1009)->servedbys.size(), 2u);

  std::string log = t.log();
  // Each expected text is a fragment: the file name or record that follows a fixed part is left
  // out.
  for (const char* text : {
           "Directory Master has ASB zip 123456789 which is not in zipcode database File: ",
           "Facility link to florist 98765432 is invalid as city/state of facility is NOT served by "
           "this florist\nFacility SMITH FUNERAL HOME CHAPEL city, state PAWTUCKET, RIis not in "
           "city database\nFile: ",
           "**** directory master 'Resident' record in line \nFile: ",
           " has city number of 999999 which is not in city database\n",
           "Directory Master Record skipped due to florist [77777777] not found in florist_map\nFile: ",
           "Facility 999 in in directory_master file - but not in facility file\nFile: ",
       })
    EXPECT_THAT(log, HasSubstr(text));
}

// Each row is one directorymaster line built by cols at 126 columns, with the florist at column 10
// and the record type at column 19; every row must end the program with exit code 1 and the named
// message.
TEST(ReadDirectorymasterDeathTest, BrokenRecordsStopTheBuild) {
  std::string florist = "12-345678";
  struct Row {
    const char* name;
    std::string line;
    const char* message;
  } rows[] = {
      {"resident with ASB city indicator",
       cols(126, {{10, florist}, {19, "1"}, {20, "001000"}, {26, "02903"}, {45, "XXX "}}),
       "FUNDAMENTAL PROBLEMS IN ASSUMPTIONS ABOUT RESIDENT INDICATORS IN LINE: \nFile: "},
      {"city ASB with resident zip indicator",
       cols(126, {{10, florist}, {19, "2"}, {20, "001000"}, {45, " XX "}}),
       "FUNDAMENTAL PROBLEMS IN ASSUMPTIONS ABOUT ASB CITY INDICATORS IN LINE: \nFile: "},
      {"record type 9", cols(126, {{10, florist}, {19, "9"}}),
       "Unrecognized directorymaster record_type [9]\nOn line: File: "},
      {"shop code AR in a list record",
       cols(126, {{10, florist}, {19, "3"}, {26, "02903"}, {96, "AR 10.00 "}}),
       "Invalid Quarnelle Minimum Code letters [AR]\n"},
      {"short line", "0000000001" + florist + "3\n", "is too short: \n"},
  };
  // Each row gets a fresh model and fixture release, and its own scratch folder holding only the
  // broken line.
  for (const Row& row : rows) {
    model_test t;
    read_fixture_release(fixture_root());
    scratch_root dir;
    dir.write("dav/directorymaster.txt", row.line + "\n");
    // The read runs in the child process that EXPECT_EXIT starts, and the release log is sent to
    // standard error there, since that is the stream EXPECT_EXIT matches against the message.
    EXPECT_EXIT(
        {
          reader_test::release_log_to_stderr();
          read_directorymaster(dir.root(), "tst");
        },
        testing::ExitedWithCode(1), HasSubstr(row.message))
        << row.name;
  }
}

// A zip ASB record, type 3, with every indicator column set still attaches to its zip, while the
// resident and city ASB rows of the death test stop the build.
TEST(DirectorymasterFile, ZipAsbAcceptsAnyIndicators) {
  model_test t;
  read_fixture_release(fixture_root());
  scratch_root dir;
  dir.write("dav/directorymaster.txt",
            cols(126, {{10, "12-345678"}, {19, "3"}, {26, "02903"}, {45, "XXXX"}}) + "\n");
  read_directorymaster(dir.root(), "tst");
  EXPECT_EQ(zip_map.at("02903").servedbys.size(), 1u);
}

// Writes max_record_servedbys + 2 copies of one city ASB line for city 1001, and every copy must
// be kept on the city.
TEST(DirectorymasterFile, ServedByListsKeepEveryRecordPastWhatARecordHolds) {
  // The writer picks what a full record keeps: the reader drops none.
  model_test t;
  read_fixture_release(fixture_root());
  scratch_root dir;
  std::string line = cols(126, {{10, "12-345678"}, {19, "2"}, {20, "001001"}, {46, "X"}});
  std::string content;
  for (std::size_t i = 0; i < max_record_servedbys + 2; ++i) content += line + "\n";
  dir.write("dav/directorymaster.txt", content);
  read_directorymaster(dir.root(), "tst");
  EXPECT_EQ(cities_by_number.at(1001)->servedbys.size(), max_record_servedbys + 2);
}

// The zip lookup of the read resolves a code as the zip map would, however
// many codes the read adds to the map (its table grows over them), and a
// code it adds is made once however often it is named.
TEST(DirectorymasterFile, ZipCodesResolveAsTheMapDoesWhileTheReadAddsCodes) {
  model_test t;
  read_fixture_release(fixture_root());
  struct Row {
    const char* named;  // as the record names it
    const char* key;    // of the entry it attaches to
  } rows[] = {
      {"02903", "02903"},          {"K1A 0C2", "K1A0C2"},  // the code's own entry
      {"K1A 0C9", "K1A0C"},                                // its first five
      {"K1A 0B7", "K1A"},                                  // its first three
      {"12345-6789", "123456789"},                         // made by the read
  };
  // Five-digit codes from 70000 that the zip database lacks, each added to the map by the read.
  constexpr int made = 3000;
  // The k-th record carries the rotation number 100 + k % 900.
  auto rotation_of = [](int k) { return 100 + k % 900; };
  auto line = [&](std::string_view code, int k) {
    const std::string number = std::to_string(rotation_of(k));
    return cols(126, {{10, "12-345678"}, {19, "3"}, {26, code}, {42, number}}) + "\n";
  };
  std::string content;
  // The counter advances on every line but the unknown florist's, so row i's second record carries
  // rotation_of(i + 5 + 3000); for 02903 that is 100 + 3005 % 900 = 405, against 100 in the first
  // round.
  int rotation = 0;
  for (const Row& row : rows) content += line(row.named, rotation++);
  for (int i = 0; i < made; ++i) content += line(std::to_string(70000 + i), rotation++);
  // A record of an unknown florist counts for its zip but is skipped.
  content += cols(126, {{10, "77-777777"}, {19, "3"}, {26, "02903"}}) + "\n";
  for (const Row& row : rows) content += line(row.named, rotation++);
  for (int i = 0; i < made; ++i) content += line(std::to_string(70000 + i), rotation++);
  scratch_root dir;
  dir.write("dav/directorymaster.txt", content);
  const std::size_t zips_before = zip_map.size();
  read_directorymaster(dir.root(), "tst");

  // The map grows only by the made zip 123456789 and the 3000 new codes; the second round and the
  // partial codes add no entries.
  EXPECT_EQ(zip_map.size(), zips_before + 1 + made);
  const int second_round = static_cast<int>(std::size(rows)) + made;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Czip& zip = zip_map.at(rows[i].key);
    ASSERT_EQ(zip.servedbys.size(), 2u) << rows[i].named;
    // In the order of the file.
    EXPECT_EQ(zip.servedbys[0].rotation_number, rotation_of(static_cast<int>(i))) << rows[i].named;
    EXPECT_EQ(zip.servedbys[1].rotation_number, rotation_of(static_cast<int>(i) + second_round)) << rows[i].named;
  }
  // Every 97th new code, 31 of them, must exist under its own text and hold the records of both
  // rounds.
  for (int i = 0; i < made; i += 97) {
    const Czip& zip = zip_map.at(std::to_string(70000 + i));
    EXPECT_EQ(zip.code, std::to_string(70000 + i));
    ASSERT_EQ(zip.servedbys.size(), 2u) << zip.code;
  }
  const std::string log = t.log();
  // Each new code is reported once, by the record that makes it; its second naming finds the entry
  // already made.
  std::size_t told = 0;
  for (std::size_t at = log.find("not in zipcode database"); at != std::string::npos;
       at = log.find("not in zipcode database", at + 1))
    ++told;
  EXPECT_EQ(told, 1u + made);
}

// Clist_minimums holds three minimum amounts as one pooled entry: equal terms compare equal, and
// the default value equals empty terms.
TEST(PooledMinimums, EqualTermsShareOneCopyAndSetChangesOneEntry) {
  const Cminimum_terms release = {{{false, 2500}, {}, {false, 999900}}};
  Clist_minimums a = release;
  EXPECT_EQ(a.terms(), release);
  EXPECT_TRUE(Clist_minimums() == Clist_minimums(Cminimum_terms{})) << "no minimums is entry 0";
  // Many other terms grow the pool; the first keep their copy and number.
  std::vector<Clist_minimums> bulk;
  // Five thousand terms grow the pool after a was made; the flag is set on even i, so entry 4321
  // is unflagged.
  for (int i = 0; i < 5000; ++i) bulk.emplace_back(Cminimum_terms{{{i % 2 == 0, i}, {}, {}}});
  EXPECT_TRUE(Clist_minimums(release) == a);
  EXPECT_EQ(a[0], (Cminimum_amount{false, 2500}));
  EXPECT_EQ(bulk[4321][0], (Cminimum_amount{false, 4321}));
  EXPECT_FALSE(bulk[4321] == bulk[4322]);

  // set changes only the copy b; setting entry 1 back to the empty amount makes b equal to a
  // again, so equality follows content and not the history of changes.
  Clist_minimums b = a;
  b.set(1, {true, 4000});
  EXPECT_EQ(b[0], a[0]);
  EXPECT_EQ(b[1], (Cminimum_amount{true, 4000}));
  EXPECT_EQ(b[2], a[2]);
  EXPECT_FALSE(a == b);
  EXPECT_EQ(a[1], Cminimum_amount{}) << "the copy set from is untouched";
  b.set(1, {});
  EXPECT_TRUE(a == b);
}

// A listing's minimums are kept in two pooled parts; every entry reads back
// as given, and the first three can be taken from a served-by record.
TEST(ShopMinimums, EveryEntryReadsBackAcrossTheTwoParts) {
  // Amount i is 100 * i + 7, flagged when i is a multiple of 3, so no two entries are alike.
  Cshop_minimums::amounts all{};
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = {i % 3 == 0, static_cast<int>(100 * i + 7)};
  Cshop_minimums m = all;
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(m[i], all[i]) << "entry " << i;

  struct Row {
    std::size_t entry;
    Cminimum_amount amount;
  } rows[] = {{0, {true, 1}}, {2, {false, 2}}, {3, {true, 3}}, {19, {false, 4}}};
  // Entries 0 and 2 lie among the first three amounts, which set_list_terms also replaces, and 3
  // and 19 lie beyond them; setting an entry back to its old amount must restore equality.
  for (const Row& row : rows) {
    Cshop_minimums changed = m;
    changed.set(row.entry, row.amount);
    for (std::size_t i = 0; i < all.size(); ++i)
      EXPECT_EQ(changed[i], i == row.entry ? row.amount : all[i]) << "set " << row.entry << ", entry " << i;
    EXPECT_FALSE(changed == m) << row.entry;
    changed.set(row.entry, all[row.entry]);
    EXPECT_TRUE(changed == m) << row.entry;
  }

  Cshop_minimums variant = m;
  // set_list_terms replaces the first three amounts, the empty one included, and leaves entry 3
  // onward unchanged.
  variant.set_list_terms(Cminimum_terms{{{true, 4000}, {}, {false, 999900}}});
  EXPECT_EQ(variant[0], (Cminimum_amount{true, 4000}));
  EXPECT_EQ(variant[1], Cminimum_amount{});
  EXPECT_EQ(variant[2], (Cminimum_amount{false, 999900}));
  for (std::size_t i = 3; i < all.size(); ++i) EXPECT_EQ(variant[i], all[i]) << "entry " << i;
}

}  // namespace
