#include "base/testing/files.h"
#include "dirmill/writing/staging.h"

#include <fcntl.h>
#include <grp.h>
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
#include "dirmill/messages.h"
#include "dirmill/writing/built_files.h"
#include "dirmill/writing/isam_sink.h"
#include "dirmill/writing/side_files.h"
#include "isam/isam.h"
#include "shared_folders/shared_files.h"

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
  ASSERT_TRUE(write_whole_file("flordat.qnl", "new florists"));
  ASSERT_TRUE(write_whole_file("weights.qnl", "new weights"));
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
    // As the build writes them: each file made new, and known by the file
    // made.
    ASSERT_TRUE(write_whole_file("flordat.qnl", "new florists"));
    ASSERT_TRUE(write_whole_file("floridx.qnl", "new florist index"));
    ASSERT_TRUE(write_whole_file("weights.qnl", "new weights"));
    ASSERT_TRUE(write_whole_file("control.qnl", "new control"));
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
  // old_refused: the previous files back, and readers refused as they were
  // before the publish.
  enum class after { new_whole, old_whole, refused, old_refused };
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
      {"putting back into a refused directory, after two renames", "back refused", 2, false, "",
       after::old_refused, false},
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
      // The state the crash leaves: previous versions kept, the new files
      // linked into built/, the record written, some files moved from there.
      fs::path build = h.home / staging_folder_name;
      fs::create_directory(build / "previous");
      fs::create_directory(build / "built");
      std::string record = "dirmill publish record\n" + std::string(r.way) + "\n";
      int n = 0;
      for (const char* name : {"flordat.qnl", "floridx.qnl", "weights.qnl", "control.qnl"}) {
        std::uint64_t previous = inode(h.home / name);
        if (previous != 0) fs::create_hard_link(h.home / name, build / "previous" / name);
        fs::create_hard_link(build / name, build / "built" / name);
        record += std::string(name) + " " + std::to_string(inode(build / name)) + " " + std::to_string(previous) + "\n";
        if (n++ < r.moved) fs::rename(build / "built" / name, h.home / name);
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
      const bool refused = r.expect == after::refused || r.expect == after::old_refused;
      EXPECT_EQ(next.earlier(), refused ? Cstaging_folder::earlier_publish::standing
                                        : Cstaging_folder::earlier_publish::completed)
          << r.name;
      EXPECT_EQ(publish_pending(h.home.string()), refused) << r.name;
      if (r.expect != after::refused) {
        EXPECT_TRUE(r.expect == after::new_whole ? h.new_whole() : h.old_whole())
            << r.name << ": flordat=" << h.read("flordat.qnl") << " control=" << h.read("control.qnl");
      }
      EXPECT_EQ(h.read("fnotdat.pos"), "florist notes") << r.name;
      if (!refused) continue;
      // A failed publish keeps the readers refused...
      ASSERT_TRUE(write_whole_file("flordat.qnl", "third florists"));
      ASSERT_TRUE(write_whole_file("floridx.qnl", "third florist index"));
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
    ASSERT_TRUE(write_whole_file("flordat.qnl", "third florists"));
    ASSERT_TRUE(write_whole_file("floridx.qnl", "third florist index"));
    EXPECT_TRUE(last.publish(error)) << r.name << ": " << error;
    EXPECT_FALSE(publish_pending(h.home.string())) << r.name;
    EXPECT_EQ(h.read("flordat.qnl") + "|" + h.read("floridx.qnl"), "third florists|third florist index") << r.name;
  }
}

// A publish that starts from a refused directory and fails puts the
// previous files back and leaves the directory refused, also when it is
// cut off once its record says it is putting them back (a folder sync
// failing there leaves that record for the next run, as a crash would):
// the record says the directory was refused, and the next run that puts
// the files back keeps it refused.
int syncs_left = 0;
int sync_failing_after(int fd) {
  if (syncs_left-- <= 0) {
    errno = EIO;
    return -1;
  }
  return ::fsync(fd);
}

TEST(Publish, APublishUndoneFromARefusedDirectoryLeavesItRefused) {
  struct row {
    const char* name;
    int syncs_ok;  // folder syncs that succeed once the build is staged (-1: all)
    const char* record_way;  // the way of the record the failed publish leaves
  };
  const row rows[] = {
      {"put back whole", -1, "refused"},
      // The forward record's sync, then the putting back's one fails.
      {"cut off once the putting back is recorded", 1, "back refused"},
  };
  for (const row& r : rows) {
    Chome h("publish_undo_refused");
    std::ofstream(h.home / publish_record_name) << "dirmill publish record\nrefused\nend\n";
    std::string error;
    {
      Cstaging_folder staging;
      h.stage(staging);
      ASSERT_EQ(staging.earlier(), Cstaging_folder::earlier_publish::standing) << r.name;
      renames_left = 2;
      set_publish_rename_function(failing_rename);
      syncs_left = r.syncs_ok;
      set_publish_folder_sync_function(r.syncs_ok < 0 ? nullptr : sync_failing_after);
      EXPECT_FALSE(staging.publish(error)) << r.name;
      set_publish_rename_function(nullptr);
      set_publish_folder_sync_function(nullptr);
    }
    const std::string record = read_file(h.home / publish_record_name);
    EXPECT_TRUE(record.starts_with("dirmill publish record\n" + std::string(r.record_way) + "\n"))
        << r.name << ": " << record;
    Cstaging_folder next;
    ASSERT_EQ(::chdir(h.home.c_str()), 0);
    ASSERT_TRUE(next.enter(error)) << r.name << ": " << error;
    EXPECT_EQ(next.earlier(), Cstaging_folder::earlier_publish::standing) << r.name;
    EXPECT_TRUE(publish_pending(h.home.string())) << r.name << ": readers let in on the files put back";
    EXPECT_TRUE(h.old_whole()) << r.name << ": flordat=" << h.read("flordat.qnl") << " control=" << h.read("control.qnl");
  }
}

// Another folder of the same user's (a second book's, say), which a link
// planted under a name of dirmill's own would lead to.
struct Celsewhere {
  tnz_test::scratch_dir dir{"publish_elsewhere"};
  fs::path path = dir.path();
  Celsewhere() {
    for (const char* name : {"flordat.qnl", "floridx.qnl", "weights.qnl", "cterror.log"})
      std::ofstream(path / name) << "elsewhere's " << name;
  }
  // Its names, inodes and contents.
  std::string state() const {
    std::string text;
    for (const auto& entry : fs::directory_iterator(path))
      text += entry.path().filename().string() + " " + std::to_string(inode(entry.path())) + " " +
              read_file(entry.path()) + "\n";
    return text;
  }
};

// A publish record is carried out only when it is this user's own file,
// and only through a staging folder of this user's own that no one else
// can write into; anything else at the record's name is set aside and told.
// Either way readers stay refused until this build is published.
TEST(Publish, ACutOffRecordIsCarriedOutOnlyFromTheBuildersOwn) {
  enum class record_kind { own, link, fifo };
  enum class staging_kind { own, link, group_writable };
  struct row {
    const char* name;
    record_kind record;
    staging_kind staging;
  };
  const row rows[] = {
      {"the record a link to a record", record_kind::link, staging_kind::own},
      {"the record a FIFO", record_kind::fifo, staging_kind::own},
      {"the staging folder a link to another folder", record_kind::own, staging_kind::link},
      {"the staging folder one that others may write", record_kind::own, staging_kind::group_writable},
  };
  for (const row& r : rows) {
    Chome h("publish_foreign_record");
    Celsewhere elsewhere;
    // A record moving the other folder's files forward, and back from its
    // previous/ folder.
    fs::path build = h.home / staging_folder_name;
    if (r.staging == staging_kind::link) {
      fs::create_directory_symlink(elsewhere.path, build);
    } else {
      fs::create_directories(build / "previous");
      fs::create_directories(build / "built");
      for (const char* name : {"flordat.qnl", "floridx.qnl", "weights.qnl"}) {
        fs::create_hard_link(elsewhere.path / name, build / name);
        fs::create_hard_link(elsewhere.path / name, build / "built" / name);
      }
      if (r.staging == staging_kind::group_writable) fs::permissions(build, fs::perms(0775));
    }
    std::string record = "dirmill publish record\nforward\n";
    for (const char* name : {"flordat.qnl", "floridx.qnl", "weights.qnl"})
      record += std::string(name) + " " + std::to_string(inode(elsewhere.path / name)) + " 0\n";
    record += "end\n";
    fs::path record_path = h.home / publish_record_name;
    switch (r.record) {
      case record_kind::own:
        std::ofstream(record_path) << record;
        break;
      case record_kind::link:
        std::ofstream(elsewhere.path / "record") << record;
        fs::create_symlink(elsewhere.path / "record", record_path);
        break;
      case record_kind::fifo:
        ASSERT_EQ(::mkfifo(record_path.c_str(), 0666), 0);
        break;
    }
    const std::string with_record = elsewhere.state();
    ASSERT_EQ(::chdir(h.home.c_str()), 0);
    Cstaging_folder next;
    std::string error;
    ASSERT_TRUE(next.enter(error)) << r.name << ": " << error;
    EXPECT_EQ(next.earlier(), Cstaging_folder::earlier_publish::standing) << r.name;
    EXPECT_TRUE(h.old_whole()) << r.name << ": flordat=" << h.read("flordat.qnl");
    EXPECT_EQ(elsewhere.state(), with_record) << r.name << ": the other folder changed";
    std::string notes;
    for (const std::string& note : next.take_set_aside_notes()) notes += note + "\n";
    const std::string record_kept = (h.home / publish_record_name).string() + " was not made by dirmill: it is kept as " +
                                    (h.home / publish_record_name).string() + ".kept\n";
    EXPECT_EQ(notes.find(record_kept) != std::string::npos, r.record != record_kind::own) << r.name << ": " << notes;
    EXPECT_TRUE(publish_pending(h.home.string())) << r.name << ": readers are refused until a publish";
    ASSERT_TRUE(write_whole_file("flordat.qnl", "third florists"));
    ASSERT_TRUE(next.publish(error)) << r.name << ": " << error;
    EXPECT_FALSE(publish_pending(h.home.string())) << r.name;
    EXPECT_EQ(h.read("flordat.qnl"), "third florists") << r.name;
    EXPECT_EQ(elsewhere.state(), with_record) << r.name << ": the other folder changed";
  }
}

// Another member who renames the staging folder away once the publish has
// checked it, and puts a link to another folder in its place, changes
// nothing: the files built are published (or, when a rename fails, the
// previous ones put back) through the folder's descriptor, and the build's
// log lines are read from it.
fs::path swap_home;
fs::path swap_target;
int swapping_renames_left = 0;
int swapping_rename(int from_folder, const char* from, int to_folder, const char* to) {
  if (!swap_target.empty()) {
    fs::rename(swap_home / staging_folder_name, swap_home / "dirmill.away");
    fs::create_directory_symlink(swap_target, swap_home / staging_folder_name);
    swap_target.clear();
  }
  if (swapping_renames_left-- == 0) {
    errno = EIO;
    return -1;
  }
  return ::renameat(from_folder, from, to_folder, to);
}

TEST(Publish, TheStagingFolderSwappedDuringThePublishMovesOnlyTheBuild) {
  // Row: how many renames succeed (-1: all).
  for (int ok : {-1, 2}) {
    Chome h("publish_swapped");
    std::ofstream(h.home / "cterror.log") << "old log\n";
    Celsewhere elsewhere;
    const std::string before = elsewhere.state();
    Cstaging_folder staging;
    h.stage(staging);
    std::ofstream("cterror.log") << "the build's log\n";
    swap_home = h.home;
    swap_target = elsewhere.path;
    swapping_renames_left = ok;
    set_publish_rename_function(swapping_rename);
    std::string error;
    EXPECT_EQ(staging.publish(error), ok < 0) << "row " << ok << ": " << error;
    EXPECT_TRUE(swap_target.empty()) << "row " << ok << ": the publish renamed nothing";
    EXPECT_EQ(elsewhere.state(), before) << "row " << ok << ": the other folder changed";
    if (ok < 0) {
      EXPECT_TRUE(h.new_whole()) << "row " << ok;
      EXPECT_EQ(h.read("cterror.log"), "old log\nthe build's log\n") << "row " << ok;
    } else {
      EXPECT_TRUE(h.old_whole()) << "row " << ok << ": flordat=" << h.read("flordat.qnl");
      EXPECT_FALSE(publish_pending(h.home.string())) << "row " << ok;
    }
  }
}

// The staging folder's name given to something else before the publish
// starts (another member renamed the folder away), or the folder opened to
// others: nothing is published, and the refusal says what happened (what
// stands there now and whose, and where the build's files are), not the
// system's text for it (a stale handle).
TEST(Publish, TheStagingFolderReplacedBeforeThePublishIsTold) {
  enum class put { link, folder, nothing };
  struct row {
    const char* name;
    put what;
    std::string found;
  };
  const std::string mine = owner_text(::geteuid());
  const row rows[] = {
      {"a link to another folder", put::link, "a symbolic link of " + mine},
      {"another folder", put::folder, "a folder of " + mine},
      {"nothing", put::nothing, "nothing"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    Chome h("publish_replaced");
    Celsewhere elsewhere;
    const std::string before = elsewhere.state();
    Cstaging_folder staging;
    h.stage(staging);
    const fs::path build = h.home / staging_folder_name;
    const fs::path away = h.home / "dirmill.away";
    fs::rename(build, away);
    if (r.what == put::link) fs::create_directory_symlink(elsewhere.path, build);
    if (r.what == put::folder) fs::create_directory(build);
    std::string error;
    EXPECT_FALSE(staging.publish(error));
    EXPECT_EQ(error, "The staging folder " + build.string() + " was replaced while dirmill ran: " + r.found +
                         " stands there now, and the build's files are in " + away.string() +
                         "; nothing was published: run dirmill again");
    EXPECT_TRUE(h.old_whole()) << "flordat=" << h.read("flordat.qnl");
    EXPECT_EQ(read_file(away / "flordat.qnl"), "new florists") << "the build's files stay where they are";
    EXPECT_EQ(elsewhere.state(), before);
  }
  // Still at its name, but opened to its group meanwhile.
  Chome h("publish_opened");
  Cstaging_folder staging;
  h.stage(staging);
  fs::permissions(h.home / staging_folder_name, fs::perms::group_write, fs::perm_options::add);
  std::string error;
  EXPECT_FALSE(staging.publish(error));
  EXPECT_EQ(error, "The staging folder " + (h.home / staging_folder_name).string() +
                       " is no longer its builder's alone (its owner or mode was changed while dirmill ran); "
                       "nothing was published: run dirmill again");
  EXPECT_TRUE(h.old_whole()) << "flordat=" << h.read("flordat.qnl");
}

// A name of the build's in the staging folder that leads to another file
// than the one the build made there (the folder opened to others for a
// while and closed again, as only its mode is checked before the publish),
// or a file under an output's name that the build did not make, or under
// the name of a folder the publish makes in it (built/): nothing is
// published, the refusal tells what stands there now and whose, and that is
// left where it stands. So too when the name is given another file once
// the publish has checked it, while it waits for a reader's lock.
TEST(Publish, OnlyTheFilesTheBuildMadeArePublished) {
  enum class put { file, link, nothing, second_name, folder, while_waiting };
  struct row {
    const char* name;
    const char* file;
    put what;
    std::string found;
    bool built;  // the build made a file of that name
  };
  const std::string mine = owner_text(::geteuid());
  const row rows[] = {
      {"another file in the build's place", "flordat.qnl", put::file, "a file of " + mine, true},
      {"a link in the build's place", "weights.qnl", put::link, "a symbolic link of " + mine, true},
      {"the build's file gone", "floridx.qnl", put::nothing, "nothing", true},
      {"a second name of the live file in the build's place", "flordat.qnl", put::second_name,
       "a file of " + mine + " with 2 names", true},
      {"a file the build did not make", "products.qnl", put::file, "a file of " + mine, false},
      {"a folder where the publish makes its own", "built", put::folder, "a folder of " + mine, false},
      {"another file in the build's place once checked", "flordat.qnl", put::while_waiting, "a file of " + mine, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    Chome h("publish_not_built");
    Celsewhere elsewhere;
    const std::string before = elsewhere.state();
    Cstaging_folder staging;
    h.stage(staging);
    const fs::path build = h.home / staging_folder_name;
    const fs::path staged = build / r.file;
    // Put in place of the file as another member would: by a rename over it.
    auto plant_file = [&] {
      std::ofstream(build / "planted") << "planted " << r.file;
      fs::rename(build / "planted", staged);
    };
    switch (r.what) {
      case put::file:
        plant_file();
        break;
      case put::link:
        fs::remove(staged);
        fs::create_symlink(elsewhere.path / r.file, staged);
        break;
      case put::nothing:
        fs::remove(staged);
        break;
      case put::second_name:
        fs::remove(staged);
        fs::create_hard_link(h.home / r.file, staged);
        break;
      case put::folder:
        fs::create_directory(staged);
        break;
      case put::while_waiting:
        break;
    }
    Cpublish_lock reader;
    std::thread planter;
    if (r.what == put::while_waiting) {
      // The publish makes built/ once it has checked every name, right
      // before it takes the lock the reader holds.
      ASSERT_EQ(reader.take(h.home.string(), false, std::chrono::milliseconds(0)), Cpublish_lock::result::taken);
      set_publish_lock_wait(std::chrono::milliseconds(30000));
      planter = std::thread([&] {
        for (int i = 0; i < 3000 && !fs::exists(build / "built"); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        plant_file();
        reader.release();
      });
    }
    std::string error;
    EXPECT_FALSE(staging.publish(error));
    if (planter.joinable()) planter.join();
    const std::string told =
        r.built ? "The staging folder's file " + staged.string() + " was replaced while dirmill ran: " + r.found +
                      " stands there now, not the file dirmill built"
                : "The staging folder's name " + staged.string() + " was taken while dirmill ran: " + r.found +
                      " stands there now, not one dirmill made";
    EXPECT_EQ(error, told + " (someone else could write into the staging folder while dirmill ran: its owner or mode "
                            "was changed); nothing was published: run dirmill again");
    EXPECT_TRUE(h.old_whole()) << "flordat=" << h.read("flordat.qnl") << " weights=" << h.read("weights.qnl");
    EXPECT_EQ(h.read("products.qnl"), "<none>");
    EXPECT_FALSE(publish_pending(h.home.string()));
    if (r.what == put::file || r.what == put::while_waiting) {
      EXPECT_EQ(read_file(staged), std::string("planted ") + r.file) << "what was put there stays";
    }
    EXPECT_FALSE(fs::exists(build / "built" / r.file)) << "no name of it is left in built/";
    EXPECT_EQ(elsewhere.state(), before);
  }
}

// The ISAM files are made by their names: a file put at one of them while
// the handler makes it (its first write) is never taken as the build's. The
// build ends there, status 1, telling what stands there and whose as the
// publish does.
void swapping_write() {
  static bool swapped = false;
  if (std::exchange(swapped, true)) return;
  std::ofstream("planted") << "planted";
  fs::rename("planted", "flordat.qnl");
}

TEST(BuiltFiles, AnIsamFileReplacedWhileTheBuildMakesItEndsTheBuild) {
  const fs::path start = fs::current_path();
  tnz_test::scratch_dir dir("isam_replaced");
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  // As a pattern: root \(uid 0\).
  std::string owner;
  for (const char c : owner_text(::geteuid())) {
    if (c == '(' || c == ')') owner += '\\';
    owner += c;
  }
  EXPECT_EXIT(
      {
        forget_built_files();
        set_isam_write_hook(swapping_write);
        start_isam();
        create_directory_files();
        std::exit(0);
      },
      testing::ExitedWithCode(1),
      "The staging folder's file " + (fs::path(dir.path()) / "flordat.qnl").string() +
          " was replaced while dirmill ran: a file of " + owner + " stands there now, not the file dirmill built");
  ASSERT_EQ(::chdir(start.c_str()), 0);
}

// The mode of the previous/ folder as the first publishing rename finds it
// (from built/, beside it).
mode_t previous_mode = 0;
int noting_rename(int from_folder, const char* from, int to_folder, const char* to) {
  struct stat st {};
  if (previous_mode == 0 && ::fstatat(from_folder, "../previous", &st, AT_SYMLINK_NOFOLLOW) == 0) {
    previous_mode = st.st_mode;
  }
  return ::renameat(from_folder, from, to_folder, to);
}

// The previous/ folder, where the publish links the files it replaces, is
// the builder's alone whatever the mask: one that takes the owner's write
// (0277) would keep the files from being linked in but for root.
TEST(Publish, ThePreviousFolderIsTheBuildersAloneWhateverTheMask) {
  Chome h("publish_mask");
  const mode_t mask = ::umask(0277);
  Cstaging_folder staging;
  h.stage(staging);
  previous_mode = 0;
  set_publish_rename_function(noting_rename);
  std::string error;
  EXPECT_TRUE(staging.publish(error)) << error;
  ::umask(mask);
  EXPECT_EQ(previous_mode & 0777, 0700u);
  EXPECT_TRUE(h.new_whole());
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
    EXPECT_NE(error.find("still being read (the lock, a file of " + owner_text(::geteuid()) +
                         ", is held by another process)"),
              std::string::npos)
        << error;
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

// A publish lock file its builder may not open (another's, 0600, in the
// folder of a build run by uid 65534) is told as what it is: the open's
// reason, the file, whose it is and its mode, and the way on, never as a
// lock another process holds; nothing is published.
TEST(Publish, ALockFileItsBuilderMayNotOpenIsToldAsSuch) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "another user's build needs root";
  }
  Chome h("publish_lock_unopened");
  const fs::path lock_path = h.home / publish_lock_name;
  std::ofstream(lock_path) << "";
  ASSERT_EQ(::chmod(lock_path.c_str(), 0600), 0);
  for (const fs::path& p : fs::directory_iterator(h.home)) {
    if (p != lock_path) {
      ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
    }
  }
  ASSERT_EQ(::chown(h.home.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(h.home.c_str(), 0755), 0);
  std::string told = dirmill_text::unable_to_take_publish_lock + lock_path.string() +
                     ": it could not be opened (Permission denied); it is a file of root (uid 0), mode 0600: its "
                     "owner or root can let everyone read it (chmod a+r " +
                     shell_word(lock_path.string()) + "), as every user's lookups and dirmill need";
  std::string pattern = "^";
  for (const char c : told) {
    if (std::strchr("()[]{}.*+?^$|\\", c) != nullptr) pattern += '\\';
    pattern += c;
  }
  EXPECT_EXIT(
      {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0) {
          std::exit(3);
        }
        ::alarm(20);
        Cstaging_folder staging;
        h.stage(staging);
        std::string error;
        const bool published = staging.publish(error);
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(published ? 0 : 1);
      },
      testing::ExitedWithCode(1), pattern + "\n$");
  EXPECT_TRUE(h.old_whole());
}

// Whoever may write the folder above may rename the working folder while
// dirmill builds and put another in its place: the build goes on in the
// folder it holds, and its messages name that folder where it is now, not
// the one its old path leads to.
TEST(Publish, TheMessagesNameTheFolderWhereItIsNow) {
  const fs::path start = fs::current_path();
  tnz_test::scratch_dir dir("publish_moved");
  const fs::path home = fs::path(dir.path()) / "directory";
  const fs::path away = fs::path(dir.path()) / "directory.away";
  fs::create_directories(home);
  std::ofstream(home / "flordat.qnl") << "old florists";
  ASSERT_EQ(::chdir(home.c_str()), 0);
  std::string error;
  {
    Cstaging_folder staging;
    ASSERT_TRUE(staging.enter(error)) << error;
    ASSERT_TRUE(write_whole_file("flordat.qnl", "new florists"));
    fs::rename(home, away);
    fs::create_directories(home);
    Cpublish_lock reader;
    ASSERT_EQ(reader.take(away.string(), false, std::chrono::milliseconds(0)), Cpublish_lock::result::taken);
    set_publish_lock_wait(std::chrono::milliseconds(50));
    EXPECT_FALSE(staging.publish(error));
    set_publish_lock_wait(publish_wait);
    EXPECT_EQ(error.rfind(dirmill_text::unable_to_take_publish_lock + (away / publish_lock_name).string() + ":", 0),
              0u)
        << error;
  }
  EXPECT_EQ(read_file(away / "flordat.qnl"), "old florists");
  EXPECT_TRUE(fs::is_empty(home)) << "the folder put in its place is not written";
  ASSERT_EQ(::chdir(start.c_str()), 0);
}

}  // namespace publishing

}  // namespace
