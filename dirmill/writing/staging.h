// Building beside the live directory.
//
// shopseek may be reading the directory files while dirmill runs, and a build
// can stop half-way (a broken release file, an ISAM failure). So the build
// writes every output into a staging folder inside the working directory and
// the finished files are renamed into place only after a complete build. A
// failed build leaves the previous directory whole and its own partial files
// (and any cterror.log it wrote) in the staging folder for inspection; the
// next run clears that folder first.
//
// Publishing follows publish_lock.h: every target is checked before the first
// rename, the renames run under the exclusive publish lock behind a synced
// publish record, and a rename that still fails puts back what was moved. A
// publish cut off by a crash is completed by the next run's enter().
//
// The writers use plain relative file names (the ISAM file definitions derive
// the index file's name from the data file's), so the build runs with the
// staging folder as its working directory.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

class Cpublish_lock;

inline constexpr const char* staging_folder_name = "dirmill.build";
// Held (flock) for the whole run, so that two builds in one directory do not
// share a staging folder.
inline constexpr const char* staging_lock_name = "dirmill.build.lock";

// The files a complete build delivers into the working directory.
const std::vector<std::string>& directory_output_files();

class Cstaging_folder {
 public:
  // Takes the build lock, completes a publish that a crash cut off, clears
  // any leftover staging folder under the current directory, creates a fresh
  // one and makes it the working directory. false with a message in `error`
  // when that fails (another build holds the lock, ...).
  bool enter(std::string& error);
  ~Cstaging_folder();

  // Back to the original working directory; flushes every delivered output to
  // disk and renames it into place, appends a staged cterror.log to the live
  // one, then removes the staging folder. false with a message on failure,
  // the previous directory then being whole.
  bool publish(std::string& error);

  // What enter() found of an earlier publish that a crash cut off: none;
  // completed; or standing: it could not be completed (its staging folder
  // was gone, its record damaged), so readers are refused until this build
  // is published.
  enum class earlier_publish { none, completed, standing };
  earlier_publish earlier() const { return earlier_publish_; }

  // Set when enter() or publish() put a publish in place but could not sync
  // its folder to disk; "" otherwise.
  const std::string& warning() const { return warning_; }
  // What enter() and publish() found under dirmill's own names in the
  // working folder and set aside (a link, a FIFO, another user's folder, a
  // run's leftover), one line each, handed over once.
  std::vector<std::string> take_set_aside_notes() { return std::exchange(set_aside_notes_, {}); }

  const std::string& home() const { return home_; }
  const std::string& path() const { return path_; }

 private:
  std::string home_;
  std::string path_;
  bool complete_cut_off_publish(std::string& error);
  bool take_publish_lock(Cpublish_lock& lock);

  std::string warning_;
  std::vector<std::string> set_aside_notes_;
  int lock_fd_ = -1;
  // The staging folder as made: its name is checked to lead to it still
  // before the publish moves anything out of it.
  int folder_fd_ = -1;
  earlier_publish earlier_publish_ = earlier_publish::none;
};

// Test aid for a crash before the publish, between real processes:
// DIRMILL_TEST_KILL_AT=<point> makes the process kill itself where the build
// passes that point, as a crash there would. The points: "staging" (the
// staging folder entered, nothing built), "side-files" (the control and
// product files written, the ISAM files not yet).
void build_test_point(const char* point);

// Test seams: the rename that publishes (nullptr restores rename(2)), the
// folder sync, and the wait for readers to let go of the publish lock.
using publish_rename_function = int (*)(const char* from, const char* to);
void set_publish_rename_function(publish_rename_function fn);
// The sync of the working folder (nullptr restores fsync(2)).
using publish_sync_function = int (*)(int fd);
void set_publish_folder_sync_function(publish_sync_function fn);
void set_publish_lock_wait(std::chrono::milliseconds wait);
