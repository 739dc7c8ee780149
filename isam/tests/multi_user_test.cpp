// Multi-user build: sets, the record checks that catch changes by other
// processes, the writable current-record tables, and the lock accounting of
// the record calls.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "isam/format.h"
#include "isam/internal.h"
#include "isam/isam.h"
#include "isam/tests/fixture_files.h"
#include "isam/tests/test_support.h"

namespace {

std::string padded(const std::string& s, std::size_t n) {
  std::string r = s.substr(0, n);
  r.resize(n, ' ');
  return r;
}

std::string florist(const std::string& code, const std::string& name, int products = 0) {
  std::string r(static_cast<std::size_t>(dir_fixed_part + 2 * products), '\0');
  r.replace(0, 8, padded(code, 8));
  r.replace(10, 60, padded(name, 60));
  r.replace(208, 31, padded("AUSTIN", 31));
  r.replace(240, 2, "TX");
  return r;
}

std::string name_of(const std::vector<char>& rec) {
  std::string n(rec.data() + 10, 60);
  return n.substr(0, n.find_last_not_of(' ') + 1);
}

class MultiUser : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(make_fixture_file("dir"), 0);
    isam_sync = 0;
    ASSERT_EQ(INTISAM(12, 64, 4), 0);
    ASSERT_EQ(OPNIFIL(dir_ifil()), 0);
    for (const auto& [code, name] : std::vector<std::pair<const char*, const char*>>{
             {"00000001", "Rose Shop"}, {"00000002", "ROSEMARY"}, {"00000003", "Lily"},
             {"00000004", "rose garden"}, {"00000005", "Lilac"}, {"        ", "No Code"}}) {
      std::string rec = florist(code, name);
      ASSERT_EQ(ADDVREC(dir_data, rec.data(), static_cast<std::uint16_t>(rec.size())), 0) << name;
    }
  }
  void TearDown() override {
    LCKISAM(0);
    CLISAM();
  }
  std::vector<char> rec_ = std::vector<char>(dir_max_record);
  scratch_dir dir_;
};

TEST_F(MultiUser, SetsWalkAPrefixBothWays) {
  std::vector<std::string> forward;
  for (int rc = FRSSET(dir_name_key, "ROS", rec_.data(), 3); rc != 101;
       rc = NXTSET(dir_name_key, rec_.data())) {
    ASSERT_EQ(rc, 0);
    forward.push_back(name_of(rec_));
  }
  EXPECT_EQ(forward, (std::vector<std::string>{"rose garden", "Rose Shop", "ROSEMARY"}));
  EXPECT_EQ(NXTSET(dir_name_key, rec_.data()), 101) << "past the end stays at the end";

  std::vector<std::string> backward;
  for (int rc = LSTSET(dir_name_key, "LI", rec_.data(), 2); rc != 101;
       rc = PRVSET(dir_name_key, rec_.data())) {
    ASSERT_EQ(rc, 0);
    backward.push_back(name_of(rec_));
  }
  EXPECT_EQ(backward, (std::vector<std::string>{"Lily", "Lilac"}));

  EXPECT_EQ(FRSSET(dir_name_key, "TULIP", rec_.data(), 5), 101);
  EXPECT_EQ(NXTSET(dir_name_key, rec_.data()), 118) << "no set after a set without records";
}

TEST_F(MultiUser, CurrentSetFromTheCurrentRecord) {
  std::string target = padded("ROSEMARY", 60) + std::string(4, '\0');
  ASSERT_EQ(GTEREC(dir_name_key, target.data(), rec_.data()), 0);
  ASSERT_EQ(name_of(rec_), "ROSEMARY");
  ASSERT_EQ(CURSET(dir_name_key, rec_.data(), 2), 0);
  EXPECT_EQ(name_of(rec_), "ROSEMARY");
  EXPECT_EQ(NXTSET(dir_name_key, rec_.data()), 101);
  ASSERT_EQ(PRVSET(dir_name_key, rec_.data()), 0);
  EXPECT_EQ(name_of(rec_), "Rose Shop");
}

TEST_F(MultiUser, SetOnBackwardIndexIsRefused) {
  ASSERT_EQ(CLISAM(), 0);
  ASSERT_EQ(make_fixture_file("back"), 0);
  ASSERT_EQ(INTISAM(12, 64, 4), 0);
  ASSERT_EQ(OPNIFIL(back_ifil()), 0);
  EXPECT_EQ(FRSSET(back_key, "AB", rec_.data(), 2), 119);
}

TEST_F(MultiUser, NullKeyEndsKeyOrder) {
  std::string target = padded("NO CODE", 60) + std::string(4, '\0');
  ASSERT_EQ(GTEREC(dir_name_key, target.data(), rec_.data()), 0);
  ASSERT_EQ(name_of(rec_), "No Code");
  EXPECT_EQ(NXTREC(dir_code_key, rec_.data()), 101);
}

TEST_F(MultiUser, StaleIndexEntriesAndEmptyRecordsGive160) {
  // An index entry whose record carries another key.
  ASSERT_EQ(EQLREC(dir_code_key, "00000003", rec_.data()), 0);
  POINTER lily = isam_current_position[dir_data];
  ASSERT_EQ(ADDKEY(dir_code_key, "99999999", lily, 0), 0);
  EXPECT_EQ(EQLREC(dir_code_key, "99999999", rec_.data()), 160);
  EXPECT_EQ(isam_current_position[dir_data], lily) << "a failed read keeps the current record";
  // ... and leaves the buffer, which holds the current record, as it was:
  // the next step of a scan builds its key from there.
  ASSERT_EQ(EQLREC(dir_code_key, "00000001", rec_.data()), 0);
  EXPECT_EQ(EQLREC(dir_code_key, "99999999", rec_.data()), 160);
  EXPECT_EQ(name_of(rec_), "Rose Shop");
  ASSERT_EQ(NXTREC(dir_code_key, rec_.data()), 0);
  EXPECT_EQ(name_of(rec_), "ROSEMARY");
  // A block allocated but not yet written.
  POINTER empty = NEWVREC(dir_data, 700);
  ASSERT_NE(empty, 0u);
  EXPECT_EQ(RDVREC(dir_data, empty, rec_.data(), static_cast<std::uint16_t>(rec_.size())), 160);
  isam_current_position[dir_data] = empty;
  EXPECT_EQ(REDVREC(dir_data, rec_.data(), static_cast<std::uint16_t>(rec_.size())), 160);
}

TEST_F(MultiUser, CurrentRecordTablesCanBeSetByTheCaller) {
  ASSERT_EQ(EQLREC(dir_code_key, "00000005", rec_.data()), 0);
  POINTER lilac = isam_current_position[dir_data];
  std::vector<char> other(dir_max_record);
  ASSERT_EQ(EQLREC(dir_code_key, "00000001", other.data()), 0);
  isam_current_position[dir_data] = lilac;
  isam_current_buffer[dir_data] = rec_.data();
  ASSERT_EQ(NXTREC(dir_name_key, other.data()), 0);
  EXPECT_EQ(name_of(other), "Lily");
}

// Whether process pid waits for a lock it asked for: a blocked request in
// /proc/locks.
bool waits_for_lock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, arrow, kind, advisory, type;
    long owner = 0;
    if (fields >> number >> arrow >> kind >> advisory >> type >> owner && arrow == "->" && owner == pid) return true;
  }
  return false;
}

// Whether the child pid has ended, leaving it to be waited for.
bool has_ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// A reader that meets an index node in the middle of another process's
// write of it (here another process holds the node's lock with its byte
// count overwritten, more than any node holds) reads it again under the
// node's lock once the writer is done, instead of reporting it damaged.
TEST_F(MultiUser, NodeReadThatMeetsAWriteIsReadAgainUnderTheNodeLock) {
  if (!std::ifstream("/proc/locks")) GTEST_SKIP() << "no /proc/locks, where a reader waiting for a lock shows";
  ASSERT_GT(KEYCNT(dir_code_key), 0);  // the headers read again: the root as it stands
  const POINTER root = isam::block(dir_code_key).header.root;
  const std::string index = isam::part_file_name(dir_ifil()->name, isam::index_part);
  // A node's byte count: its bytes 10 and 11, after its two links and its key count.
  const off_t byte_count = static_cast<off_t>(root) + 10;
  isam_test::child_process writer([&](isam_test::child_process& self) {
    const int fd = ::open(index.c_str(), O_RDWR);
    struct flock node {};
    node.l_type = F_WRLCK;
    node.l_whence = SEEK_SET;
    node.l_start = static_cast<off_t>(root);
    node.l_len = 1;
    std::uint8_t count[2];
    const std::uint8_t torn[2] = {0xFF, 0xFF};
    if (fd < 0 || fcntl(fd, F_SETLK, &node) != 0 || ::pread(fd, count, 2, byte_count) != 2 ||
        ::pwrite(fd, torn, 2, byte_count) != 2) {
      return 1;
    }
    self.send('h');
    if (self.receive() != 'r') return 2;
    return ::pwrite(fd, count, 2, byte_count) == 2 ? 0 : 3;  // the lock goes with the process
  });
  ASSERT_EQ(writer.receive(), 'h');
  isam_test::child_process reader([](isam_test::child_process&) {
    std::vector<char> rec(dir_max_record);
    if (INTISAM(12, 64, 4) != 0 || OPNIFIL(dir_ifil()) != 0) return 1;
    if (EQLREC(dir_code_key, "00000003", rec.data()) != 0) return 2;
    return name_of(rec) == "Lily" ? 0 : 3;
  });
  bool waited = false;
  for (int i = 0; i < 3000 && !(waited = waits_for_lock(reader.pid())) && !has_ended(reader.pid()); ++i) {
    ::poll(nullptr, 0, 10);
  }
  EXPECT_TRUE(waited) << "the reader did not wait for the node's lock";
  writer.send('r');
  EXPECT_EQ(writer.finish(), 0);
  EXPECT_EQ(reader.finish(), 0) << "1: not opened, 2: not read, 3: another record";
}

// Tries to lock the byte of a record from another process: 0 when it is free.
int other_process_locks(POINTER position) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int fd = ::open("flordat.tst", O_RDWR);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(position);
    fl.l_len = 1;
    _exit(fd >= 0 && fcntl(fd, F_SETLK, &fl) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 91;
}

TEST_F(MultiUser, LockAccountingOfUpdates) {
  isam::file_control_block& data = isam::block(dir_data);
  // Lock mode 0: the add keeps no lock, so the file can be released as idle.
  std::string rec = florist("00000010", "Tulip");
  ASSERT_EQ(ADDVREC(dir_data, rec.data(), static_cast<std::uint16_t>(rec.size())), 0);
  POINTER tulip = isam_current_position[dir_data];
  EXPECT_EQ(data.locks_held, 0);
  EXPECT_EQ(other_process_locks(tulip), 0);

  // Lock mode 2: the add holds the new record until LCKISAM(0).
  ASSERT_EQ(LCKISAM(2), 0);
  std::string rec2 = florist("00000011", "Violet");
  ASSERT_EQ(ADDVREC(dir_data, rec2.data(), static_cast<std::uint16_t>(rec2.size())), 0);
  POINTER violet = isam_current_position[dir_data];
  EXPECT_EQ(data.locks_held, 1);
  EXPECT_EQ(other_process_locks(violet), 1);
  // A grown record that moves takes its lock along; a delete frees it once.
  std::string bigger = florist("00000011", "Violet", 300);
  ASSERT_EQ(RWTVREC(dir_data, bigger.data(), static_cast<std::uint16_t>(bigger.size())), 0);
  POINTER moved = isam_current_position[dir_data];
  EXPECT_EQ(data.locks_held, 1);
  if (moved != violet) {
    EXPECT_EQ(other_process_locks(moved), 1);
  }
  ASSERT_EQ(DELVREC(dir_data), 0);
  ASSERT_EQ(LCKISAM(0), 0);
  EXPECT_EQ(data.locks_held, 0);
  EXPECT_TRUE(data.held_records.empty());

  // A shrinking rewrite gives the rest of its block back: releasing that
  // never-locked rest must not count against the record still held.
  ASSERT_EQ(LCKISAM(2), 0);
  std::string wide = florist("00000012", "Wide", 300);
  ASSERT_EQ(ADDVREC(dir_data, wide.data(), static_cast<std::uint16_t>(wide.size())), 0);
  POINTER held = isam_current_position[dir_data];
  std::string narrow = florist("00000012", "Wide", 0);
  ASSERT_EQ(RWTVREC(dir_data, narrow.data(), static_cast<std::uint16_t>(narrow.size())), 0);
  EXPECT_EQ(isam_current_position[dir_data], held);
  EXPECT_EQ(data.locks_held, 1);
  while (release_idle_file() == 1) {
  }
  EXPECT_EQ(data.status, 'y') << "a file with a held record is not idle";
  EXPECT_EQ(other_process_locks(held), 1);
  ASSERT_EQ(LCKISAM(0), 0);
  EXPECT_EQ(data.locks_held, 0);

  // A record held in mode 2 keeps its file from being released as idle.
  ASSERT_EQ(LCKISAM(2), 0);
  ASSERT_EQ(EQLREC(dir_code_key, "00000001", rec_.data()), 0);
  EXPECT_EQ(other_process_locks(isam_current_position[dir_data]), 1);
  ASSERT_EQ(LCKISAM(0), 0);
  EXPECT_EQ(other_process_locks(isam_current_position[dir_data]), 0);
}

}  // namespace

// A scan by name steps from its current leaf; another process splitting,
// emptying or refilling that leaf in between must not change what the scan
// returns next: always the smallest name above the current one.
TEST(MultiUserScan, NextRecordAfterAnotherProcessChangedTheLeaf) {
  struct row {
    const char* what;
    std::vector<std::string> added;    // names the other process adds
    std::vector<std::string> deleted;  // names it deletes (codes "C" + name)
  };
  auto code_of = [](const std::string& name) {
    return padded(name.size() > 8 ? name.substr(name.size() - 8) : name, 8);
  };
  auto names = [](const char* prefix, int from, int to) {
    std::vector<std::string> v;
    for (int i = from; i <= to; ++i) v.push_back(prefix + std::to_string(1000 + i));
    return v;
  };
  const row rows[] = {
      {"split after the current key", names("M1010B", 0, 40), {}},
      {"keys after the current one deleted", {}, names("M", 11, 60)},
      {"current key and its leaf emptied", {}, names("M", 2, 60)},
      {"emptied, then refilled from elsewhere", names("M1030B", 0, 40), names("M", 2, 60)},
  };
  for (const row& r : rows) {
    scratch_dir dir;
    ASSERT_EQ(make_fixture_file("dir"), 0) << r.what;
    isam_sync = 0;
    ASSERT_EQ(INTISAM(12, 64, 4), 0) << r.what;
    ASSERT_EQ(OPNIFIL(dir_ifil()), 0) << r.what;
    std::set<std::string> model;
    auto add = [&](const std::string& name) {
      std::string rec = florist(code_of(name), name);
      model.insert(name);
      return ADDVREC(dir_data, rec.data(), static_cast<std::uint16_t>(rec.size()));
    };
    for (const std::string& n : names("M", 0, 99)) ASSERT_EQ(add(n), 0) << r.what << " " << n;
    std::vector<char> rec(dir_max_record);
    std::string target = padded("M1001", 60) + std::string(4, '\0');
    ASSERT_EQ(GTEREC(dir_name_key, target.data(), rec.data()), 0) << r.what;
    ASSERT_EQ(name_of(rec), "M1001") << r.what;

    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      CLISAM();
      int bad = INTISAM(12, 64, 4) != 0 || OPNIFIL(dir_ifil()) != 0;
      std::vector<char> other(dir_max_record);
      for (const std::string& n : r.deleted) {
        std::string code = code_of(n);
        bad |= EQLREC(dir_code_key, code.data(), other.data()) != 0 || DELVREC(dir_data) != 0;
        LCKISAM(0);
      }
      for (const std::string& n : r.added) {
        std::string one = florist(code_of(n), n);
        bad |= ADDVREC(dir_data, one.data(), static_cast<std::uint16_t>(one.size())) != 0;
        LCKISAM(0);
      }
      bad |= CLISAM() != 0;
      _exit(bad);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << r.what << ": other process failed";
    for (const std::string& n : r.deleted) model.erase(n);
    for (const std::string& n : r.added) model.insert(n);

    std::vector<std::string> seen;
    while (NXTREC(dir_name_key, rec.data()) == 0) {
      seen.push_back(name_of(rec));
      LCKISAM(0);
    }
    std::vector<std::string> expected(model.upper_bound("M1001"), model.end());
    EXPECT_EQ(seen, expected) << r.what;
    LCKISAM(0);
    CLISAM();
  }
}
