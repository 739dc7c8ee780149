// Scans over damaged files must end: a separator key changed in an index
// node, a record whose key field no longer matches its index entry, or a
// duplicate key's position suffix naming another record must each give an
// error or the handler's fatal report, never the same records for ever.
// Built against both builds of the handler.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "isam/format.h"
#include "isam/internal.h"
#include "isam/isam.h"
#include "isam/tests/fixture_files.h"

namespace {

constexpr int record_count = 200;

std::vector<std::uint8_t> read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Makes the fixture's files with records 0, 10, 20 ... and returns the
// position of each record by its number.
std::vector<POINTER> fill(const std::string& fixture) {
  std::vector<POINTER> positions;
  if (make_fixture_file(fixture) != 0) return positions;
  isam_sync = 0;
  IFIL* ifil = fixture_ifil(fixture);
  if (INTISAM(12, 64, 4) != 0 || OPNIFIL(ifil) != 0) return positions;
  for (int i = 0; i < record_count; ++i) {
    std::string r = fixture == "notes" ? numbered_note(i * 10) : numbered_florist(i * 10);
    if (ADDVREC(ifil->file_number, r.data(), static_cast<std::uint16_t>(r.size())) != 0) break;
    positions.push_back(isam_current_position[ifil->file_number]);
  }
  if (CLISAM() != 0) positions.clear();
  return positions;
}

std::string data_name(const std::string& fixture) { return fixture_ifil(fixture)->name; }
std::string index_name(const std::string& fixture) {
  std::string n = data_name(fixture);
  return n.replace(4, 3, "idx");
}

// Damage: the first separator of the notes index's root made smaller than
// every key it separates, so searches for keys of the first leaf go down to
// the second.
void damage_separator(const std::vector<POINTER>&) {
  std::vector<std::uint8_t> idx = read_file(index_name("notes"));
  const isam::file_header h = isam::decode_header(idx.data());
  const isam::node_header root = isam::decode_node_header(idx.data() + h.root);
  ASSERT_EQ(root.leaf, 0) << "the index needs two levels";
  // Entry 1: child pointer, leading count 0, then the key bytes.
  std::uint8_t* key = idx.data() + h.root + isam::node_header_size + 4 + 1;
  ASSERT_EQ(std::memcmp(key, "KEY", 3), 0);
  std::memcpy(key + 3, "00001", 5);
  write_file(index_name("notes"), idx);
}

// Damage: record 100's key field says 995 below the key its entry has
// (1000), or 995 above it.
void damage_record_key(const std::vector<POINTER>& positions, const char* digits) {
  std::vector<std::uint8_t> data = read_file(data_name("notes"));
  std::memcpy(data.data() + positions[100] + 3, digits, 5);
  write_file(data_name("notes"), data);
}

// Damage: the name entry of record 100 names record 50's position instead.
void damage_suffix(const std::vector<POINTER>& positions) {
  std::vector<std::uint8_t> idx = read_file(index_name("dir"));
  std::uint8_t from[4], to[4];
  isam::put_key_position(from, positions[100]);
  isam::put_key_position(to, positions[50]);
  // The name index is member 0; the city index (member 2) has the same
  // suffixes. Nodes follow the header area, one node size each.
  const std::size_t ns = isam::decode_header(idx.data()).node_size;
  std::vector<std::size_t> at;
  for (std::size_t i = ns; i + 4 <= idx.size(); ++i) {
    const std::size_t node = i / ns * ns;
    if (std::memcmp(idx.data() + i, from, 4) == 0 && idx[node + 13] == 0) at.push_back(i);
  }
  ASSERT_EQ(at.size(), 1u) << "the position of record 100 is in one entry";
  std::memcpy(idx.data() + at[0], to, 4);
  write_file(index_name("dir"), idx);
}

// Scans the file every way the build offers, each until it ends. Exit 0:
// every scan ended and no record came twice in one scan; 3: a record came
// twice; 4: a scan went on past the number of records.
[[noreturn]] void scan_all(const std::string& fixture, std::int16_t keyno) {
  alarm(10);
  IFIL* ifil = fixture_ifil(fixture);
  if (INTISAM(12, 64, 4) != 0 || OPNIFIL(ifil) != 0) _exit(5);
  const std::int16_t data = ifil->file_number;
  std::vector<char> rec(dir_max_record);
  for (int kind = 0; kind < (isam::multi_user ? 4 : 2); ++kind) {
    std::set<POINTER> seen;
    std::int16_t rc = 0;
    switch (kind) {
      case 0: rc = FRSREC(keyno, rec.data()); break;
      case 1: rc = LSTREC(keyno, rec.data()); break;
#if ISAM_MULTI_USER
      case 2: rc = FRSSET(keyno, "KEY", rec.data(), 3); break;
      case 3: rc = LSTSET(keyno, "KEY", rec.data(), 3); break;
#endif
    }
    for (int steps = 0; rc == 0; ++steps) {
      if (!seen.insert(isam_current_position[data]).second) _exit(3);
      if (steps > 2 * record_count) _exit(4);
      switch (kind) {
        case 0: rc = NXTREC(keyno, rec.data()); break;
        case 1: rc = PRVREC(keyno, rec.data()); break;
#if ISAM_MULTI_USER
        case 2: rc = NXTSET(keyno, rec.data()); break;
        case 3: rc = PRVSET(keyno, rec.data()); break;
#endif
      }
    }
  }
  _exit(0);
}

TEST(DamagedScan, EndsWithAnErrorOrTheFatalReport) {
  struct row {
    const char* what;
    const char* fixture;
    std::int16_t keyno;
    void (*damage)(const std::vector<POINTER>&);
  };
  const row rows[] = {
      {"separator key made smaller", "notes", notes_key, damage_separator},
      {"record key below its entry", "notes", notes_key,
       [](const std::vector<POINTER>& p) { damage_record_key(p, "00995"); }},
      {"record key above its entry", "notes", notes_key,
       [](const std::vector<POINTER>& p) { damage_record_key(p, "01005"); }},
      {"duplicate suffix naming another record", "dir", dir_name_key, damage_suffix},
  };
  for (const row& r : rows) {
    scratch_dir dir;
    const std::vector<POINTER> positions = fill(r.fixture);
    ASSERT_EQ(positions.size(), static_cast<std::size_t>(record_count)) << r.what;
    r.damage(positions);
    std::fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (!std::freopen("stdout.txt", "w", stdout)) _exit(9);
      scan_all(r.fixture, r.keyno);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << r.what << ": the scans did not end (signal "
                                   << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ")";
    const int code = WEXITSTATUS(status);
    EXPECT_NE(code, 3) << r.what << ": a scan returned a record twice";
    EXPECT_NE(code, 4) << r.what << ": a scan returned more records than the file holds";
    if (code == 1) {
      const std::vector<std::uint8_t> out = read_file("stdout.txt");
      EXPECT_EQ(std::string(out.begin(), out.end()), "\nISAM fatal error #250.") << r.what;
    } else {
      EXPECT_EQ(code, 0) << r.what;
    }
  }
}

}  // namespace
