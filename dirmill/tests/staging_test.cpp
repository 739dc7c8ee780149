#include "base/testing/files.h"
#include "dirmill/writing/staging.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "base/testing/scratch_dir.h"
#include "dirfiles/publish_lock.h"

namespace fs = std::filesystem;

namespace {

using tnz_test::read_file;

TEST(Staging, BuildsBesideAndReplacesOnlyAtPublish) {
  fs::path start = fs::current_path();
  tnz_test::scratch_dir dir("staging_home");
  fs::path home = dir.path();
  fs::create_directories(home / staging_folder_name);
  std::ofstream(home / staging_folder_name / "leftover.txt") << "from a failed run";
  std::ofstream(home / "flordat.qnl") << "old florists";
  std::ofstream(home / "citydat.qnl") << "old cities";
  std::ofstream(home / "cterror.log") << "old log\n";
  ASSERT_EQ(::chdir(home.c_str()), 0);

  Cstaging_folder staging;
  std::string error;
  ASSERT_TRUE(staging.enter(error)) << error;
  {
    ASSERT_EQ(::chdir(home.c_str()), 0);
    Cstaging_folder second;
    EXPECT_FALSE(second.enter(error)) << "a second build in the same directory waits its turn";
    EXPECT_NE(error.find("Another dirmill is building in"), std::string::npos) << error;
    ASSERT_EQ(::chdir(staging.path().c_str()), 0);
  }
  EXPECT_EQ(fs::current_path(), home / staging_folder_name);
  EXPECT_FALSE(fs::exists("leftover.txt")) << "a leftover staging folder is cleared";
  std::ofstream("flordat.qnl") << "new florists";
  std::ofstream("weights.qnl") << "new weights";
  std::ofstream("cterror.log") << "new log\n";
  std::ofstream("scratch.tmp") << "not an output";
  EXPECT_EQ(read_file(home / "flordat.qnl"), "old florists") << "nothing live changes before publish";

  ASSERT_TRUE(staging.publish(error)) << error;
  EXPECT_EQ(fs::current_path(), home);
  EXPECT_EQ(read_file(home / "flordat.qnl"), "new florists");
  EXPECT_EQ(read_file(home / "weights.qnl"), "new weights");
  EXPECT_EQ(read_file(home / "citydat.qnl"), "old cities") << "an output the build did not make stays";
  EXPECT_EQ(read_file(home / "cterror.log"), "old log\nnew log\n") << "the error log is appended, not replaced";
  EXPECT_FALSE(fs::exists(home / "scratch.tmp"));
  EXPECT_FALSE(fs::exists(home / staging_folder_name));
  ASSERT_EQ(::chdir(start.c_str()), 0);
}

// --- publishing: all files or none, whatever happens on the way ------------------

namespace publishing {

struct Chome {
  fs::path start = fs::current_path();
  tnz_test::scratch_dir dir;
  fs::path home;
  explicit Chome(const char* name) : dir(name), home(dir.path()) {
    std::ofstream(home / "flordat.qnl") << "old florists";
    std::ofstream(home / "floridx.qnl") << "old florist index";
    std::ofstream(home / "weights.qnl") << "old weights";
    std::ofstream(home / "fnotdat.pos") << "florist notes";
  }
  ~Chome() {
    set_publish_rename_function(nullptr);
    set_publish_folder_sync_function(nullptr);
    set_publish_lock_wait(publish_wait);
    if (::chdir(start.c_str()) != 0) ADD_FAILURE() << "chdir back";
  }
  // A staged build of flordat, floridx, weights and a new control.qnl.
  void stage(Cstaging_folder& staging) {
    ASSERT_EQ(::chdir(home.c_str()), 0);
    std::string error;
    ASSERT_TRUE(staging.enter(error)) << error;
    std::ofstream("flordat.qnl") << "new florists";
    std::ofstream("floridx.qnl") << "new florist index";
    std::ofstream("weights.qnl") << "new weights";
    std::ofstream("control.qnl") << "new control";
  }
  std::string read(const char* name) const { return fs::exists(home / name) ? read_file(home / name) : "<none>"; }
  bool old_whole() const {
    return read("flordat.qnl") == "old florists" && read("floridx.qnl") == "old florist index" &&
           read("weights.qnl") == "old weights" && read("control.qnl") == "<none>";
  }
  bool new_whole() const {
    return read("flordat.qnl") == "new florists" && read("floridx.qnl") == "new florist index" &&
           read("weights.qnl") == "new weights" && read("control.qnl") == "new control";
  }
};

int renames_left = 0;
int failing_rename(int from_folder, const char* from, int to_folder, const char* to) {
  if (renames_left-- == 0) {
    errno = EIO;
    return -1;
  }
  return ::renameat(from_folder, from, to_folder, to);
}

TEST(Publish, ATargetThatIsADirectoryStopsThePublishBeforeAnyRename) {
  Chome h("publish_dir_target");
  fs::remove(h.home / "weights.qnl");
  fs::create_directory(h.home / "weights.qnl");
  Cstaging_folder staging;
  h.stage(staging);
  std::string error;
  EXPECT_FALSE(staging.publish(error));
  EXPECT_NE(error.find("weights.qnl is a directory"), std::string::npos) << error;
  EXPECT_EQ(h.read("flordat.qnl"), "old florists") << "nothing moved before the check";
  EXPECT_EQ(h.read("control.qnl"), "<none>");
  EXPECT_FALSE(publish_pending(h.home.string()));
}

TEST(Publish, ARenameThatFailsHalfWayPutsBackWhatWasMoved) {
  // Row: how many renames succeed before one fails.
  for (int ok : {0, 1, 3}) {
    Chome h("publish_fail_midway");
    Cstaging_folder staging;
    h.stage(staging);
    renames_left = ok;
    set_publish_rename_function(failing_rename);
    std::string error;
    EXPECT_FALSE(staging.publish(error)) << "row " << ok;
    EXPECT_NE(error.find("Unable to move the new file into place"), std::string::npos) << error;
    EXPECT_TRUE(h.old_whole()) << "row " << ok << ": flordat=" << h.read("flordat.qnl")
                               << " control=" << h.read("control.qnl");
    EXPECT_FALSE(publish_pending(h.home.string())) << "row " << ok;
    EXPECT_EQ(h.read("fnotdat.pos"), "florist notes");
  }
}

// Syncs of the working folder fail as the row says once all four staged
// files are in place: bit n fails the n-th sync from then on.
int renames_done = 0;
int counting_rename(int from_folder, const char* from, int to_folder, const char* to) {
  const int rc = ::renameat(from_folder, from, to_folder, to);
  if (rc == 0) ++renames_done;
  return rc;
}
unsigned failing_syncs = 0;
int syncs_after_renames = 0;
int sync_failing_after_renames(int fd) {
  if (renames_done < 4) return ::fsync(fd);
  if (failing_syncs & (1u << syncs_after_renames++)) {
    errno = EIO;
    return -1;
  }
  return ::fsync(fd);
}

// Once every file is in place the directory is published: a folder sync
// that fails then is a warning, and the record goes all the same (while it
// is there readers are refused).
TEST(Publish, AFolderSyncThatFailsAfterTheRenamesIsAWarning) {
  const std::pair<const char*, unsigned> rows[] = {
      {"none fails", 0}, {"the first fails", 1}, {"the second fails", 2}, {"both fail", 3}};
  for (const auto& [name, failing] : rows) {
    Chome h("publish_sync_fails");
    Cstaging_folder staging;
    h.stage(staging);
    renames_done = 0;
    syncs_after_renames = 0;
    failing_syncs = failing;
    set_publish_rename_function(counting_rename);
    set_publish_folder_sync_function(sync_failing_after_renames);
    std::string error;
    EXPECT_TRUE(staging.publish(error)) << name << ": " << error;
    EXPECT_TRUE(h.new_whole()) << name;
    EXPECT_FALSE(publish_pending(h.home.string())) << name;
    if (failing == 0) {
      EXPECT_EQ(staging.warning(), "") << name;
    } else {
      EXPECT_EQ(staging.warning(), "Warning: the new directory is published, but a system crash may still lose part "
                                   "of it: unable to sync " + h.home.string() + ": " + std::strerror(EIO))
          << name;
    }
  }
}

int failing_sync(int) {
  errno = EIO;
  return -1;
}

std::uint64_t inode(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A crash during the renames leaves the record; the next build's enter()
// completes the publish (or the putting back) before it clears the staging
// folder. When nothing can complete it, readers stay refused until the next
// complete publish.
TEST(Publish, TheNextRunCompletesAPublishCutOffByACrash) {
  enum class after { new_whole, old_whole, refused };
  struct row {
    const char* name;
    const char* way;
    int moved;             // renames done before the crash
    bool staging_removed;  // someone cleared the staging folder since
    const char* damage;    // replaces the record's text, "" = none
    after expect;
    bool sync_fails;       // every sync of the working folder fails
  };
  const row rows[] = {
      {"forward, before the first rename", "forward", 0, false, "", after::new_whole, false},
      {"forward, after two renames", "forward", 2, false, "", after::new_whole, false},
      {"forward, after the last rename", "forward", 4, false, "", after::new_whole, false},
      // Completed, so published: the failed sync is a warning.
      {"forward, after two renames, folder sync failing", "forward", 2, false, "", after::new_whole, true},
      {"putting back, after two renames", "back", 2, false, "", after::old_whole, false},
      {"forward, staging folder removed", "forward", 2, true, "", after::refused, false},
      {"damaged record", "forward", 2, false, "dirmill publish record\nforward\n../../passwd 1 0\nend\n",
       after::refused, false},
  };
  for (const row& r : rows) {
    Chome h("publish_cut_off");
    {
      Cstaging_folder staging;
      h.stage(staging);
      ASSERT_EQ(::chdir(h.home.c_str()), 0);
      // The state the crash leaves: previous versions kept, the record
      // written, some files moved.
      fs::path build = h.home / staging_folder_name;
      fs::create_directory(build / "previous");
      std::string record = "dirmill publish record\n" + std::string(r.way) + "\n";
      int n = 0;
      for (const char* name : {"flordat.qnl", "floridx.qnl", "weights.qnl", "control.qnl"}) {
        std::uint64_t previous = inode(h.home / name);
        if (previous != 0) fs::create_hard_link(h.home / name, build / "previous" / name);
        record += std::string(name) + " " + std::to_string(inode(build / name)) + " " + std::to_string(previous) + "\n";
        if (n++ < r.moved) fs::rename(build / name, h.home / name);
      }
      std::ofstream(h.home / publish_record_name) << (*r.damage ? std::string(r.damage) : record + "end\n");
      if (r.staging_removed) fs::remove_all(build);
    }
    ASSERT_TRUE(publish_pending(h.home.string())) << r.name;
    std::string error;
    {
      Cstaging_folder next;
      set_publish_folder_sync_function(r.sync_fails ? failing_sync : nullptr);
      ASSERT_TRUE(next.enter(error)) << r.name << ": " << error;
      set_publish_folder_sync_function(nullptr);
      EXPECT_EQ(next.warning().find("unable to sync " + h.home.string() + ": ") != std::string::npos, r.sync_fails)
          << r.name << ": " << next.warning();
      EXPECT_EQ(next.earlier(), r.expect == after::refused ? Cstaging_folder::earlier_publish::standing
                                                           : Cstaging_folder::earlier_publish::completed)
          << r.name;
      EXPECT_EQ(publish_pending(h.home.string()), r.expect == after::refused) << r.name;
      if (r.expect != after::refused) {
        EXPECT_TRUE(r.expect == after::new_whole ? h.new_whole() : h.old_whole())
            << r.name << ": flordat=" << h.read("flordat.qnl") << " control=" << h.read("control.qnl");
      }
      EXPECT_EQ(h.read("fnotdat.pos"), "florist notes") << r.name;
      if (r.expect != after::refused) continue;
      // A failed publish keeps the readers refused...
      std::ofstream("flordat.qnl") << "third florists";
      std::ofstream("floridx.qnl") << "third florist index";
      renames_left = 1;
      set_publish_rename_function(failing_rename);
      EXPECT_FALSE(next.publish(error)) << r.name;
      EXPECT_TRUE(publish_pending(h.home.string())) << r.name << ": a failed publish ends the refusal";
      set_publish_rename_function(nullptr);
    }
    // ... until a complete one.
    Cstaging_folder last;
    ASSERT_EQ(::chdir(h.home.c_str()), 0);
    ASSERT_TRUE(last.enter(error)) << r.name << ": " << error;
    EXPECT_EQ(last.earlier(), Cstaging_folder::earlier_publish::standing) << r.name;
    std::ofstream("flordat.qnl") << "third florists";
    std::ofstream("floridx.qnl") << "third florist index";
    EXPECT_TRUE(last.publish(error)) << r.name << ": " << error;
    EXPECT_FALSE(publish_pending(h.home.string())) << r.name;
    EXPECT_EQ(h.read("flordat.qnl") + "|" + h.read("floridx.qnl"), "third florists|third florist index") << r.name;
  }
}

TEST(Publish, WaitsForReadersAndGivesUpWithTheDirectoryWhole) {
  Chome h("publish_readers");
  Cpublish_lock reader;
  ASSERT_EQ(reader.take(h.home.string(), false, std::chrono::milliseconds(0)), Cpublish_lock::result::taken);
  std::string error;
  {
    Cstaging_folder staging;
    h.stage(staging);
    set_publish_lock_wait(std::chrono::milliseconds(50));
    EXPECT_FALSE(staging.publish(error));
    EXPECT_NE(error.find("still being read"), std::string::npos) << error;
    EXPECT_TRUE(h.old_whole());
  }

  // A reader that lets go within the wait does not stop the publish.
  Cstaging_folder again;
  h.stage(again);
  set_publish_lock_wait(std::chrono::milliseconds(5000));
  std::thread letgo([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    reader.release();
  });
  EXPECT_TRUE(again.publish(error)) << error;
  letgo.join();
  EXPECT_TRUE(h.new_whole());
  EXPECT_EQ(h.read("fnotdat.pos"), "florist notes");
}

}  // namespace publishing

}  // namespace
