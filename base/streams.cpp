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
// Whether the symbolic link `link` (lstat) in the folder `holder` may be
// followed: it belongs to this process's user or to the owner of the folder
// (who could replace any name there anyway). Anyone else may have planted it
// in a shared folder to have this program write wherever it points.
bool link_is_trusted(const struct stat& link, int holder) {
  if (link.st_uid == ::geteuid()) return true;
  struct stat folder {};
  return ::fstat(holder, &folder) == 0 && folder.st_uid == link.st_uid;
}

// As many links as the kernel follows in one path.
constexpr int max_links_followed = 40;

}  // namespace

int open_through_trusted_links(const char* path, int flags, bool follow_last) {
  char rest[PATH_MAX];  // what is left of the path, from pos
  const std::size_t length = std::strlen(path);
  if (length == 0 || length >= sizeof rest) {
    errno = length == 0 ? ENOENT : ENAMETOOLONG;
    return -1;
  }
  std::memcpy(rest, path, length + 1);
  int dir = ::open(rest[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  auto fail = [&dir](int error) {
    if (dir >= 0) ::close(dir);
    errno = error;
    return -1;
  };
  if (dir < 0) return fail(errno);
  std::size_t pos = 0;
  int links = 0;
  for (;;) {
    while (rest[pos] == '/') ++pos;
    if (rest[pos] == '\0') return fail(EISDIR);
    std::size_t end = pos;
    while (rest[end] != '\0' && rest[end] != '/') ++end;
    char name[NAME_MAX + 1];
    if (end - pos > NAME_MAX) return fail(ENAMETOOLONG);
    std::memcpy(name, rest + pos, end - pos);
    name[end - pos] = '\0';
    std::size_t after = end;
    while (rest[after] == '/') ++after;
    const bool last = rest[after] == '\0';
    if (last) {
      const int fd = ::openat(dir, name, flags | O_NOFOLLOW, 0666);
      if (fd >= 0) {
        ::close(dir);
        return fd;
      }
      if (errno != ELOOP || !follow_last) return fail(errno);
    } else {
      // O_PATH with O_NOFOLLOW would open a link itself: O_DIRECTORY makes
      // that ENOTDIR.
      const int sub = ::openat(dir, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) {
        ::close(dir);
        dir = sub;
        pos = after;
        continue;
      }
      if (errno != ENOTDIR && errno != ELOOP) return fail(errno);
    }
    struct stat link {};
    if (::fstatat(dir, name, &link, AT_SYMLINK_NOFOLLOW) != 0) return fail(errno);
    if (!S_ISLNK(link.st_mode)) return fail(last ? ELOOP : ENOTDIR);
    if (!link_is_trusted(link, dir)) return fail(EACCES);
    if (++links > max_links_followed) return fail(ELOOP);
    char target[PATH_MAX];
    const ssize_t n = ::readlinkat(dir, name, target, sizeof target);
    if (n <= 0) return fail(n == 0 ? ENOENT : errno);
    const std::size_t target_length = static_cast<std::size_t>(n);
    const std::size_t tail_length = std::strlen(rest + end);
    if (target_length + tail_length >= sizeof rest) return fail(ENAMETOOLONG);
    // The link's target takes the place of its name in what is left.
    std::memmove(rest + target_length, rest + end, tail_length + 1);
    std::memcpy(rest, target, target_length);
    pos = 0;
    if (rest[0] == '/') {
      const int root = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (root < 0) return fail(errno);
      ::close(dir);
      dir = root;
    }
  }
}

namespace {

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
  const int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (extra_flags & ~(O_TRUNC | O_NOFOLLOW));
  const int fd = open_through_trusted_links(path, flags, (extra_flags & O_NOFOLLOW) == 0);
  if (fd < 0) return -1;
  return regular_or_closed(fd, (extra_flags & O_TRUNC) != 0);
}

int open_regular_for_reading(const char* path, int extra_flags) {
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (extra_flags & O_NOFOLLOW));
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
