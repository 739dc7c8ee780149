// The search core on a real book: the small sample release built by the
// real dirmill, its notes files made by mknotes.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <memory>
#include <sstream>
#include <string>

#include "shopseek/core/eproduct.h"
#include "shopseek/core/florist_search.h"
#include "shopseek/core/search_criteria.h"
#include "shopseek/core/notes.h"
#include "shopseek/core/options.h"
#include "shopseek/core/places.h"
#include "shopseek/core/rotation.h"
#include "shopseek/core/serving.h"
#include "shopseek/tests/test_support.h"
#include "shopseek/tests/trace_check.h"

namespace {

using namespace shopseek_test;

std::map<std::string, std::string> summary;

// The sample release with the generator's extra options, built by dirmill
// into DIR/db with its notes files; its summary into values.
void build_book(const std::string& d, const std::string& options, std::map<std::string, std::string>& values) {
  const std::string build = std::string("python3 ") + GENRELEASE + " --root " + d + "/rel --summary " + d +
                            "/summary.txt " + options + " >/dev/null && mkdir " + d + "/db && cd " + d + "/db && " +
                            DIRMILL + " -f ../rel/dirmill.params </dev/null >/dev/null 2>&1 && " + MKNOTES + " " + d +
                            "/db >/dev/null";
  ASSERT_EQ(std::system(build.c_str()), 0) << build;
  std::ifstream in(d + "/summary.txt");
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
}

// A book built once for a suite (Suite::options, the generator's extra
// options; its summary into Suite::values()), the lookup's files open
// around each test.
template <class Suite>
class built_book : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new scratch_dir();
    build_book(dir_->path(), Suite::options, Suite::values());
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(::chdir((dir_->path() + "/db").c_str()), 0);
    open_lookup_files();
  }
  void TearDown() override { close_lookup_files(); }
  static inline scratch_dir* dir_ = nullptr;
};

class Book : public built_book<Book> {
 public:
  static constexpr const char* options = "";
  static std::map<std::string, std::string>& values() { return summary; }

 protected:
  void SetUp() override {
    built_book::SetUp();
    isam_sync = 0;
  }
  void TearDown() override {
    current_search = nullptr;
    davlog_stream = nullptr;
    built_book::TearDown();
  }
};

// The code of the zip record with the most served-by entries (of a city
// other than the one named, when one is).
std::string busiest_zip(const std::string& other_than = "") {
  auto raw = std::make_unique<unsigned char[]>(max_zip_record);
  auto zip = std::make_unique<Dzip>();
  std::string best;
  int most = 0;
  for (int rc = FRSREC(zip_key, raw.get()); rc == 0; rc = NXTREC(zip_key, raw.get())) {
    EXPECT_EQ(REDVREC(zip_file, raw.get(), max_zip_record), 0);
    EXPECT_TRUE(decode_zip({raw.get(), CURVLEN(zip_file)}, *zip));
    if (zip->servedby_count > most && zip->city_seq == 1 && zip->city.trimmed_text() != other_than) {
      most = zip->servedby_count;
      best.assign(zip->code.data(), static_cast<std::size_t>(zip->code.rlen()));
    }
  }
  return best;
}

TEST_F(Book, ZipOfTheBookIsRankedAsItsTraceSays) {
  ASSERT_TRUE(read_weights_file("weights.qnl", directory_weights));
  eproduct_load();
  const std::string code = busiest_zip();
  auto zip = std::make_unique<Dzip>();
  ASSERT_EQ(zip_lookup(code, *zip), 0) << code;
  ASSERT_GT(zip->servedby_count, 0);
  Cflorist_search search;
  search.postcd.from(code.c_str());
  search.latitude = zip->latitude;
  search.longitude = zip->longitude;
  current_search = &search;
  std::vector<Cserving_florist> list;
  load_servedbys(list, zip->servedbys.data(), zip->servedby_count);
  ASSERT_EQ(list.size(), static_cast<std::size_t>(zip->servedby_count));
  ranked_florists.clear();
  for (Cserving_florist& f : list) {
    EXPECT_TRUE(f.distance_miles == -1.0 || (f.distance_miles >= 0.0 && f.distance_miles <= 99.9))
        << f.distance_miles;
    f.zip_mark = f.servedby_kind == servedby_kind_asb ? 1 : 0;
    ranked_florists.push_back(&f);
  }
  match_ranked_florists();

  FILE* trace = std::tmpfile();
  davlog_stream = trace;
  std::srand(3);
  rank_florists();
  davlog_stream = nullptr;
  ASSERT_EQ(ranked_florists.size(), list.size());
  std::fflush(trace);
  std::rewind(trace);
  std::string text;
  char buf[512];
  while (std::fgets(buf, sizeof buf, trace)) text += buf;
  std::fclose(trace);
  recheck_trace(text);

  // The chances the trace gives are the weights file's.
  std::istringstream in(text);
  std::string line;
  for (const Cserving_florist& f : list) {
    ASSERT_TRUE(std::getline(in, line));
    double chance = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%*d %*d Chance for: %*s %lf", &chance), 1) << line;
    double expected = f.zip_mark == 0 ? directory_weights[102] : directory_weights[103];
    if (f.weight_class >= 1 && f.weight_class <= 99) expected += directory_weights[static_cast<std::size_t>(f.weight_class)];
    EXPECT_NEAR(chance, expected, 1e-6 * std::max(1.0, expected)) << line;
  }
}

TEST_F(Book, CityOfTheBookIsFoundByName) {
  Cflorist_search search;
  search.state.from(summary.at("sample.city.state").c_str());
  std::string name = summary.at("sample.city.name");
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  search.city.from(name.c_str());
  auto city = std::make_unique<Dcity>();
  ASSERT_EQ(find_city(*city, search), city_found) << name;
  EXPECT_EQ(std::to_string(city->city_number), summary.at("sample.city"));
}

// A city known only by its subdivisions (CITY:PART): with a zip, the first
// subdivision that has a florist of that zip; without one, or with a zip no
// subdivision's florist has, the clerk picks from the state's cities.
TEST_F(Book, SubdivisionFoundByTheZipsFlorist) {
  struct row {
    const char* zip_key;  // summary key of the zip, or null for none
    city_search_result result;
    const char* found_key;
  };
  const row rows[] = {
      {"notes.subdivision.south.zip", city_found, "notes.subdivision.south"},
      {"notes.subdivision.north.zip", city_found, "notes.subdivision.north"},
      {nullptr, city_choose, nullptr},
      {"sample.zip", city_choose, nullptr},
  };
  for (const auto& r : rows) {
    Cflorist_search search;
    search.state.from(summary.at("notes.state").c_str());
    search.city.from("zoar");
    if (r.zip_key) search.postcd.from(summary.at(r.zip_key).c_str());
    current_search = &search;
    search.latitude = search.longitude = 1000.0;
    auto city = std::make_unique<Dcity>();
    const char* name = r.zip_key ? r.zip_key : "no zip";
    ASSERT_EQ(find_city(*city, search), r.result) << name;
    if (r.found_key) {
      EXPECT_EQ(std::string(city->name.data(), static_cast<std::size_t>(city->name.rlen())), summary.at(r.found_key))
          << name;
    }
  }
}

// The ranking of ranked_florists with its trace: each florist's row and
// band by its code, as the trace tells them.
std::map<std::string, std::pair<int, int>> ranked_with_trace() {
  FILE* trace = std::tmpfile();
  davlog_stream = trace;
  std::srand(5);
  rank_florists();
  davlog_stream = nullptr;
  std::rewind(trace);
  std::map<std::string, std::pair<int, int>> placed;
  std::string text;
  char buf[512];
  while (std::fgets(buf, sizeof buf, trace)) {
    text += buf;
    int row, band;
    char code[16];
    if (std::sscanf(buf, "%d %d Chance for: %15s", &row, &band, code) == 3) {
      std::string digits(code);
      digits.erase(2, 1);
      placed[digits] = {row, band};
    }
  }
  std::fclose(trace);
  recheck_trace(text);
  return placed;
}

// The facility named in the criteria joins a search of any city: a
// facility of another city than the zip's lends the search its florists,
// appended after the city's and the zip's and ranked in band 5, ahead of
// the zip's own florists in band 6; the description names it.
TEST_F(Book, FacilityOfAnotherCityJoinsTheSearch) {
  ASSERT_TRUE(read_weights_file("weights.qnl", directory_weights));
  eproduct_load();
  auto facility = std::make_unique<Dfacility>();
  const auto number = static_cast<std::uint32_t>(std::stoul(summary.at("sample.served_facility")));
  ASSERT_EQ(facility_by_number(number, *facility), 0);
  EXPECT_EQ(facility->name.trimmed_text(), summary.at("sample.served_facility.name"));
  EXPECT_EQ(facility_by_number(999999, *facility), ERR_NO_RECORD);
  ASSERT_EQ(facility_by_number(number, *facility), 0);
  std::set<std::string> serving;
  std::stringstream codes(summary.at("sample.served_facility.florists"));
  for (std::string code; std::getline(codes, code, ',');) serving.insert(code);

  Coptions opts;
  Cflorist_search search;
  search.postcd.from(busiest_zip(summary.at("sample.served_facility.city")).c_str());
  auto zip = std::make_unique<Dzip>();
  ASSERT_TRUE(locate_search_place(search, opts, *zip));
  search.city = zip->city;
  search.state = zip->state;
  search.facility_name = facility->name;
  search.facility_number = number;
  current_search = &search;
  auto city = std::make_unique<Dcity>();
  ASSERT_EQ(find_city(*city, search), city_found);
  std::vector<Cserving_florist> zip_list;
  load_servedbys(zip_list, zip->servedbys.data(), zip->servedby_count);
  std::set<std::string> in_zip;
  for (const auto& z : zip_list) in_zip.insert(std::string(z.record.orig_customer.data(), 8));

  std::vector<Cserving_florist> list;
  collect_place_florists(search, *city, zip.get(), list);
  EXPECT_EQ(search.facility_number.get(), number);
  const std::string description = search_description(search, 'Q');
  EXPECT_EQ(description.substr(description.size() - summary.at("sample.served_facility.name").size() - 1),
            "/" + summary.at("sample.served_facility.name"))
      << description;
  std::set<std::string> marked;
  bool appended = false;  // a facility-only florist seen: only such follow
  for (const auto& f : list) {
    const std::string code(f.record.orig_customer.data(), 8);
    if (f.facility_mark == 0) marked.insert(code);
    const bool facility_only = f.city_mark == 2 && f.zip_mark == 2;
    EXPECT_TRUE(facility_only || !appended) << code << " listed after the facility's own florists";
    appended = appended || facility_only;
  }
  EXPECT_EQ(marked, serving);

  rank_candidates(list, true);
  const auto placed = ranked_with_trace();
  // Where the two bands share a row, band 5 is listed first.
  std::map<int, std::size_t> last_of_5, first_of_6;
  int band5 = 0, band6 = 0;
  for (std::size_t i = 0; i < ranked_florists.size(); ++i) {
    const Cserving_florist& f = *ranked_florists[i];
    const std::string code(f.record.orig_customer.data(), 8);
    const auto [row, band] = placed.at(code);
    if (row >= 8 || (f.note_flags & note_preferred) != 0) continue;
    if (serving.count(code) && !in_zip.count(code)) {
      EXPECT_EQ(band, 5) << code << " of the facility only";
      last_of_5[row] = i;
      ++band5;
    } else if (!serving.count(code) && in_zip.count(code)) {
      EXPECT_EQ(band, 6) << code << " of the zip only";
      if (!first_of_6.count(row)) first_of_6[row] = i;
      ++band6;
    }
  }
  EXPECT_GT(band5, 0) << "no florist of the facility alone";
  EXPECT_GT(band6, 0) << "no florist of the zip alone";
  for (const auto& [row, i] : last_of_5) {
    if (first_of_6.count(row)) {
      EXPECT_LT(i, first_of_6[row]) << "row " << row;
    }
  }
}

// The notes as the book carries them: the city nobody serves names the city
// to search instead; the served city's "Not" note stays with its florists.
TEST_F(Book, CityNotesOfTheBook) {
  auto city_named = [](const std::string& key) {
    Cflorist_search search;
    search.state.from(summary.at("notes.state").c_str());
    search.city.from(summary.at(key).c_str());
    current_search = &search;
    auto city = std::make_unique<Dcity>();
    EXPECT_EQ(find_city(*city, search), city_found) << key;
    return city;
  };
  const auto see = city_named("notes.see");
  EXPECT_EQ(see->servedby_count, 0);
  const city_reference named = note_city_reference(city_note_text(see->city_note.data()));
  EXPECT_EQ(named.city, summary.at("notes.see.target"));
  EXPECT_EQ(named.state, summary.at("notes.state"));
  const auto part = city_named("notes.part");
  EXPECT_EQ(note_city_reference(city_note_text(part->city_note.data())).city, summary.at("notes.part.target"));
  const auto served = city_named("notes.not");
  EXPECT_GT(served->servedby_count, 0);
  EXPECT_EQ(city_note_text(served->city_note.data()), summary.at("notes.not.note"));
  const auto unserved = city_named("notes.unserved");
  EXPECT_EQ(unserved->servedby_count, 0);
  EXPECT_EQ(city_note_text(unserved->city_note.data()), "");
}

TEST_F(Book, NotesOfABookFloristStayClean) {
  auto zip = std::make_unique<Dzip>();
  ASSERT_EQ(zip_lookup(busiest_zip(), *zip), 0);
  std::vector<Cserving_florist> list;
  load_servedbys(list, zip->servedbys.data(), zip->servedby_count);
  ASSERT_FALSE(list.empty());
  Cserving_florist& f = list.front();
  EXPECT_EQ(toggle_florist_mark(f), note_outcome::written);
  auto edit = begin_florist_note_edit(f.record);
  EXPECT_EQ(commit_florist_note_edit(f, edit, "Closes early on Saturdays"), note_outcome::written);
  std::vector<Cserving_florist> again;
  load_servedbys(again, zip->servedbys.data(), zip->servedby_count);
  EXPECT_EQ(again.front().note_flags, note_preferred | note_has_text);
  close_lookup_files();
  const std::string check = std::string(ISAMCHECK) + " fnotdat.pos fnotidx.pos >/dev/null";
  EXPECT_EQ(std::system(check.c_str()), 0);
  open_lookup_files();
}

// The caller's coordinates with the zip the panel still holds: they place
// the delivery and the zip record is not read (no zip list); another zip
// in the panel, or no coordinates, read the zip record and take its place.
TEST_F(Book, CallersCoordinatesLeaveTheZipUnread) {
  const std::string code = busiest_zip();
  auto zip = std::make_unique<Dzip>();
  ASSERT_EQ(zip_lookup(code, *zip), 0);
  const double zip_latitude = zip->latitude;
  struct row {
    const char* name;
    std::string option_code;
    double latitude;
    std::string panel_code;
    bool read;
    double expected_latitude;
  };
  const row rows[] = {
      {"the caller's zip", code, 42.0, code, false, 42.0},
      {"its nine digits", code, 42.0, code + "1234", false, 42.0},
      {"another zip typed", "00000", 42.0, code, true, zip_latitude},
      {"no coordinates", code, 1000.0, code, true, zip_latitude},
      {"no zip at all", "", 42.0, "", false, 42.0},
      {"the zip erased", code, 42.0, "", false, 1000.0},
  };
  for (const row& r : rows) {
    Coptions opts;
    opts.postcd = r.option_code;
    opts.latitude = r.latitude;
    opts.longitude = r.latitude > 180.0 ? 1000.0 : -71.0;
    Cflorist_search search;
    search.postcd.from(r.panel_code.c_str());
    auto record = std::make_unique<Dzip>();
    EXPECT_EQ(locate_search_place(search, opts, *record), r.read) << r.name;
    EXPECT_DOUBLE_EQ(search.latitude, r.expected_latitude) << r.name;
  }
}

// A city and its zip: every florist once, city entries first.
TEST_F(Book, CityAndZipMergeIntoOneList) {
  const std::string code = summary.at("sample.zip");
  Coptions opts;
  Cflorist_search search;
  search.postcd.from(code.c_str());
  auto zip = std::make_unique<Dzip>();
  ASSERT_TRUE(locate_search_place(search, opts, *zip));
  search.city = zip->city;
  search.state = zip->state;
  current_search = &search;
  auto city = std::make_unique<Dcity>();
  ASSERT_EQ(find_city(*city, search), city_found);
  std::vector<Cserving_florist> list;
  collect_place_florists(search, *city, zip.get(), list);
  std::set<std::string> codes;
  for (const auto& f : list) {
    EXPECT_TRUE(codes.insert(std::string(f.record.orig_customer.data(), 8)).second) << "listed twice";
  }
  EXPECT_GE(list.size(), static_cast<std::size_t>(std::max<int>(city->servedby_count, 0)));
  for (std::size_t i = 0; i < static_cast<std::size_t>(city->servedby_count); ++i) EXPECT_NE(list[i].city_mark, 2);
}

// The shop-name search: a pattern with "*", the name alone matched.
TEST_F(Book, ShopNameSearch) {
  // The first four letters of some sort name, typed in lower case.
  unsigned char key[128] = {};
  ASSERT_NE(FRSKEY(florist_name_key, key), 0);
  std::string prefix(reinterpret_cast<const char*>(key), 4);
  std::string typed = prefix;
  for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::vector<Cserving_florist> list;
  std::vector<std::string> warnings;
  auto warn = [&](const std::string& w) { warnings.push_back(w); };
  collect_shop_name_florists(typed + "*", list, warn);
  EXPECT_TRUE(warnings.empty());
  ASSERT_FALSE(list.empty()) << typed;
  for (const auto& f : list) {
    std::string sort(f.record.sort_name.data(), 4);
    for (char& c : sort) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(sort, prefix);
    EXPECT_DOUBLE_EQ(f.distance_miles, -9999.0);
  }

  // A pattern that does not compile: the message, then every florist.
  collect_shop_name_florists("[", list, warn);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].rfind("Name search input error: ", 0), 0u) << warnings[0];
  EXPECT_NE(warnings[0].find(". All florists will be shown."), std::string::npos);
  EXPECT_EQ(list.size(), static_cast<std::size_t>(std::stol(summary.at("florists"))));
}

// A book whose sample florist's shop name has accented letters: the
// release holds it in Latin-1, as the name field holds what the clerk types.
class AccentedBook : public built_book<AccentedBook> {
 public:
  // The generator takes its arguments in UTF-8.
  static constexpr const char* options = "--florist-name 'Caf\xC3\xA9 \xC3\x89lan Florist'";
  static std::map<std::string, std::string>& values() {
    static std::map<std::string, std::string> values;
    return values;
  }
};

// The name key holds the name's capitals, accented ones included, and the
// name is found by every spelling the clerk may type (the field holds
// Latin-1 bytes), whatever the locale the search runs under.
TEST_F(AccentedBook, ShopNameFoundByEverySpelling) {
  const std::string code = values().at("sample.florist");
  bool keyed = false;
  unsigned char key[128] = {};
  for (POINTER pos = FRSKEY(florist_name_key, key); pos != 0 && !keyed; pos = NXTKEY(florist_name_key, key)) {
    keyed = shop_name_key_text(key).starts_with("CAF\xC9 \xC9LAN FLORIST ");
  }
  EXPECT_TRUE(keyed) << "no name key CAF\\xC9 \\xC9LAN FLORIST";

  const struct {
    const char* typed;
    bool found;
  } rows[] = {{"Caf\xE9", true},  {"CAF\xC9", true},     {"caf\xE9", true}, {"CAF.", true},
              {"\xC9LAN", true},  {"\xE9lan", true},     {"CAF", true},    {"caf\xE9 \xC9lan*", true},
              {"CAFE", false},    {"CAF\xC9S", false}};
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  for (const char* locale : {"C", "C.UTF-8"}) {
    ASSERT_NE(std::setlocale(LC_CTYPE, locale), nullptr) << locale;
    for (const auto& r : rows) {
      std::vector<Cserving_florist> list;
      std::vector<std::string> warnings;
      collect_shop_name_florists(r.typed, list, [&](const std::string& w) { warnings.push_back(w); });
      EXPECT_TRUE(warnings.empty()) << locale << " " << r.typed;
      const bool found = std::any_of(list.begin(), list.end(), [&](const Cserving_florist& f) {
        return std::string(f.record.orig_customer.data(), 8) == code;
      });
      EXPECT_EQ(found, r.found) << locale << " " << r.typed << ": " << list.size() << " florists";
    }
  }
  std::setlocale(LC_CTYPE, before.c_str());
}

}  // namespace
