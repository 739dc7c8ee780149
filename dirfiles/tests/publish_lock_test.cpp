#include "dirfiles/publish_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/scratch_dir.h"
#include "shared_folders/file_descriptor.h"
#include "shared_folders/shared_files.h"

namespace fs = std::filesystem;

namespace {

// The reader's side: a lock held by a publish is waited for a bounded time,
// and one held past the wait is told as held, naming the lock file and its
// owner (it may be a member's own file, held by anyone who can open it,
// not dirmill's publish); a record left by a cut-off publish is refused.
TEST(PublishLock, ReaderLockWaitsBoundedAndRefusesACutOffPublish) {
  tnz_test::scratch_dir dir("publish_reader_side");
  const fs::path home = dir.path();
  const std::string folder = home.string();
  const std::string lock_path = (home / publish_lock_name).string();
  enum class outcome { taken, held, pending };
  struct row {
    const char* name;
    bool publishing;      // the lock is held exclusively
    int publish_ends_ms;  // ... and let go after this long (-1: never)
    bool record;          // a publish record lies in the folder
    uid_t lock_owner;     // the lock file's owner
    outcome expected;
  };
  const uid_t me = ::geteuid();
  std::vector<row> rows = {
      {"quiet directory", false, -1, false, me, outcome::taken},
      {"publish ending within the wait", true, 100, false, me, outcome::taken},
      {"publish outlasting the wait", true, -1, false, me, outcome::held},
      {"publish cut off", false, -1, true, me, outcome::pending},
  };
  // A member's own file at the lock's name, held (flock -x) by him.
  if (me == 0) rows.push_back({"another user's file held at the lock's name", true, -1, false, 65534, outcome::held});
  for (const row& r : rows) {
    fs::remove(home / publish_record_name);
    fs::remove(home / publish_lock_name);
    if (r.record) std::ofstream(home / publish_record_name) << "dirmill publish record\n";
    std::ofstream(home / publish_lock_name) << "";
    ASSERT_EQ(::chown(lock_path.c_str(), r.lock_owner, r.lock_owner), 0);
    // Held through a descriptor of its own, as another process holds it.
    const file_descriptor holder(::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (r.publishing) {
      ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0) << r.name;
    }
    std::thread letgo;
    if (r.publish_ends_ms >= 0) {
      letgo = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(r.publish_ends_ms));
        ::flock(holder.get(), LOCK_UN);
      });
    }
    Cpublish_lock reader;
    std::string error;
    bool ok = lock_directory_for_reading(reader, folder, std::chrono::milliseconds(2000 * (r.publish_ends_ms >= 0) + 200),
                                         error);
    if (letgo.joinable()) letgo.join();
    EXPECT_EQ(ok, r.expected == outcome::taken) << r.name << ": " << error;
    const std::string owner = r.lock_owner == 65534 ? "nobody (uid 65534)" : owner_text(r.lock_owner);
    const std::string expected = r.expected == outcome::taken     ? ""
                                 : r.expected == outcome::pending ? publish_text::pending
                                                                  : "The directory's lock " + lock_path +
                                                                        ", a file of " + owner +
                                                                        ", is held by another process and was not "
                                                                        "let go in time; try again";
    EXPECT_EQ(error, expected) << r.name;
  }
}

// A lock call that fails otherwise than on a lock another holds (the
// system's lock table full: ENOLCK) is told as that failure, with the lock
// file and whose it is, at once, by the reader and by dirmill's exclusive
// take alike: never as a lock held by another process. A lock held
// (EWOULDBLOCK) is still busy.
int lock_call_error = 0;
int failing_flock(int, int) {
  errno = lock_call_error;
  return -1;
}

TEST(PublishLock, ALockCallThatFailsIsToldAsItsFailureNotAsHeld) {
  tnz_test::scratch_dir dir("publish_lock_call");
  const fs::path home = dir.path();
  const std::string lock_path = (home / publish_lock_name).string();
  std::ofstream(home / publish_lock_name) << "";
  ASSERT_EQ(::chmod(lock_path.c_str(), 0644), 0);
  struct row {
    const char* name;
    int error;
    Cpublish_lock::result expected;
    std::string told;  // by the reader
  };
  const row rows[] = {
      {"no locks left", ENOLCK, Cpublish_lock::result::failed,
       "The directory's lock " + lock_path + ": it could not be locked (No locks available); it is a file of " +
           owner_text(::geteuid()) + ", mode 0644: try again"},
      {"held by another", EWOULDBLOCK, Cpublish_lock::result::busy,
       "The directory's lock " + lock_path + ", a file of " + owner_text(::geteuid()) +
           ", is held by another process and was not let go in time; try again"},
  };
  set_publish_flock_function(failing_flock);
  for (const row& r : rows) {
    lock_call_error = r.error;
    const auto started = std::chrono::steady_clock::now();
    Cpublish_lock reader;
    std::string error;
    EXPECT_FALSE(lock_directory_for_reading(reader, home.string(), std::chrono::milliseconds(100), error)) << r.name;
    EXPECT_EQ(error, r.told) << r.name;
    Cpublish_lock builder;
    EXPECT_EQ(builder.take(home.string(), true, std::chrono::milliseconds(100)), r.expected) << r.name;
    if (r.expected == Cpublish_lock::result::failed) {
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(100)) << r.name << ": waited";
      EXPECT_STREQ(builder.failed().could_not, "locked") << r.name;
      EXPECT_EQ(builder.failed().error, r.error) << r.name;
    } else {
      EXPECT_EQ(builder.failed().error, 0) << r.name;
    }
  }
  set_publish_flock_function(nullptr);
}

// The lock file is shared by the lookups and dirmill of every user: whoever
// creates it makes it readable by all, whatever their umask.
TEST(PublishLock, LockFileIsReadableByAllWhoeverCreatesIt) {
  tnz_test::scratch_dir dir("publish_lock_mode");
  const fs::path home = dir.path();
  const mode_t old_mask = ::umask(077);
  Cpublish_lock lock;
  auto taken = lock.take(home.string(), false, std::chrono::milliseconds(0));
  ::umask(old_mask);
  ASSERT_EQ(taken, Cpublish_lock::result::taken);
  struct stat st {};
  ASSERT_EQ(::stat((home / publish_lock_name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// A lock file found with a mode that not all may read is made readable by
// its owner only where it is the lock file itself, of one name and empty:
// a backup made with cp -al gives it a second name, and a file with
// another name or with data may be another's file elsewhere, whose mode is
// not the lock's to change. That one is taken as it is, and its mode told.
// Either way the other name keeps its bytes.
TEST(PublishLock, ModeChangedOnlyOnTheLockFileItself) {
  struct row {
    const char* name;
    mode_t mode;
    bool second_name;
    const char* data;
    mode_t mode_after;
    mode_t mode_left;
  } rows[] = {
      {"the lock file, 0600", 0600, false, "", 0644, 0},
      {"a second name, 0600", 0600, true, "", 0600, 0600},
      {"a second name readable by all", 0664, true, "", 0664, 0},
      {"a file with data, 0600", 0600, false, "notes", 0600, 0600},
  };
  for (const row& r : rows) {
    for (const bool exclusive : {false, true}) {
      tnz_test::scratch_dir dir("publish_lock_second_name");
      const fs::path home = dir.path();
      const fs::path other = home / "elsewhere";
      std::ofstream(other) << r.data;
      ASSERT_EQ(::chmod(other.c_str(), r.mode), 0);
      if (r.second_name) {
        ASSERT_EQ(::link(other.c_str(), (home / publish_lock_name).c_str()), 0);
      } else {
        fs::rename(other, home / publish_lock_name);
      }
      Cpublish_lock lock;
      ASSERT_EQ(lock.take(home.string(), exclusive, std::chrono::milliseconds(0)), Cpublish_lock::result::taken)
          << r.name;
      EXPECT_TRUE(lock.kept_as().empty()) << r.name << ": set aside as " << lock.kept_as();
      struct stat st {};
      ASSERT_EQ(::stat((home / publish_lock_name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, r.mode_after) << r.name;
      EXPECT_EQ(lock.mode_left(), r.mode_left) << r.name;
      EXPECT_EQ(st.st_nlink, r.second_name ? 2u : 1u) << r.name;
      if (r.second_name) {
        std::ifstream in(other);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), r.data) << r.name;
      }
    }
  }
}

// dirmill takes the lock in the folder it holds open. Once that folder is
// renamed away and another, with an empty lock file of another's mode, is
// put under its path, the lock taken is still the held folder's: a reader
// holding it shared there keeps an exclusive take out until it lets go, and
// what stands at its name there (a FIFO) is set aside there, told by its
// name in that folder. The folder put in its place is left as it was put.
TEST(PublishLock, TakenInTheFolderHeldWhereverItsPathLeads) {
  enum class found { reader_holds_lock, fifo };
  struct row {
    const char* name;
    found at_name;
    const char* kept_as;
  } rows[] = {
      {"the lock file, held shared by a reader", found::reader_holds_lock, ""},
      {"a FIFO at the lock's name", found::fifo, "dirmill.publish.lock.kept"},
  };
  for (const row& r : rows) {
    tnz_test::scratch_dir dir("publish_lock_held");
    const fs::path shop = fs::path(dir.path()) / "directory";
    const fs::path away = fs::path(dir.path()) / "directory.away";
    fs::create_directory(shop);
    const fs::path lock_path = shop / publish_lock_name;
    if (r.at_name == found::fifo) {
      ASSERT_EQ(::mkfifo(lock_path.c_str(), 0666), 0) << r.name;
    } else {
      std::ofstream(lock_path) << "";
    }
    const file_descriptor reader(r.at_name == found::reader_holds_lock ? ::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC)
                                                                       : -1);
    if (reader.get() >= 0) {
      ASSERT_EQ(::flock(reader.get(), LOCK_SH), 0) << r.name;
    }
    const file_descriptor held(::open(shop.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(held.get(), 0) << r.name;
    fs::rename(shop, away);
    fs::create_directory(shop);
    std::ofstream(lock_path) << "";
    ASSERT_EQ(::chmod(lock_path.c_str(), 0600), 0);
    struct stat put {};
    ASSERT_EQ(::stat(lock_path.c_str(), &put), 0);

    Cpublish_lock lock;
    if (reader.get() >= 0) {
      EXPECT_EQ(lock.take_at(held.get(), true, std::chrono::milliseconds(50)), Cpublish_lock::result::busy)
          << r.name << ": taken beside the reader";
      ::flock(reader.get(), LOCK_UN);
    }
    ASSERT_EQ(lock.take_at(held.get(), true, std::chrono::milliseconds(0)), Cpublish_lock::result::taken) << r.name;
    EXPECT_EQ(lock.kept_as(), r.kept_as) << r.name;
    if (*r.kept_as != '\0') {
      struct stat kept {};
      EXPECT_EQ(::lstat((away / r.kept_as).c_str(), &kept), 0) << r.name;
      EXPECT_TRUE(S_ISFIFO(kept.st_mode)) << r.name;
    }
    // The lock held is the held folder's file, which no one else may take
    // now; the file put under the path is free, as it was.
    const file_descriptor real(::open((away / publish_lock_name).c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_NE(::flock(real.get(), LOCK_SH | LOCK_NB), 0) << r.name << ": the folder held is not locked";
    const file_descriptor other(::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(::flock(other.get(), LOCK_EX | LOCK_NB), 0) << r.name << ": the folder put in its place is locked";
    struct stat after {};
    ASSERT_EQ(::stat(lock_path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, put.st_ino) << r.name;
    EXPECT_EQ(after.st_mode & 07777, 0600u) << r.name << ": the mode of the file put in its place changed";
    std::vector<std::string> names;
    const file_descriptor put_folder(::open(shop.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder_names(put_folder.get(), names)) << r.name;
    EXPECT_EQ(names, std::vector<std::string>{publish_lock_name}) << r.name;
  }
}

}  // namespace
