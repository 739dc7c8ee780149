#include "shared_folders/accounts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "shared_folders/errno_kept.h"

namespace {

const char* passwd_file = nullptr;
const char* group_file = nullptr;

// The lines of a regular file, read in blocks, up to max_account_file_size
// bytes. A line longer than the buffer is handed on cut to its start,
// which holds the fields that name an id.
class line_reader {
 public:
  explicit line_reader(const char* path) : fd_(::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) {
    struct stat st {};
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  line_reader(const line_reader&) = delete;
  line_reader& operator=(const line_reader&) = delete;
  ~line_reader() {
    if (fd_ >= 0) ::close(fd_);
  }

  // The next line, without its line feed; false at the end, on a read
  // error, or past the bound.
  bool next(std::string_view& line) {
    std::size_t length = 0;
    bool any = false;
    for (;;) {
      if (at_ == have_ && !fill()) {
        if (!any) return false;
        break;
      }
      any = true;
      const char c = block_[at_++];
      if (c == '\n') break;
      if (length < sizeof line_) line_[length++] = c;
    }
    line = std::string_view(line_, length);
    return true;
  }

 private:
  bool fill() {
    if (fd_ < 0 || read_ >= max_account_file_size) return false;
    for (;;) {
      const ssize_t got = ::read(fd_, block_, sizeof block_);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      have_ = static_cast<std::size_t>(got);
      read_ += have_;
      at_ = 0;
      return true;
    }
  }

  int fd_;
  char block_[4096];
  std::size_t have_ = 0;
  std::size_t at_ = 0;
  std::size_t read_ = 0;
  char line_[4096];
};

bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

// A name as a message may show it: no NIS sign before it, no control
// character in it.
bool plain_name(std::string_view name) {
  if (name.empty() || name[0] == '+' || name[0] == '-') return false;
  for (const char c : name) {
    if (is_control(c)) return false;
  }
  return true;
}

// An id in decimal digits alone, within its type.
template <class number>
bool plain_id(std::string_view text, number& id) {
  if (text.empty() || text.size() > 10) return false;
  unsigned long long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  id = static_cast<number>(value);
  return static_cast<unsigned long long>(id) == value;
}

// The name of the first line of the file at path whose id, its third field
// (name:password:id:..., in both files), is id.
template <class number>
bool name_of_id(const char* path, number id, char* name, std::size_t size) {
  // A name is looked up for a message, which may go on to tell the errno
  // of the failure it is about.
  const errno_kept told_after_the_failure;
  if (size == 0) return false;
  line_reader lines(path);
  for (std::string_view line; lines.next(line);) {
    std::string_view fields[3];
    bool complete = true;
    for (std::string_view& field : fields) {
      const std::size_t colon = line.find(':');
      complete = complete && colon != std::string_view::npos;
      if (!complete) break;
      field = line.substr(0, colon);
      line.remove_prefix(colon + 1);
    }
    number found{};
    if (!complete || !plain_name(fields[0]) || !plain_id(fields[2], found) || found != id) continue;
    const std::size_t length = fields[0].size() < size ? fields[0].size() : size - 1;
    std::memcpy(name, fields[0].data(), length);
    name[length] = '\0';
    return true;
  }
  return false;
}

}  // namespace

void set_account_files(const char* passwd, const char* group) {
  passwd_file = passwd;
  group_file = group;
}

bool account_name(uid_t uid, char* name, std::size_t size) {
  return name_of_id(passwd_file != nullptr ? passwd_file : "/etc/passwd", uid, name, size);
}

bool group_name(gid_t gid, char* name, std::size_t size) {
  return name_of_id(group_file != nullptr ? group_file : "/etc/group", gid, name, size);
}
