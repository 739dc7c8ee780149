// Scans by key while another process churns keys in between: forward and
// backward, record by record and through a set. Keys nobody changes must
// each be seen exactly once and in order, however the leaves around them
// are split, emptied and filled again meanwhile.
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "isam/format.h"
#include "isam/internal.h"
#include "isam/isam.h"
#include "isam/tests/fixture_files.h"

// Every write through one descriptor, in order, while a test watches it.
// The handler writes with pwrite; this definition takes the place of the C
// library's in the test program and passes each write on unchanged.
namespace {
struct watched_write {
  off_t at;
  std::vector<std::uint8_t> bytes;
};
int watched_descriptor = -1;
std::vector<watched_write> watched;
}  // namespace

extern "C" ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  if (fd == watched_descriptor && fd >= 0) {
    const auto* b = static_cast<const std::uint8_t*>(buffer);
    watched.push_back({offset, std::vector<std::uint8_t>(b, b + count)});
  }
  return syscall(SYS_pwrite64, fd, buffer, count, offset);
}

namespace {

constexpr int stable_count = 24;
constexpr int spacing = 10;  // keys from one stable key to the next
constexpr auto run_time = std::chrono::milliseconds(1200);

// Key numbers: stable keys at multiples of `spacing`, churned keys between.
bool is_stable(int n) { return n % spacing == 0; }

// A file to scan: how its records carry the number n, the index scanned
// and how the other process finds a record again to delete it.
struct scanned_file {
  const char* what;
  const char* fixture;
  std::int16_t data;
  std::int16_t scan_key;    // index the scans walk
  std::int16_t unique_key;  // index the other process finds records by
  std::string (*record)(int n);
  std::string (*unique_target)(int n);
  int number_at;  // offset of the number text in the record
};

const scanned_file files[] = {
    {"notes, unique keys with leading compression", "notes", notes_data, notes_key, notes_key, numbered_note,
     [](int n) { return numbered_key(n) + "  N"; }, 0},
    {"directory, names with duplicates and both compressions", "dir", dir_data, dir_name_key,
     dir_code_key, numbered_florist, [](int n) { return numbered_florist(n).substr(0, 8); }, 10},
};

std::int16_t add(const scanned_file& f, int n) {
  std::string r = f.record(n);
  return ADDVREC(f.data, r.data(), static_cast<std::uint16_t>(r.size()));
}

// The other process: adds and deletes churned keys at random until the
// deadline.
[[noreturn]] void churn(const scanned_file& f, std::chrono::steady_clock::time_point deadline) {
  if (INTISAM(12, 64, 4) != 0 || OPNIFIL(fixture_ifil(f.fixture)) != 0) _exit(3);
  std::mt19937 rng(12345);
  std::vector<char> rec(dir_max_record);
  while (std::chrono::steady_clock::now() < deadline) {
    int n = static_cast<int>(rng() % (stable_count * spacing));
    if (is_stable(n)) continue;
    std::string target = f.unique_target(n);
    std::int16_t rc = EQLREC(f.unique_key, target.data(), rec.data());
    if (rc == 0) {
      rc = DELVREC(f.data);
    } else if (rc == 101) {
      rc = add(f, n);
    }
    if (rc != 0) {
      std::fprintf(stderr, "churn: ISAM error %d on key %d\n", rc, n);
      _exit(3);
    }
  }
  _exit(CLISAM() == 0 ? 0 : 3);
}

enum class scan { next_record, previous_record, next_in_set, previous_in_set };
const char* const scan_names[] = {"NXTREC", "PRVREC", "NXTSET", "PRVSET"};

// One pass over the whole file: the stable keys met, in the order met, or
// what went wrong. A 160 (the record changed under the call) repeats the
// call, as a caller would: the first call (FRSREC, LSTREC, ...) until it
// reads a record, as a step goes from the record this pass read last.
std::string one_pass(const scanned_file& f, scan kind, std::vector<int>& stable_seen) {
  std::vector<char> rec(dir_max_record);
  const bool forward = kind == scan::next_record || kind == scan::next_in_set;
  const char* name = scan_names[static_cast<int>(kind)];
  auto step = [&](bool first) -> std::int16_t {
    switch (kind) {
      case scan::next_record: return first ? FRSREC(f.scan_key, rec.data()) : NXTREC(f.scan_key, rec.data());
      case scan::previous_record: return first ? LSTREC(f.scan_key, rec.data()) : PRVREC(f.scan_key, rec.data());
      case scan::next_in_set: return first ? FRSSET(f.scan_key, "KEY", rec.data(), 3) : NXTSET(f.scan_key, rec.data());
      case scan::previous_in_set: return first ? LSTSET(f.scan_key, "KEY", rec.data(), 3) : PRVSET(f.scan_key, rec.data());
    }
    return -1;
  };
  int last = -1;
  int changed = 0;
  bool started = false;
  std::int16_t rc = step(true);
  for (; rc == 0 || (rc == 160 && ++changed < 1000); rc = step(!started)) {
    if (rc == 160) continue;
    started = true;
    changed = 0;
    int n = -1;
    std::sscanf(rec.data() + f.number_at + 3, "%5d", &n);
    // An index with duplicates may list a churned key again when the other
    // process deleted it and added it anew at another position.
    const bool again = n == last && !is_stable(n) && f.scan_key != f.unique_key;
    if (last >= 0 && !again && (forward ? n <= last : n >= last))
      return std::string(name) + " went from " + std::to_string(last) + " to " + std::to_string(n);
    last = n;
    if (is_stable(n)) stable_seen.push_back(n);
  }
  return rc == 101 ? "" : std::string(name) + " returned " + std::to_string(rc);
}

TEST(ConcurrentScan, StableKeysSeenOnceInOrderWhileAnotherProcessChurns) {
  std::vector<int> expected_forward, expected_backward;
  for (int i = 0; i < stable_count; ++i) expected_forward.push_back(i * spacing);
  expected_backward.assign(expected_forward.rbegin(), expected_forward.rend());

  for (const scanned_file& f : files) {
    scratch_dir dir;
    ASSERT_EQ(make_fixture_file(f.fixture), 0) << f.what;
    isam_sync = 0;
    ASSERT_EQ(INTISAM(12, 64, 4), 0) << f.what;
    ASSERT_EQ(OPNIFIL(fixture_ifil(f.fixture)), 0) << f.what;
    for (int n = 0; n < stable_count * spacing; n += 2) ASSERT_EQ(add(f, n), 0) << f.what << n;

    const auto deadline = std::chrono::steady_clock::now() + run_time;
    std::fflush(nullptr);
    pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
      CLISAM();
      alarm(30);
      churn(f, deadline);
    }

    long passes[4] = {};
    std::string failure;
    for (int pass = 0; failure.empty() && std::chrono::steady_clock::now() < deadline; ++pass) {
      const scan kind = static_cast<scan>(pass % 4);
      const bool forward = kind == scan::next_record || kind == scan::next_in_set;
      std::vector<int> seen;
      failure = one_pass(f, kind, seen);
      if (failure.empty() && seen != (forward ? expected_forward : expected_backward)) {
        failure = std::string(scan_names[static_cast<int>(kind)]) + " saw the stable keys";
        for (int n : seen) failure.append(" ").append(std::to_string(n));
      }
      ++passes[static_cast<int>(kind)];
    }
    int status = 0;
    waitpid(other, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << f.what << ": churning process status " << status;
    EXPECT_EQ(failure, "") << f.what;
    for (int k = 0; k < 4; ++k) EXPECT_GT(passes[k], 0) << f.what << " " << scan_names[k];
    ASSERT_EQ(CLISAM(), 0) << f.what;
    EXPECT_EQ(check_fixture_file(f.fixture), 0) << f.what;
  }
}

// Readers take no locks: a leaf split by another process must never show
// them a link to a node that is not written yet. Every write of the split
// is watched; the new node's first write comes before any link to it.
TEST(ConcurrentScan, SplitWritesTheNewNodeBeforeAnyLinkToIt) {
  scratch_dir dir;
  ASSERT_EQ(make_fixture_file("notes"), 0);
  isam_sync = 0;
  ASSERT_EQ(INTISAM(12, 64, 4), 0);
  ASSERT_EQ(OPNIFIL(notes_ifil()), 0);
  const scanned_file& notes = files[0];
  // Two leaves at least, then keys into the first until it splits again.
  for (int n = 0; n < 2000 && KEYCNT(notes_key) < 80; n += 10) ASSERT_EQ(add(notes, n), 0) << n;
  isam::file_control_block& index = isam::block(notes_key);
  const std::uint32_t node_size = index.header.node_size;
  std::uint32_t end = index.header.logical_end;
  for (int n = 1; n < 200 && index.header.logical_end == end; n += n % 10 == 9 ? 2 : 1) {
    watched.clear();
    watched_descriptor = index.descriptor;
    const std::int16_t rc = add(notes, n);
    watched_descriptor = -1;
    ASSERT_EQ(rc, 0) << n;
  }
  ASSERT_NE(index.header.logical_end, end) << "no split";
  const POINTER fresh = end + 1;
  std::size_t first = watched.size();
  for (std::size_t i = 0; i < watched.size() && first == watched.size(); ++i)
    if (watched[i].at == static_cast<off_t>(fresh)) first = i;
  ASSERT_LT(first, watched.size()) << "the new node was never written";
  bool old_right_relinked = false;
  for (std::size_t i = 0; i < watched.size(); ++i) {
    const watched_write& w = watched[i];
    if (w.bytes.size() != node_size || w.at == static_cast<off_t>(fresh)) continue;
    const isam::node_header h = isam::decode_node_header(w.bytes.data());
    const bool links = h.right == fresh || h.left == fresh;
    if (links) {
      EXPECT_GT(i, first) << "node " << w.at << " linked to the new node before it was written";
    }
    if (h.left == fresh) old_right_relinked = true;
  }
  EXPECT_TRUE(old_right_relinked) << "the split leaf had no right neighbour";
  ASSERT_EQ(CLISAM(), 0);
}

}  // namespace
