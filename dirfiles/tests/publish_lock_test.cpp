#include "dirfiles/publish_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "base/testing/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// The reader's side: a lock held by a publish is waited for a bounded time; a
// record left by a cut-off publish is refused.
TEST(PublishLock, ReaderLockWaitsBoundedAndRefusesACutOffPublish) {
  tnz_test::scratch_dir dir("publish_reader_side");
  const fs::path home = dir.path();
  const std::string folder = home.string();
  struct row {
    const char* name;
    bool publishing;      // dirmill holds the lock exclusively
    int publish_ends_ms;  // ... and lets go after this long (-1: never)
    bool record;          // a publish record lies in the folder
    const char* error;    // "" = the lock is taken
  };
  const row rows[] = {
      {"quiet directory", false, -1, false, ""},
      {"publish ending within the wait", true, 100, false, ""},
      {"publish outlasting the wait", true, -1, false, publish_text::busy},
      {"publish cut off", false, -1, true, publish_text::pending},
  };
  for (const row& r : rows) {
    fs::remove(home / publish_record_name);
    if (r.record) std::ofstream(home / publish_record_name) << "dirmill publish record\n";
    Cpublish_lock writer;
    if (r.publishing) {
      ASSERT_EQ(writer.take(folder, true, std::chrono::milliseconds(0)), Cpublish_lock::result::taken);
    }
    std::thread letgo;
    if (r.publish_ends_ms >= 0) {
      letgo = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(r.publish_ends_ms));
        writer.release();
      });
    }
    Cpublish_lock reader;
    std::string error;
    bool ok = lock_directory_for_reading(reader, folder, std::chrono::milliseconds(2000 * (r.publish_ends_ms >= 0) + 200),
                                         error);
    if (letgo.joinable()) letgo.join();
    EXPECT_EQ(ok, *r.error == '\0') << r.name << ": " << error;
    EXPECT_EQ(error, r.error) << r.name;
  }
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

}  // namespace
