/*
 * Runs a build inside a staging folder under the working directory and then moves its output files
 * over the live ones. enter takes an exclusive non-blocking lock on a lock file there, so a second
 * build in the same place fails at once. It then empties and recreates the staging folder and
 * changes into it; the lock is held until the object is destroyed. publish returns to the working
 * directory and flushes every staged output file before renaming any of them into place. It then
 * syncs the directory, appends the staging error log to the live one, and removes the staging
 * folder. Only names listed in directory_output_files are published; anything else left in staging
 * goes with the folder.
 */
#include "dirmill/staging.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

const std::vector<std::string>& directory_output_files() {
  // publish looks for these names only, and one the build did not produce is skipped, so its live
  // copy stays as it was.
  static const std::vector<std::string> files = {
      "flordat.qnl", "floridx.qnl", "citydat.qnl", "cityidx.qnl",
      "zip_dat.qnl", "zip_idx.qnl", "fac_dat.qnl", "fac_idx.qnl",
      "control.qnl", "categories.qnl", "variants.qnl", "occasions.qnl",
      "weights.qnl", "products.qnl", "extproducts.qnl", "us-cdifcatm.txt",
  };
  return files;
}

namespace {

bool flush_to_disk(const std::string& path) {
  // The file is opened read-only just to get a descriptor for fsync; a file that cannot be opened
  // counts as not flushed.
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  int rc = ::fsync(fd);
  ::close(fd);
  return rc == 0;
}

std::string os_text(const std::string& what, const std::string& path) {
  // The message reads errno, so this must be called right after the failing system call, before
  // anything else can change errno.
  return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

bool Cstaging_folder::enter(std::string& error) {
  std::error_code ec;
  // home_ holds the lock file, the live files and the staging folder, and publish returns to it.
  home_ = fs::current_path(ec).string();
  if (ec) {
    error = "Unable to find the working directory: " + ec.message();
    return false;
  }
  std::string lock = (fs::path(home_) / staging_lock_name).string();
  // O_CREAT makes the lock file on first use. O_CLOEXEC closes the descriptor, and with it the
  // lock, in any program this process starts through exec.
  lock_fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock_fd_ < 0) {
    error = os_text("Unable to create the build lock", lock);
    return false;
  }
  // LOCK_NB makes a held lock fail at once instead of waiting; the lock is released when the
  // destructor closes lock_fd_.
  if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    error = "Another dirmill is building in " + home_ + " (" + lock + " is locked)";
    return false;
  }
  path_ = (fs::path(home_) / staging_folder_name).string();
  // A staging folder left by an earlier run is removed, so stale output can never be published.
  // This happens only once the lock is held, so it never clears a running build's folder.
  fs::remove_all(path_, ec);
  if (ec) {
    error = "Unable to clear the staging folder " + path_ + ": " + ec.message();
    return false;
  }
  if (!fs::create_directory(path_, ec) || ec) {
    error = "Unable to create the staging folder " + path_ + ": " + ec.message();
    return false;
  }
  // From here on, relative paths written by the build land in the staging folder.
  if (::chdir(path_.c_str()) != 0) {
    error = os_text("Unable to enter the staging folder", path_);
    return false;
  }
  return true;
}

Cstaging_folder::~Cstaging_folder() {
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

bool Cstaging_folder::publish(std::string& error) {
  if (::chdir(home_.c_str()) != 0) {
    error = os_text("Unable to return to the working directory", home_);
    return false;
  }
  std::vector<std::string> staged;
  for (const auto& name : directory_output_files()) {
    std::string from = (fs::path(path_) / name).string();
    if (!fs::exists(from)) continue;
    // A flush failure stops before any rename, so all the live files stay untouched.
    if (!flush_to_disk(from)) {
      error = os_text("Unable to flush", from);
      return false;
    }
    staged.push_back(name);
  }
  // Every file is on disk before the first one replaces a live file, so a
  // crash during the renames never leaves a half-written file in place.
  for (const auto& name : staged) {
    std::string from = (fs::path(path_) / name).string();
    std::string to = (fs::path(home_) / name).string();
    // The staging folder sits inside home_, so each rename stays on one file system and replaces
    // the live file in one step. A failure midway returns with the earlier files already moved.
    if (::rename(from.c_str(), to.c_str()) != 0) {
      error = os_text("Unable to move the new file into place:", to);
      return false;
    }
  }
  // Syncing the directory makes the renames themselves durable.
  int dir = ::open(home_.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }

  // The ISAM error log is append-only: carry what this build logged over.
  std::string log = (fs::path(path_) / "cterror.log").string();
  if (fs::exists(log)) {
    std::ifstream in(log, std::ios::binary);
    std::ofstream out((fs::path(home_) / "cterror.log").string(), std::ios::binary | std::ios::app);
    out << in.rdbuf();
  }
  std::error_code ec;
  // A failure to remove the staging folder is ignored and publish still succeeds; the next enter
  // clears the folder first.
  fs::remove_all(path_, ec);
  return true;
}
