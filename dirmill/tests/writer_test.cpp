/*
 * Checks the directory writer in two layers: standalone rules (minimum units, served-by flags,
 * text wrapping, the florist code set, the served-by sort and trimming of full lists), then whole
 * runs of write_directory_records. Each Writer test starts from reset_directory_model, fills the
 * global maps with the small helpers below, runs the writer into a Cmemory_sink and inspects what
 * it holds. Checks look at the stored bytes after decoding them back, at which records got keys,
 * and at log or stdout text captured for the test's lifetime. Some tests compare the writer with
 * the readers' lookup or a golden record, so both sides must agree.
 */
#include "dirmill/writing/writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dirmill/directory_model.h"
#include "dirfiles/tests/florist_golden.h"
#include "dirmill/logs.h"
#include "dirmill/reading/florist_readers.h"

namespace {

// Records in memory; positions advance as in a variable-length data file.
class Cmemory_sink : public Cdirectory_sink {
 public:
  // What the sink saw of one florist write: the position it handed out, whether keys were entered
  // in the same call, and a copy of the record bytes.
  struct florist_entry {
    POINTER position;
    bool keyed;
    std::vector<unsigned char> bytes;
  };
  // In the order the writer added them, so tests can use [0], [1] and back() to mean first and
  // last written.
  std::vector<florist_entry> florists;
  // The code is the record's first 8 bytes; a map, so a second record with the same code can be
  // refused.
  std::map<std::string, POINTER> code_key;  // key 62: unique
  // The name is bytes 10 to 69 of the record; a multimap, since names may repeat.
  std::multimap<std::string, POINTER> name_key;  // key 63
  std::vector<std::vector<unsigned char>> cities, zips, facilities;
  int fatal_calls = 0;

  // Refuses a code already keyed by returning 2, and then stores nothing and leaves position
  // untouched. Otherwise it hands out the next position, enters both keys and stores the bytes.
  int add_florist_keyed(std::span<unsigned char> record, POINTER& position) override {
    std::string code(reinterpret_cast<const char*>(record.data()), 8);
    if (code_key.contains(code)) return 2;
    position = next(record);
    code_key[code] = position;
    name_key.emplace(std::string(reinterpret_cast<const char*>(record.data()) + 10, 60), position);
    florists.push_back({position, true, {record.begin(), record.end()}});
    return 0;
  }
  // Stores the record and hands out a position but enters no key; add_florist_keys can key it
  // later.
  POINTER add_florist_unkeyed(std::span<unsigned char> record) override {
    POINTER position = next(record);
    florists.push_back({position, false, {record.begin(), record.end()}});
    return position;
  }
  // Keys a record stored earlier at position. If the code is already keyed it returns false and
  // enters no name key either, so the two keys stay in step.
  bool add_florist_keys(std::span<unsigned char> record, POINTER position) override {
    if (!code_key.emplace(std::string(reinterpret_cast<const char*>(record.data()), 8), position).second)
      return false;
    name_key.emplace(std::string(reinterpret_cast<const char*>(record.data()) + 10, 60), position);
    return true;
  }
  void add_city(std::span<unsigned char> r) override { cities.emplace_back(r.begin(), r.end()); }
  void add_zip(std::span<unsigned char> r) override { zips.emplace_back(r.begin(), r.end()); }
  void add_facility(std::span<unsigned char> r) override { facilities.emplace_back(r.begin(), r.end()); }
  // Throwing makes any run in which the writer reports a failed florist add stop with an
  // exception, which a test sees as an error or as a failed EXPECT_NO_THROW.
  void florist_add_failed() override { throw std::runtime_error("fatal florist add"); }

 private:
  // Positions are byte offsets from this start.
  POINTER end_ = 262;
  // Returns the current end, then moves it past the record plus 6 more bytes: a 100-byte record at
  // 262 puts the next one at 368.
  POINTER next(std::span<unsigned char> r) {
    POINTER p = end_;
    end_ += static_cast<POINTER>(r.size()) + 6;
    return p;
  }
};

// Appends a listing to florist_map under its number, with the name "SHOP <number>" and a fixed
// postal code, and returns the stored element.
Cflorist& add_florist(const std::string& number) {
  Cflorist f;
  f.orig_customer = f.customer = number;
  f.names = "SHOP " + number;
  f.postal_code = "12345";
  return florist_map[number].emplace_back(f);
}

// Builds a served-by record; tests pick the kind (0 resident, 2 ASB as used below) and the
// rotation, which ends up in the flags.
Cservedby servedby(const std::string& florist, int kind, int rotation = 1, const char* level = "05") {
  Cservedby r;
  r.florist_number = florist;
  r.kind = kind;
  r.rotation_number = rotation;
  r.dir_level = level;
  return r;
}

// Enters the city under both its number and its state-and-name key, since the writer finds cities
// through those maps.
Ccity* add_city(const std::string& state, const std::string& name, int number) {
  Ccity* c = make_city();
  c->state = state;
  c->name = name;
  c->city_number = number;
  cities_by_number[number] = c;
  cities_by_state_name[state_name_key(state, name)] = c;
  return c;
}

// Points a log stream (build_log unless told otherwise) at text for the object's lifetime, then
// back at std::cout.
struct captured_log {
  std::ostream& log;
  std::ostringstream text;
  explicit captured_log(std::ostream& which = build_log) : log(which) { set_log_target(log, text); }
  ~captured_log() { set_log_target(log, std::cout); }
};

// A failed decode is counted as a test failure, but the object is still returned so the test can
// go on.
std::unique_ptr<Dcity> city_of(const std::vector<unsigned char>& b) {
  auto c = std::make_unique<Dcity>();
  EXPECT_TRUE(decode_city(b, *c));
  return c;
}

// Minimums are stored in whole units of 100 cents, rounded up (100 gives 1, 101 gives 2), with
// 0x8000 marking a holiday. Amounts too large saturate at 0x7FFF, or 0xFFFF with the holiday bit.
TEST(WriterRules, MinimumsFlagsAndWrapping) {
  struct minimum_row {
    int cents;
    bool holiday;
    std::uint16_t stored;
  } minimums[] = {{0, false, 0}, {1, false, 1}, {100, false, 1}, {101, false, 2},
                  {2500, true, 0x8000 | 25}, {99999999, false, 0x7FFF}, {99999999, true, 0xFFFF}};
  for (const auto& r : minimums)
    EXPECT_EQ(minimum_units({r.holiday, r.cents}), r.stored) << r.cents << (r.holiday ? " holiday" : "");

  // The flags keep the low 14 bits of the rotation, add 0x8000 for kind 2 and 0x4000 for kind 1,
  // and only kind 0 asks for keys. For example kind 2 with rotation 0xFFFF gives 0x3FFF | 0x8000 =
  // 0xBFFF.
  struct flags_row {
    int kind;
    int rotation;
    std::uint16_t flags;
    bool keys;
  } flags[] = {{0, 5, 0x0005, true}, {2, 5, 0x8005, false}, {1, 3, 0x4003, false},
               {0, 0x3FFF, 0x3FFF, true}, {0, 0x4001, 0x0001, true}, {0, 0xC123, 0x0123, true},
               {2, 0xFFFF, 0xBFFF, false}};
  for (const auto& r : flags) {
    Cservedby s = servedby("1", r.kind, r.rotation);
    EXPECT_EQ(servedby_flags(s), r.flags) << "kind " << r.kind << " rotation " << r.rotation;
    EXPECT_EQ(servedby_wants_keys(s), r.keys) << "kind " << r.kind;
  }

  // Lines break at spaces and not at hyphens. A word longer than the width is cut at the width,
  // count caps the number of lines, and empty or blank text gives no lines at all.
  struct wrap_row {
    const char* text;
    std::size_t width, count;
    std::vector<std::string> lines;
  } wraps[] = {
      {"the quick brown fox", 9, 2, {"the quick", "brown fox"}},
      {"the quick brown fox", 9, 1, {"the quick"}},
      {"abcdefghijklmno", 10, 2, {"abcdefghij", "klmno"}},
      {"A-B and C", 5, 2, {"A-B", "and C"}},
      {"Open late. Call", 10, 2, {"Open late.", "Call"}},
      {"", 60, 4, {}},
      {"   ", 60, 4, {}},
  };
  for (const auto& r : wraps) EXPECT_EQ(wrap_expanded_text(r.text, r.width, r.count), r.lines) << r.text;
}

TEST(WriterRules, FloristCodeSetKeepsEachCodeOnceThroughItsGrowth) {
  Cflorist_code_set set;
  // Code 0 is kept apart from the table's free slots; the others collide in
  // their low bytes and make the table grow many times.
  auto code = [](std::uint64_t i) { return i << 32; };
  // Every code is checked as absent, then inserted (true), then inserted again (false), through
  // all the growth the colliding codes cause.
  constexpr std::uint64_t count = 5000;
  for (std::uint64_t i = 0; i < count; ++i) {
    EXPECT_FALSE(set.contains(code(i))) << "code " << i << " before its insert";
    EXPECT_TRUE(set.insert(code(i))) << "code " << i;
    EXPECT_FALSE(set.insert(code(i))) << "code " << i << " again";
  }
  for (std::uint64_t i = 0; i < count; ++i) EXPECT_TRUE(set.contains(code(i))) << "code " << i;
  // 1 to 99 share no code with the inserted ones, which are all multiples of 2^32.
  for (std::uint64_t i = 1; i < 100; ++i) EXPECT_FALSE(set.contains(i)) << "code " << i << " never added";
}

TEST(WriterRules, ServedByEntriesSortBySignedPositionKeepingEqualOnesInOrder) {
  // The lookup compares positions as signed numbers: one with the top bit
  // set comes first. Entries of one position keep the order they came in
  // (the flags tell them apart).
  const POINTER positions[] = {900, 262, 0x80000010u, 900, 262, 1500, 900, 0x80000010u, 0xFFFFFFFFu};
  std::vector<Dservedby> entries;
  for (std::size_t i = 0; i < std::size(positions); ++i)
    entries.push_back({positions[i], static_cast<std::uint16_t>(i), 5});
  sort_servedbys(entries.data(), static_cast<int>(entries.size()));
  // Read as signed, 0x80000010 is negative and 0xFFFFFFFF is -1, so both come before 262. Equal
  // positions keep their input order: 2 before 7 and 0, 3, 6 for 900.
  const std::pair<POINTER, std::uint16_t> sorted[] = {{0x80000010u, 2}, {0x80000010u, 7}, {0xFFFFFFFFu, 8},
                                                      {262, 1},         {262, 4},         {900, 0},
                                                      {900, 3},         {900, 6},         {1500, 5}};
  ASSERT_EQ(entries.size(), std::size(sorted));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].recbyt, sorted[i].first) << "entry " << i;
    EXPECT_EQ(entries[i].flags, sorted[i].second) << "entry " << i;
    EXPECT_EQ(entries[i].weight_class, 5) << "entry " << i;
  }

  // Lists of every length up to a full record's, many entries of a
  // position, in the order of a stable sort by signed position.
  // 97 positions, each of them many times; their top bytes are few (both
  // signs), so that every byte decides the order of some of them.
  std::uint32_t seed = 12345;
  // A linear congruential step; the shift drops its weakest low bits.
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  std::vector<POINTER> some(97);
  // k % 4 sets the top two bits, so there are positions of both signs, and k % 3 varies the third
  // byte. Every fifth position copies the one before with its low byte inverted, so some pairs
  // differ only in that byte.
  for (std::size_t k = 0; k < some.size(); ++k)
    some[k] = k % 5 == 4 ? (some[k - 1] & 0xFFFFFF00u) | (~some[k - 1] & 0xFFu)  // the low byte alone differs
                         : static_cast<POINTER>((k % 4) * 0x40000000u + (k % 3) * 0x00010000u + next() % 0x01000000u);
  // Holds max_record_servedbys entries picked at random from the 97 positions. The flags again
  // carry the index, and the weight class varies so a mixed-up entry would show.
  std::vector<Dservedby> full(max_record_servedbys);
  for (std::size_t i = 0; i < full.size(); ++i)
    full[i] = {some[next() % some.size()], static_cast<std::uint16_t>(i), static_cast<std::uint8_t>(i % 100)};
  // Lengths on both sides of 16 and 256 and up to 1024; the list cannot be longer than full.
  for (std::size_t length : {2, 15, 16, 17, 40, 255, 256, 257, 1000, 1024}) {
    std::vector<Dservedby> list(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
    std::vector<Dservedby> expected = list;
    std::stable_sort(expected.begin(), expected.end(), [](const Dservedby& a, const Dservedby& b) {
      return static_cast<std::int32_t>(a.recbyt) < static_cast<std::int32_t>(b.recbyt);
    });
    sort_servedbys(list.data(), static_cast<int>(list.size()));
    for (std::size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(list[i].recbyt, expected[i].recbyt) << length << " entries, entry " << i;
      EXPECT_EQ(list[i].flags, expected[i].flags) << length << " entries, entry " << i;
      EXPECT_EQ(list[i].weight_class, expected[i].weight_class) << length << " entries, entry " << i;
    }
  }
}

// A kept entry of true means the record stays in a list with room for that many. For {2,0,2,0,0,2}
// and room 3, the three residents (indexes 1, 3 and 4) take it all. With room 4 the first other
// record in release order (index 0) joins them, and with room 5 index 2 does as well.
TEST(WriterRules, AFullListKeepsResidentsFirstThenTheOthersInReleaseOrder) {
  struct row {
    std::vector<int> kinds;  // of the list's records, in release order
    std::size_t room;
    std::vector<bool> kept;  // empty: every record fits
  } rows[] = {
      {{2, 0, 2, 0, 0, 2}, 6, {}},
      {{2, 0, 2, 0, 0, 2}, 3, {false, true, false, true, true, false}},
      {{2, 0, 2, 0, 0, 2}, 4, {true, true, false, true, true, false}},
      {{2, 0, 2, 0, 0, 2}, 5, {true, true, true, true, true, false}},
      {{0, 0, 0, 2}, 2, {true, true, false, false}},
      {{2, 2, 2}, 2, {true, true, false}},
      {{0, 0, 0}, 0, {false, false, false}},
  };
  for (const auto& r : rows) {
    servedby_list list;
    for (std::size_t i = 0; i < r.kinds.size(); ++i) list.push_back(servedby(std::to_string(i), r.kinds[i]));
    EXPECT_EQ(servedbys_kept(list, r.room), r.kept) << "room " << r.room << ", " << r.kinds.size() << " records";
  }
}

// text is declared before old, so it already exists when old's initializer hands its buffer to
// std::cout; the destructor puts the old buffer back.
struct captured_stdout {
  std::ostringstream text;
  std::streambuf* old = std::cout.rdbuf(text.rdbuf());
  ~captured_stdout() { std::cout.rdbuf(old); }
};

// 5 ASB florists and max_record_servedbys + 6 residents give 1035 entries against 1024 places. The
// 11 left out are the 5 ASB entries and the last 6 residents, and each is still written as its own
// florist record.
TEST(Writer, AListCutToItsRecordKeepsEveryFloristWrittenAndKeyed) {
  reset_directory_model();
  captured_log log;
  Ccity* big = add_city("NY", "Big", 1);
  Czip& zip = zip_map["10001"];
  zip.code = "10001";
  zip.state = "NY";
  zip.cities = {"Big"};
  // Five ASB florists first, then more residents than a record holds.
  const std::size_t residents = max_record_servedbys + 6;
  for (std::size_t i = 0; i < 5 + residents; ++i) {
    std::string number = std::to_string(20000000 + i);
    add_florist(number);
    big->servedbys.push_back(servedby(number, i < 5 ? 2 : 0));
    zip.servedbys.push_back(servedby(number, i < 5 ? 2 : 0));
  }
  Cmemory_sink sink;
  captured_stdout out;
  write_directory_records(sink);

  for (std::size_t i = 0; i < 5 + residents; ++i) {
    std::string number = std::to_string(20000000 + i);
    // Only residents (kind 0) want keys, so an ASB florist is written without a code key while
    // every resident has one.
    EXPECT_EQ(sink.code_key.contains(number), i >= 5) << number << ": a resident is found by code, cut or not";
  }
  EXPECT_EQ(sink.florists.size(), 5 + residents) << "every florist has its record";
  // Keyed records are the only ones with a name entry, so there is one name per resident.
  EXPECT_EQ(sink.name_key.size(), residents);
  ASSERT_EQ(sink.cities.size(), 1u);
  auto city = city_of(sink.cities[0]);
  ASSERT_EQ(static_cast<std::size_t>(city->servedby_count), max_record_servedbys);
  // The entries are the first residents: no ASB flag, none of the last six.
  std::set<POINTER> cut;
  for (std::size_t i = 5 + max_record_servedbys; i < 5 + residents; ++i)
    cut.insert(sink.code_key[std::to_string(20000000 + i)]);
  for (int i = 0; i < city->servedby_count; ++i) {
    EXPECT_EQ(city->servedbys[i].flags & servedby_asb, 0) << "entry " << i;
    EXPECT_FALSE(cut.contains(city->servedbys[i].recbyt)) << "entry " << i;
  }
  ASSERT_EQ(sink.zips.size(), 1u);
  auto z = std::make_unique<Dzip>();
  ASSERT_TRUE(decode_zip(sink.zips[0], *z));
  EXPECT_EQ(static_cast<std::size_t>(z->servedby_count), max_record_servedbys);

  // The report for a trimmed list goes to stdout, once for the city and once for the zip.
  const std::string text = out.text.str();
  for (const char* place : {"city NY Big", "zip 10001"}) {
    std::string head = std::string("Too many service records for ") + place + ": 1035, a record holds 1024; " +
                       "1024 kept, 11 left out (6 of them resident); the florists left out keep their own records:\n" +
                       "  20000000 20000001 20000002 20000003 20000004 20001029 20001030 20001031\n" +
                       "  20001032 20001033 20001034\n";
    EXPECT_NE(text.find(head), std::string::npos) << text;
  }
}

// Cities with 20 or more served-bys are written in a first pass and smaller ones later, so Zzz
// comes out before Aaa although Aaa is first in key order. 10000019 is referenced by no city, so
// only 39 of the 40 florists get a record.
TEST(Writer, CityPassesAtTwentyServedBys) {
  reset_directory_model();
  captured_log log;
  for (int i = 0; i < 40; ++i) add_florist(std::to_string(10000000 + i));
  Ccity* small = add_city("AL", "Aaa", 1);  // first in key order, 19 records
  Ccity* big = add_city("AL", "Zzz", 2);    // 20 records
  for (int i = 0; i < 19; ++i) small->servedbys.push_back(servedby(std::to_string(10000000 + i), 0));
  for (int i = 0; i < 20; ++i) big->servedbys.push_back(servedby(std::to_string(10000020 + i), 0));

  Cmemory_sink sink;
  write_directory_records(sink);
  ASSERT_EQ(sink.cities.size(), 2u);
  EXPECT_EQ(city_of(sink.cities[0])->name.view().substr(0, 3), "Zzz") << "20 records: first pass";
  EXPECT_EQ(city_of(sink.cities[0])->servedby_count, 20);
  EXPECT_EQ(city_of(sink.cities[1])->servedby_count, 19);
  EXPECT_NE(log.text.str().find("Adding AL Zzz\n"), std::string::npos);
  EXPECT_NE(log.text.str().find("Adding smaller cities for AL\n"), std::string::npos);
  EXPECT_EQ(sink.florists.size(), 39u);
  for (const auto& f : sink.florists) EXPECT_TRUE(f.keyed);
}

TEST(Writer, ServedByEntriesSortedAndDuplicatesReported) {
  reset_directory_model();
  captured_log log;
  add_florist("30000000");
  add_florist("20000000");
  Ccity* c = add_city("NY", "Albany", 7);
  c->cross_reference = "See Troy, NY";
  // Three entries name 30000000 and one names a florist that does not exist. The 0x4007 rotation
  // with kind 2 should give 0x8007.
  c->servedbys = {servedby("30000000", 2, 0x4007, "12"), servedby("20000000", 0, 3, "03"),
                  servedby("30000000", 2, 1, "12"), servedby("30000000", 2, 2, "12"),
                  servedby("99999999", 0)};
  Cmemory_sink sink;
  write_directory_records(sink);
  ASSERT_EQ(sink.cities.size(), 1u);
  auto city = city_of(sink.cities[0]);
  ASSERT_EQ(city->servedby_count, 4) << "the unknown florist is dropped";
  // Positions are checked here only as unsigned; every position in this run is small.
  for (int i = 1; i < 4; ++i) EXPECT_LE(city->servedbys[i - 1].recbyt, city->servedbys[i].recbyt);
  EXPECT_EQ(city->servedbys[0].flags, 0x8007) << "rotation 0x4007 keeps its low 14 bits";
  EXPECT_EQ(city->servedbys[0].weight_class, 12);
  // The cross reference is copied into the city note, and the note's last byte is zero.
  EXPECT_EQ(std::string(city->city_note.data(), 12), "See Troy, NY");
  EXPECT_EQ(city->city_note.data()[99], '\0');
  std::string text = log.text.str();
  // The expected line has 24 spaces between the city name and the newline.
  std::string oops = "OOPS CAREFUL WE HAVE TWO SAME FLORISTS IN CITY NY Albany" + std::string(24, ' ') + "\n";
  std::size_t first = text.find(oops);
  ASSERT_NE(first, std::string::npos) << text;
  // The second search starts past the first hit, so it finds a second report line.
  EXPECT_NE(text.find(oops, first + 1), std::string::npos) << "three same florists give two lines";
}

// Open on Sunday makes the Dallas reference a second listing of the same florist. That listing
// cannot be keyed under a code already taken, so it is written unkeyed, and the sink's throwing
// hook would fail the test if the writer treated this as fatal.
TEST(Writer, SecondVariantOfAReleaseFloristIsWrittenWithoutKeys) {
  reset_directory_model();
  add_florist("40000000");
  Ccity* a = add_city("TX", "Austin", 1);
  Ccity* b = add_city("TX", "Dallas", 2);
  Cservedby sunday = servedby("40000000", 0);
  sunday.open_sunday = true;
  a->servedbys = {servedby("40000000", 0)};
  b->servedbys = {sunday};
  Cmemory_sink sink;
  EXPECT_NO_THROW(write_directory_records(sink));
  ASSERT_EQ(sink.florists.size(), 2u);
  EXPECT_TRUE(sink.florists[0].keyed);
  EXPECT_FALSE(sink.florists[1].keyed);
  EXPECT_EQ(florist_map["40000000"].size(), 2u);
}

// Zion has 20 served-bys, so it is written in the first pass, where the ASB reference writes
// 50000000 without keys. Alpha's resident reference in the second pass then keys that same record
// at its position, not a new one.
TEST(Writer, AsbFirstThenResidentAddsTheKeys) {
  reset_directory_model();
  add_florist("50000000");
  Ccity* big = add_city("CA", "Zion", 1);
  for (int i = 0; i < 19; ++i) {
    add_florist(std::to_string(51000000 + i));
    big->servedbys.push_back(servedby(std::to_string(51000000 + i), 0));
  }
  big->servedbys.push_back(servedby("50000000", 2));  // ASB, pass 1
  add_city("CA", "Alpha", 2)->servedbys = {servedby("50000000", 0)};  // resident, pass 2
  Cmemory_sink sink;
  write_directory_records(sink);
  const auto& asb = sink.florists.back();
  EXPECT_FALSE(asb.keyed);
  ASSERT_TRUE(sink.code_key.contains("50000000"));
  EXPECT_EQ(sink.code_key["50000000"], asb.position);
  std::string name = "SHOP 50000000";
  // The sink takes 60 bytes as the name, so the expected key is padded with spaces to 60.
  name.resize(60, ' ');
  auto named = sink.name_key.find(name);
  ASSERT_NE(named, sink.name_key.end()) << "the resident reference makes the listing findable by name too";
  EXPECT_EQ(named->second, asb.position);
}

// A zip with three city names gives three records, numbered 1 to 3 with a count of 3, each with
// the same served-bys. A zip with no city names gives none and is reported in release_log.
TEST(Writer, ZipRecordsPerCityName) {
  reset_directory_model();
  captured_log log;
  std::ostringstream release_text;
  // release_log is redirected by hand here and put back at 418, before its text is read.
  set_log_target(release_log, release_text);
  add_florist("60000000");
  Czip& z = zip_map["12345"];
  z.code = "12345";
  z.state = "NY";
  z.cities = {"Alpha", "Beta", "Gamma"};
  z.servedbys = {servedby("60000000", 0, 9)};
  Czip& empty = zip_map["12399"];
  empty.code = "12399";
  empty.servedbys = {servedby("60000000", 2)};
  Cmemory_sink sink;
  write_directory_records(sink);
  ASSERT_EQ(sink.zips.size(), 3u) << "a code without city names gets no record";
  const char* names[] = {"Alpha", "Beta", "Gamma"};
  for (std::size_t i = 0; i < 3; ++i) {
    auto r = std::make_unique<Dzip>();
    ASSERT_TRUE(decode_zip(sink.zips[i], *r));
    EXPECT_EQ(r->city_seq, i + 1);
    EXPECT_EQ(r->city_count, 3);
    EXPECT_EQ(r->city.view().substr(0, std::strlen(names[i])), names[i]);
    EXPECT_EQ(r->servedby_count, 1);
    EXPECT_EQ(r->servedbys[0].flags, 9);
    // The zip model sets no latitude, and the record then holds -999.0.
    EXPECT_DOUBLE_EQ(r->latitude, -999.0);
  }
  ASSERT_EQ(sink.florists.size(), 1u);
  EXPECT_FALSE(sink.florists[0].keyed) << "zips write listings without keys";
  std::string text = log.text.str();
  EXPECT_NE(text.find("Adding 2 zip and postal codes\n"), std::string::npos);
  // The listing is first written from a zip record, not a city one, and the writer warns about
  // that.
  EXPECT_NE(text.find("Caution: Zip service record for 60000000 serving \nNY12345 has not already been written "
                      "in city records\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Adding zip code 123..2 records\n"), std::string::npos) << text;
  set_log_target(release_log, std::cout);
  EXPECT_NE(release_text.str().find("Zip code 12399 has 1 served-by records but no city names: no zip record is "
                                    "written\n"),
            std::string::npos)
      << release_text.str();
}

// Five facilities carry two references to the same florist each, which gives the duplicate
// caution. The log checks show "Adding facility" lines for 5, 2000 and 4000 but none for 1999 or
// 2001.
TEST(Writer, FacilityGroupsAndRecord) {
  reset_directory_model();
  captured_log log;
  add_florist("70000000");
  for (int number : {5, 1999, 2000, 2001, 4000}) {
    Cfacility& f = facility_map[number];
    f.number = number;
    f.name = "General";
    f.name2 = "Hospital";
    f.address1 = "1 Way";
    f.type = 'H';
    f.servedbys = {servedby("70000000", 0, 7), servedby("70000000", 0, 8)};
  }
  Cmemory_sink sink;
  write_directory_records(sink);
  ASSERT_EQ(sink.facilities.size(), 5u);
  auto r = std::make_unique<Dfacility>();
  ASSERT_TRUE(decode_facility(sink.facilities[0], *r));
  // name and name2 are joined by one space in the record.
  EXPECT_EQ(r->name.view().substr(0, 16), "General Hospital");
  // No city is set on the facility, and the record holds 0xFFFFFFFF as its city number.
  EXPECT_EQ(r->city_number, 0xFFFFFFFFu);
  EXPECT_EQ(r->servedbys[0].flags, 0);
  std::string text = log.text.str();
  for (const char* line : {"Adding facility 5\n", "Adding facility 2000\n", "Adding facility 4000\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  for (const char* line : {"Adding facility 1999\n", "Adding facility 2001\n"})
    EXPECT_EQ(text.find(line), std::string::npos) << line;
  EXPECT_NE(text.find("* Caution facility service record for 5 has duplicate entries\n"), std::string::npos);
}

// A release listing with every field set: florist_golden() is its record.
Cflorist florist_golden_listing() {
  Cflorist f;
  f.orig_customer = f.customer = "12345600";
  f.names = "ROSE GARDEN FLOWERS";
  f.name_on_dir = "Rose Garden";
  f.address1 = "12 Main St";
  f.address2 = "Suite 4";
  f.city = "Springfield";
  f.state = "IL";
  f.postal_code = "627011234";
  f.has_mirt = f.has_fax = f.has_sunday = true;
  f.phone1 = "(217) 555-0101";
  f.phone2 = "800-555-0199";
  f.fax_phone = "2175550102";
  f.closed_days = 0x01;
  f.closed_pm_days = 0x40;
  f.expanded_text = "Fresh flowers daily.";
  f.minimums.set(0, {false, 2500});
  f.minimums.set(1, {true, 101});
  f.latitude = 39.78;
  f.longitude = -89.65;
  return f;
}

// Fills and encodes the golden listing directly, without a writer run, and compares it with
// florist_golden(); ASSERT stops at the first byte that differs.
TEST(Writer, FloristRecordOfAListingByteByByte) {
  reset_directory_model();
  Cflorist listing = florist_golden_listing();
  auto record = std::make_unique<Dflorist>();
  fill_florist_record(listing, *record);
  std::vector<unsigned char> out(max_florist_record);
  const std::size_t length = encode_florist(*record, out);
  const std::string golden = florist_golden();
  ASSERT_EQ(length, golden.size());
  for (std::size_t i = 0; i < length; ++i)
    ASSERT_EQ(out[i], static_cast<unsigned char>(golden[i])) << "byte " << i;
}

}  // namespace

namespace {

// Served-by records of one florist with every kind of terms: texts found,
// shared by two sequences, missing (reported at each look), repeated terms
// and more distinct terms than a florist keeps beside it.
struct look_row {
  const char* florist;
  bool sunday;
  int mo_cents;
  const char* sequence;
};
// Sequences 01 and 02 have texts and 03 has none. 99999999 has no listing, and some rows repeat
// the terms of earlier ones.
constexpr look_row look_rows[] = {
    {"80000000", false, 0, ""},   {"80000000", false, 0, "01"}, {"80000000", false, 0, "02"},
    {"80000000", true, 0, ""},    {"80000000", false, 2500, "01"}, {"80000000", false, 0, "03"},
    {"80000000", true, 0, "03"},  {"80000000", false, 0, "01"}, {"80000000", true, 2500, "03"},
    {"80000000", true, 2500, "03"}, {"99999999", false, 0, ""}, {"80000000", true, 0, "02"},
    {"80000000", false, 2500, "01"}, {"80000000", true, 2500, "02"}, {"80000000", false, 0, ""},
};

// The model of look_rows: the florist, its texts and one city a row (cities
// C00, C01, ... in key order); the rows' records.
std::vector<Cservedby> model_of_look_rows() {
  // Both sequences are given the same text, which makes them the "shared by two sequences" case;
  // no text is entered for 03.
  add_florist("80000000");
  expanded_text_map["8000000001"] = "Open late";
  expanded_text_map["8000000002"] = "Open late";
  std::vector<Cservedby> records;
  for (const look_row& row : look_rows) {
    Cservedby r = servedby(row.florist, 0);
    r.open_sunday = row.sunday;
    r.minimums = Cminimum_terms{Cminimum_amount{false, row.mo_cents}};
    r.expanded_text_seq = row.sequence;
    records.push_back(r);
  }
  return records;
}

// The first block runs find_listing_for_servedby on a fresh model and notes, for each row, the
// index of the listing it returns (-1 for none) along with its reports. The second block resets
// the model and runs the writer over the same rows, one city each. Both must find the same
// listings and give the same reports.
TEST(Writer, ServedByRecordsNameTheListingsTheReadersFind) {
  // What the readers' look finds, in the order of the rows.
  std::vector<int> expected;
  std::string expected_log;
  {
    reset_directory_model();
    captured_log reports(release_log);
    for (const Cservedby& r : model_of_look_rows()) {
      Cflorist* found = find_listing_for_servedby(r);
      int index = -1;
      if (found != nullptr) {
        const florist_listings& listings = florist_map.at(r.florist_number);
        // The lookup may add listings to the florist, so the index is found by address after the
        // call.
        auto at = std::find_if(listings.begin(), listings.end(), [&](const Cflorist& f) { return &f == found; });
        index = static_cast<int>(std::distance(listings.begin(), at));
      }
      expected.push_back(index);
    }
    expected_log = reports.text.str();
  }

  reset_directory_model();
  captured_log reports(release_log);
  captured_log log;
  std::vector<Cservedby> records = model_of_look_rows();
  for (std::size_t i = 0; i < records.size(); ++i)
    add_city("NY", "C" + std::string(i < 10 ? "0" : "") + std::to_string(i), static_cast<int>(i) + 1)
        ->servedbys = {records[i]};
  Cmemory_sink sink;
  write_directory_records(sink);
  EXPECT_EQ(reports.text.str(), expected_log) << "the same reports, as often";
  const florist_listings& listings = florist_map.at("80000000");
  ASSERT_EQ(sink.cities.size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    auto city = city_of(sink.cities[i]);
    // A row whose lookup finds nothing leaves its city with no served-by entry.
    if (expected[i] < 0) {
      EXPECT_EQ(city->servedby_count, 0) << "row " << i;
      continue;
    }
    ASSERT_EQ(city->servedby_count, 1) << "row " << i;
    auto listing = std::next(listings.begin(), expected[i]);
    EXPECT_EQ(city->servedbys[0].recbyt, listing->recbyt) << "row " << i << " names listing " << expected[i];
  }
  // Rows that resolve to the same listing share its one written record.
  EXPECT_EQ(sink.florists.size(), listings.size()) << "each listing written once";
}

TEST(Writer, ExpandedTextsOfFloristsWhoseNumbersBeginAlike) {
  // A text's key is the florist number followed by the sequence, so the keys
  // that begin with 1234567 hold texts of 12345670 too, and one key can be
  // read as either florist's: a record finds the text of exactly its number
  // and sequence.
  reset_directory_model();
  captured_log reports(release_log);
  add_florist("1234567");
  add_florist("12345670");
  // "123456701" can be read as 1234567 with 01 or 12345670 with 1. "1234567002" is 12345670 with
  // 02, and "123456702" is 1234567 with 02.
  expanded_text_map["123456701"] = "FIRST";
  expanded_text_map["1234567002"] = "SECOND";
  expanded_text_map["123456702"] = "THIRD";
  const std::pair<const char*, const char*> rows[] = {
      {"1234567", "01"}, {"1234567", "02"}, {"12345670", "02"}, {"12345670", "01"}, {"12345670", "1"}};
  // Expected for each row: 1234567/01 finds "123456701", 1234567/02 finds "123456702", and
  // 12345670/02 finds "1234567002". 12345670/01 would need "1234567001", which is absent, so it
  // gets no text. 12345670/1 finds "123456701".
  const char* texts[] = {"FIRST", "THIRD", "SECOND", "", "FIRST"};
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    Cservedby r = servedby(rows[i].first, 0);
    r.expanded_text_seq = rows[i].second;
    add_city("NY", "C" + std::to_string(i), static_cast<int>(i) + 1)->servedbys = {r};
  }
  Cmemory_sink sink;
  write_directory_records(sink);
  ASSERT_EQ(sink.cities.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    auto city = city_of(sink.cities[i]);
    ASSERT_EQ(city->servedby_count, 1) << "row " << i;
    auto written = std::find_if(sink.florists.begin(), sink.florists.end(),
                                [&](const auto& f) { return f.position == city->servedbys[0].recbyt; });
    ASSERT_NE(written, sink.florists.end()) << "row " << i;
    auto record = std::make_unique<Dflorist>();
    ASSERT_TRUE(decode_florist(written->bytes, *record)) << "row " << i;
    std::string_view line = record->expanded_text[0].view();
    // The text field is blank-padded, so trailing spaces are trimmed before comparing.
    EXPECT_EQ(line.substr(0, line.find_last_not_of(' ') + 1), texts[i]) << "row " << i;
    // The written record starts with the florist's own number.
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(written->bytes.data()), std::strlen(rows[i].first)),
              rows[i].first)
        << "row " << i;
  }
  EXPECT_NE(reports.text.str().find("Expanded Text [12345670-01] is neither"), std::string::npos)
      << reports.text.str();
}

TEST(Writer, AFloristsProductsInSortKeyOrder) {
  // Sort keys compare as unsigned numbers (a negative one comes last);
  // products of one key keep the order the florist stocks them in, and an
  // index that names no product comes after all of them.
  reset_directory_model();
  // As unsigned, -5 is the largest key, so P1 sorts last among known products.
  const std::int64_t keys[] = {30, -5, 10, 30, 10};
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    Cproduct_entry& entry = product_map["P" + std::to_string(i)];
    entry.sort_key = keys[i];
    entry.short_integer = static_cast<std::int16_t>(i);
    // A product's number is its place in product_index, here the same as i.
    product_index.push_back(&entry);
  }
  add_florist("60000000");
  add_florist("60000001");
  // Traced: key 10 gives 2, 4, 2 in stock order; key 30 gives 0, 3; key -5 gives 1; then 999 and
  // 500, which name no product, in stock order.
  florist_stocks_products["60000000"] = {999, 0, 1, 3, 2, 500, 4, 2};
  // More than a few dozen products (every sixth an index that names none),
  // in the order a stable sort gives them.
  std::vector<std::uint16_t> many;
  // i * 7 % 6 cycles through 0 to 5, and 5 is replaced by 700 + i, which is past the five
  // products.
  for (int i = 0; i < 90; ++i) many.push_back(static_cast<std::uint16_t>(i * 7 % 6 == 5 ? 700 + i : i * 7 % 6));
  florist_stocks_products["60000001"] = many;
  std::vector<std::uint16_t> many_sorted = many;
  // The expected order comes from a stable sort with the writer's own comparison.
  std::stable_sort(many_sorted.begin(), many_sorted.end(), product_order_less);
  add_city("OH", "Akron", 1)->servedbys = {servedby("60000000", 0), servedby("60000001", 0)};
  Cmemory_sink sink;
  write_directory_records(sink);
  ASSERT_EQ(sink.florists.size(), 2u);
  auto record = std::make_unique<Dflorist>();
  ASSERT_TRUE(decode_florist(sink.florists[0].bytes, *record));
  EXPECT_EQ(std::vector<std::uint16_t>(record->products.begin(), record->products.begin() + record->product_count),
            (std::vector<std::uint16_t>{2, 4, 2, 0, 3, 1, 999, 500}));
  ASSERT_TRUE(decode_florist(sink.florists[1].bytes, *record));
  EXPECT_EQ(std::vector<std::uint16_t>(record->products.begin(), record->products.begin() + record->product_count),
            many_sorted);
}

}  // namespace
