#include "base/accounts.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <string_view>

namespace {

const char* passwd_file = nullptr;
const char* group_file = nullptr;
const char* group_shadow_file = nullptr;
const char* nsswitch_file = nullptr;
const char* userdb_root = nullptr;

const char* accounts_file() { return passwd_file != nullptr ? passwd_file : "/etc/passwd"; }
const char* groups_file() { return group_file != nullptr ? group_file : "/etc/group"; }
const char* group_shadows_file() { return group_shadow_file != nullptr ? group_shadow_file : "/etc/gshadow"; }
const char* name_service_file() { return nsswitch_file != nullptr ? nsswitch_file : "/etc/nsswitch.conf"; }

// The lines of a file, read in blocks into buffers of its own. A line
// longer than a buffer is handed on as overlong, with no text.
class line_reader {
 public:
  explicit line_reader(const char* path)
      : fd_(::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)), open_error_(fd_ < 0 ? errno : 0) {}
  line_reader(const line_reader&) = delete;
  line_reader& operator=(const line_reader&) = delete;
  ~line_reader() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool opened() const { return fd_ >= 0; }
  // Why it could not be opened (ENOENT: there is no such file).
  int open_error() const { return open_error_; }
  // Whether every line was read: opened, and no read failed. A rule that
  // rests on what no line says asks this once the lines are done.
  bool read_whole() const { return fd_ >= 0 && !read_failed_; }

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
      read_failed_ = read_failed_ || got < 0;
      if (got <= 0) return false;
      have_ = static_cast<std::size_t>(got);
      at_ = 0;
      return true;
    }
  }

  int fd_;
  int open_error_;
  bool read_failed_ = false;
  char block_[4096];
  std::size_t have_ = 0;
  std::size_t at_ = 0;
  char line_[4096];
};

// What a line of the accounts or groups file is to the rules here: one the
// system skips too (empty, or a comment from its first byte), one in plain
// form, or one that may name an account or a member in a way not read here.
enum class line_kind { skipped, plain, unknown };

bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

// Every field, by its colons: false when the line has more or fewer.
template <std::size_t count>
bool split_exactly(std::string_view line, std::string_view (&fields)[count]) {
  for (std::size_t i = 0; i + 1 < count; ++i) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    fields[i] = line.substr(0, colon);
    line.remove_prefix(colon + 1);
  }
  fields[count - 1] = line;
  return line.find(':') == std::string_view::npos;
}

// A name as useradd writes one: no NIS sign before it (+name, -name, a
// line of + alone), no blank, comma or control character in it.
bool plain_name(std::string_view name) {
  if (name.empty() || name[0] == '+' || name[0] == '-') return false;
  for (const char c : name) {
    if (is_control(c) || c == ' ' || c == ',') return false;
  }
  return true;
}

// A uid or a gid in decimal digits alone, within its type, and not the
// type's -1, which names no one.
template <class number>
bool plain_id(std::string_view text, number& id) {
  if (text.empty() || text.size() > 10) return false;
  unsigned long long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  id = static_cast<number>(value);
  return static_cast<unsigned long long>(id) == value && id != static_cast<number>(-1);
}

line_kind kind_of(std::string_view line, bool overlong) {
  if (overlong) return line_kind::unknown;
  if (line.empty() || line[0] == '#') return line_kind::skipped;
  for (const char c : line) {
    if (is_control(c)) return line_kind::unknown;
  }
  return line_kind::plain;
}

// An account line: name, password, uid, gid, comment, home, shell.
struct account {
  std::string_view name;
  uid_t uid = 0;
  gid_t gid = 0;
};

line_kind read_account(std::string_view line, bool overlong, account& found) {
  const line_kind kind = kind_of(line, overlong);
  if (kind != line_kind::plain) return kind;
  std::string_view fields[7];
  if (!split_exactly(line, fields) || !plain_name(fields[0]) || !plain_id(fields[2], found.uid) ||
      !plain_id(fields[3], found.gid)) {
    return line_kind::unknown;
  }
  found.name = fields[0];
  return line_kind::plain;
}

// A group line: name, password, gid, members (names between commas).
struct group_entry {
  std::string_view name;
  std::string_view password;
  gid_t gid = 0;
  std::string_view members;
};

// The next member of a member list, taken off its front; false at its end.
bool next_member(std::string_view& members, std::string_view& member) {
  if (members.empty()) return false;
  const std::size_t comma = members.find(',');
  member = members.substr(0, comma);
  members.remove_prefix(comma == std::string_view::npos ? members.size() : comma + 1);
  return true;
}

// None, or names between single commas.
bool plain_members(std::string_view members) {
  if (!members.empty() && (members.front() == ',' || members.back() == ',')) return false;
  for (std::string_view member; next_member(members, member);) {
    if (!plain_name(member)) return false;
  }
  return true;
}

line_kind read_group(std::string_view line, bool overlong, group_entry& found) {
  const line_kind kind = kind_of(line, overlong);
  if (kind != line_kind::plain) return kind;
  std::string_view fields[4];
  if (!split_exactly(line, fields) || !plain_name(fields[0]) || !plain_id(fields[2], found.gid) ||
      !plain_members(fields[3])) {
    return line_kind::unknown;
  }
  found.name = fields[0];
  found.password = fields[1];
  found.members = fields[3];
  return line_kind::plain;
}

// A group shadow line: name, password, administrators, members.
struct group_shadow {
  std::string_view name;
  std::string_view password;
  std::string_view administrators;
  std::string_view members;
};

line_kind read_group_shadow(std::string_view line, bool overlong, group_shadow& found) {
  const line_kind kind = kind_of(line, overlong);
  if (kind != line_kind::plain) return kind;
  std::string_view fields[4];
  if (!split_exactly(line, fields) || !plain_name(fields[0]) || !plain_members(fields[2]) ||
      !plain_members(fields[3])) {
    return line_kind::unknown;
  }
  found = {fields[0], fields[1], fields[2], fields[3]};
  return line_kind::plain;
}

// Whether a group's password lets no one who is not a member into it with
// newgrp or sg: none (members only), or locked ("!", "*"); "x" in the
// groups file sends newgrp to the group shadow file, and matches no
// password itself.
bool no_way_in_by_password(std::string_view password, bool in_groups_file) {
  return password.empty() || password[0] == '!' || password[0] == '*' || (in_groups_file && password == "x");
}

// Hands each line of the file at path in plain form, read into an entry
// by read, to visit. false when a line is in no form read here, the file
// cannot be read to its end, or visit says false: what the rules here rest
// on is what no line says, so a line or a file not read may say anything.
// With missing_says_nothing, a file that is not there has no lines.
template <class entry, class visit>
bool every_plain_line(const char* path, line_kind (*read)(std::string_view, bool, entry&), visit&& fn,
                      bool missing_says_nothing = false) {
  line_reader lines(path);
  if (!lines.opened() && missing_says_nothing && lines.open_error() == ENOENT) return true;
  std::string_view line;
  bool overlong = false;
  entry found;
  while (lines.next(line, overlong)) {
    const line_kind kind = read(line, overlong, found);
    if (kind == line_kind::unknown) return false;
    if (kind == line_kind::plain && !fn(found)) return false;
  }
  return lines.read_whole();
}

// Whether every account named name is the owner's (uid owner), and there
// is one; with primary, one of them has that gid as its primary group.
// Every line of the file in plain form, or the answer is false.
bool name_is_owners(std::string_view name, uid_t owner, const gid_t* primary = nullptr) {
  bool named = false;
  bool has_primary = primary == nullptr;
  const bool read = every_plain_line(accounts_file(), read_account, [&](const account& found) {
    if (found.name != name) return true;
    named = true;
    has_primary = has_primary || found.gid == *primary;
    return found.uid == owner;
  });
  return read && named && has_primary;
}

// Whether every name of a member list is one of the owner's accounts.
bool members_owners(std::string_view members, uid_t owner) {
  for (std::string_view member; next_member(members, member);) {
    if (!name_is_owners(member, owner)) return false;
  }
  return true;
}

// The service names of a source list in nsswitch.conf ("files systemd
// [NOTFOUND=return] ..."): the actions in brackets are skipped. false from
// fn ends the walk with false.
template <class visit>
bool for_each_source(std::string_view sources, visit&& fn) {
  bool any = false;
  while (!sources.empty()) {
    const char c = sources.front();
    if (c == ' ' || c == '\t') {
      sources.remove_prefix(1);
    } else if (c == '[') {
      const std::size_t close = sources.find(']');
      if (close == std::string_view::npos) return false;
      sources.remove_prefix(close + 1);
    } else {
      std::size_t end = 0;
      while (end < sources.size() && sources[end] != ' ' && sources[end] != '\t' && sources[end] != '[') ++end;
      if (!fn(sources.substr(0, end))) return false;
      any = true;
      sources.remove_prefix(end);
    }
  }
  return any;
}

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// systemd's user database: records that its name-service module serves as
// accounts and groups (a record's primary group may be any group of the
// files), and the services it asks. Its dynamic users, each with a group of
// its own, and its bridges to the name service itself add no one else.
constexpr const char* userdb_record_folders[] = {"etc/userdb", "run/userdb", "run/host/userdb",
                                                 "usr/local/lib/userdb", "usr/lib/userdb"};
constexpr const char* userdb_service_folder = "run/systemd/userdb";
constexpr std::string_view userdb_own_services[] = {"io.systemd.Multiplexer", "io.systemd.NameServiceSwitch",
                                                    "io.systemd.DynamicUser"};

// Whether the folder root/folder is missing, or holds nothing but the
// names allowed; false when it cannot be read.
bool folder_holds_only(const char* folder, std::span<const std::string_view> allowed) {
  char path[PATH_MAX];
  const char* root = userdb_root != nullptr ? userdb_root : "";
  const std::size_t root_length = std::strlen(root);
  const std::size_t length = std::strlen(folder);
  if (root_length + 1 + length >= sizeof path) return false;
  std::memcpy(path, root, root_length);
  path[root_length] = '/';
  std::memcpy(path + root_length + 1, folder, length + 1);
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  alignas(dirent64) char entries[4096];
  bool only = true;
  for (;;) {
    const ssize_t got = ::getdents64(fd, entries, sizeof entries);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      only = only && got == 0;
      break;
    }
    for (ssize_t at = 0; at < got && only;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      at += entry->d_reclen;
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      only = false;
      for (const std::string_view own : allowed) only = only || name == own;
    }
    if (!only) break;
  }
  ::close(fd);
  return only;
}

bool systemd_adds_no_accounts() {
  for (const char* folder : userdb_record_folders) {
    if (!folder_holds_only(folder, {})) return false;
  }
  return folder_holds_only(userdb_service_folder, userdb_own_services);
}

// Whether the name service takes accounts and groups from the files read
// here alone: nsswitch.conf names the sources of passwd, group and gshadow
// (without a line, the default depends on the C library's version), files,
// or systemd where systemd adds no one.
bool accounts_from_files_alone() {
  line_reader conf(name_service_file());
  if (!conf.opened()) return false;
  std::string_view line;
  bool overlong = false;
  bool systemd = false;
  // passwd, group, gshadow: each must be named.
  bool named[3] = {};
  static constexpr std::string_view databases[3] = {"passwd", "group", "gshadow"};
  while (conf.next(line, overlong)) {
    if (overlong) return false;
    line = line.substr(0, line.find('#'));
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    std::size_t end = 0;
    while (end < line.size() && line[end] != ':' && line[end] != ' ' && line[end] != '\t') ++end;
    const std::string_view database = line.substr(0, end);
    std::size_t which = 0;
    while (which < 3 && !same_letters(database, databases[which])) ++which;
    if (which == 3) continue;
    named[which] = true;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    const bool known = for_each_source(line.substr(colon + 1), [&systemd](std::string_view source) {
      if (source == "systemd") systemd = true;
      return source == "files" || source == "systemd";
    });
    if (!known) return false;
  }
  return conf.read_whole() && named[0] && named[1] && named[2] && (!systemd || systemd_adds_no_accounts());
}

// Whether the owner has the group as his primary group, and no other
// account has.
bool primary_group_of_owner_alone(gid_t gid, uid_t owner) {
  bool owners = false;
  const bool read = every_plain_line(accounts_file(), read_account, [&](const account& found) {
    if (found.gid != gid) return true;
    owners = true;
    return found.uid == owner;
  });
  return read && owners;
}

// Whether the group shadow file, which newgrp and sg take a group's
// members, administrators and password from, lets no one but the owner
// into the group named name: no such file, or its lines of that name name
// no one else and lock the password. A file that cannot be read (only root
// and the shadow group may) may name anyone.
bool group_shadow_owners(std::string_view name, uid_t owner) {
  const auto lets_no_one_else_in = [&](const group_shadow& found) {
    return found.name != name || (no_way_in_by_password(found.password, false) &&
                                  members_owners(found.administrators, owner) && members_owners(found.members, owner));
  };
  return every_plain_line(group_shadows_file(), read_group_shadow, lets_no_one_else_in, true);
}

// Whether the groups file lists the group, and every line of it bears the
// name of the owner's account of that primary group, names no member but
// him, and lets no one in by a password, here or in the group shadow file.
bool group_lines_owners(gid_t gid, uid_t owner) {
  bool listed = false;
  const bool read = every_plain_line(groups_file(), read_group, [&](const group_entry& group) {
    if (group.gid != gid) return true;
    listed = true;
    return no_way_in_by_password(group.password, true) && name_is_owners(group.name, owner, &gid) &&
           members_owners(group.members, owner) && group_shadow_owners(group.name, owner);
  });
  return read && listed;
}

}  // namespace

void set_account_files(const char* passwd, const char* group, const char* gshadow, const char* nsswitch,
                       const char* userdb) {
  passwd_file = passwd;
  group_file = group;
  group_shadow_file = gshadow;
  nsswitch_file = nsswitch;
  userdb_root = userdb;
}

bool account_name(uid_t uid, char* name, std::size_t size) {
  if (size == 0) return false;
  line_reader accounts(accounts_file());
  std::string_view line;
  bool overlong = false;
  account found;
  while (accounts.next(line, overlong)) {
    if (read_account(line, overlong, found) != line_kind::plain || found.uid != uid) continue;
    const std::size_t length = found.name.size() < size ? found.name.size() : size - 1;
    std::memcpy(name, found.name.data(), length);
    name[length] = '\0';
    return true;
  }
  return false;
}

bool is_private_group(gid_t gid, uid_t owner) {
  return accounts_from_files_alone() && primary_group_of_owner_alone(gid, owner) && group_lines_owners(gid, owner);
}
