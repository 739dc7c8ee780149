#include "base/accounts.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

namespace {

const char* passwd_file = nullptr;
const char* group_file = nullptr;

const char* accounts_file() { return passwd_file != nullptr ? passwd_file : "/etc/passwd"; }
const char* groups_file() { return group_file != nullptr ? group_file : "/etc/group"; }

// The lines of a file, read in blocks into buffers of its own. A line
// longer than a buffer is handed on as overlong, with no text.
class line_reader {
 public:
  explicit line_reader(const char* path) : fd_(::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) {}
  line_reader(const line_reader&) = delete;
  line_reader& operator=(const line_reader&) = delete;
  ~line_reader() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool opened() const { return fd_ >= 0; }

  // The next line, without its line feed; false at the end or on a read
  // error.
  bool next(std::string_view& line, bool& overlong) {
    overlong = false;
    std::size_t length = 0;
    for (;;) {
      if (at_ == have_ && !fill()) {
        if (length == 0 && !overlong) return false;
        break;
      }
      const char c = block_[at_++];
      if (c == '\n') break;
      if (length < sizeof line_) {
        line_[length++] = c;
      } else {
        overlong = true;
      }
    }
    line = overlong ? std::string_view() : std::string_view(line_, length);
    return true;
  }

 private:
  bool fill() {
    if (fd_ < 0) return false;
    for (;;) {
      const ssize_t got = ::read(fd_, block_, sizeof block_);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      have_ = static_cast<std::size_t>(got);
      at_ = 0;
      return true;
    }
  }

  int fd_;
  char block_[4096];
  std::size_t have_ = 0;
  std::size_t at_ = 0;
  char line_[4096];
};

// The first `count` colon-separated fields of line into fields; false when
// it has fewer.
template <std::size_t count>
bool split_fields(std::string_view line, std::string_view (&fields)[count]) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      if (i + 1 != count) return false;
      fields[i] = line;
      return true;
    }
    fields[i] = line.substr(0, colon);
    line.remove_prefix(colon + 1);
  }
  return true;
}

template <class number>
bool parse_id(std::string_view text, number& id) {
  unsigned long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return false;
  id = static_cast<number>(value);
  return static_cast<unsigned long>(id) == value;
}

// An account line: name, password, uid, gid, and the rest.
struct account {
  std::string_view name;
  uid_t uid = 0;
  gid_t gid = 0;
};

bool parse_account(std::string_view line, account& found) {
  std::string_view fields[5];
  if (!split_fields(line, fields) || !parse_id(fields[2], found.uid) || !parse_id(fields[3], found.gid)) {
    return false;
  }
  found.name = fields[0];
  return true;
}

// The uid of the account named name; false when the accounts file lists
// none.
bool uid_of(std::string_view name, uid_t& uid) {
  line_reader accounts(accounts_file());
  std::string_view line;
  bool overlong = false;
  account found;
  while (accounts.next(line, overlong)) {
    if (!overlong && parse_account(line, found) && found.name == name) {
      uid = found.uid;
      return true;
    }
  }
  return false;
}

}  // namespace

void set_account_files(const char* passwd, const char* group) {
  passwd_file = passwd;
  group_file = group;
}

bool account_name(uid_t uid, char* name, std::size_t size) {
  if (size == 0) return false;
  line_reader accounts(accounts_file());
  std::string_view line;
  bool overlong = false;
  account found;
  while (accounts.next(line, overlong)) {
    if (overlong || !parse_account(line, found) || found.uid != uid || found.name.empty()) continue;
    const std::size_t length = found.name.size() < size ? found.name.size() : size - 1;
    std::memcpy(name, found.name.data(), length);
    name[length] = '\0';
    return true;
  }
  return false;
}

bool group_has_only(gid_t gid, uid_t one, uid_t other) {
  auto allowed = [one, other](uid_t uid) { return uid == one || uid == other; };
  line_reader groups(groups_file());
  if (!groups.opened()) return false;
  std::string_view line;
  bool overlong = false;
  bool listed = false;
  while (groups.next(line, overlong)) {
    // A line that cannot be read may be the group's, with any members.
    if (overlong) return false;
    std::string_view fields[4];
    gid_t found = 0;
    if (!split_fields(line, fields) || !parse_id(fields[2], found) || found != gid) continue;
    listed = true;
    for (std::string_view members = fields[3]; !members.empty();) {
      const std::size_t comma = members.find(',');
      const std::string_view member = members.substr(0, comma);
      members.remove_prefix(comma == std::string_view::npos ? members.size() : comma + 1);
      if (member.empty()) continue;
      uid_t uid = 0;
      if (!uid_of(member, uid) || !allowed(uid)) return false;
    }
  }
  if (!listed) return false;
  line_reader accounts(accounts_file());
  if (!accounts.opened()) return false;
  account found;
  while (accounts.next(line, overlong)) {
    if (overlong) return false;
    if (parse_account(line, found) && found.gid == gid && !allowed(found.uid)) return false;
  }
  return true;
}
