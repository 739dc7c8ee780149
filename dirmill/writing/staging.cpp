#include "dirmill/writing/staging.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include "base/shared_files.h"
#include "base/streams.h"
#include "dirfiles/publish_lock.h"
#include "dirmill/messages.h"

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

bool flush_to_disk(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  int rc = ::fsync(fd);
  ::close(fd);
  return rc == 0;
}

// A rename or unlink is durable once its folder is synced. On failure errno
// tells why.
bool sync_folder(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int rc = (folder_sync_function ? folder_sync_function : ::fsync)(fd);
  const int error = errno;
  ::close(fd);
  errno = error;
  return rc == 0;
}

std::string os_text(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

int publish_rename(const std::string& from, const std::string& to) {
  return (rename_function ? rename_function : ::rename)(from.c_str(), to.c_str());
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

// The publish record: which files a publish moves and which way.
//
//   dirmill publish record
//   forward | back | refused
//   <file name> <inode of the new file> <inode of the previous file, 0: none>
//   ...
//   end
//
// forward: each new file still in the staging folder goes into place. back:
// each kept previous version goes back into place, and each new file already
// moved is removed. Both can run any number of times, and the inodes make
// sure that only the files of this publish are moved. refused: the directory
// holds files of two builds that nothing can sort out (the staging folder was
// removed, the record was damaged); only a complete publish ends it.
enum class record_way { forward, back, refused };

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
constexpr const char* way_names[] = {"forward", "back", "refused"};

std::uint64_t inode_of(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_ino) : 0;
}

bool is_output_name(const std::string& name) {
  const auto& outputs = directory_output_files();
  return std::find(outputs.begin(), outputs.end(), name) != outputs.end();
}

// Written beside its place, synced, then renamed into place and the folder
// synced: the record is there whole or not at all.
bool write_record(const std::string& home, const publish_record& record, std::string& error,
                  std::vector<std::string>& notes) {
  std::string target = publish_path(home, publish_record_name);
  std::string temporary = target + ".tmp";
  std::ostringstream out;
  out << record_title << '\n' << way_names[static_cast<int>(record.way)] << '\n';
  for (const auto& e : record.entries) out << e.name << ' ' << e.new_inode << ' ' << e.previous_inode << '\n';
  out << "end" << '\n';
  std::string kept_as;
  const int fd = open_own_file(temporary.c_str(), O_WRONLY | O_EXCL, 0666, kept_as);
  if (!kept_as.empty()) {
    struct stat st {};
    const bool leftover = ::lstat(kept_as.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
    notes.push_back(temporary + (leftover ? dirmill_text::left_by_a_cut_off_run : dirmill_text::not_made_by_dirmill) +
                    kept_as);
  }
  const bool written = fd >= 0 && write_all(fd, out.str()) && ::fsync(fd) == 0;
  const int write_error = errno;
  if (fd >= 0) ::close(fd);
  if (!written) {
    errno = write_error;
    error = os_text(dirmill_text::unable_to_write_publish_record, temporary);
    return false;
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0 || !sync_folder(home)) {
    error = os_text(dirmill_text::unable_to_write_publish_record, target);
    return false;
  }
  return true;
}

bool read_record(const std::string& path, publish_record& record) {
  // Anyone who may write the folder may put a FIFO or a link here.
  std::string text;
  if (!read_regular_file(path.c_str(), text, O_NOFOLLOW)) return false;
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

record_outcome run_record(const std::string& home, const std::string& staging, const publish_record& record,
                          std::string& error) {
  if (record.way == record_way::refused) return record_outcome::incomplete;
  bool complete = true;
  for (const auto& e : record.entries) {
    std::string staged = (fs::path(staging) / e.name).string();
    std::string live = (fs::path(home) / e.name).string();
    std::string kept = (fs::path(staging) / previous_folder_name / e.name).string();
    if (record.way == record_way::forward) {
      if (inode_of(staged) == e.new_inode) {
        if (publish_rename(staged, live) != 0) {
          error = os_text(dirmill_text::unable_to_move_into_place, live);
          return record_outcome::failed;
        }
      } else if (inode_of(live) != e.new_inode) {
        complete = false;
      }
    } else if (e.previous_inode != 0) {
      if (inode_of(kept) == e.previous_inode) {
        if (::rename(kept.c_str(), live.c_str()) != 0) {
          error = os_text("Unable to put the previous file back:", live);
          return record_outcome::failed;
        }
      } else if (inode_of(live) != e.previous_inode) {
        complete = false;
      }
    } else if (inode_of(live) == e.new_inode && ::unlink(live.c_str()) != 0) {
      error = os_text("Unable to remove the new file", live);
      return record_outcome::failed;
    }
  }
  return complete ? record_outcome::done : record_outcome::incomplete;
}

// The publish is over, whichever way: the record goes, durably.
bool finish_record(const std::string& home, std::string& error) {
  std::string record = publish_path(home, publish_record_name);
  if (!sync_folder(home) || ::unlink(record.c_str()) != 0 || !sync_folder(home)) {
    error = os_text("Unable to remove the publish record", record);
    return false;
  }
  return true;
}

// The record of a publish whose every file is in place. It goes even when
// a folder sync fails: while it is there readers are refused, and the
// directory is published. Such a sync is a warning: a crash of the system
// before the folder reaches the disk may still lose part of the publish.
bool finish_published_record(const std::string& home, std::string& error, std::string& warning) {
  std::string record = publish_path(home, publish_record_name);
  int sync_error = sync_folder(home) ? 0 : errno;
  if (::unlink(record.c_str()) != 0) {
    error = os_text("Unable to remove the publish record", record);
    return false;
  }
  if (!sync_folder(home) && sync_error == 0) sync_error = errno;
  if (sync_error != 0) {
    warning = std::string(dirmill_text::published_unsynced) + home + ": " + std::strerror(sync_error);
  }
  return true;
}

}  // namespace

void set_publish_folder_sync_function(publish_sync_function fn) { folder_sync_function = fn; }

void build_test_point(const char* point) {
  static const char* at = std::getenv("DIRMILL_TEST_KILL_AT");
  if (at != nullptr && std::strcmp(at, point) == 0) ::raise(SIGKILL);
}

void set_publish_rename_function(publish_rename_function fn) { rename_function = fn; }

void set_publish_lock_wait(std::chrono::milliseconds wait) { lock_wait = wait; }

bool Cstaging_folder::take_publish_lock(Cpublish_lock& lock) {
  const bool taken = lock.take(home_, true, lock_wait) == Cpublish_lock::result::taken;
  if (!lock.kept_as().empty()) {
    set_aside_notes_.push_back(publish_path(home_, publish_lock_name) + dirmill_text::not_made_by_dirmill +
                               lock.kept_as());
  }
  return taken;
}

bool Cstaging_folder::complete_cut_off_publish(std::string& error) {
  Cpublish_lock lock;
  if (!take_publish_lock(lock)) {
    error = dirmill_text::unable_to_take_publish_lock + publish_path(home_, publish_lock_name);
    return false;
  }
  publish_record record;
  record_outcome outcome = record_outcome::incomplete;
  if (read_record(publish_path(home_, publish_record_name), record)) outcome = run_record(home_, path_, record, error);
  switch (outcome) {
    case record_outcome::failed:
      return false;
    case record_outcome::done:
      if (!finish_published_record(home_, error, warning_)) return false;
      earlier_publish_ = earlier_publish::completed;
      return true;
    case record_outcome::incomplete:
      // Readers stay refused until this build is published; the record is
      // never run again (the staging folder it names is about to go).
      earlier_publish_ = earlier_publish::standing;
      return write_record(home_, publish_record{record_way::refused, {}}, error, set_aside_notes_);
  }
  return false;
}

bool Cstaging_folder::enter(std::string& error) {
  std::error_code ec;
  home_ = fs::current_path(ec).string();
  if (ec) {
    error = "Unable to find the working directory: " + ec.message();
    return false;
  }
  std::string lock = (fs::path(home_) / staging_lock_name).string();
  std::string kept_as;
  lock_fd_ = open_own_file(lock.c_str(), O_RDWR, 0644, kept_as);
  if (!kept_as.empty()) set_aside_notes_.push_back(lock + dirmill_text::not_made_by_dirmill + kept_as);
  if (lock_fd_ < 0) {
    error = os_text("Unable to create the build lock", lock);
    return false;
  }
  if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    error = "Another dirmill is building in " + home_ + " (" + lock + " is locked)";
    return false;
  }
  path_ = (fs::path(home_) / staging_folder_name).string();
  // The staging folder of a cut-off publish still holds files it must move.
  if (publish_pending(home_) && !complete_cut_off_publish(error)) return false;
  // A leftover folder of this user's own goes; anything else in its place
  // (a link, a file, another user's folder) is set aside.
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) {
      fs::remove_all(path_, ec);
      if (ec) {
        error = "Unable to clear the staging folder " + path_ + ": " + ec.message();
        return false;
      }
    } else if (!set_aside(path_.c_str(), kept_as)) {
      error = os_text("Unable to set aside", path_);
      return false;
    } else {
      set_aside_notes_.push_back(path_ + dirmill_text::not_made_by_dirmill + kept_as);
    }
  }
  // No one else may put a file in it, whatever the umask: the build writes
  // its files there by name.
  folder_fd_ = make_own_folder(path_.c_str());
  if (folder_fd_ < 0) {
    error = os_text("Unable to create the staging folder", path_);
    return false;
  }
  if (::fchdir(folder_fd_) != 0) {
    error = os_text("Unable to enter the staging folder", path_);
    return false;
  }
  return true;
}

Cstaging_folder::~Cstaging_folder() {
  if (folder_fd_ >= 0) ::close(folder_fd_);
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

bool Cstaging_folder::publish(std::string& error) {
  warning_.clear();
  if (::chdir(home_.c_str()) != 0) {
    error = os_text("Unable to return to the working directory", home_);
    return false;
  }
  if (!is_own_folder(folder_fd_, path_.c_str())) {
    error = os_text(dirmill_text::staging_folder_replaced, path_);
    return false;
  }
  publish_record record;
  std::string kept_folder = (fs::path(path_) / previous_folder_name).string();
  for (const auto& name : directory_output_files()) {
    std::string from = (fs::path(path_) / name).string();
    if (!exists(from)) continue;
    if (!flush_to_disk(from)) {
      error = os_text("Unable to flush", from);
      return false;
    }
    // Every target is checked before the first rename: a publish that
    // cannot finish does not start.
    std::string to = (fs::path(home_) / name).string();
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      error = "Unable to move the new file into place: " + to + " is a directory";
      return false;
    }
    record.entries.push_back({name, inode_of(from), 0});
  }
  if (::access(home_.c_str(), W_OK | X_OK) != 0) {
    error = os_text("Unable to replace files in", home_);
    return false;
  }
  if (::mkdir(kept_folder.c_str(), 0700) != 0) {
    error = os_text("Unable to create", kept_folder);
    return false;
  }

  Cpublish_lock lock;
  if (!take_publish_lock(lock)) {
    error = dirmill_text::unable_to_take_publish_lock + publish_path(home_, publish_lock_name) +
            ": the directory is still being read";
    return false;
  }
  // Under the lock nobody reads, so the kept links are the files replaced.
  for (auto& e : record.entries) {
    std::string to = (fs::path(home_) / e.name).string();
    e.previous_inode = inode_of(to);
    if (e.previous_inode == 0) continue;
    std::string kept = (fs::path(kept_folder) / e.name).string();
    if (::link(to.c_str(), kept.c_str()) != 0) {
      error = os_text("Unable to keep the previous file", to);
      return false;
    }
  }
  // Every file is on disk before the first one replaces a live file, and the
  // record before the first rename: a crash from here on is completed by the
  // next run.
  if (!write_record(home_, record, error, set_aside_notes_)) return false;
  int renamed = 0;
  crash_test_point(renamed);
  for (const auto& e : record.entries) {
    std::string from = (fs::path(path_) / e.name).string();
    std::string to = (fs::path(home_) / e.name).string();
    if (publish_rename(from, to) != 0) {
      error = os_text(dirmill_text::unable_to_move_into_place, to);
      // Put back what was moved; without a record saying so, leave it all for
      // the next run to complete instead.
      std::string undo_error;
      record.way = record_way::back;
      bool undone = write_record(home_, record, undo_error, set_aside_notes_) &&
                    run_record(home_, path_, record, undo_error) == record_outcome::done;
      if (undone && earlier_publish_ == earlier_publish::standing) {
        undone = write_record(home_, publish_record{record_way::refused, {}}, undo_error, set_aside_notes_);
      } else if (undone) {
        undone = finish_record(home_, undo_error);
      }
      if (!undone) error += "; " + undo_error + "; the next dirmill run completes the publish";
      return false;
    }
    crash_test_point(++renamed);
  }
  if (!finish_published_record(home_, error, warning_)) return false;
  lock.release();

  // The ISAM error log is append-only: carry what this build logged over.
  // The live log is appended to as the handler appends to it: never
  // through a link or into a FIFO.
  std::string log = (fs::path(path_) / "cterror.log").string();
  std::string logged;
  if (read_regular_file(log.c_str(), logged, O_NOFOLLOW)) {
    const int out = open_regular_for_writing((fs::path(home_) / "cterror.log").c_str(), O_APPEND | O_NOFOLLOW);
    if (out >= 0) {
      write_all(out, logged);
      ::close(out);
    }
  }
  std::error_code ec;
  fs::remove_all(path_, ec);
  return true;
}
