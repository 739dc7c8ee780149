// How a new directory replaces the old one, as the builder and the lookup
// both see it.
//
// The directory files are replaced by renames, one file at a time, and a data
// file and its index carry nothing that ties them to one build. So:
//   - dirmill holds the publish lock exclusively while it renames; a reader
//     holds it shared while it opens the directory's files, and keeps the
//     files it opened (a rename never disturbs an open descriptor), so every
//     reader sees one build, old or new.
//   - Before its first rename dirmill writes the publish record, synced to
//     disk, naming every file it is about to move. A crash leaves the record
//     behind; the next dirmill run completes the publish before it builds,
//     and until then a reader that finds the record refuses to answer.
// Both files live in the directory's own folder, beside the files they guard.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

inline constexpr const char* publish_lock_name = "dirmill.publish.lock";
inline constexpr const char* publish_record_name = "dirmill.publish";

// A publish holds the lock for a few renames and syncs; a reader waits this
// long for it before giving up.
inline constexpr std::chrono::milliseconds publish_wait{10000};

class Cpublish_lock {
 public:
  Cpublish_lock() = default;
  Cpublish_lock(const Cpublish_lock&) = delete;
  Cpublish_lock& operator=(const Cpublish_lock&) = delete;
  ~Cpublish_lock() { release(); }

  // failed: the lock file opened, the lock call failed otherwise than
  // held by another (failure says why).
  enum class result { taken, busy, no_lock_file, failed };

  // Why the last take had no lock file (no_lock_file) or could not lock it
  // (failed): what could not be done to it ("opened", "made", "locked"),
  // the errno of the call that failed, and what stood at its name then
  // (found_with_mode_text; "" for nothing). error 0: nothing failed.
  struct failure {
    const char* could_not = "";
    int error = 0;
    std::string found;
  };

  // Takes the lock of the directory's folder open on `folder` (AT_FDCWD:
  // the current one), trying again until `wait` has passed: the lock file
  // is opened, made and checked in that very folder, wherever its path
  // leads meanwhile. The lock file is created when missing; a reader that
  // may not create it (a read-only folder that no dirmill has published
  // into) gets no_lock_file and goes on without it.
  result take_at(int folder, bool exclusive, std::chrono::milliseconds wait);
  // take_at for the folder at the path `folder` ("" for the current one),
  // opened once through trusted links (no_lock_file when it cannot be).
  result take(const std::string& folder, bool exclusive, std::chrono::milliseconds wait);
  void release();
  // What the exclusive take found in the lock file's place and set aside
  // (a link, a FIFO, a folder, a second name of another file), as its name
  // in the lock's folder; "" for nothing.
  const std::string& kept_as() const { return kept_as_; }
  // The owner of the lock file that a take found held (busy).
  uid_t held_file_owner() const { return held_file_owner_; }
  const failure& failed() const { return failure_; }
  // The mode of this user's lock file, not readable by all, that the take
  // left as it was because the file has other names or holds data (see
  // give_lock_mode); 0 for none.
  mode_t mode_left() const { return mode_left_; }

 private:
  // Opens the lock file in the folder open on folder unless it is open;
  // false when there is none to be had.
  bool open_lock_file(int folder, bool exclusive);
  void give_lock_mode();
  // Notes why the take fails (error: the failed call's) and lets go.
  void fail(int folder, const char* could_not, int error);

  int fd_ = -1;
  mode_t mode_left_ = 0;
  std::string kept_as_;
  uid_t held_file_owner_ = 0;
  failure failure_;
};

// The tests' seam for the lock call (flock(2) when nullptr).
using publish_flock_function = int (*)(int fd, int operation);
void set_publish_flock_function(publish_flock_function fn);

// The path of a name inside the directory's folder ("" = the current one).
std::string publish_path(const std::string& folder, const char* name);

// A publish record lies in the folder: a publish was cut off.
bool publish_pending(const std::string& folder);

// The reader's side in one call: takes the shared lock (bounded wait) and
// checks for a cut-off publish. true with the lock held; false with the
// message to report ("" never).
bool lock_directory_for_reading(Cpublish_lock& lock, const std::string& folder, std::chrono::milliseconds wait,
                                std::string& error);

namespace publish_text {
// The lock held past the wait, by dirmill's publish or by anyone who can
// open the lock file: "The directory's lock <path>, a file of <owner>, is
// held by another process and was not let go in time; try again".
std::string busy(const std::string& lock_path, uid_t owner);
// The lock file at lock_path that a take could not open, make or lock
// (failed), said after its path: "it could not be opened (Permission
// denied); it is a file of nobody (uid 65534), mode 0600: ..." with the
// way on where there is one.
std::string failure(const std::string& lock_path, const Cpublish_lock::failure& failed);
inline constexpr const char* pending =
    "The directory was left half replaced by an interrupted dirmill run; run dirmill again to complete it";
}  // namespace publish_text
