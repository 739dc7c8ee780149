#include "base/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/fixed_text.h"
#include "base/hooks.h"

message_stream::~message_stream() = default;

const char* message_text(message_stream& stream) {
  return stream_text(stream.text, stream, message_stream::max_text);
}

int show_message(message_stream& stream, const char* keys, int bell) {
  return message_box(keys, message_text(stream), bell);
}

namespace {
void free_idle_descriptors() {
  // Idle ISAM files hold descriptors the log may need.
  ct_free_descriptor();
  ct_free_descriptor();
}

// The logs this process has appended a whole entry to.
std::vector<std::string>& logs_written() {
  static std::vector<std::string> names;
  return names;
}

std::string entry_time_line() {
  std::time_t now = clock_now();
  char stamp[64] = {};
  if (ctime_r(&now, stamp) == nullptr) stamp[0] = '\0';
  stamp[std::strcspn(stamp, "\n")] = '\0';
  std::string line = stamp;
  if (isatty(STDIN_FILENO)) {
    free_idle_descriptors();
    const char* name = ttyname(STDIN_FILENO);
    line += " Terminal: ";
    line += name ? name : "UNKNOWN";
  }
  return line;
}
}  // namespace

namespace {
// Whether the symbolic link at path may be followed: it belongs to this
// process's user or to the owner of the folder that holds it (who could
// replace any name there anyway). Anyone else may have planted it in a
// shared folder to have this program write wherever it points. Only calls
// that a signal handler may make, and no allocation.
bool link_is_trusted(const char* path) {
  struct stat link {};
  if (::lstat(path, &link) != 0) return false;
  if (!S_ISLNK(link.st_mode)) {
    errno = ELOOP;  // a loop in a folder on the way, not the name itself
    return false;
  }
  if (link.st_uid == ::geteuid()) return true;
  char folder[PATH_MAX];
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) {
    std::strcpy(folder, ".");
  } else {
    const std::size_t length = slash == path ? 1 : static_cast<std::size_t>(slash - path);
    if (length >= sizeof folder) return false;
    std::memcpy(folder, path, length);
    folder[length] = '\0';
  }
  struct stat holder {};
  if (::stat(folder, &holder) == 0 && holder.st_uid == link.st_uid) return true;
  errno = EACCES;
  return false;
}

// fd (opened without waiting) when it is a regular file, made blocking and
// emptied when truncate is set; else closed, and -1 with errno set.
int regular_or_closed(int fd, bool truncate) {
  struct stat st {};
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  } else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
             (truncate && ::ftruncate(fd, 0) != 0)) {
    error = errno;
  }
  if (error != 0) {
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}
}  // namespace

int open_regular_for_writing(const char* path, int extra_flags) {
  const int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (extra_flags & ~O_TRUNC);
  int fd = ::open(path, flags | O_NOFOLLOW, 0666);
  if (fd < 0 && errno == ELOOP && (extra_flags & O_NOFOLLOW) == 0) {
    if (!link_is_trusted(path)) return -1;
    fd = ::open(path, flags, 0666);
  }
  if (fd < 0) return -1;
  return regular_or_closed(fd, (extra_flags & O_TRUNC) != 0);
}

int open_regular_for_reading(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  return regular_or_closed(fd, false);
}

bool read_regular_file(const char* path, std::string& contents) {
  contents.clear();
  const int fd = open_regular_for_reading(path);
  if (fd < 0) return false;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      const int error = got < 0 ? errno : 0;
      ::close(fd);
      errno = error;
      return got == 0;
    }
    contents.append(buffer, static_cast<std::size_t>(got));
  }
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

AuditStream::AuditStream(const char* filename) : filename_(filename) {
  free_idle_descriptors();
  fd_ = open_regular_for_writing(filename, O_APPEND | O_NOFOLLOW);
  if (fd_ < 0) fatal_message_errno(1, "Unable to open audit file %s", filename);
  *this << std::string(79, '-') << '\n' << entry_time_line() << '\n';
}

AuditStream::~AuditStream() {
  *this << '\n';
  const bool written = write_all(fd_, str());
  if (::close(fd_) == 0 && written && !audit_entry_written(filename_)) logs_written().push_back(filename_);
}

bool audit_entry_written(std::string_view filename) {
  const auto& names = logs_written();
  return std::find(names.begin(), names.end(), filename) != names.end();
}

void audit_log(const char* filename, const char* text) {
  AuditStream log(filename);
  log << text;
}

int array_index(int index, int size) {
  if (index >= 0 && index < size) return index;
  if (index < 0) {
    message_stream m;
    m << "WARNING: element " << index << " of " << size << " element array accessed";
    show_message(m, "", 1);
  }
  return 0;
}
