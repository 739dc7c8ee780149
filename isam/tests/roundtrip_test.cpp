// Round trips through the record calls: a directory-like file with three
// indexes and a notes-like file, with records added, growing, shrinking and
// deleted, checked against an in-memory model by key, in key order and in
// physical order, and by isamcheck. Also the undo of a failed index insert.
// Single-user build.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "isam/format.h"
#include "isam/isam.h"
#include "isam/pair_swap.h"
#include "isam/tests/fixture_files.h"

namespace {

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string padded(const std::string& s, std::size_t n) {
  std::string r = s.substr(0, n);
  r.resize(n, ' ');
  return r;
}

// A florist-like record: code at 0, name at 10, city at 208, state at 240,
// `products` 2-byte entries after the fixed part.
std::string dir_record(const std::string& code, const std::string& name, const std::string& city,
                       const std::string& state, int products, int salt) {
  std::string r(static_cast<std::size_t>(dir_fixed_part + 2 * products), '\0');
  r.replace(0, 8, padded(code, 8));
  r.replace(10, 60, padded(name, 60));
  r.replace(208, 31, padded(city, 31));
  r.replace(240, 2, padded(state, 2));
  for (std::size_t i = 300; i < r.size(); ++i) r[i] = static_cast<char>('a' + (i + salt) % 26);
  return r;
}

class RoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    isam_sync = 0;
    ASSERT_EQ(INTISAM(12, 64, 4), 0);
  }
  void TearDown() override { CLISAM(); }

  // Every model record can be found by its code and reads back whole; the
  // name index lists them in order, the physical scan finds each once.
  void expect_matches(const std::map<std::string, std::string>& model) {
    std::vector<char> buffer(dir_max_record);
    for (const auto& [code, rec] : model) {
      ASSERT_EQ(EQLREC(dir_code_key, code.data(), buffer.data()), 0) << code;
      ASSERT_EQ(REDVREC(dir_data, buffer.data(), static_cast<std::uint16_t>(buffer.size())), 0)
          << code;
      EXPECT_EQ(std::string(buffer.data(), rec.size()), rec) << code;
      EXPECT_EQ(GETVLEN(dir_data, isam_current_position[dir_data]), rec.size()) << code;
    }
    std::string previous;
    long by_name = 0;
    for (int rc = FRSREC(dir_name_key, buffer.data()); rc != 101;
         rc = NXTREC(dir_name_key, buffer.data())) {
      ASSERT_EQ(rc, 0);
      std::string name = upper(std::string(buffer.data() + 10, 60));
      EXPECT_LE(previous, name);
      previous = name;
      std::string code(buffer.data(), 8);
      EXPECT_TRUE(model.count(code)) << "name index lists deleted " << code;
      ++by_name;
    }
    EXPECT_EQ(by_name, static_cast<long>(model.size()));
    long physical = 0;
    for (int rc = FRSREC(dir_data, buffer.data()); rc != 101; rc = NXTREC(dir_data, buffer.data())) {
      ASSERT_EQ(rc, 0);
      ++physical;
    }
    EXPECT_EQ(physical, static_cast<long>(model.size()));
    EXPECT_EQ(KEYCNT(dir_code_key), static_cast<long>(model.size()));
  }

  scratch_dir dir_;
};

TEST_F(RoundTrip, DirectoryLikeFile) {
  ASSERT_EQ(CREIFIL(dir_ifil()), 0);
  std::mt19937 rng(7);
  const char* names[] = {"Rose Garden", "ROSE GARDEN", "Lily Shop", "Petals", "Fern & Ivy",
                         "Bloom Room", "Daisy Chain", "Orchid House"};
  const char* cities[] = {"AUSTIN", "Boston", "chicago", "DENVER"};
  std::map<std::string, std::string> model;
  std::vector<char> buffer(dir_max_record);
  int salt = 0;
  for (int i = 0; i < 400; ++i) {
    char code[9];
    std::snprintf(code, sizeof code, "%08d", static_cast<int>(rng() % 100000000));
    if (model.count(code)) continue;
    std::string rec = dir_record(code, names[rng() % 8], cities[rng() % 4], "TX",
                                 static_cast<int>(rng() % 200), ++salt);
    ASSERT_EQ(ADDVREC(dir_data, rec.data(), static_cast<std::uint16_t>(rec.size())), 0) << i;
    model[code] = rec;
  }
  // Rewrites that grow (in place or moved), shrink and change keys, and
  // deletes, in random order.
  for (int round = 0; round < 600; ++round) {
    auto it = model.begin();
    std::advance(it, rng() % model.size());
    std::string code = it->first;
    ASSERT_EQ(EQLREC(dir_code_key, code.data(), buffer.data()), 0) << code;
    ASSERT_EQ(REDVREC(dir_data, buffer.data(), static_cast<std::uint16_t>(buffer.size())), 0);
    if (rng() % 5 == 0) {
      ASSERT_EQ(DELVREC(dir_data), 0) << code;
      model.erase(it);
      continue;
    }
    std::string rec = dir_record(code, names[rng() % 8], cities[rng() % 4], "CA",
                                 static_cast<int>(rng() % 400), ++salt);
    ASSERT_EQ(RWTVREC(dir_data, rec.data(), static_cast<std::uint16_t>(rec.size())), 0) << code;
    it->second = rec;
    if (round % 100 == 0) expect_matches(model);
  }
  expect_matches(model);
  ASSERT_EQ(CLIFIL(dir_ifil()), 0);
  ASSERT_EQ(OPNIFIL(dir_ifil()), 0);
  expect_matches(model);
  ASSERT_EQ(CLIFIL(dir_ifil()), 0);
  EXPECT_EQ(check_fixture_file("dir"), 0);
}

TEST_F(RoundTrip, NotesLikeFile) {
  ASSERT_EQ(CREIFIL(notes_ifil()), 0);
  std::map<std::string, std::string> model;  // by the 10-character key
  std::mt19937 rng(11);
  char buffer[notes_max_record];
  for (int round = 0; round < 1500; ++round) {
    char key[11];
    std::snprintf(key, sizeof key, "%010d", static_cast<int>(rng() % 120));
    std::string target = std::string(key, 10) + 'F';
    std::string rec = std::string(key, 10) + std::string(2, '\0') + "F" + std::string(1, '\0') +
                      std::string(rng() % 380 + 1, static_cast<char>('a' + round % 26)) + '\0';
    int rc = EQLREC(notes_key, target.data(), buffer);
    if (rc == 101) {
      ASSERT_EQ(ADDVREC(notes_data, rec.data(), static_cast<std::uint16_t>(rec.size())), 0);
      model[key] = rec;
      continue;
    }
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(REDVREC(notes_data, buffer, sizeof buffer), 0);
    ASSERT_EQ(std::string(buffer, model[key].size()), model[key]);
    if (rng() % 3 == 0) {
      ASSERT_EQ(DELVREC(notes_data), 0);
      model.erase(key);
    } else {
      ASSERT_EQ(RWTVREC(notes_data, rec.data(), static_cast<std::uint16_t>(rec.size())), 0);
      model[key] = rec;
    }
  }
  long listed = 0;
  for (int rc = FRSREC(notes_key, buffer); rc != 101; rc = NXTREC(notes_key, buffer)) {
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(REDVREC(notes_data, buffer, sizeof buffer), 0);
    std::string key(buffer, 10);
    ASSERT_TRUE(model.count(key)) << key;
    EXPECT_EQ(std::string(buffer, model[key].size()), model[key]);
    ++listed;
  }
  EXPECT_EQ(listed, static_cast<long>(model.size()));
  ASSERT_EQ(CLIFIL(notes_ifil()), 0);
  EXPECT_EQ(check_fixture_file("notes"), 0);
}

// A file made where others may write (mknotes' notes pair) is made new,
// never over what stands under its name: a link, a FIFO, a file (put there
// after the caller looked) or a second name of another file. The create
// fails, the file the link or the second name leads to keeps its bytes,
// and what stood there stays; what the failed create had made (the data
// file, when the plant is at the index file's name) is removed.
TEST_F(RoundTrip, CreateRefusesWhatStandsInTheFilesPlace) {
  enum class plant { link, fifo, file, second_name };
  struct row {
    const char* name;  // where the plant stands
    plant what;
    std::filesystem::file_type type;
  } rows[] = {
      {"notedat.tst", plant::link, std::filesystem::file_type::symlink},
      {"notedat.tst", plant::fifo, std::filesystem::file_type::fifo},
      {"notedat.tst", plant::file, std::filesystem::file_type::regular},
      {"notedat.tst", plant::second_name, std::filesystem::file_type::regular},
      {"noteidx.tst", plant::link, std::filesystem::file_type::symlink},
      {"noteidx.tst", plant::fifo, std::filesystem::file_type::fifo},
      {"noteidx.tst", plant::second_name, std::filesystem::file_type::regular},
  };
  const char* plant_names[] = {"link", "FIFO", "file", "second name"};
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(plant_names[static_cast<int>(r.what)]) + " at " + r.name);
    for (const char* f : {"notedat.tst", "noteidx.tst"}) std::filesystem::remove(f);
    std::ofstream("victim") << "another file";
    switch (r.what) {
      case plant::link: std::filesystem::create_symlink("victim", r.name); break;
      case plant::fifo: ASSERT_EQ(::mkfifo(r.name, 0666), 0); break;
      case plant::file: std::ofstream(r.name) << "another file"; break;
      case plant::second_name: std::filesystem::create_hard_link("victim", r.name); break;
    }
    EXPECT_NE(CREIFIL(notes_ifil()), 0);
    for (const char* file : {"victim", r.what == plant::file ? r.name : "victim"}) {
      std::ifstream in(file);
      std::string text;
      std::getline(in, text);
      EXPECT_EQ(text, "another file") << file;
    }
    EXPECT_EQ(std::filesystem::symlink_status(r.name).type(), r.type);
    for (const char* f : {"notedat.tst", "noteidx.tst"}) {
      if (std::strcmp(f, r.name) != 0) {
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(f))) << f;
      }
    }
    std::filesystem::remove(r.name);
  }
}

// A duplicate code (the second index, unique) fails the add after the name
// index took its key: 2 for the code index, and nothing of the record stays.
TEST_F(RoundTrip, FailedIndexInsertLeavesNoTrace) {
  ASSERT_EQ(CREIFIL(dir_ifil()), 0);
  std::string first = dir_record("00000001", "First Florist", "AUSTIN", "TX", 3, 1);
  ASSERT_EQ(ADDVREC(dir_data, first.data(), static_cast<std::uint16_t>(first.size())), 0);
  long names_before = KEYCNT(dir_name_key);
  long cities_before = KEYCNT(dir_city_key);
  long free_before = KEYCNT(dir_data);

  std::string twin = dir_record("00000001", "Second Florist", "BOSTON", "MA", 9, 2);
  EXPECT_EQ(ADDVREC(dir_data, twin.data(), static_cast<std::uint16_t>(twin.size())), 2);
  EXPECT_EQ(isam_error, 2);
  EXPECT_EQ(isam_error_file, dir_code_key);

  EXPECT_EQ(KEYCNT(dir_name_key), names_before);
  EXPECT_EQ(KEYCNT(dir_city_key), cities_before);
  EXPECT_EQ(KEYCNT(dir_data), free_before + 1) << "the block went back to the free space";
  std::vector<char> buffer(dir_max_record);
  std::string target = padded("SECOND FLORIST", 60) + std::string(4, '\0');
  ASSERT_EQ(GTEREC(dir_name_key, target.data(), buffer.data()), 101);
  // The freed block is reused by the next add.
  std::string third = dir_record("00000003", "Third", "DENVER", "CO", 9, 3);
  ASSERT_EQ(ADDVREC(dir_data, third.data(), static_cast<std::uint16_t>(third.size())), 0);
  EXPECT_EQ(KEYCNT(dir_data), free_before);
  ASSERT_EQ(CLIFIL(dir_ifil()), 0);
  EXPECT_EQ(check_fixture_file("dir"), 0);
}

}  // namespace

namespace {

// Rewrites the 64-byte header at `at` of one of the directory-like files
// ("flordat.tst" or "floridx.tst") through `change`; returns the old bytes.
std::vector<std::uint8_t> patch_header(const char* name, std::uint32_t at,
                                       const std::function<void(isam::file_header&)>& change) {
  std::FILE* f = std::fopen(name, "r+b");
  std::vector<std::uint8_t> raw(64);
  EXPECT_NE(f, nullptr) << name;
  if (f == nullptr) return raw;
  std::fseek(f, at, SEEK_SET);
  EXPECT_EQ(std::fread(raw.data(), 1, raw.size(), f), raw.size());
  isam::file_header h = isam::decode_header(raw.data());
  change(h);
  std::vector<std::uint8_t> changed(64);
  isam::encode_header(h, changed.data());
  std::fseek(f, at, SEEK_SET);
  std::fwrite(changed.data(), 1, changed.size(), f);
  std::fclose(f);
  return raw;
}

void put_back(const char* name, std::uint32_t at, const std::vector<std::uint8_t>& raw) {
  patch_header(name, at, [&](isam::file_header& h) { h = isam::decode_header(raw.data()); });
}

// OPNIFIL of the directory-like file after its headers were changed: the
// result, the file it names and the opened number; the headers are put back.
std::vector<long> open_after(const char* name, std::uint32_t at,
                             const std::function<void(isam::file_header&)>& change) {
  EXPECT_EQ(CLIFIL(dir_ifil()), 0);
  const auto old = patch_header(name, at, change);
  long rc = OPNIFIL(dir_ifil());
  long file = isam_error_file;
  long opened = dir_ifil()->opened_number;
  put_back(name, at, old);
  EXPECT_EQ(OPNIFIL(dir_ifil()), 0);  // nothing was left open
  return {rc, file, opened};
}

// OPNIFIL of the directory-like file with the pair stamps given and, when
// waiting is not 0, a copy of its data file with that stamp waiting beside
// it as a repair leaves its rebuilt data file: the result, whether the
// waiting file is gone, and the data file's stamp then. The files are put
// back as they were.
std::vector<long> open_with_stamps(std::uint32_t data, std::uint32_t index, std::uint32_t waiting) {
  EXPECT_EQ(CLIFIL(dir_ifil()), 0);
  std::filesystem::copy_file("flordat.tst", "flordat.was");
  if (waiting != 0) {
    std::filesystem::copy_file("flordat.tst", "flornew.tst");
    EXPECT_TRUE(isam::write_pair_stamp("flornew.tst", waiting));
  }
  EXPECT_TRUE(isam::write_pair_stamp("flordat.tst", data));
  EXPECT_TRUE(isam::write_pair_stamp("floridx.tst", index));
  const long rc = OPNIFIL(dir_ifil());
  const long gone = !std::filesystem::exists("flornew.tst");
  std::uint32_t stamp = 0;
  EXPECT_TRUE(isam::read_pair_stamp("flordat.tst", stamp));
  if (rc == 0) {
    EXPECT_EQ(CLIFIL(dir_ifil()), 0);
  }
  std::filesystem::rename("flordat.was", "flordat.tst");
  std::filesystem::remove("flornew.tst");
  EXPECT_TRUE(isam::write_pair_stamp("floridx.tst", 0));
  EXPECT_EQ(OPNIFIL(dir_ifil()), 0);
  return {rc, gone, static_cast<long>(stamp)};
}

// Another user's file renamed over the waiting rebuilt data file after the
// open checked it and before it is renamed over the data file (the write
// hook runs right before that rename).
void swap_in_impostor() {
  set_isam_write_hook(nullptr);
  std::filesystem::rename("impostor.tst", "flornew.tst");
}

// OPNIFIL of the directory-like file as a repair cut off before its last
// rename leaves it, with the waiting file swapped as above: the result,
// whether a data file is there, whether what took the waiting file's place
// is kept aside, and whether the log says so and that the data file is
// missing. The files are put back as they were.
std::vector<long> open_with_waiting_swapped() {
  EXPECT_EQ(CLIFIL(dir_ifil()), 0);
  std::filesystem::copy_file("flordat.tst", "flordat.was");
  std::filesystem::copy_file("flordat.tst", "flornew.tst");
  EXPECT_TRUE(isam::write_pair_stamp("flornew.tst", 7));
  std::filesystem::copy_file("flornew.tst", "impostor.tst");
  EXPECT_TRUE(isam::write_pair_stamp("flordat.tst", 0));
  EXPECT_TRUE(isam::write_pair_stamp("floridx.tst", 7));
  set_isam_write_hook(swap_in_impostor);
  const long rc = OPNIFIL(dir_ifil());
  set_isam_write_hook(nullptr);
  const long data_there = std::filesystem::exists("flordat.tst");
  const long kept = std::filesystem::exists("flordat.tst.kept");
  std::ifstream log("cterror.log");
  const std::string logged{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
  const long told = logged.find("The rebuilt data file flornew.tst was swapped for another file while it was renamed "
                                "over flordat.tst: that file is kept as flordat.tst.kept, and flordat.tst is missing."
                                "\nThe notes files need isamcheck --repair flordat.tst, which names the copy of "
                                "flordat.tst to put back first.") != std::string::npos;
  if (rc == 0) {
    EXPECT_EQ(CLIFIL(dir_ifil()), 0);
  }
  std::filesystem::rename("flordat.was", "flordat.tst");
  for (const char* left : {"flornew.tst", "impostor.tst", "flordat.tst.kept"}) std::filesystem::remove(left);
  EXPECT_TRUE(isam::write_pair_stamp("floridx.tst", 0));
  EXPECT_EQ(OPNIFIL(dir_ifil()), 0);
  return {rc, data_there, kept, told};
}

// Edge cases of opening, closing and updating, one row each.
struct edge_row {
  const char* name;
  std::function<std::vector<long>()> run;
  std::vector<long> expected;
};

const edge_row edge_rows[] = {
    {"nine indexes: 107 and nothing opened",
     [] {
       IFIL nine = *dir_ifil();
       nine.index_count = 9;
       long rc = OPNIFIL(&nine);
       return std::vector<long>{rc, nine.opened_number};
     },
     {107, -1}},
    {"file number -1 takes the lowest free run",
     [] {
       IFIL any = *dir_ifil();
       any.file_number = -1;
       EXPECT_EQ(OPNIFIL(&any), 0);
       long n = any.opened_number;
       EXPECT_EQ(CLIFIL(&any), 0);
       return std::vector<long>{n, any.opened_number};
     },
     {0, -1}},
    {"index file made with one index fewer: 124, both files closed",
     [] {
       IFIL two = *dir_ifil();
       two.index_count = 2;
       two.file_number = 40;
       two.name = const_cast<char*>("fewrdat.tst");
       EXPECT_EQ(CREIFIL(&two), 0);
       EXPECT_EQ(CLIFIL(&two), 0);
       IFIL three = *dir_ifil();
       three.file_number = 40;
       three.name = const_cast<char*>("fewrdat.tst");
       long rc = OPNIFIL(&three);
       long file = isam_error_file;
       long again = OPNIFIL(&two);  // the numbers are free again
       EXPECT_EQ(CLIFIL(&two), 0);
       return std::vector<long>{rc, file, three.opened_number, again};
     },
     {124, 41, -1, 0}},
    // The reading calls copy the header's record length into a buffer sized
    // by the definition: a data file that disagrees is refused.
    {"data file whose record length is not the definition's: 14",
     [] { return open_after("flordat.tst", 0, [](isam::file_header& h) { h.record_length = 30000; }); },
     {14, dir_data, -1}},
    {"fixed-length data file under a variable-length definition: 14",
     [] { return open_after("flordat.tst", 0, [](isam::file_header& h) { h.file_type = 0; }); },
     {14, dir_data, -1}},
    // Keys are compared and copied at the member's key length into buffers
    // built from the segments: a member that disagrees is refused.
    {"index member with another key length (geometry to match): 14",
     [] {
       return open_after("floridx.tst", 64, [](isam::file_header& h) {
         const isam::node_capacities c = isam::capacities(h.node_size, 64, h.key_type, false);
         h.key_length = 64;
         h.leaf_limit = c.leaf_limit;
         h.nonleaf_limit = c.nonleaf_limit;
         h.leaf_slots = c.leaf_slots;
         h.nonleaf_slots = c.nonleaf_slots;
       });
     },
     {14, dir_code_key, -1}},
    {"index member with duplicates the definition does not have (geometry to match): 14",
     [] {
       return open_after("floridx.tst", 128, [](isam::file_header& h) {
         const isam::node_capacities c = isam::capacities(h.node_size, h.key_length, h.key_type, false);
         h.duplicates = 0;
         h.leaf_limit = c.leaf_limit;
         h.nonleaf_limit = c.nonleaf_limit;
         h.leaf_slots = c.leaf_slots;
         h.nonleaf_slots = c.nonleaf_slots;
       });
     },
     {14, dir_city_key, -1}},
    {"index with another key type: 14",
     [] { return open_after("floridx.tst", 0, [](isam::file_header& h) { h.key_type = 0; }); },
     {14, dir_name_key, -1}},
    // Reads follow chains of nodes and blocks only up to the logical end.
    {"logical end beyond the end of the file: 14",
     [] { return open_after("floridx.tst", 0, [](isam::file_header& h) { h.logical_end += 512u * 1000u; h.physical_end = h.logical_end; }); },
     {14, dir_name_key, -1}},
    // An index file answers only for the data file it was made for.
    {"index file made for another data file: 171, nothing opened",
     [] { return open_after("floridx.tst", 0, [](isam::file_header& h) { h.pair_stamp = 7; }); },
     {171, dir_name_key, -1}},
    {"a repair's rebuilt data file waiting with the index file's stamp: put in place, opened",
     [] { return open_with_stamps(0, 7, 7); },
     {0, 1, 7}},
    {"a rebuilt data file waiting with another stamp: removed, the pair still refused",
     [] { return open_with_stamps(0, 7, 8); },
     {171, 1, 0}},
    {"a rebuilt data file waiting beside a pair whose stamps agree: not looked at",
     [] { return open_with_stamps(7, 7, 9); },
     {0, 0, 7}},
    {"the waiting file swapped for another between its check and its rename: that one kept aside, 171",
     [] { return open_with_waiting_swapped(); },
     {171, 0, 1, 1}},
    {"DELVREC, RWTVREC and REDVREC without a current record: 100",
     [] {
       char rec[dir_fixed_part] = {};
       char buffer[dir_fixed_part];
       return std::vector<long>{DELVREC(dir_data), RWTVREC(dir_data, rec, sizeof rec),
                                REDVREC(dir_data, buffer, sizeof buffer)};
     },
     {100, 100, 100}},
    {"a longer record whose next block is free grows in place; a shorter one gives space back",
     [] {
       std::string a = dir_record("00000001", "Grower", "AUSTIN", "TX", 10, 1);
       std::string b = dir_record("00000002", "Neighbour", "AUSTIN", "TX", 100, 2);
       std::string c = dir_record("00000003", "Stopper", "AUSTIN", "TX", 0, 3);
       for (std::string* r : {&a, &b, &c})
         EXPECT_EQ(ADDVREC(dir_data, r->data(), static_cast<std::uint16_t>(r->size())), 0);
       std::vector<char> buffer(dir_max_record);
       EXPECT_EQ(EQLREC(dir_code_key, "00000002", buffer.data()), 0);
       EXPECT_EQ(DELVREC(dir_data), 0);
       EXPECT_EQ(EQLREC(dir_code_key, "00000001", buffer.data()), 0);
       POINTER before = isam_current_position[dir_data];
       long free_keys = KEYCNT(dir_data);
       std::string longer = dir_record("00000001", "Grower", "AUSTIN", "TX", 60, 4);
       EXPECT_EQ(RWTVREC(dir_data, longer.data(), static_cast<std::uint16_t>(longer.size())), 0);
       POINTER grown = isam_current_position[dir_data];
       long free_after_growth = KEYCNT(dir_data);
       std::string shorter = dir_record("00000001", "Grower", "AUSTIN", "TX", 0, 5);
       EXPECT_EQ(RWTVREC(dir_data, shorter.data(), static_cast<std::uint16_t>(shorter.size())), 0);
       EXPECT_EQ(REDVREC(dir_data, buffer.data(), static_cast<std::uint16_t>(buffer.size())), 0);
       EXPECT_EQ(std::string(buffer.data(), shorter.size()), shorter);
       return std::vector<long>{grown == before, free_keys, free_after_growth, KEYCNT(dir_data),
                                GETVLEN(dir_data, before)};
     },
     // One free block (the neighbour) is swallowed whole by the growth (its
     // rest is cut off again as a free block); the shrink gives back more.
     {1, 1, 1, 1, dir_fixed_part}},
    {"CLISAM twice: 0 both times",
     [] {
       long first = CLISAM();
       long second = CLISAM();
       EXPECT_EQ(INTISAM(12, 64, 4), 0);
       dir_ifil()->opened_number = -1;  // the definition is the program's
       return std::vector<long>{first, second};
     },
     {0, 0}},
};

TEST_F(RoundTrip, EdgeCasesOfTheRecordCalls) {
  for (const edge_row& r : edge_rows) {
    ct_remove_files(dir_ifil());
    ASSERT_EQ(CREIFIL(dir_ifil()), 0) << r.name;
    ASSERT_EQ(CLIFIL(dir_ifil()), 0) << r.name;
    ASSERT_EQ(OPNIFIL(dir_ifil()), 0) << r.name;
    std::vector<long> got = r.run();
    EXPECT_EQ(got, r.expected) << r.name;
    if (dir_ifil()->opened_number >= 0) {
      EXPECT_EQ(CLIFIL(dir_ifil()), 0) << r.name;
    }
    EXPECT_EQ(check_fixture_file("dir"), 0) << r.name;
  }
}

}  // namespace

namespace {

// Builds the directory-like file with these codes, added in this order, and
// keeps its data and index file under the given suffix.
void build_dir_file(const std::vector<std::string>& codes, const std::string& keep_as) {
  ASSERT_EQ(CREIFIL(dir_ifil()), 0);
  int salt = 0;
  for (const std::string& code : codes) {
    std::string rec = dir_record(code, "Florist " + code, "AUSTIN", "TX", salt % 7 * 20, salt);
    ++salt;
    ASSERT_EQ(ADDVREC(dir_data, rec.data(), static_cast<std::uint16_t>(rec.size())), 0) << code;
  }
  ASSERT_EQ(CLIFIL(dir_ifil()), 0);
  ASSERT_EQ(std::rename("flordat.tst", ("flordat." + keep_as).c_str()), 0);
  ASSERT_EQ(std::rename("floridx.tst", ("floridx." + keep_as).c_str()), 0);
}

// The index of one build beside the data file of another: a read through the
// index finds the record it asked for or 160, never another record.
TEST_F(RoundTrip, IndexOfAnotherBuildNeverReadsAnotherRecord) {
  std::vector<std::string> codes;
  for (int i = 0; i < 60; ++i) codes.push_back(std::to_string(10000000 + i * 7));
  build_dir_file(codes, "one");
  std::vector<std::string> moved(codes.begin() + 1, codes.end());  // one deleted, the rest moved up
  std::reverse(moved.begin() + 20, moved.end());
  build_dir_file(moved, "two");
  ASSERT_EQ(std::rename("flordat.one", "flordat.tst"), 0);
  ASSERT_EQ(std::rename("floridx.two", "floridx.tst"), 0);
  ASSERT_EQ(OPNIFIL(dir_ifil()), 0);
  std::vector<char> buffer(dir_max_record);
  int mismatches = 0;
  for (const std::string& code : codes) {
    int rc = EQLREC(dir_code_key, code.data(), buffer.data());
    if (rc == 0) {
      EXPECT_EQ(std::string(buffer.data(), 8), code) << "another florist for " << code;
    } else {
      EXPECT_TRUE(rc == 101 || rc == ERR_RECORD_CHANGED || rc == ERR_NOT_ACTIVE) << code << ": " << rc;
      mismatches += rc == ERR_RECORD_CHANGED;
    }
  }
  EXPECT_GT(mismatches, 0) << "no read met a record of the other build";
  ASSERT_EQ(CLIFIL(dir_ifil()), 0);
}

}  // namespace
