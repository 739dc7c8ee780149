// The search core on a damaged directory: the fixture directory with one
// record changed byte by byte. Each damage must end the program through
// the fatal report that names the damaged file, never a crash, a wrong
// record or a quiet change to the shop's notes.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shopseek/core/florist_search.h"
#include "forms/forms.h"
#include "shopseek/screens/city_list.h"
#include "shopseek/screens/facility.h"
#include "shopseek/screens/florist_list.h"
#include "shopseek/core/lookup.h"
#include "shopseek/core/notes.h"
#include "shopseek/core/options.h"
#include "shopseek/core/places.h"
#include "shopseek/core/serving.h"
#include "shopseek/tests/test_support.h"

namespace {

using namespace shopseek_test;

// Where a damage goes: the record's position in its data file.
enum class record_of {
  zip_12345,
  city_peoria,
  city_springfield_park,
  city_boston,
  florist_of_boston,
  note_of_boston,
  facility_501
};

POINTER position_of(record_of which) {
  auto zip = std::make_unique<Dzip>();
  auto city = std::make_unique<Dcity>();
  switch (which) {
    case record_of::zip_12345:
      EXPECT_EQ(zip_lookup("12345", *zip), 0);
      return isam_current_position[zip_file];
    case record_of::city_peoria:
      EXPECT_EQ(locate_city("PEORIA", "IL", *city), 0);
      return isam_current_position[city_file];
    case record_of::city_springfield_park:
      EXPECT_EQ(locate_city("SPRINGFIELD PARK", "IL", *city), 0);
      return isam_current_position[city_file];
    case record_of::city_boston:
      EXPECT_EQ(locate_city("BOSTON", "MA", *city), 0);
      return isam_current_position[city_file];
    case record_of::facility_501: {
      auto facility = std::make_unique<Dfacility>();
      EXPECT_EQ(facility_by_number(501, *facility), 0);
      return isam_current_position[facility_file];
    }
    case record_of::florist_of_boston:
      EXPECT_EQ(locate_city("BOSTON", "MA", *city), 0);
      return city->servedbys[0].recbyt;
    case record_of::note_of_boston: {
      EXPECT_EQ(locate_city("BOSTON", "MA", *city), 0);
      Cserving_florist f;
      read_florist_at(city->servedbys[0].recbyt, f.record);
      Dflornote note;
      EXPECT_EQ(read_florist_note(note, f.record, false), 1);
      return isam_current_position[florist_notes_file];
    }
  }
  return 0;
}

const char* file_of(record_of which) {
  switch (which) {
    case record_of::zip_12345: return "zip_dat.qnl";
    case record_of::city_peoria:
    case record_of::city_springfield_park:
    case record_of::city_boston: return "citydat.qnl";
    case record_of::facility_501: return "fac_dat.qnl";
    case record_of::florist_of_boston: return "flordat.qnl";
    case record_of::note_of_boston: return "fnotdat.pos";
  }
  return "";
}

// Overwrites bytes of a closed file at a position.
void patch(const char* file, long at, const std::vector<unsigned char>& bytes) {
  std::FILE* f = std::fopen(file, "r+b");
  ASSERT_NE(f, nullptr) << file;
  ASSERT_EQ(std::fseek(f, at, SEEK_SET), 0);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
}

std::vector<unsigned char> le16(unsigned v) { return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)}; }
std::vector<unsigned char> le32(std::uint32_t v) {
  return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v >> 16),
          static_cast<unsigned char>(v >> 24)};
}

// The record's stored length: the last two bytes of its block header.
constexpr long stored_length = -2;

void search_zip() {
  auto zip = std::make_unique<Dzip>();
  zip_lookup("12345", *zip);
}
void search_city(const char* state, const char* name) {
  Cflorist_search search;
  search.state.from(state);
  search.city.from(name);
  auto city = std::make_unique<Dcity>();
  find_city(*city, search);
}
void list_boston() {
  auto city = std::make_unique<Dcity>();
  if (locate_city("BOSTON", "MA", *city) != 0) return;
  std::vector<Cserving_florist> list;
  load_servedbys(list, city->servedbys.data(), city->servedby_count);
}
bool first_florist_of_boston(Cserving_florist& f) {
  auto city = std::make_unique<Dcity>();
  if (locate_city("BOSTON", "MA", *city) != 0) return false;
  read_florist_at(city->servedbys[0].recbyt, f.record);
  return true;
}
void toggle_boston_mark() {
  Cserving_florist f;
  if (first_florist_of_boston(f)) toggle_florist_mark(f);
}
// The notes editor opened: the note read without the lock, then (as it
// does not decode) under the lock.
void open_boston_notes() {
  Cserving_florist f;
  if (first_florist_of_boston(f)) begin_florist_note_edit(f.record);
}
// A record that no longer carries the key that leads to it is retried as a
// change by another user until the lock wait ends; kept short here.
void toggle_boston_mark_briefly() {
  set_note_lock_wait(50);
  toggle_boston_mark();
}

// A lookup that finds nothing: the handler's error state then names the zip
// index, as an earlier call of a run may leave it, and the report of a
// damaged record read after it must not take that file up.
void miss_a_zip() {
  auto zip = std::make_unique<Dzip>();
  zip_lookup("00000", *zip);
}
void facility_501_by_number() {
  miss_a_zip();
  auto facility = std::make_unique<Dfacility>();
  facility_by_number(501, *facility);
}
void facility_by_its_name() {
  miss_a_zip();
  auto facility = std::make_unique<Dfacility>();
  facility_direct_hit(facility.get(), "MERCY GENERAL", 7);
}
// The city pick list from PEORIA: its second line is SPRINGFIELD PARK,
// stepped to by its fixed part and read whole when it is picked.
void pick_second_city_of_illinois() {
  city_list_start_state = "IL";
  city_list_start_city = "PEORIA";
  city_scroll_element first;
  city_scroll_element second;
  if (first.set_to_first() != SCROLL_OK || second.set_to_next(&first) != SCROLL_OK) return;
  miss_a_zip();
  second.get_scroll_data();
}
void look_up_boston_code() {
  CLIFIL(&flordat_ifil);  // the lookup opens the florist file itself
  miss_a_zip();
  options = Coptions();
  options.flstcd = "10000100";
  florist_code_lookup();
}
void browse_codes_from_boston() {
  miss_a_zip();
  Cflorist_search search;
  search.flstcd.from("10000100");
  current_search = &search;
  flstcd_scroll_element element;
  element.set_to_first();
  current_search = nullptr;
}

class Damaged : public ::testing::Test {
 protected:
  void SetUp() override { isam_sync = 0; }
  scratch_dir dir_;
};

TEST_F(Damaged, EveryDamageEndsInTheReportOnItsFile) {
  struct row {
    const char* name;
    record_of record;
    long offset;  // from the record's first byte; negative: its block header
    std::vector<unsigned char> bytes;
    std::function<void()> search;
    const char* report;  // what the report must say besides the file
    long into_florist = -1;  // >= 0: bytes are a position this far into Boston's first florist
    const char* reported = nullptr;  // the file the report names, when not the damaged one
    int code = -1;                   // >= 0: the ISAM error code the report must name
  } rows[] = {
      {"zip served-by count past the record", record_of::zip_12345, 50, le16(900), search_zip,
       "Reading zip database:FRSSET: damaged record"},
      {"zip served-by count negative", record_of::zip_12345, 50, le16(0xFFFF), search_zip, "damaged record"},
      {"zip record shorter than its fixed part", record_of::zip_12345, stored_length, le16(40), search_zip,
       "damaged record"},
      {"city record shorter than its fixed part", record_of::city_peoria, stored_length, le16(100),
       [] { search_city("IL", "PEORIA"); }, "Locating city record: damaged record"},
      {"city served-by count past the record", record_of::city_boston, 220, le16(1000),
       [] { search_city("MA", "BOSTON"); }, "Locating city record: damaged record"},
      {"served-by entry at position 0", record_of::city_boston, 262, le32(0), list_boston,
       "Reading Florist from recbyt 0", -1, "flordat.qnl"},
      {"served-by entry inside a florist record", record_of::city_boston, 262, {}, list_boston,
       "Reading Florist from recbyt", 72, "flordat.qnl"},
      {"served-by entry beyond the florist file", record_of::city_boston, 262, le32(0x7FFFFFF0u), list_boston,
       "Reading Florist from recbyt", -1, "flordat.qnl"},
      {"florist product count past the record", record_of::florist_of_boston, 666, le16(9000), list_boston,
       "damaged record"},
      {"florist record shorter than its fixed part", record_of::florist_of_boston, stored_length, le16(600),
       list_boston, "damaged record"},
      {"note record shorter than its fixed part", record_of::note_of_boston, stored_length, le16(5),
       toggle_boston_mark, "Completing Florist Note Read"},
      {"note record shorter than its fixed part, read without the lock first", record_of::note_of_boston,
       stored_length, le16(5), open_boston_notes, "Completing Florist Note Read: damaged record"},
      {"note record whose flags no longer match its key, read under the lock", record_of::note_of_boston, 12,
       {note_do_not_use}, toggle_boston_mark_briefly, "Reading Florist Notes", -1, "fnotidx.pos",
       ERR_RECORD_CHANGED},
      {"facility served-by count past the record, by number", record_of::facility_501, 310, le16(1000),
       facility_501_by_number, "Reading facility by number: damaged record"},
      {"facility served-by count negative, by name", record_of::facility_501, 310, le16(0xFFFF), facility_by_its_name,
       "Reading facility record: damaged record"},
      {"city served-by count past the record, picked from the city list", record_of::city_springfield_park, 220,
       le16(1000), pick_second_city_of_illinois, "Reading city record: damaged record"},
      {"florist product count past the record, by its code", record_of::florist_of_boston, 666, le16(9000),
       look_up_boston_code, "Reading Dflorist file: damaged record"},
      {"florist record shorter than its fixed part, browsed by code", record_of::florist_of_boston, stored_length,
       le16(600), browse_codes_from_boston, "Reading florist by florist cd 10000100: damaged record"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_EQ(std::system((std::string(SHOPSEEK_FIXTURE) + " " + dir_.path() + " >/dev/null").c_str()), 0);
    open_lookup_files();
    if (r.record == record_of::note_of_boston) toggle_boston_mark();
    const POINTER at = position_of(r.record);
    const POINTER florist = position_of(record_of::florist_of_boston);
    close_lookup_files();
    ASSERT_NE(at, 0u);
    patch(file_of(r.record), static_cast<long>(at) + r.offset,
          r.into_florist >= 0 ? le32(florist + static_cast<POINTER>(r.into_florist)) : r.bytes);
    const std::string report = (r.code >= 0 ? "Isam database error " + std::to_string(r.code) + " " : "") +
                               "[^\n]*" + (r.reported ? r.reported : file_of(r.record)) + "[^\n]*\n?[^\n]*" +
                               r.report;
    EXPECT_EXIT(
        {
          open_lookup_files();
          r.search();
          std::exit(0);
        },
        testing::ExitedWithCode(1), report);
  }
}

// A damaged node of the florist index is the damage report (status 1),
// never a florist "not found": here the root of every index of the file
// with its leaf flag flipped, which leaves nodes that decode but lie at the
// wrong level.
TEST_F(Damaged, AFloristCodeLookupOverADamagedIndexNodeIsReported) {
  ASSERT_EQ(std::system((std::string(SHOPSEEK_FIXTURE) + " " + dir_.path() + " >/dev/null").c_str()), 0);
  // Index file: member m's header at 64 * m, the member count at byte 60 of
  // the first, each root at byte 40 of its header; a node's leaf flag is
  // its byte 12.
  std::FILE* f = std::fopen("floridx.qnl", "r+b");
  ASSERT_NE(f, nullptr);
  unsigned char header[64];
  ASSERT_EQ(std::fread(header, 1, sizeof header, f), sizeof header);
  const int members = header[60] | (header[61] << 8);
  std::fclose(f);
  for (int m = 0; m <= members; ++m) {
    f = std::fopen("floridx.qnl", "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fseek(f, 64L * m, SEEK_SET), 0);
    ASSERT_EQ(std::fread(header, 1, sizeof header, f), sizeof header);
    const long root = header[40] | (header[41] << 8) | (header[42] << 16) | (static_cast<long>(header[43]) << 24);
    ASSERT_EQ(std::fseek(f, root + 12, SEEK_SET), 0);
    const int leaf = std::fgetc(f);
    std::fclose(f);
    patch("floridx.qnl", root + 12, {static_cast<unsigned char>(leaf ^ 1)});
  }
  EXPECT_EXIT(
      {
        open_lookup_files();
        look_up_boston_code();
        std::exit(0);
      },
      testing::ExitedWithCode(1), "");
}

// The shop-name search walks the name index key by key. A leaf whose right
// link leads back to itself (or to a leaf before it) would hand the walk the
// same keys again for ever, each one a florist more in the list.
TEST_F(Damaged, ShopNameWalkOverALeafChainThatLoopsIsReported) {
  ASSERT_EQ(std::system((std::string(SHOPSEEK_FIXTURE) + " " + dir_.path() + " >/dev/null").c_str()), 0);
  // Index file: node size at byte 2 of its header; a node starts with its
  // right link (4 bytes), left link (4), key count (2), bytes used (2), leaf
  // flag (1) and member number (1); the name index is member 1.
  std::FILE* f = std::fopen("floridx.qnl", "r+b");
  ASSERT_NE(f, nullptr);
  unsigned char header[4];
  ASSERT_EQ(std::fread(header, 1, 4, f), 4u);
  const long node_size = header[2] | (header[3] << 8);
  ASSERT_GT(node_size, 0);
  long leaf = 0;
  unsigned char node[14];
  for (long at = node_size; leaf == 0 && std::fseek(f, at, SEEK_SET) == 0 && std::fread(node, 1, 14, f) == 14;
       at += node_size) {
    const bool on_free_chain = node[4] == 0xFF && node[5] == 0xFF && node[6] == 0xFF && node[7] == 0xFF;
    const bool last = node[0] == 0 && node[1] == 0 && node[2] == 0 && node[3] == 0;
    if (node[12] == 1 && node[13] == 1 && !on_free_chain && (node[8] | node[9]) != 0 && last) leaf = at;
  }
  std::fclose(f);
  ASSERT_NE(leaf, 0) << "no last leaf of the name index";
  patch("floridx.qnl", leaf, le32(static_cast<std::uint32_t>(leaf)));

  EXPECT_EXIT(
      {
        ::alarm(20);  // a walk that never ends fails the test instead of hanging it
        open_lookup_files();
        std::vector<Cserving_florist> list;
        collect_shop_name_florists("*", list, [](const std::string&) {});
        std::exit(0);
      },
      testing::ExitedWithCode(1), "floridx.qnl[^\n]*Traversing florist data by name key fields");
}

}  // namespace
