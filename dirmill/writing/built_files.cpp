/*
 * Keeps a registry of the files the build made, keyed by a path's last name, each with its device
 * and inode and a duplicate descriptor held open. create_built_file and note_built_file register a
 * file through a descriptor it was opened on. hold_built_file registers a file only after checking
 * its path against a known identity. built_file answers lookups, and forget_built_files drops
 * every entry with its held descriptor.
 */
#include "dirmill/writing/built_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <iostream>
#include <map>

#include "dirmill/messages.h"
#include "shared_folders/file_descriptor.h"
#include "shared_folders/shared_files.h"

namespace {

struct held_file {
  held_file(int fd, const built_file_identity& identity) : held(fd), identity(identity) {}
  file_descriptor held;
  built_file_identity identity;
};

// By the file's last name: the build writes each of its files once.
std::map<std::string, held_file>& built_files() {
  // A function-local static, so the map is built on first use.
  static std::map<std::string, held_file> files;
  return files;
}

std::string last_name(const std::string& path) {
  const auto slash = path.rfind('/');
  // For "a/b/flor.dat" this gives "flor.dat"; a path with no slash is returned whole.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

built_file_identity identity_in(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Keeps fd (the registry's own descriptor) as the file made under path.
bool keep(const std::string& path, int fd) {
  built_file_identity identity;
  if (fd < 0 || !identity_of(fd, identity)) {
    // errno is saved before close, so the caller sees the fcntl or fstat error rather than one
    // from close.
    const int error = errno;
    if (fd >= 0) ::close(fd);
    errno = error;
    return false;
  }
  const std::string name = last_name(path);
  // try_emplace does nothing when the key exists, so the old entry is erased first to let the new
  // file replace it.
  built_files().erase(name);
  built_files().try_emplace(name, fd, identity);
  return true;
}

}  // namespace

void forget_built_files() { built_files().clear(); }

int create_built_file(const std::string& path, mode_t mode) {
  remove_own_leftover(AT_FDCWD, path.c_str());
  std::string kept_as;
  const int fd = open_own_file(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode, kept_as);
  // Taken before the write to cerr, which may change errno.
  const int error = errno;
  if (!kept_as.empty()) {
    std::cerr << built_path(path) << dirmill_text::not_made_by_dirmill << built_path(kept_as) << std::endl;
  }
  if (fd < 0) {
    errno = error;
    return -1;
  }
  if (!note_built_file(path, fd)) {
    const int note_error = errno;
    ::close(fd);
    errno = note_error;
    return -1;
  }
  return fd;
}

// The registry gets its own descriptor, so the caller may close fd; a failed dup passes -1, and
// keep then returns false with fcntl's errno.
bool note_built_file(const std::string& path, int fd) { return keep(path, ::fcntl(fd, F_DUPFD_CLOEXEC, 0)); }

bool hold_built_file(const std::string& path, const built_file_identity& identity) {
  // O_PATH opens without reading, and O_NOFOLLOW refuses a symlink standing at the name.
  const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  built_file_identity found;
  if (fd < 0 || !identity_of(fd, found) || found != identity) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  return keep(path, fd);
}

bool built_file(const std::string& name, built_file_identity& identity) {
  const auto found = built_files().find(name);
  if (found == built_files().end()) return false;
  identity = found->second.identity;
  return true;
}

std::string built_path(const std::string& path) {
  if (path.starts_with('/')) return path;
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  // If the working directory cannot be read, the path is returned as given.
  return ec ? path : (here / path).string();
}

bool identity_at(int folder, const char* name, built_file_identity& identity) {
  struct stat st {};
  if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  identity = identity_in(st);
  return true;
}

bool identity_of(int fd, built_file_identity& identity) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  identity = identity_in(st);
  return true;
}
