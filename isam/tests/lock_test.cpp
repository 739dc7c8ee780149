// Locking between processes. POSIX locks never conflict inside one process,
// so every holder is a forked child; pipes serve as barriers (no sleeps) and
// fcntl(F_GETLK) from the parent shows exactly which bytes a child holds.
// Every child and every wait is bounded by an alarm.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "isam/tests/test_support.h"

namespace {

using isam_test::check_problems;

using isam_test::child_process;

// Who holds byte `at` (length `length`) of the file, seen from outside.
struct holder {
  pid_t pid;  // 0 when free
  off_t start;
  off_t length;
};

holder lock_holder(const std::string& path, off_t at, off_t length = 1) {
  const int fd = ::open(path.c_str(), O_RDWR);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = length;
  const int rc = fcntl(fd, F_GETLK, &fl);
  ::close(fd);
  if (rc != 0 || fl.l_type == F_UNLCK) return {0, 0, 0};
  return {fl.l_pid, fl.l_start, fl.l_len};
}

class locking : public isam_test::handler_test {
 protected:
  void SetUp() override {
    alarm(120);
    handler_test::SetUp();
    data_path = dir.file("lockdat.tst");
    ASSERT_EQ(isam::create_data_file(1, data_path.c_str(), 100, 0, ISAM_VLENGTH), 0);
    // Room for records up to position 2000.
    isam::extend_file(isam::block(1), 2000);
    ASSERT_EQ(isam::close_file(1), 0);
  }
  void TearDown() override {
    handler_test::TearDown();
    alarm(0);
  }

  // A child that opens the data file with mode and reports '0' + code... as
  // one byte: 'r' ready, 'f' failed (its exit status is the code).
  static std::function<int(child_process&)> opener(std::string path, std::int16_t mode) {
    return [path, mode](child_process& self) {
      if (isam::start_tables(3, 4, 4) != 0) return 99;
      const std::int16_t rc = isam::open_file(1, path.c_str(), mode);
      self.send(rc == 0 ? 'r' : 'f');
      if (rc != 0) return static_cast<int>(rc);
      self.receive();  // hold the file until told
      return 0;
    };
  }

  std::string data_path;
};

TEST_F(locking, SixtyFourSharedOpensThenTheNextIsRefused) {
  if (!isam::multi_user) GTEST_SKIP() << "open-time slots are the same in both builds; run once";
  std::vector<std::unique_ptr<child_process>> children;
  std::set<pid_t> pids;
  for (int i = 0; i < 64; ++i) {
    children.push_back(std::make_unique<child_process>(opener(data_path, ISAM_SHARED | ISAM_VLENGTH)));
    ASSERT_EQ(children.back()->receive(), 'r') << "child " << i;
    pids.insert(children.back()->pid());
  }
  std::set<pid_t> holders;
  for (off_t b = 64; b < 128; ++b) {
    const holder h = lock_holder(data_path, b);
    ASSERT_NE(h.pid, 0) << "slot byte " << b;
    EXPECT_EQ(h.start, b);
    EXPECT_EQ(h.length, 1);
    holders.insert(h.pid);
  }
  EXPECT_EQ(holders, pids) << "each process holds exactly one slot";
  EXPECT_EQ(lock_holder(data_path, 0).pid, 0) << "the header byte is not taken at open";
  EXPECT_EQ(lock_holder(data_path, 128).pid, 0);

  child_process late(opener(data_path, ISAM_SHARED | ISAM_VLENGTH));
  EXPECT_EQ(late.receive(), 'f');
  EXPECT_EQ(late.finish(), ERR_OPEN);
  // Read-only opens take no slot and still succeed.
  child_process reader(opener(data_path, ISAM_READONLY | ISAM_VLENGTH));
  EXPECT_EQ(reader.receive(), 'r');
  reader.send('x');
  EXPECT_EQ(reader.finish(), 0);
  for (auto& c : children) c->send('x');
  for (auto& c : children) EXPECT_EQ(c->finish(), 0);
}

TEST_F(locking, ExclusiveAgainstSharedBothWays) {
  struct row {
    const char* what;
    std::int16_t first;
    std::int16_t second;
  };
  const row rows[] = {
      {"exclusive, then shared", ISAM_VLENGTH, ISAM_SHARED | ISAM_VLENGTH},
      {"shared, then exclusive", ISAM_SHARED | ISAM_VLENGTH, ISAM_VLENGTH},
      {"exclusive, then exclusive", ISAM_VLENGTH, ISAM_VLENGTH},
  };
  for (const row& r : rows) {
    child_process first(opener(data_path, r.first));
    ASSERT_EQ(first.receive(), 'r') << r.what;
    const holder h = lock_holder(data_path, 64);
    EXPECT_EQ(h.pid, first.pid()) << r.what;
    if (!(r.first & ISAM_SHARED)) {
      EXPECT_EQ(h.length, 0) << r.what << ": the exclusive lock runs to the end of the file";
      EXPECT_EQ(lock_holder(data_path, 5000).pid, first.pid()) << r.what;
    }
    EXPECT_EQ(lock_holder(data_path, 63).pid, 0) << r.what << ": the first 64 bytes stay free";
    child_process second(opener(data_path, r.second));
    EXPECT_EQ(second.receive(), 'f') << r.what;
    EXPECT_EQ(second.finish(), ERR_OPEN) << r.what;
    first.send('x');
    EXPECT_EQ(first.finish(), 0) << r.what;
  }
}

// Closing any descriptor of a file drops every lock the process holds on
// it: a second open of a file this process has open would, once closed,
// leave the first open without its lock slot (or its exclusive lock), and
// another process could then take the file exclusively. The second open is
// refused and the first keeps its lock.
TEST_F(locking, ASecondOpenInOneProcessIsRefusedAndTheFirstKeepsItsLock) {
  if (!isam::multi_user) GTEST_SKIP() << "the single-user build holds its files alone";
  struct row {
    const char* what;
    std::int16_t first;
    std::int16_t second;
  };
  const row rows[] = {
      {"shared, then shared", ISAM_SHARED | ISAM_VLENGTH, ISAM_SHARED | ISAM_VLENGTH},
      {"shared, then read-only", ISAM_SHARED | ISAM_VLENGTH, ISAM_READONLY | ISAM_VLENGTH},
      {"exclusive, then exclusive", ISAM_VLENGTH, ISAM_VLENGTH},
  };
  for (const row& r : rows) {
    const std::string path = data_path;
    child_process twice([path, r](child_process& self) {
      if (isam::start_tables(3, 4, 4) != 0 || isam::open_file(1, path.c_str(), r.first) != 0) return 99;
      const std::int16_t rc = isam::open_file(2, path.c_str(), r.second);
      if (rc == 0) isam::close_file(2);
      self.send('r');
      self.receive();
      return static_cast<int>(rc);
    });
    ASSERT_EQ(twice.receive(), 'r') << r.what;
    EXPECT_EQ(lock_holder(data_path, 64).pid, twice.pid()) << r.what << ": the first open's lock is gone";
    child_process other(opener(data_path, ISAM_VLENGTH));
    EXPECT_EQ(other.receive(), 'f') << r.what << ": another process opened the file exclusively";
    EXPECT_EQ(other.finish(), ERR_OPEN) << r.what;
    twice.send('x');
    EXPECT_EQ(twice.finish(), ERR_FILE_IN_USE) << r.what;
  }
}

// A record byte held by another process: 42, shown on exactly that byte;
// when the holder is killed the byte is free again.
TEST_F(locking, RecordLockHeldElsewhereAndFreedByDeath) {
  if (!isam::multi_user) GTEST_SKIP() << "the single-user build takes no record locks";
  const std::string path = data_path;
  child_process holder_child([path](child_process& self) {
    if (isam::start_tables(3, 4, 4) != 0) return 99;
    if (isam::open_file(1, path.c_str(), ISAM_SHARED | ISAM_VLENGTH) != 0) return 98;
    if (isam::lock_record(300, isam::block(1)) != 0) return 97;
    self.send('r');
    self.receive();
    return 0;
  });
  ASSERT_EQ(holder_child.receive(), 'r');
  const holder h = lock_holder(path, 300);
  EXPECT_EQ(h.pid, holder_child.pid());
  EXPECT_EQ(h.start, 300);
  EXPECT_EQ(h.length, 1);
  EXPECT_EQ(lock_holder(path, 299).pid, 0);
  EXPECT_EQ(lock_holder(path, 301).pid, 0);

  ASSERT_EQ(isam::open_file(1, path.c_str(), ISAM_SHARED | ISAM_VLENGTH), 0);
  isam::file_control_block& b = isam::block(1);
  const off_t offset_before = lseek(b.descriptor, 0, SEEK_CUR);
  EXPECT_EQ(isam::lock_record(300, b), ERR_RECORD_LOCKED);
  EXPECT_EQ(lseek(b.descriptor, 0, SEEK_CUR), offset_before) << "a lock never moves the file offset";
  EXPECT_EQ(isam::lock_record(301, b), 0);
  EXPECT_EQ(isam::unlock_record(301, b), 0);
  // Through the lock table in mode 2.
  EXPECT_EQ(LCKISAM(ISAM_LOCK_READ), 0);
  EXPECT_EQ(isam::lock_record_entry(300, 1), ERR_RECORD_LOCKED);
  EXPECT_EQ(isam_error, ERR_RECORD_LOCKED);
  EXPECT_EQ(isam_error_file, 1);
  EXPECT_EQ(LCKISAM(ISAM_LOCK_FREE), 0);

  holder_child.kill_now();
  EXPECT_EQ(lock_holder(path, 300).pid, 0);
  EXPECT_EQ(isam::lock_record(300, b), 0);
  EXPECT_EQ(isam::unlock_record(300, b), 0);
}

// The lock table: 112 while records are held, 113 for a 33rd record, the
// same record entered once, and a release of everything with mode 0.
TEST_F(locking, LockTableLimitsAndModes) {
  ASSERT_EQ(isam::open_file(1, data_path.c_str(), ISAM_SHARED | ISAM_VLENGTH), 0);
  isam::file_control_block& b = isam::block(1);
  ASSERT_EQ(LCKISAM(ISAM_LOCK_READ), 0);
  for (POINTER p = 200; p < 200 + 32; ++p) ASSERT_EQ(isam::lock_record_entry(p, 1), 0) << p;
  EXPECT_EQ(isam::lock_record_entry(210, 1), 0) << "a record already held is not entered twice";
  EXPECT_EQ(isam::lock_record_entry(400, 1), ERR_LOCK_TABLE_FULL);
  EXPECT_EQ(isam_error, ERR_LOCK_TABLE_FULL);
  EXPECT_EQ(LCKISAM(ISAM_LOCK_READ), ERR_LOCKS_HELD);
  if (isam::multi_user) {
    EXPECT_EQ(b.held_records.size(), 32u);
    EXPECT_EQ(b.locks_held, 32);
  } else {
    EXPECT_EQ(b.held_records.size(), 0u) << "the single-user build only fills the table";
  }
  if (isam::multi_user) {
    EXPECT_EQ(release_idle_file(), 0) << "a file with held locks is never released";
  }
  EXPECT_EQ(LCKISAM(ISAM_LOCK_RESET), 0);
  EXPECT_EQ(b.held_records.size(), 0u);
  EXPECT_EQ(b.locks_held, 0);
  EXPECT_EQ(isam::lock_mode(), ISAM_LOCK_READ);
  // Suspend and resume.
  struct row {
    std::int16_t call;
    std::int16_t mode_after;
  };
  for (const row& r : {row{ISAM_LOCK_SUSPEND, 3}, row{ISAM_LOCK_SUSPEND_TABLE, 6}, row{ISAM_LOCK_SUSPEND, 3},
                       row{ISAM_LOCK_RESUME, 2}, row{ISAM_LOCK_TABLE_ONLY, 6}, row{ISAM_LOCK_FREE, 0}}) {
    EXPECT_EQ(LCKISAM(r.call), 0);
    EXPECT_EQ(isam::lock_mode(), r.mode_after) << "after LCKISAM(" << r.call << ")";
  }
  // Releasing a byte never locked changes no count.
  EXPECT_EQ(isam::unlock_record(999, b), 0);
  EXPECT_EQ(b.locks_held, 0);
  EXPECT_EQ(LCKREC(1, ISAM_LOCK_READ, 500), 0);
  EXPECT_EQ(b.locks_held, isam::multi_user ? 1 : 0);
  EXPECT_EQ(LCKREC(1, ISAM_LOCK_FREE, 500), 0);
  EXPECT_EQ(b.locks_held, 0);
}

// Three processes add keys to one shared index at the same time; every key
// arrives and the tree is sound.
TEST_F(locking, ConcurrentInsertsIntoASharedIndex) {
  if (!isam::multi_user) GTEST_SKIP() << "the single-user build does not share indexes";
  const std::string path = dir.file("concidx.tst");
  ASSERT_EQ(isam::create_index_file(2, path.c_str(), 12, 4, 0, 0, 0, 0), 0);
  ASSERT_EQ(isam::close_file(2), 0);
  constexpr int per_child = 1500;
  std::vector<std::unique_ptr<child_process>> children;
  for (int c = 0; c < 3; ++c) {
    children.push_back(std::make_unique<child_process>([path, c](child_process& self) {
      if (isam::start_tables(4, 4, 4) != 0) return 99;
      if (isam::open_file(2, path.c_str(), ISAM_SHARED) != 0) return 98;
      self.send('r');
      if (self.receive() != 'g') return 97;
      char key[16];
      for (int i = 0; i < per_child; ++i) {
        // Interleaved keys, so the children split the same nodes.
        std::snprintf(key, sizeof key, "K%06d-%03d", i * 3 + c, c);
        if (ADDKEY(2, key, static_cast<POINTER>(1000 + i * 3 + c), 0) != 0) return 96;
      }
      return isam::close_file(2) == 0 ? 0 : 95;
    }));
  }
  for (auto& c : children) ASSERT_EQ(c->receive(), 'r');
  for (auto& c : children) c->send('g');
  for (auto& c : children) EXPECT_EQ(c->finish(), 0);
  EXPECT_EQ(check_problems(path), "");
  ASSERT_EQ(isam::open_file(2, path.c_str(), ISAM_SHARED), 0);
  EXPECT_EQ(KEYCNT(2), 3 * per_child);
  std::uint8_t out[12];
  int n = 0;
  for (POINTER p = FRSKEY(2, out); p != 0; p = NXTKEY(2, out), ++n) {
    ASSERT_EQ(p, static_cast<POINTER>(1000 + n)) << "key " << n;
  }
  EXPECT_EQ(n, 3 * per_child);
}

// Error codes that callers test by number.
TEST(error_codes, CallersRelyOnTheseNumbers) {
  struct row {
    const char* what;
    int code;
    int number;
  };
  const row rows[] = {
      {"key exists", ERR_KEY_EXISTS, 2},       {"record locked", ERR_RECORD_LOCKED, 42},
      {"no current record", ERR_NO_CURRENT, 100}, {"no record", ERR_NO_RECORD, 101},
      {"locks held", ERR_LOCKS_HELD, 112},     {"lock table full", ERR_LOCK_TABLE_FULL, 113},
      {"not the set's key", ERR_NOT_SET_KEY, 118},
  };
  for (const row& r : rows) EXPECT_EQ(r.code, r.number) << r.what;
}

}  // namespace
