// Six writers and two readers churn one shared notes-like file at the same
// time, each in its own process. Writers log every change they commit with a
// stamp drawn while they still hold the record; afterwards the file must hold
// exactly what replaying the merged logs in stamp order gives, and the file
// must check clean.
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "isam/isam.h"
#include "isam/tests/fixture_files.h"

namespace {

constexpr int writer_count = 6;
constexpr int reader_count = 2;
constexpr int key_space = 40;
constexpr auto run_time = std::chrono::milliseconds(2500);

// Exit statuses of a worker that found something wrong.
constexpr int worker_isam_failure = 3;
constexpr int worker_bad_record = 4;

struct note_id {
  int writer = 0;
  long seq = 0;
  int length = 0;
  bool operator==(const note_id&) const = default;
};

std::string key_text(int k) {
  char b[16];
  std::snprintf(b, sizeof b, "NOTE%06d", k);
  return b;
}

// A note record: the 10-byte key, two NULs, the flag byte, one unused byte,
// then a header naming its writer, sequence and length and a filler that
// follows from them, so a reader can tell a torn or mixed-up record.
std::string make_note(int k, const note_id& id) {
  std::string r = key_text(k);
  r.append(2, '\0');
  r += 'N';
  r += '\0';
  char head[48];
  std::snprintf(head, sizeof head, "w=%d s=%08ld n=%04d ", id.writer, id.seq, id.length);
  r += head;
  while (static_cast<int>(r.size()) < id.length)
    r += static_cast<char>('a' + (id.seq + static_cast<long>(r.size())) % 26);
  r.resize(static_cast<std::size_t>(id.length));
  return r;
}

// Reads the id back from a record and checks that the whole record is the
// one make_note gives for it.
bool parse_note(const char* rec, int k, note_id& id) {
  if (std::memcmp(rec, key_text(k).data(), 10) != 0) return false;
  if (std::sscanf(rec + 14, "w=%d s=%ld n=%d ", &id.writer, &id.seq, &id.length) != 3) return false;
  if (id.length < 40 || id.length > notes_max_record) return false;
  return make_note(k, id) == std::string(rec, static_cast<std::size_t>(id.length));
}

int key_of(const char* rec) {
  int k = -1;
  std::sscanf(rec + 4, "%6d", &k);
  return k;
}

// Says which call failed before the worker ends with `status`.
int failed(const char* who, const char* call, int rc) {
  std::fprintf(stderr, "%s: %s returned %d (file %d, low-level %d)\n", who, call, rc,
               isam_error_file, lowlevel_error);
  return worker_isam_failure;
}

struct log_entry {
  unsigned long stamp;
  char op;  // A add, R rewrite, D delete
  int key;
  note_id id;
};

int writer(int me, std::atomic<unsigned long>* clock, const std::string& log_name) {
  std::mt19937 rng(static_cast<unsigned>(me * 7919 + 1));
  std::vector<log_entry> log;
  if (INTISAM(12, 32, 4) != 0 || OPNIFIL(notes_ifil()) != 0) return failed("writer", "open", isam_error);
  char current[notes_max_record];
  long seq = 0;
  auto deadline = std::chrono::steady_clock::now() + run_time;
  while (std::chrono::steady_clock::now() < deadline) {
    int k = static_cast<int>(rng() % key_space);
    std::string target = key_text(k) + 'N';
    if (LCKISAM(2) != 0) return failed("writer", "LCKISAM(2)", isam_error);
    int rc = EQLREC(notes_key, target.data(), current);
    if (rc == 0) rc = REDVREC(notes_data, current, sizeof current);
    if (rc == 42 || rc == 160) {  // held or changed by another process
      LCKISAM(0);
      continue;
    }
    note_id id{me, ++seq, 40 + static_cast<int>(rng() % 360)};
    std::string next = make_note(k, id);
    note_id old;
    if (rc == 0 && !parse_note(current, k, old)) return worker_bad_record;
    if (rc == 0) {
      if (rng() % 4 == 0) {
        log.push_back({clock->fetch_add(1), 'D', k, {}});
        if ((rc = DELVREC(notes_data)) != 0) return failed("writer", "DELVREC", rc);
      } else {
        log.push_back({clock->fetch_add(1), 'R', k, id});
        rc = RWTVREC(notes_data, next.data(), static_cast<std::uint16_t>(next.size()));
        if (rc != 0) return failed("writer", "RWTVREC", rc);
      }
    } else if (rc == 101) {
      rc = ADDVREC(notes_data, next.data(), static_cast<std::uint16_t>(next.size()));
      // The stamp is drawn after the add while the new record is still held:
      // a delete of the same key can only come later.
      if (rc == 0)
        log.push_back({clock->fetch_add(1), 'A', k, id});
      else if (rc != 2)  // 2: another writer added the key first
        return failed("writer", "ADDVREC", rc);
    } else {
      return failed("writer", "EQLREC/REDVREC", rc);
    }
    if (LCKISAM(0) != 0) return failed("writer", "LCKISAM(0)", isam_error);
  }
  if (CLIFIL(notes_ifil()) != 0 || CLISAM() != 0) return failed("writer", "close", isam_error);
  std::ofstream out(log_name);
  for (const log_entry& e : log)
    out << e.stamp << ' ' << e.op << ' ' << e.key << ' ' << e.id.writer << ' ' << e.id.seq << ' '
        << e.id.length << '\n';
  return out.good() ? 0 : worker_isam_failure;
}

// Walks the file by key under record locks, checking every record it gets.
int reader() {
  if (INTISAM(12, 32, 4) != 0 || OPNIFIL(notes_ifil()) != 0) return worker_isam_failure;
  char rec[notes_max_record];
  auto deadline = std::chrono::steady_clock::now() + run_time;
  while (std::chrono::steady_clock::now() < deadline) {
    LCKISAM(2);
    int rc = FRSREC(notes_key, rec);
    for (int held = 0; rc == 0 && held < 20; ++held) {
      rc = REDVREC(notes_data, rec, sizeof rec);
      note_id id;
      if (rc == 0 && !parse_note(rec, key_of(rec), id)) return worker_bad_record;
      if (rc == 0) rc = NXTREC(notes_key, rec);
    }
    if (rc != 0 && rc != 101 && rc != 42 && rc != 160) return failed("reader", "read", rc);
    LCKISAM(0);
  }
  if (CLIFIL(notes_ifil()) != 0 || CLISAM() != 0) return worker_isam_failure;
  return 0;
}

TEST(IsamStress, ConcurrentWritersMatchTheirLogs) {
  scratch_dir dir;
  ASSERT_EQ(make_fixture_file("notes"), 0);

  auto* clock = static_cast<std::atomic<unsigned long>*>(
      mmap(nullptr, sizeof(std::atomic<unsigned long>), PROT_READ | PROT_WRITE,
           MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(clock, MAP_FAILED);
  new (clock) std::atomic<unsigned long>(1);

  std::vector<pid_t> workers;
  for (int i = 0; i < writer_count + reader_count; ++i) {
    std::fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int status = i < writer_count ? writer(i + 1, clock, "writer" + std::to_string(i) + ".log")
                                    : reader();
      _exit(status);
    }
    workers.push_back(pid);
  }
  for (std::size_t i = 0; i < workers.size(); ++i) {
    int status = 0;
    ASSERT_EQ(waitpid(workers[i], &status, 0), workers[i]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (i < writer_count ? "writer " : "reader ") << i << " ended with status " << status;
  }
  munmap(clock, sizeof(std::atomic<unsigned long>));

  // Replay the merged logs in stamp order.
  std::vector<log_entry> merged;
  for (int i = 0; i < writer_count; ++i) {
    std::ifstream in("writer" + std::to_string(i) + ".log");
    log_entry e{};
    while (in >> e.stamp >> e.op >> e.key >> e.id.writer >> e.id.seq >> e.id.length)
      merged.push_back(e);
  }
  ASSERT_GT(merged.size(), 100u) << "the writers committed too little to mean anything";
  RecordProperty("committed_changes", static_cast<int>(merged.size()));
  std::sort(merged.begin(), merged.end(),
            [](const log_entry& a, const log_entry& b) { return a.stamp < b.stamp; });
  std::map<int, note_id> expected;
  for (const log_entry& e : merged) {
    if (e.op == 'D')
      expected.erase(e.key);
    else
      expected[e.key] = e.id;
  }

  // What the file holds, by key and in physical order.
  ASSERT_EQ(INTISAM(12, 32, 4), 0);
  ASSERT_EQ(OPNIFIL(notes_ifil()), 0);
  std::map<int, note_id> found;
  char rec[notes_max_record];
  for (int rc = FRSREC(notes_key, rec); rc != 101; rc = NXTREC(notes_key, rec)) {
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(REDVREC(notes_data, rec, sizeof rec), 0);
    note_id id;
    int k = key_of(rec);
    ASSERT_TRUE(parse_note(rec, k, id)) << "damaged record for key " << k;
    EXPECT_TRUE(found.emplace(k, id).second) << "key " << k << " listed twice";
  }
  long physical = 0;
  for (int rc = FRSREC(notes_data, rec); rc != 101; rc = NXTREC(notes_data, rec)) {
    ASSERT_EQ(rc, 0);
    ++physical;
  }
  EXPECT_EQ(physical, static_cast<long>(found.size()));
  ASSERT_EQ(CLIFIL(notes_ifil()), 0);
  ASSERT_EQ(CLISAM(), 0);

  EXPECT_EQ(found.size(), expected.size());
  for (const auto& [k, id] : expected) {
    auto it = found.find(k);
    if (it == found.end()) {
      ADD_FAILURE() << "key " << k << " missing, log says w=" << id.writer << " s=" << id.seq;
    } else {
      EXPECT_EQ(it->second, id) << "key " << k << ": file w=" << it->second.writer
                                << " s=" << it->second.seq << ", log w=" << id.writer
                                << " s=" << id.seq;
    }
  }
  EXPECT_EQ(check_fixture_file("notes"), 0);
}

}  // namespace
