#include "dirfiles/publish_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>

#include "base/stop_signals.h"
#include "shared_folders/file_descriptor.h"
#include "shared_folders/shared_files.h"

std::string publish_path(const std::string& folder, const char* name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool publish_pending(const std::string& folder) {
  struct stat st {};
  return ::lstat(publish_path(folder, publish_record_name).c_str(), &st) == 0;
}

namespace {
publish_flock_function flock_function = nullptr;
}  // namespace

void set_publish_flock_function(publish_flock_function fn) { flock_function = fn; }

Cpublish_lock::result Cpublish_lock::take(const std::string& folder, bool exclusive,
                                          std::chrono::milliseconds wait) {
  if (folder.empty()) return take_at(AT_FDCWD, exclusive, wait);
  const file_descriptor held(open_folder_through_trusted_links(folder));
  if (held.get() < 0) {
    const int error = errno;
    release();
    kept_as_.clear();
    failure_ = {"reached", error, {}};
    return result::no_lock_file;
  }
  return take_at(held.get(), exclusive, wait);
}

void Cpublish_lock::fail(int folder, const char* could_not, int error) {
  release();
  failure_ = {could_not, error, found_with_mode_text(folder, publish_lock_name)};
}

Cpublish_lock::result Cpublish_lock::take_at(int folder, bool exclusive, std::chrono::milliseconds wait) {
  release();
  kept_as_.clear();
  failure_ = {};
  const int operation = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (!open_lock_file(folder, exclusive)) return result::no_lock_file;
    // The owner told when the take fails is that of the file it tried.
    if (struct stat st {}; ::fstat(fd_, &st) == 0) held_file_owner_ = st.st_uid;
    if ((flock_function ? flock_function : ::flock)(fd_, operation) == 0) {
      // Another member may have put another file at the name between the
      // open and the lock: every side must lock the file the name leads to
      // now, or a publish and a reader would hold different locks.
      if (names_file_at(folder, publish_lock_name, fd_)) return result::taken;
      release();
    } else if (errno != EWOULDBLOCK && errno != EINTR) {
      // Not held by another: the lock call itself failed.
      fail(folder, "locked", errno);
      return result::failed;
    }
    // A stop request ends the wait: the program ends at once, as asked.
    if (stop_signal() != 0 || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  release();
  return result::busy;
}

bool Cpublish_lock::open_lock_file(int folder, bool exclusive) {
  if (fd_ >= 0) return true;
  // Never a link, a FIFO or a folder: dirmill sets whatever of them stands
  // there aside and makes the lock anew; a reader goes on without it, as
  // without the file. A lock file is taken through whatever names it has
  // (a backup made with cp -al gives it a second one): the lookups and
  // dirmill lock the one file, which no one replaces while it may be held.
  const char* could_not = "opened";
  fd_ = open_regular_at(folder, publish_lock_name, O_RDONLY);
  if (fd_ < 0 && exclusive && errno != EACCES) {
    // Not made new whatever stands there: a lookup may have made the lock
    // since the open above, and holds it.
    std::string kept_as;
    could_not = "made";
    fd_ = open_own_file_at(folder, publish_lock_name, O_RDONLY, 0644, kept_as);
    if (!kept_as.empty()) kept_as_ = kept_as;
  } else if (fd_ < 0 && errno == ENOENT) {
    could_not = "made";
    fd_ = open_regular_at(folder, publish_lock_name, O_RDONLY | O_CREAT | O_EXCL, 0644);
    if (fd_ < 0 && errno == EEXIST) {
      could_not = "opened";
      fd_ = open_regular_at(folder, publish_lock_name, O_RDONLY);
    }
  }
  if (fd_ < 0) {
    fail(folder, could_not, errno);
    return false;
  }
  give_lock_mode();
  return true;
}

void Cpublish_lock::give_lock_mode() {
  mode_left_ = 0;
  // flock needs no write access: anyone who can read the file can wait. So
  // whoever made it makes it readable by all, whatever their umask, or the
  // lookups and dirmill of other users could not share it. Only the lock
  // file itself, empty and of one name: a file with another name may be
  // anyone's file elsewhere, whose mode is not the lock's to change.
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 07777) == 0644) return;
  if (st.st_nlink == 1 && st.st_size == 0) {
    ::fchmod(fd_, 0644);
  } else if ((st.st_mode & (S_IRGRP | S_IROTH)) != (S_IRGRP | S_IROTH)) {
    mode_left_ = st.st_mode & 07777;
  }
}

void Cpublish_lock::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string publish_text::busy(const std::string& lock_path, uid_t owner) {
  return "The directory's lock " + lock_path + ", a file of " + owner_text(owner) +
         ", is held by another process and was not let go in time; try again";
}

std::string publish_text::failure(const std::string& lock_path, const Cpublish_lock::failure& failed) {
  std::string text = std::string("it could not be ") + failed.could_not + " (" + std::strerror(failed.error) + ")";
  if (!failed.found.empty()) text += "; it is " + failed.found;
  // Everyone's lookups and dirmill open it for reading, which is all a
  // lock needs.
  if (std::string_view(failed.could_not) == "opened" && (failed.error == EACCES || failed.error == EPERM)) {
    text += ": its owner or root can let everyone read it (chmod a+r " + shell_word(lock_path) +
            "), as every user's lookups and dirmill need";
  } else if (failed.error == ENOLCK) {
    text += ": try again";
  }
  return text;
}

bool lock_directory_for_reading(Cpublish_lock& lock, const std::string& folder, std::chrono::milliseconds wait,
                                std::string& error) {
  const Cpublish_lock::result taken = lock.take(folder, false, wait);
  const std::string lock_path = publish_path(folder, publish_lock_name);
  if (taken == Cpublish_lock::result::busy) {
    // A wait a stop request ended is told as that request.
    error = stop_signal() != 0 ? stop_signal_text() : publish_text::busy(lock_path, lock.held_file_owner());
    return false;
  }
  if (taken == Cpublish_lock::result::failed) {
    error = "The directory's lock " + lock_path + ": " + publish_text::failure(lock_path, lock.failed());
    return false;
  }
  // Under the shared lock no publish is running: a record here was left by
  // one that was cut off.
  if (publish_pending(folder)) {
    lock.release();
    error = publish_text::pending;
    return false;
  }
  return true;
}
