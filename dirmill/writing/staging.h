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
// publish cut off by a crash is completed by the next run's enter(), when its
// record and its staging folder are this user's own.
//
// Only the files the build made are published, each the very file it made
// under its name (built_files.h), whatever the staging folder's mode was
// meanwhile: under the lock each is linked into a folder made for the
// publish in the staging folder (built/), which no one else can give a
// name, checked there, and renamed into place from there. Anything else
// under one of their names is told, and nothing is published.
//
// Other members of the shop's group may rename, remove or replace any name
// in the working folder at any moment, and whoever may write the folder
// above it may rename the working folder itself and put another in its
// place. So the working folder and the staging folder are held open,
// checked on their descriptors, and every lock (the build lock and the
// publish lock), rename, link, read and removal of the publish is made
// relative to those descriptors: what is published is what was built
// there, under the lock its readers take there, wherever the names lead
// meanwhile.
//
// The writers use plain relative file names (the ISAM file definitions derive
// the index file's name from the data file's), so the build runs with the
// staging folder as its working directory, but for the phases that read the
// release and the deltas by the paths given, relative ones from the working
// folder: they run in the working folder itself, reached through its
// descriptor.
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
  // one (no file made in it yet: built_files.h) and makes it the working
  // directory. false with a message in `error` when that fails (another
  // build holds the lock, ...).
  bool enter(std::string& error);
  ~Cstaging_folder();

  // The working folder made the working directory again, through the
  // descriptor held (never its path), for the phases that read the release
  // and the deltas by the paths given: a relative one is read from the
  // folder dirmill was started in, wherever it is by then. reenter makes
  // the staging folder the working directory again, through its
  // descriptor, for the phases that write. false with a message in error.
  bool return_to_working_folder(std::string& error);
  bool reenter(std::string& error);

  // Back to the original working directory; flushes every delivered output to
  // disk and renames it into place, appends a staged cterror.log to the live
  // one, then removes the staging folder. false with a message on failure,
  // the previous directory then being whole: so too when a file under one
  // of the outputs' names is not the one the build made there.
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
  // The working folder's path as found at the start, and the staging
  // folder's in it; the messages tell where they are now (home_now,
  // staging_path): whoever may write the folder above may rename the
  // working folder while dirmill runs, and the path found may then lead to
  // another folder.
  std::string home_;
  std::string path_;
  std::string home_now() const;
  std::string staging_path() const;
  bool take_build_lock(std::string& error);
  bool complete_cut_off_publish(std::string& error);
  bool clear_leftover_folder(std::string& error);
  bool take_publish_lock(Cpublish_lock& lock);
  std::string publish_lock_refusal(const Cpublish_lock& lock) const;
  void carry_log_over();
  // "<home>/<name> was not made by dirmill: it is kept as <home>/<kept_as>"
  // (or the leftover's text), for a name of the working folder.
  void note_set_aside(const std::string& name, const std::string& kept_as, const char* why);

  std::string warning_;
  std::vector<std::string> set_aside_notes_;
  // The working folder, held from enter() on: the names of dirmill's own
  // there are reached through it, and the publish returns to it.
  int home_fd_ = -1;
  int lock_fd_ = -1;
  // The staging folder as made: its name is checked to lead to it still
  // before the publish starts, and everything moved out of it is moved
  // through this descriptor.
  int folder_fd_ = -1;
  earlier_publish earlier_publish_ = earlier_publish::none;
};

// Test aids between real processes: DIRMILL_TEST_KILL_AT=<point> makes the
// process kill itself where the build passes that point, as a crash there
// would; DIRMILL_TEST_STOP_AT=<point> stops it there (SIGSTOP), so that a
// test can change the working folder at that very moment and then let it go
// on (SIGCONT). The points: "staging" (the staging folder entered, nothing
// built), "side-files" (the control and product files written, the ISAM
// files not yet), "publish" (the build done and its staging folder checked,
// nothing moved yet), "cut-off" (an earlier publish's record and staging
// folder checked, before the record is carried out).
void build_test_point(const char* point);

// Test seams: the rename that publishes, from the staging folder to the
// working folder, each given by its descriptor (nullptr restores
// renameat(2)), the folder sync, and the wait for readers to let go of the
// publish lock.
using publish_rename_function = int (*)(int from_folder, const char* from, int to_folder, const char* to);
void set_publish_rename_function(publish_rename_function fn);
// The sync of the working folder (nullptr restores fsync(2)).
using publish_sync_function = int (*)(int fd);
void set_publish_folder_sync_function(publish_sync_function fn);
void set_publish_lock_wait(std::chrono::milliseconds wait);
