/*
 * Tests the shop readers against the "tst" fixture release, read in the order cities, expanded
 * texts, shops. Shop lines are checked against the city table, so cities must be read first. The
 * tests inspect expanded_text_map and florist_map, which is keyed by florist number. Through
 * lookup_expanded_text and find_listing_for_servedby, they also check how served-by terms pick an
 * existing listing or add a variant. Problems the readers tolerate show in the log captured by
 * model_test; an unknown minimum code is a death test.
 */
#include "dirmill/reading/florist_readers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dirmill/reading/city_zip_readers.h"
#include "reader_test_support.h"

namespace {

using reader_test::cols;
using reader_test::fixture_root;
using reader_test::model_test;
using reader_test::scratch_root;
using testing::HasSubstr;

class FloristReaders : public testing::Test {
 protected:
  void SetUp() override {
    read_citymaster(fixture_root(), "tst");
    read_expandedtext(fixture_root(), "tst");
    read_shopmaster(fixture_root(), "tst");
  }
  // t is constructed before SetUp runs, so its log holds everything the three readers report.
  model_test t;
};

TEST_F(FloristReaders, ExpandedTexts) {
  EXPECT_EQ(expanded_text_map.size(), 2u);
  struct Row {
    const char* florist;
    const char* seq;
    const char* text;
    bool reported;
  } rows[] = {
      {"12345678", "01", "LINE ONE LINE THREE", false},  // the first of two records stays
      {"98765432", "03", "OPEN SUNDAYS", false},
      {"98765432", "02", "", true},  // all four lines blank: never stored
      {"12345678", "", "", false},
  };
  for (const Row& row : rows) {
    // A lookup counts as reported when it adds anything to the log. Of these rows only the missing
    // 98765432-02 does; an empty seq returns empty text quietly.
    std::size_t before = t.log().size();
    EXPECT_EQ(lookup_expanded_text(row.florist, row.seq), row.text) << row.florist << row.seq;
    bool reported = t.log().size() > before;
    EXPECT_EQ(reported, row.reported) << row.florist << row.seq;
  }
  EXPECT_THAT(t.log(), HasSubstr("Expanded Text [98765432-02] is neither in dav nor offcycle deltas\n"));
}

TEST_F(FloristReaders, ShopListings) {
  // Only three florists are kept: the record with unknown city 999999 for 77777777 is not among
  // them, and the repeat of 12345678 adds no second listing.
  ASSERT_EQ(florist_map.size(), 3u);
  for (const auto& [number, listings] : florist_map) {
    ASSERT_EQ(listings.size(), 1u) << number;
    EXPECT_EQ(listings.front().orig_customer, number);
    EXPECT_EQ(listings.front().customer, number);
    // A listing fresh from the shop master has no file position and no delta sequence yet, and its
    // customer equals its original number.
    EXPECT_EQ(listings.front().recbyt, 0u);
    EXPECT_EQ(listings.front().delta_sequence, 0);
  }
  const Cflorist& p = florist_map.at("12345678").front();
  EXPECT_EQ(p.names, "PROVIDENCE BLOOMS");  // not the repeated record's
  EXPECT_EQ(p.city, "PROVIDENCE");
  EXPECT_EQ(p.state, "RI");
  EXPECT_EQ(p.city_number, 1000);
  EXPECT_EQ(p.address1, "1 MAIN ST");
  EXPECT_EQ(p.address2, "SUITE 2");
  EXPECT_EQ(p.name_on_dir, "PROVIDENCE BLOOMS ON DIR");
  EXPECT_EQ(p.postal_code, "02903");
  EXPECT_FALSE(p.canadian);
  EXPECT_EQ(p.phone1, "4015550100");
  EXPECT_EQ(p.phone2, "8005550100");
  EXPECT_EQ(p.fax_phone, "4015550199");
  EXPECT_TRUE(p.has_fax);
  EXPECT_TRUE(p.has_mirt);
  EXPECT_FALSE(p.send_only);
  EXPECT_FALSE(p.has_24hour);
  EXPECT_FALSE(p.has_sunday);
  EXPECT_EQ(p.closed_pm_days, 0x03);  // Monday and Sunday
  EXPECT_EQ(p.closed_days, 0x01);     // Sunday
  EXPECT_DOUBLE_EQ(p.latitude, 41.82);
  EXPECT_DOUBLE_EQ(p.longitude, -71.41);
  EXPECT_EQ(p.minimums[0], (Cminimum_amount{false, 2500}));
  EXPECT_EQ(p.minimums[1], (Cminimum_amount{false, 0}));
  EXPECT_EQ(p.minimums[2], (Cminimum_amount{false, 999900}));
  EXPECT_EQ(p.minimums[3], (Cminimum_amount{true, 3000}));

  const Cflorist& o = florist_map.at("98765432").front();
  EXPECT_EQ(o.postal_code, "K1A0B1");
  EXPECT_TRUE(o.canadian);
  // Both coordinates read as -999.0 for this record, while the Canadian postal code sets canadian.
  EXPECT_DOUBLE_EQ(o.latitude, -999.0);
  EXPECT_DOUBLE_EQ(o.longitude, -999.0);
  EXPECT_TRUE(o.send_only);
  EXPECT_TRUE(o.has_24hour);
  EXPECT_FALSE(o.has_fax);
  EXPECT_EQ(o.state, "ON");

  const Cflorist& w = florist_map.at("55000001").front();
  // The nine-character US postal code is kept whole.
  EXPECT_EQ(w.postal_code, "029101234");
  EXPECT_EQ(w.names, "PAWTUCKET FLORIST AND GIFTS");

  std::string log = t.log();
  EXPECT_THAT(log, HasSubstr("**** shopmaster record for 77777777 in line \nFile: "));
  EXPECT_THAT(log, HasSubstr(" has city number of 999999 which is not in city database\n"));
  // The repeat is reported with its line number, 5, while the first record's values stay, as the
  // names check above shows.
  EXPECT_THAT(log, HasSubstr("**** shopmaster record for 12345678 in line \n"));
  EXPECT_THAT(log, HasSubstr("Line: 5\n"));
  EXPECT_THAT(log, HasSubstr(" repeats a florist number already read; the first record is kept\n"));
}

TEST_F(FloristReaders, ListingVariantsAreMadeOnceAndReused) {
  Cflorist& first = florist_map.at("12345678").front();
  Cservedby release_terms;
  release_terms.florist_number = "12345678";
  release_terms.minimums.set(0, {false, 2500});
  release_terms.minimums.set(2, {false, 999900});
  // Each copy differs from release_terms in one way: Sunday opening plus text seq "01", or a
  // different first minimum.
  Cservedby sunday_text = release_terms;
  sunday_text.open_sunday = true;
  sunday_text.expanded_text_seq = "01";
  Cservedby other_minimum = release_terms;
  other_minimum.minimums.set(0, {true, 4000});

  // The first listing has been written before the variants are asked for:
  // a variant still starts unwritten.
  first.recbyt = 4096;
  struct Row {
    const char* name;
    const Cservedby& r;
    std::size_t position;  // in the florist's listings
    std::size_t listings;  // after the call
  } rows[] = {
      {"release terms find the release listing", release_terms, 0, 1},
      {"Sunday and text make a variant", sunday_text, 1, 2},
      {"the same terms find that variant", sunday_text, 1, 2},
      {"another minimum makes another variant", other_minimum, 2, 3},
      {"release terms still find the first", release_terms, 0, 3},
  };
  // Rows run in order against the same listings, so each row sees the variants added by earlier
  // rows. The count goes 1, 2, 2, 3, 3.
  for (const Row& row : rows) {
    Cflorist* found = find_listing_for_servedby(row.r);
    ASSERT_NE(found, nullptr) << row.name;
    auto& listings = florist_map.at("12345678");
    ASSERT_EQ(listings.size(), row.listings) << row.name;
    // The pointer must be the stored listing at that place, not a copy, and it must stay valid
    // while later variants are appended.
    EXPECT_EQ(found, &*std::next(listings.begin(), static_cast<long>(row.position))) << row.name;
  }
  const Cflorist& variant = *std::next(florist_map.at("12345678").begin());
  // The variant copies the first listing's fields and applies the terms, but its position is back
  // at 0 rather than the first listing's 4096.
  EXPECT_EQ(variant.recbyt, 0u);
  EXPECT_TRUE(variant.has_sunday);
  // The text comes from this florist's expanded text 01, the record the fixture keeps.
  EXPECT_EQ(variant.expanded_text, "LINE ONE LINE THREE");
  EXPECT_EQ(variant.names, first.names);
  EXPECT_EQ(variant.minimums[3], first.minimums[3]);  // entries past the list codes stay
  std::string report;
  // isLike returns false and writes one line per difference into the report; a listing is always
  // like itself.
  EXPECT_FALSE(first.isLike(variant, &report));
  EXPECT_EQ(report,
            "has sunday\nexpanded_texts are changed: /LINE ONE LINE THREE\n");
  EXPECT_TRUE(first.isLike(first));
}

TEST_F(FloristReaders, EmptyServedByMatchesAPlainListing) {
  Cservedby r;
  r.florist_number = "55000001";
  // A served-by with no terms set returns the plain listing and adds nothing.
  EXPECT_EQ(find_listing_for_servedby(r), &florist_map.at("55000001").front());
  r.florist_number = "00000000";
  // An unknown florist number gives null and is logged.
  EXPECT_EQ(find_listing_for_servedby(r), nullptr);
  EXPECT_THAT(t.log(), HasSubstr("Florist 00000000 is referred ot in a service record - but this "
                                 "florist number is not in the database\n"));
}

TEST(ReadShopmasterDeathTest, MinimumCodeOutsideTheTable) {
  model_test t;
  read_citymaster(fixture_root(), "tst");
  scratch_root dir;
  // The shop line is built by column: a known minimum code at 293 and an unknown one at 303, for
  // city 1000 from the cities read just before.
  dir.write("dav/shopmaster.txt", cols(383, {{4, "12-345678"}, {133, "001000"}, {293, "MO 25.00 "},
                                             {303, "ZZ 10.00 "}}) + "\n");
  // The unknown code ends the program with status 1, and the message names the two letters.
  EXPECT_EXIT(read_shopmaster(dir.root(), "tst"), testing::ExitedWithCode(1),
              HasSubstr("Invalid Quarnelle Minimum Code letters [ZZ]\n"));
}

}  // namespace
