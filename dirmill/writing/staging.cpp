#include "dirmill/writing/staging.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include "base/streams.h"
#include "dirfiles/publish_lock.h"
#include "dirmill/messages.h"
#include "dirmill/writing/built_files.h"
#include "shared_folders/file_descriptor.h"
#include "shared_folders/shared_files.h"

namespace fs = std::filesystem;

const std::vector<std::string>& directory_output_files() {
  static const std::vector<std::string> files = {
      "flordat.qnl", "floridx.qnl", "citydat.qnl", "cityidx.qnl",
      "zip_dat.qnl", "zip_idx.qnl", "fac_dat.qnl", "fac_idx.qnl",
      "control.qnl", "categories.qnl", "variants.qnl", "occasions.qnl",
      "weights.qnl", "products.qnl", "extproducts.qnl", "us-cdifcatm.txt",
  };
  return files;
}

namespace {

publish_rename_function rename_function = nullptr;
publish_sync_function folder_sync_function = nullptr;
std::chrono::milliseconds lock_wait = publish_wait;

constexpr const char* error_log_name = "cterror.log";
constexpr const char* publish_temporary_name = "dirmill.publish.tmp";

// A rename or unlink is durable once its folder is synced. A working folder
// the builder may write and search but not read (0311) is held by O_PATH,
// which cannot be synced itself: its file system is, through beside, a
// file open there (the build lock, the record just written), and every
// file system only when beside is on another. On failure errno tells why.
bool sync_folder(int fd, int beside) {
  if (folder_sync_function != nullptr) return folder_sync_function(fd) == 0;
  if (::fsync(fd) == 0) return true;
  if (errno != EBADF || (::fcntl(fd, F_GETFL) & O_PATH) == 0) return false;
  if (beside >= 0 && on_one_file_system(fd, beside)) return ::syncfs(beside) == 0;
  ::sync();
  return true;
}

// "<what> <path>: <the errno's text>"; path is made before the call, by
// calls that leave errno as they found it (home_now, staging_path).
std::string os_text(const std::string& what, const std::string& path) {
  const int error = errno;
  return what + " " + path + ": " + std::strerror(error);
}

int publish_rename(int from_folder, const std::string& from, int to_folder, const std::string& to) {
  return (rename_function ? rename_function : ::renameat)(from_folder, from.c_str(), to_folder, to.c_str());
}

// Test aids for the publish between real processes, read once:
// DIRMILL_TEST_KILL_AFTER_RENAMES=n makes the process kill itself right after
// its n-th publishing rename (0: with the record written, before the first),
// as a crash there would; DIRMILL_TEST_RENAME_PAUSE_MS=n pauses that long
// after the first rename, so that readers meet a publish half done. (See
// build_test_point for the points before the publish.)
void crash_test_point(int renames_done) {
  static const char* after = std::getenv("DIRMILL_TEST_KILL_AFTER_RENAMES");
  static const char* pause = std::getenv("DIRMILL_TEST_RENAME_PAUSE_MS");
  if (after != nullptr && std::atoi(after) == renames_done) ::raise(SIGKILL);
  if (pause != nullptr && renames_done == 1) std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(pause)));
}

// The folder inside the staging folder that keeps a hard link to every file a
// publish replaces, so that a failed publish can put it back.
constexpr const char* previous_folder_name = "previous";
// The folder inside the staging folder, made for the publish, that a
// publish moves the new files from: each is linked in and checked there to
// be the file the build made, where no one else can give its name another.
constexpr const char* built_folder_name = "built";

// The publish record: which files a publish moves and which way.
//
//   dirmill publish record
//   forward | back | back refused | refused
//   <file name> <inode of the new file> <inode of the previous file, 0: none>
//   ...
//   end
//
// forward: each new file still in the built/ folder goes into place. back:
// each kept previous version goes back into place, and each new file already
// moved is removed. Both can run any number of times, and the inodes make
// sure that only the files of this publish are moved. refused: the directory
// holds files of two builds that nothing can sort out (the staging folder was
// removed, the record was damaged); only a complete publish ends it. back
// refused: back, for a publish that started from a refused directory, which
// is refused again once its files are back. (A dirmill that does not know it
// takes it for a damaged record, and refuses.) A record never says less than
// the one it replaces: a kill between two records leaves readers refused
// wherever they were refused before.
enum class record_way { forward, back, refused, back_refused };

struct publish_entry {
  std::string name;
  std::uint64_t new_inode = 0;
  std::uint64_t previous_inode = 0;  // 0: the file is new to the directory
};

struct publish_record {
  record_way way = record_way::forward;
  std::vector<publish_entry> entries;
};

constexpr const char* record_title = "dirmill publish record";
constexpr const char* way_names[] = {"forward", "back", "refused", "back refused"};

// The inode of the entry name of folder, not followed (0: none, or no folder).
std::uint64_t inode_at(int folder, const std::string& name) {
  struct stat st {};
  return folder >= 0 && ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
             ? static_cast<std::uint64_t>(st.st_ino)
             : 0;
}

bool is_output_name(const std::string& name) {
  const auto& outputs = directory_output_files();
  return std::find(outputs.begin(), outputs.end(), name) != outputs.end();
}

// The folders a record is carried out between: the working folder, and the
// staging folder's built/ and previous/ folders (-1: none there).
struct record_folders {
  int home;
  int built;
  int previous;
};

// What write_record does with what stands at the record's name: a record of
// this user's is replaced; anything else is kept, exchanged for the record
// written (a record stands there all the while) and then set aside.
enum class found_at_record { replace, keep };

// Puts the record written at the temporary name in the record's place,
// keeping what stood there when asked.
bool put_record_in_place(int home_fd, const std::string& home, found_at_record found, std::string& error,
                         std::vector<std::string>& notes) {
  const std::string target = publish_path(home, publish_record_name);
  auto set_aside_found = [&](const char* name) {
    std::string kept_as;
    if (set_aside_at(home_fd, name, kept_as, publish_record_name)) {
      notes.push_back(target + dirmill_text::not_made_by_dirmill + publish_path(home, kept_as.c_str()));
    } else if (errno != ENOENT) {
      error = os_text("Unable to set aside", target);
      return false;
    }
    return true;
  };
  if (found == found_at_record::keep) {
    if (::renameat2(home_fd, publish_temporary_name, home_fd, publish_record_name, RENAME_EXCHANGE) == 0) {
      // What stood there is at the temporary name now.
      return set_aside_found(publish_temporary_name);
    }
    if (errno == EINVAL || errno == ENOSYS) {
      // A file system that cannot exchange: set aside first, which leaves
      // a moment without a record.
      if (!set_aside_found(publish_record_name)) return false;
    } else if (errno != ENOENT) {
      error = os_text("Unable to set aside", target);
      return false;
    }
  }
  if (::renameat(home_fd, publish_temporary_name, home_fd, publish_record_name) != 0) {
    error = os_text(dirmill_text::unable_to_write_publish_record, target);
    return false;
  }
  return true;
}

// Written beside its place, synced, then renamed into place and the folder
// synced: the record is there whole or not at all. The working folder is
// open on home_fd, and home names it for the messages.
bool write_record(int home_fd, const std::string& home, const publish_record& record, std::string& error,
                  std::vector<std::string>& notes, found_at_record found = found_at_record::replace) {
  std::string target = publish_path(home, publish_record_name);
  std::string temporary = publish_path(home, publish_temporary_name);
  std::ostringstream out;
  out << record_title << '\n' << way_names[static_cast<int>(record.way)] << '\n';
  for (const auto& e : record.entries) out << e.name << ' ' << e.new_inode << ' ' << e.previous_inode << '\n';
  out << "end" << '\n';
  // A temporary file a run cut off before its rename left goes; anything
  // else there is set aside and told.
  remove_own_leftover(home_fd, publish_temporary_name);
  std::string kept_as;
  const file_descriptor fd(open_own_file_at(home_fd, publish_temporary_name, O_WRONLY | O_EXCL, 0666, kept_as));
  if (!kept_as.empty()) {
    notes.push_back(temporary + dirmill_text::not_made_by_dirmill + publish_path(home, kept_as.c_str()));
  }
  if (fd.get() < 0 || !write_all(fd.get(), out.str()) || ::fsync(fd.get()) != 0) {
    error = os_text(dirmill_text::unable_to_write_publish_record, temporary);
    return false;
  }
  if (!put_record_in_place(home_fd, home, found, error, notes)) return false;
  // Another member may have put a file of theirs at the temporary name
  // between the write and the rename: the record in place must be the one
  // written.
  if (!names_file_at(home_fd, publish_record_name, fd.get())) {
    error = std::string(dirmill_text::unable_to_write_publish_record) + " " + target +
            dirmill_text::publish_record_replaced;
    return false;
  }
  if (!sync_folder(home_fd, fd.get())) {
    error = os_text(dirmill_text::unable_to_write_publish_record, target);
    return false;
  }
  return true;
}

// The record's text as it stands in the file open on fd.
bool read_record(int fd, publish_record& record) {
  std::string text;
  if (!read_to_end(fd, text)) return false;
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != record_title || !std::getline(in, line)) return false;
  auto way = std::find(std::begin(way_names), std::end(way_names), line);
  if (way == std::end(way_names)) return false;
  record.way = static_cast<record_way>(way - std::begin(way_names));
  while (std::getline(in, line)) {
    if (line == "end") return true;
    std::istringstream fields(line);
    publish_entry e;
    std::string rest;
    if (!(fields >> e.name >> e.new_inode >> e.previous_inode) || (fields >> rest) || !is_output_name(e.name) ||
        e.new_inode == 0)
      return false;
    record.entries.push_back(e);
  }
  return false;
}

enum class record_outcome { done, incomplete, failed };

// Carries the record out between the folders; home names the working
// folder for the messages.
record_outcome run_record(const record_folders& at, const std::string& home, const publish_record& record,
                          std::string& error) {
  if (record.way == record_way::refused) return record_outcome::incomplete;
  bool complete = true;
  for (const auto& e : record.entries) {
    const std::string live = publish_path(home, e.name.c_str());
    if (record.way == record_way::forward) {
      if (inode_at(at.built, e.name) == e.new_inode) {
        if (publish_rename(at.built, e.name, at.home, e.name) != 0) {
          error = os_text(dirmill_text::unable_to_move_into_place, live);
          return record_outcome::failed;
        }
      } else if (inode_at(at.home, e.name) != e.new_inode) {
        complete = false;
      }
    } else if (e.previous_inode != 0) {
      if (inode_at(at.previous, e.name) == e.previous_inode) {
        if (::renameat(at.previous, e.name.c_str(), at.home, e.name.c_str()) != 0) {
          error = os_text("Unable to put the previous file back:", live);
          return record_outcome::failed;
        }
      } else if (inode_at(at.home, e.name) != e.previous_inode) {
        complete = false;
      }
    } else if (inode_at(at.home, e.name) == e.new_inode && ::unlinkat(at.home, e.name.c_str(), 0) != 0) {
      error = os_text("Unable to remove the new file", live);
      return record_outcome::failed;
    }
  }
  return complete ? record_outcome::done : record_outcome::incomplete;
}

// The publish is over, whichever way: the record goes, durably. beside:
// a file open in the working folder (sync_folder).
bool finish_record(int home_fd, int beside, const std::string& home, std::string& error) {
  if (!sync_folder(home_fd, beside) || ::unlinkat(home_fd, publish_record_name, 0) != 0 ||
      !sync_folder(home_fd, beside)) {
    error = os_text("Unable to remove the publish record", publish_path(home, publish_record_name));
    return false;
  }
  return true;
}

// The record of a publish whose every file is in place. It goes even when
// a folder sync fails: while it is there readers are refused, and the
// directory is published. Such a sync is a warning: a crash of the system
// before the folder reaches the disk may still lose part of the publish.
bool finish_published_record(int home_fd, int beside, const std::string& home, std::string& error,
                             std::string& warning) {
  int sync_error = sync_folder(home_fd, beside) ? 0 : errno;
  if (::unlinkat(home_fd, publish_record_name, 0) != 0) {
    error = os_text("Unable to remove the publish record", publish_path(home, publish_record_name));
    return false;
  }
  if (!sync_folder(home_fd, beside) && sync_error == 0) sync_error = errno;
  if (sync_error != 0) {
    warning = std::string(dirmill_text::published_unsynced) + home + ": " + std::strerror(sync_error);
  }
  return true;
}

}  // namespace

void set_publish_folder_sync_function(publish_sync_function fn) { folder_sync_function = fn; }

void build_test_point(const char* point) {
  static const char* kill_at = std::getenv("DIRMILL_TEST_KILL_AT");
  static const char* stop_at = std::getenv("DIRMILL_TEST_STOP_AT");
  if (kill_at != nullptr && std::strcmp(kill_at, point) == 0) ::raise(SIGKILL);
  if (stop_at != nullptr && std::strcmp(stop_at, point) == 0) ::raise(SIGSTOP);
}

void set_publish_rename_function(publish_rename_function fn) { rename_function = fn; }

void set_publish_lock_wait(std::chrono::milliseconds wait) { lock_wait = wait; }

std::string Cstaging_folder::home_now() const {
  const std::string now = path_now(home_fd_, home_);
  return now.empty() ? home_ : now;
}

std::string Cstaging_folder::staging_path() const { return publish_path(home_now(), staging_folder_name); }

void Cstaging_folder::note_set_aside(const std::string& name, const std::string& kept_as, const char* why) {
  const std::string home = home_now();
  set_aside_notes_.push_back(publish_path(home, name.c_str()) + why + publish_path(home, kept_as.c_str()));
}

bool Cstaging_folder::take_publish_lock(Cpublish_lock& lock) {
  // Both locks are taken through whatever names their files have, so a
  // member may give the build lock's file the publish lock's name as well
  // (two names of one file he may write): dirmill would wait for its own
  // build lock. No one else holds that file while dirmill does, so that
  // name is set aside and the publish lock made anew.
  struct stat build {};
  struct stat named {};
  std::string kept_as;
  if (lock_fd_ >= 0 && ::fstat(lock_fd_, &build) == 0 &&
      ::fstatat(home_fd_, publish_lock_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == build.st_dev &&
      named.st_ino == build.st_ino && set_aside_at(home_fd_, publish_lock_name, kept_as)) {
    note_set_aside(publish_lock_name, kept_as, dirmill_text::not_made_by_dirmill);
  }
  // In the folder held, never by its path: whoever may write the folder
  // above may have put another folder, with a lock of his, under that path.
  const bool taken = lock.take_at(home_fd_, true, lock_wait) == Cpublish_lock::result::taken;
  if (!lock.kept_as().empty()) note_set_aside(publish_lock_name, lock.kept_as(), dirmill_text::not_made_by_dirmill);
  if (lock.mode_left() != 0) {
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(lock.mode_left()));
    // Told once, however many times the build takes the lock.
    std::string note =
        publish_path(home_now(), publish_lock_name) + ": its mode " + mode + dirmill_text::lock_mode_left;
    if (std::find(set_aside_notes_.begin(), set_aside_notes_.end(), note) == set_aside_notes_.end()) {
      set_aside_notes_.push_back(std::move(note));
    }
  }
  return taken;
}

// The publish lock not had: not within the wait (readers hold it shared,
// but anyone who can open its file can hold it, so its file's owner is
// told), or its file could not be opened, made or locked (why, and what
// stands there).
std::string Cstaging_folder::publish_lock_refusal(const Cpublish_lock& lock) const {
  const std::string path = publish_path(home_now(), publish_lock_name);
  if (lock.failed().error != 0) {
    return dirmill_text::unable_to_take_publish_lock + path + ": " + publish_text::failure(path, lock.failed());
  }
  return dirmill_text::unable_to_take_publish_lock + path + ": the directory is still being read (the lock, a file of " +
         owner_text(lock.held_file_owner()) + ", is held by another process)";
}

bool Cstaging_folder::take_build_lock(std::string& error) {
  const std::string lock = publish_path(home_now(), staging_lock_name);
  // A few rounds: another member may replace the lock file between its open
  // and its lock, and a lock on a file no longer under the name would let a
  // second build in.
  for (int round = 0; round < 3; ++round) {
    std::string kept_as;
    // Only read: a lock needs no more, and is then taken through whatever
    // names the file has.
    lock_fd_ = open_own_file_at(home_fd_, staging_lock_name, O_RDONLY, 0644, kept_as);
    const int open_error = errno;
    if (!kept_as.empty()) note_set_aside(staging_lock_name, kept_as, dirmill_text::not_made_by_dirmill);
    if (lock_fd_ < 0) {
      errno = open_error;
      error = os_text("Unable to create the build lock", lock);
      return false;
    }
    if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
      // Held by another build, or the lock call itself failed.
      error = errno == EWOULDBLOCK ? "Another dirmill is building in " + home_now() + " (" + lock + " is locked)"
                                   : os_text("Unable to lock the build lock", lock);
      return false;
    }
    if (names_file_at(home_fd_, staging_lock_name, lock_fd_)) return true;
    ::close(lock_fd_);
    lock_fd_ = -1;
  }
  error = "Unable to take the build lock " + lock + ": another file keeps taking its place";
  return false;
}

bool Cstaging_folder::complete_cut_off_publish(std::string& error) {
  // Whatever stands at the record's name is opened once, without following
  // or waiting, and judged on its descriptor.
  file_descriptor record_fd(
      ::openat(home_fd_, publish_record_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (record_fd.get() < 0 && errno == ENOENT) return true;
  Cpublish_lock lock;
  if (!take_publish_lock(lock)) {
    error = publish_lock_refusal(lock);
    return false;
  }
  struct stat st {};
  const bool own_record = record_fd.get() >= 0 && ::fstat(record_fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
                          st.st_uid == ::geteuid();
  publish_record record;
  record_outcome outcome = record_outcome::incomplete;
  if (!own_record) {
    // Only dirmill, run by this user, writes a record: anything else there
    // (a link, a FIFO, another user's file) is no publish of this user's
    // to carry out. The directory may still be half replaced by another
    // user's run: readers stay refused until this build is published, so
    // the refusal takes its place before it is set aside.
    earlier_publish_ = earlier_publish::standing;
    return write_record(home_fd_, home_now(), publish_record{record_way::refused, {}}, error, set_aside_notes_,
                        found_at_record::keep);
  }
  if (read_record(record_fd.get(), record)) {
    // Carried out only through a staging folder of this user's own, which no
    // one else can have put a file into; a link or another's folder in its
    // place is never followed.
    const file_descriptor staging(open_own_folder_at(home_fd_, staging_folder_name));
    if (staging.get() >= 0) {
      const file_descriptor built(open_own_folder_at(staging.get(), built_folder_name));
      const file_descriptor previous(open_own_folder_at(staging.get(), previous_folder_name));
      build_test_point("cut-off");
      outcome = run_record({home_fd_, built.get(), previous.get()}, home_now(), record, error);
    }
  }
  switch (outcome) {
    case record_outcome::failed:
      return false;
    case record_outcome::done:
      if (record.way != record_way::back_refused) {
        if (!finish_published_record(home_fd_, lock_fd_, home_now(), error, warning_)) return false;
        earlier_publish_ = earlier_publish::completed;
        return true;
      }
      // Put back into a directory that was refused: refused it stays.
      [[fallthrough]];
    case record_outcome::incomplete:
      // Readers stay refused until this build is published; the record is
      // never run again (the staging folder it names is about to go).
      earlier_publish_ = earlier_publish::standing;
      return write_record(home_fd_, home_now(), publish_record{record_way::refused, {}}, error, set_aside_notes_);
  }
  return false;
}

bool Cstaging_folder::clear_leftover_folder(std::string& error) {
  // A leftover folder of this user's own goes, emptied through its
  // descriptor; anything else in its place (a link, a file, another user's
  // folder) is set aside.
  const file_descriptor leftover(open_folder_at(home_fd_, staging_folder_name));
  struct stat st {};
  if (leftover.get() < 0 && ::fstatat(home_fd_, staging_folder_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
  if (leftover.get() >= 0 && ::fstat(leftover.get(), &st) == 0 && st.st_uid == ::geteuid()) {
    if (!remove_folder_at(home_fd_, staging_folder_name, leftover.get())) {
      error = os_text("Unable to clear the staging folder", staging_path());
      return false;
    }
    return true;
  }
  std::string kept_as;
  if (set_aside_at(home_fd_, staging_folder_name, kept_as)) {
    note_set_aside(staging_folder_name, kept_as, dirmill_text::not_made_by_dirmill);
  } else if (errno != ENOENT) {
    error = os_text("Unable to set aside", staging_path());
    return false;
  }
  return true;
}

bool Cstaging_folder::enter(std::string& error) {
  std::error_code ec;
  home_ = fs::current_path(ec).string();
  if (ec) {
    error = "Unable to find the working directory: " + ec.message();
    return false;
  }
  // The working folder is held from here on: every name of dirmill's own in
  // it (its locks among them) is reached through home_fd_, never through
  // home_, which another member may give another folder meanwhile.
  home_fd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Read to be synced; a folder he may write into and search is his to
  // build in all the same (sync_folder).
  if (home_fd_ < 0 && errno == EACCES) home_fd_ = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (home_fd_ < 0) {
    error = os_text("Unable to open the working directory", home_);
    return false;
  }
  if (!take_build_lock(error)) return false;
  path_ = publish_path(home_, staging_folder_name);
  // The staging folder of a cut-off publish still holds files it must move.
  if (!complete_cut_off_publish(error) || !clear_leftover_folder(error)) return false;
  // No one else may put a file in it, whatever the umask: the build writes
  // its files there by name.
  folder_fd_ = make_own_folder_at(home_fd_, staging_folder_name);
  if (folder_fd_ < 0) {
    error = os_text("Unable to create the staging folder", staging_path());
    return false;
  }
  forget_built_files();
  return reenter(error);
}

bool Cstaging_folder::return_to_working_folder(std::string& error) {
  if (::fchdir(home_fd_) == 0) return true;
  error = os_text("Unable to return to the working directory", home_now());
  return false;
}

bool Cstaging_folder::reenter(std::string& error) {
  if (::fchdir(folder_fd_) == 0) return true;
  error = os_text("Unable to enter the staging folder", staging_path());
  return false;
}

Cstaging_folder::~Cstaging_folder() {
  if (folder_fd_ >= 0) ::close(folder_fd_);
  if (lock_fd_ >= 0) ::close(lock_fd_);
  if (home_fd_ >= 0) ::close(home_fd_);
}

void Cstaging_folder::carry_log_over() {
  // The staged log is this build's own, read through the staging folder's
  // descriptor wherever its name leads now.
  std::string logged;
  const int in = ::openat(folder_fd_, error_log_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat st {};
  if (in >= 0) {
    if (::fstat(in, &st) == 0 && S_ISREG(st.st_mode)) read_to_end(in, logged);
    ::close(in);
  }
  // The live log is the shop's, appended to by every member's lookups too:
  // a regular file of any of them is kept, whatever names it has. Anything
  // else there (a link, a FIFO) is set aside as under dirmill's own names,
  // and the build's lines go into a fresh log (open_own_file_at does the same
  // for whatever is put there after this look, and for a second name not
  // written through where hard links are not protected).
  std::string kept_as;
  if (::fstatat(home_fd_, error_log_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode) &&
      set_aside_at(home_fd_, error_log_name, kept_as)) {
    note_set_aside(error_log_name, kept_as, dirmill_text::not_made_by_dirmill);
  }
  if (logged.empty()) return;
  const std::string live = publish_path(home_now(), error_log_name);
  const int out = open_own_file_at(home_fd_, error_log_name, O_WRONLY | O_APPEND, 0666, kept_as);
  if (!kept_as.empty()) note_set_aside(error_log_name, kept_as, dirmill_text::not_made_by_dirmill);
  if (out < 0 || !write_all(out, logged)) set_aside_notes_.push_back(os_text(dirmill_text::log_not_carried_over, live));
  if (out >= 0) ::close(out);
}

bool Cstaging_folder::publish(std::string& error) {
  warning_.clear();
  if (!return_to_working_folder(error)) return false;
  if (!is_own_folder_at(home_fd_, staging_folder_name, folder_fd_)) {
    // Told as what happened to it, not as the system's text for it (a
    // stale handle reads as a fault of the network).
    error = errno == EPERM ? "The staging folder " + staging_path() + dirmill_text::staging_folder_opened
                           : dirmill_text::staging_folder_replaced(
                                 staging_path(), found_text(home_fd_, staging_folder_name),
                                 path_of_descriptor(folder_fd_));
    return false;
  }
  // From here on the staging folder is reached through its descriptor
  // alone: whatever its name leads to later is not published.
  build_test_point("publish");
  // Only the files this build made are published, each the very file made
  // under its name (built_files.h): the folder checked above may have been
  // opened to others since, and closed again, while another member put a
  // file of his under one of its names.
  publish_record record;
  for (const auto& name : directory_output_files()) {
    const std::string staged = publish_path(staging_path(), name.c_str());
    built_file_identity made;
    built_file_identity found;
    if (!built_file(name, made)) {
      if (!identity_at(folder_fd_, name.c_str(), found)) continue;
      error = dirmill_text::built_file_replaced(staged, found_text(folder_fd_, name.c_str()), false);
      return false;
    }
    const file_descriptor file(
        ::openat(folder_fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    const int open_error = errno;
    if (!(file.get() >= 0 ? identity_of(file.get(), found) : identity_at(folder_fd_, name.c_str(), found)) ||
        found != made) {
      error = dirmill_text::built_file_replaced(staged, found_text(folder_fd_, name.c_str()));
      return false;
    }
    const int flush_error = file.get() < 0 ? open_error : ::fsync(file.get()) != 0 ? errno : 0;
    if (flush_error != 0) {
      errno = flush_error;
      error = os_text("Unable to flush", staged);
      return false;
    }
    // Every target is checked before the first rename: a publish that
    // cannot finish does not start.
    struct stat st {};
    if (::fstatat(home_fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
      error = "Unable to move the new file into place: " + publish_path(home_now(), name.c_str()) + " is a directory";
      return false;
    }
    record.entries.push_back({name, made.inode, 0});
  }
  if (::faccessat(home_fd_, ".", W_OK | X_OK, 0) != 0) {
    error = os_text("Unable to replace files in", home_now());
    return false;
  }
  // The build's own folders: 0700 whatever the mask (one that takes the
  // owner's write would keep the previous files from being linked in).
  // Something at their names is another's, put in the staging folder.
  auto not_made = [&](const char* name, int failed) {
    const std::string path = publish_path(staging_path(), name);
    if (failed == EEXIST) return dirmill_text::built_file_replaced(path, found_text(folder_fd_, name), false);
    errno = failed;
    return os_text("Unable to create", path);
  };
  const file_descriptor previous(make_own_folder_at(folder_fd_, previous_folder_name));
  if (previous.get() < 0) {
    error = not_made(previous_folder_name, errno);
    return false;
  }
  const file_descriptor built(make_own_folder_at(folder_fd_, built_folder_name));
  if (built.get() < 0) {
    error = not_made(built_folder_name, errno);
    return false;
  }

  Cpublish_lock lock;
  if (!take_publish_lock(lock)) {
    error = publish_lock_refusal(lock);
    return false;
  }
  // A name checked above may lead to another file by now: each new file is
  // linked into built/, which no one else can give a name, checked there to
  // be the file made, and moved from there.
  for (const auto& e : record.entries) {
    const std::string staged = publish_path(staging_path(), e.name.c_str());
    built_file_identity made;
    built_file_identity found;
    built_file(e.name, made);
    if (::linkat(folder_fd_, e.name.c_str(), built.get(), e.name.c_str(), 0) != 0) {
      const int link_error = errno;
      if (identity_at(folder_fd_, e.name.c_str(), found) && found == made) {
        errno = link_error;
        error = os_text("Unable to link the new file", staged);
      } else {
        error = dirmill_text::built_file_replaced(staged, found_text(folder_fd_, e.name.c_str()));
      }
      return false;
    }
    if (!identity_at(built.get(), e.name.c_str(), found) || found != made) {
      // Told without the name just given to it.
      ::unlinkat(built.get(), e.name.c_str(), 0);
      error = dirmill_text::built_file_replaced(staged, found_text(folder_fd_, e.name.c_str()));
      return false;
    }
  }
  // Under the lock nobody reads, so the kept links are the files replaced;
  // the record names what was kept.
  for (auto& e : record.entries) {
    if (::linkat(home_fd_, e.name.c_str(), previous.get(), e.name.c_str(), 0) != 0) {
      if (errno == ENOENT) continue;
      const std::string path = publish_path(home_now(), e.name.c_str());
      const int link_error = errno;
      struct stat st {};
      if (link_error == EPERM && ::fstatat(home_fd_, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          st.st_uid != ::geteuid()) {
        error = dirmill_text::previous_file_not_linked(path, found_text(home_fd_, e.name.c_str()));
      } else {
        errno = link_error;
        error = os_text("Unable to keep the previous file", path);
      }
      return false;
    }
    e.previous_inode = inode_at(previous.get(), e.name);
  }
  // Every file is on disk before the first one replaces a live file, and the
  // record before the first rename: a crash from here on is completed by the
  // next run.
  if (!write_record(home_fd_, home_now(), record, error, set_aside_notes_)) return false;
  int renamed = 0;
  crash_test_point(renamed);
  for (const auto& e : record.entries) {
    if (publish_rename(built.get(), e.name, home_fd_, e.name) != 0) {
      error = os_text(dirmill_text::unable_to_move_into_place, publish_path(home_now(), e.name.c_str()));
      // Put back what was moved; without a record saying so, leave it all for
      // the next run to complete instead. A directory refused before is
      // refused again once its files are back, whoever puts them back.
      std::string undo_error;
      const bool refused_before = earlier_publish_ == earlier_publish::standing;
      record.way = refused_before ? record_way::back_refused : record_way::back;
      bool undone = write_record(home_fd_, home_now(), record, undo_error, set_aside_notes_) &&
                    run_record({home_fd_, built.get(), previous.get()}, home_now(), record, undo_error) ==
                        record_outcome::done;
      if (undone && refused_before) {
        undone = write_record(home_fd_, home_now(), publish_record{record_way::refused, {}}, undo_error,
                              set_aside_notes_);
      } else if (undone) {
        undone = finish_record(home_fd_, lock_fd_, home_now(), undo_error);
      }
      if (!undone) error += "; " + undo_error + "; the next dirmill run completes the publish";
      return false;
    }
    crash_test_point(++renamed);
  }
  if (!finish_published_record(home_fd_, lock_fd_, home_now(), error, warning_)) return false;
  lock.release();

  // The ISAM error log is append-only: carry what this build logged over.
  carry_log_over();
  remove_folder_at(home_fd_, staging_folder_name, folder_fd_);
  return true;
}
