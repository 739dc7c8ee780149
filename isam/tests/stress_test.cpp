// Six writers and two readers churn one shared notes-like file at the same
// time, each in its own process. Writers log every change they commit with a
// stamp drawn while they still hold the record; afterwards the file must hold
// exactly what replaying the merged logs in stamp order gives, and the file
// must check clean. It runs with the save journal, which takes one save of
// the file at a time, and without it, where the saves of the writers
// interleave down to the index nodes.
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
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
// Each writer commits this many changes, however long the machine takes.
constexpr int commits_per_writer = 60;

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

// What the workers share: the stamp clock and the count of writers done.
struct shared_state {
  std::atomic<unsigned long> clock{1};
  std::atomic<int> writers_done{0};
};

// Every worker: no sync after its updates (they only matter after a power
// cut, which this test makes none of), the journal as the run asks.
void start_worker(bool journal) {
  isam_sync = 0;
  isam_journal = journal ? 1 : 0;
}

int writer(int me, std::atomic<unsigned long>* clock, const std::string& log_name) {
  std::mt19937 rng(static_cast<unsigned>(me * 7919 + 1));
  std::vector<log_entry> log;
  if (INTISAM(12, 32, 4) != 0 || OPNIFIL(notes_ifil()) != 0) return failed("writer", "open", isam_error);
  char current[notes_max_record];
  long seq = 0;
  while (static_cast<int>(log.size()) < commits_per_writer) {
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

// Walks the file by key under record locks, checking every record it gets,
// until every writer is done.
int reader(const std::atomic<int>* writers_done) {
  if (INTISAM(12, 32, 4) != 0 || OPNIFIL(notes_ifil()) != 0) return worker_isam_failure;
  char rec[notes_max_record];
  while (writers_done->load() < writer_count) {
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

void churn_and_check(bool journal) {
  scratch_dir dir;
  ASSERT_EQ(make_fixture_file("notes"), 0);

  auto* shared = static_cast<shared_state*>(
      mmap(nullptr, sizeof(shared_state), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(shared, MAP_FAILED);
  new (shared) shared_state();

  std::vector<pid_t> workers;
  for (int i = 0; i < writer_count + reader_count; ++i) {
    std::fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      start_worker(journal);
      int status = 0;
      if (i < writer_count) {
        status = writer(i + 1, &shared->clock, "writer" + std::to_string(i) + ".log");
        // A writer that failed is done too: the readers must not wait for it.
        ++shared->writers_done;
      } else {
        status = reader(&shared->writers_done);
      }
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
  munmap(shared, sizeof(shared_state));

  // Replay the merged logs in stamp order.
  std::vector<log_entry> merged;
  for (int i = 0; i < writer_count; ++i) {
    std::ifstream in("writer" + std::to_string(i) + ".log");
    log_entry e{};
    while (in >> e.stamp >> e.op >> e.key >> e.id.writer >> e.id.seq >> e.id.length)
      merged.push_back(e);
  }
  ASSERT_EQ(merged.size(), static_cast<std::size_t>(writer_count * commits_per_writer))
      << "a writer's log is short";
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
  EXPECT_FALSE(std::filesystem::exists("notejnl.tst")) << "a save left its journal";
}

TEST(IsamStress, ConcurrentWritersMatchTheirLogs) {
  for (const bool journal : {true, false}) {
    SCOPED_TRACE(journal ? "with the save journal" : "without the save journal");
    churn_and_check(journal);
  }
}

}  // namespace
