#include "shared_folders/shared_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string_view>
#include <vector>

#include "shared_folders/accounts.h"
#include "shared_folders/errno_kept.h"
#include "shared_folders/file_descriptor.h"

namespace {
// What the last walk refused: a symbolic link, or a file with more than one
// name, as the walk had its path up to it, with its owner. Written by the
// walk itself, so no allocation.
struct refused_name {
  enum { none, symbolic_link, second_name } kind = none;
  uid_t owner = 0;
  nlink_t names = 0;
  char path[PATH_MAX] = {};
  // The folder that holds it as found (st_mode 0: not known), and its path
  // ("": the system gives none).
  struct stat folder {};
  char folder_path[PATH_MAX] = {};
  // The folder's access ACL as the system gives it (acl_size bytes; 0: it
  // has none, its mode says all; -1: one that could not be read): where it
  // has one, the mode's group bits are its mask, and whom its entries let
  // write is in them alone. As large as an attribute's value may be
  // (XATTR_SIZE_MAX), so any ACL the system holds is read whole.
  unsigned char acl[65536] = {};
  ssize_t acl_size = 0;
  // A link refused on the way to a folder: the ways out name the folder.
  bool to_folder = false;
};
refused_name last_refused;

// The /proc link of what is open on fd (AT_FDCWD: the working folder), which
// leads to that very file, into link. No allocation.
void descriptor_link(int fd, char (&link)[32]) {
  std::memcpy(link, "/proc/self/cwd", sizeof "/proc/self/cwd");
  if (fd == AT_FDCWD) return;
  std::size_t at = std::strlen("/proc/self/");
  std::memcpy(link + at, "fd/", 3);
  at += 3;
  char digits[12];
  std::size_t count = 0;
  unsigned n = static_cast<unsigned>(fd);
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (count > 0) link[at++] = digits[--count];
  link[at] = '\0';
}

// The path the system has for what is open on fd (AT_FDCWD: the working
// folder) into path (PATH_MAX bytes); false when it has none. No
// allocation.
bool descriptor_path(int fd, char (&path)[PATH_MAX]) {
  char link[32];
  descriptor_link(fd, link);
  const ssize_t length = ::readlink(link, path, sizeof path);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path || path[0] != '/') return false;
  path[length] = '\0';
  return true;
}

void refuse(decltype(refused_name::kind) kind, const struct stat& found, const char* path, std::size_t length,
            int holder) {
  last_refused.kind = kind;
  last_refused.to_folder = false;
  last_refused.owner = found.st_uid;
  last_refused.names = found.st_nlink;
  std::memcpy(last_refused.path, path, length);
  last_refused.path[length] = '\0';
  const int found_folder =
      holder == AT_FDCWD ? ::stat(".", &last_refused.folder) : ::fstat(holder, &last_refused.folder);
  if (found_folder != 0) last_refused.folder.st_mode = 0;
  if (!descriptor_path(holder, last_refused.folder_path)) last_refused.folder_path[0] = '\0';
  constexpr const char* acl_name = "system.posix_acl_access";
  ssize_t& size = last_refused.acl_size;
  size = holder == AT_FDCWD ? ::getxattr(".", acl_name, last_refused.acl, sizeof last_refused.acl)
                            : ::fgetxattr(holder, acl_name, last_refused.acl, sizeof last_refused.acl);
  if (size < 0 && errno == EBADF) {
    // The walk holds its folders O_PATH, which gives no attributes itself:
    // they are read through the descriptor's /proc link, that very folder.
    char link[32];
    descriptor_link(holder, link);
    size = ::getxattr(link, acl_name, last_refused.acl, sizeof last_refused.acl);
  }
  if (size < 0) size = errno == ENODATA || errno == ENOTSUP ? 0 : -1;
}

bool runner_or_root(uid_t uid) { return uid == 0 || uid == ::geteuid(); }

// Whether no one but the folder's owner (this process's user or root, as
// the callers know) and root may write into the folder found. A folder its
// group may write is shared, whoever's group that is: who is in a group, or
// may join it, is the name service's to say (a directory service, user
// records, the group shadow file's members and password), and no reading
// of the files can be sure of it. Where the folder has an ACL its group
// bits are the ACL's mask, which bounds every named user and group entry.
bool only_runner_or_root_write(const struct stat& folder) { return (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

// Whether no one but this process's user and root can have given an entry
// of theirs its name in the folder open on fd: the folder is one of theirs
// that no one else may write into, or, when sticky_will_do, one of theirs
// with the sticky bit, where no one else may rename or remove their entries
// (but anyone who may write there can still give one of those files a new
// name, a second name, where none stands).
bool names_given_by_runner_or_root(int fd, bool sticky_will_do) {
  struct stat folder {};
  if (::fstat(fd, &folder) != 0 || !runner_or_root(folder.st_uid)) return false;
  if (only_runner_or_root_write(folder)) return true;
  return sticky_will_do && (folder.st_mode & S_ISVTX) != 0;
}

// Whether the symbolic link `link` (as pinned) in the folder `holder` may be
// followed: it is this process's user's or root's, and no one else can have
// given it its name there. A link is followed to write, or to read what is
// then written where others read it: one that anyone else named (a link of
// theirs, or one of the administrator's that they renamed) would have the
// program write wherever it points, or copy what it points at out.
bool link_is_trusted(const struct stat& link, int holder) {
  return runner_or_root(link.st_uid) && names_given_by_runner_or_root(holder, link.st_nlink == 1);
}

hardlink_protection_probe protection_probe = nullptr;

// Whether the system lets a user give a file a new name only when he owns
// it or may read and write it (fs.protected_hardlinks, on by default).
bool hardlinks_protected() {
  if (protection_probe != nullptr) return protection_probe();
  const int fd = ::open("/proc/sys/fs/protected_hardlinks", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char setting = '0';
  const bool read = ::read(fd, &setting, 1) == 1;
  ::close(fd);
  return read && setting != '0';
}

// Whether the file found (st) under a name in the folder `holder` is not to
// be written through that name. A second name is written through as any
// name is: the system checks the access, and where hard links are
// protected no one can have given a file a name there unless he may write
// it himself. Without that protection anyone may name any file he can
// reach, one of another user's that the runner may write among them, so no
// one writes through a second name in a folder where anyone but the runner
// and root can have given it.
bool second_name_refused(const struct stat& st, int holder, int flags) {
  if (!S_ISREG(st.st_mode) || st.st_nlink <= 1 || (flags & O_ACCMODE) == O_RDONLY) return false;
  if (hardlinks_protected()) return false;
  return !names_given_by_runner_or_root(holder, false);
}

// As many links as the kernel follows in one path.
constexpr int max_links_followed = 40;

link_walk_hook link_pinned_hook = nullptr;

// open_through_trusted_links, with what the file opened is in `opened`.
int walk_trusted_links(const char* path, int flags, bool follow_last, mode_t mode, struct stat& opened) {
  last_refused.kind = refused_name::none;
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
    // Why the walk stops when no link stands at the name after all.
    int not_a_link = ENOTDIR;
    if (last) {
      const int fd = ::openat(dir, name, flags | O_NOFOLLOW, mode);
      if (fd >= 0) {
        const int error = ::fstat(fd, &opened) != 0                                 ? errno
                          : second_name_refused(opened, dir, flags) ? EMLINK
                                                                     : 0;
        if (error == 0) {
          ::close(dir);
          return fd;
        }
        if (error == EMLINK) refuse(refused_name::second_name, opened, rest, end, dir);
        ::close(fd);
        return fail(error);
      }
      // A link in a sticky folder may be refused by the system itself
      // (fs.protected_symlinks) before this rule is asked, and a link opened
      // as a folder (O_DIRECTORY) is no folder to it: either is still a
      // link in the file's place.
      not_a_link = errno;
      const bool folder_wanted = (flags & O_DIRECTORY) != 0 && not_a_link == ENOTDIR;
      if (not_a_link != ELOOP && not_a_link != EACCES && !folder_wanted) return fail(not_a_link);
      if (not_a_link == ELOOP && !follow_last) return fail(ELOOP);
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
    // The link is pinned, and its owner and its target are read from that
    // one inode: the name may be given to another link in between.
    const int pinned = ::openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    // Nothing at the name is no link either: the reason the open gave
    // stands (a create refused in a folder the user may not write is
    // EACCES, not this look's ENOENT).
    if (pinned < 0) return fail(errno == ENOENT ? not_a_link : errno);
    auto fail_pinned = [&fail, pinned](int error) {
      ::close(pinned);
      return fail(error);
    };
    struct stat link {};
    if (::fstatat(pinned, "", &link, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) return fail_pinned(errno);
    if (!S_ISLNK(link.st_mode)) return fail_pinned(not_a_link);
    if (last && !follow_last) return fail_pinned(ELOOP);
    if (!link_is_trusted(link, dir)) {
      refuse(refused_name::symbolic_link, link, rest, end, dir);
      last_refused.to_folder = !last || (flags & O_DIRECTORY) != 0;
      return fail_pinned(EACCES);
    }
    if (++links > max_links_followed) return fail_pinned(ELOOP);
    if (link_pinned_hook != nullptr) link_pinned_hook(dir, name);
    char target[PATH_MAX];
    const ssize_t n = ::readlinkat(pinned, "", target, sizeof target);
    const int read_error = errno;
    ::close(pinned);
    if (n <= 0) return fail(n == 0 ? ENOENT : read_error);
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

// fd (opened without waiting, st what it is) when it is a regular file,
// made blocking and emptied when truncate is set; else closed, and -1 with
// errno set.
int regular_or_closed(int fd, const struct stat& st, bool truncate) {
  int error = 0;
  if (!S_ISREG(st.st_mode)) {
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

void set_link_walk_hook(link_walk_hook hook) { link_pinned_hook = hook; }

void set_hardlink_protection_probe(hardlink_protection_probe probe) { protection_probe = probe; }

int open_through_trusted_links(const char* path, int flags, bool follow_last, mode_t mode) {
  struct stat opened {};
  return walk_trusted_links(path, flags, follow_last, mode, opened);
}

int open_folder_through_trusted_links(const std::string& path, int flags) {
  // The walk opens a name: the folder's own "." is the last one, whatever
  // slashes end the path, and the root is "/.".
  return open_through_trusted_links((path + "/.").c_str(), flags | O_DIRECTORY | O_CLOEXEC, true);
}

int open_regular(const char* path, int flags, mode_t mode) {
  const int open_flags = (flags & ~(O_TRUNC | O_NOFOLLOW)) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  struct stat opened {};
  const int fd = walk_trusted_links(path, open_flags, (flags & O_NOFOLLOW) == 0, mode, opened);
  if (fd < 0) return -1;
  return regular_or_closed(fd, opened, (flags & O_TRUNC) != 0);
}

int open_regular_for_writing(const char* path, int extra_flags) {
  return open_regular(path, O_WRONLY | O_CREAT | (extra_flags & (O_APPEND | O_TRUNC | O_NOFOLLOW)));
}

int open_regular_for_reading(const char* path, int extra_flags) {
  last_refused.kind = refused_name::none;
  return open_regular_for_reading_at(AT_FDCWD, path, extra_flags);
}

std::FILE* fopen_regular_for_reading(const char* path) {
  const int fd = open_regular_for_reading(path);
  if (fd < 0) return nullptr;
  std::FILE* stream = ::fdopen(fd, "rb");
  if (stream == nullptr) {
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return stream;
}

std::string open_error_text(int error) {
  return error == EINVAL || error == ENXIO ? "not a regular file" : std::strerror(error);
}

std::string cannot_be_read(int error) { return " cannot be read (" + open_error_text(error) + ")"; }

bool read_to_end(int fd, std::string& contents) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got == 0;
    contents.append(buffer, static_cast<std::size_t>(got));
  }
}

bool read_regular_file(const char* path, std::string& contents, int extra_flags) {
  contents.clear();
  const int fd = open_regular_for_reading(path, extra_flags);
  if (fd < 0) return false;
  const bool read = read_to_end(fd, contents);
  const int error = errno;
  ::close(fd);
  errno = error;
  return read;
}


std::string owner_text(uid_t uid) {
  const errno_kept told_after_the_failure;
  std::string owner = "uid " + std::to_string(uid);
  if (char name[256]; account_name(uid, name, sizeof name)) owner = std::string(name) + " (" + owner + ")";
  return owner;
}

namespace {

std::string group_text(gid_t gid) {
  const errno_kept told_after_the_failure;
  std::string group = "gid " + std::to_string(gid);
  if (char name[256]; group_name(gid, name, sizeof name)) group = std::string(name) + " (" + group + ")";
  return group;
}

}  // namespace

std::string shell_word(const std::string& path) {
  constexpr const char* plain = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._-+,:@%";
  if (!path.empty() && path.find_first_not_of(plain) == std::string::npos) return path;
  std::string quoted = "'";
  for (const char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

namespace {

// Who but the owner may write into the folder a link was refused in, as
// its mode and its access ACL say.
struct folder_writers {
  bool group = false;   // its group: the owning group's own entry, where it has an ACL
  bool anyone = false;  // everyone
  // Users and groups its ACL names with write, under its mask.
  std::vector<std::uint32_t> users;
  std::vector<std::uint32_t> groups;
  // Its mode gives its group class write (the mask of its ACL) that no
  // entry of the ACL has.
  bool mask_alone = false;

  bool named() const { return !users.empty() || !groups.empty(); }
  bool any() const { return group || anyone || named() || mask_alone; }
};

// The entries of an access ACL as the system gives it: a version (2), then
// entries of a tag, permissions and an id, each little-endian.
constexpr std::uint32_t acl_version = 2;
constexpr unsigned acl_user = 0x02, acl_group_obj = 0x04, acl_group = 0x08, acl_mask = 0x10;
constexpr unsigned acl_write = 0x02;

std::uint32_t little_endian(const unsigned char* bytes, int count) {
  std::uint32_t n = 0;
  for (int i = count - 1; i >= 0; --i) n = n << 8 | bytes[i];
  return n;
}

folder_writers writers_of(const refused_name& refused) {
  folder_writers writers;
  const mode_t mode = refused.folder.st_mode;
  writers.anyone = (mode & S_IWOTH) != 0;
  // The group bits are the mask where there is an ACL: without their write
  // no entry of the group class may write.
  if ((mode & S_IWGRP) == 0) return writers;
  const unsigned char* acl = refused.acl;
  const auto size = static_cast<std::size_t>(refused.acl_size);
  if (refused.acl_size <= 0 || size < 4 || (size - 4) % 8 != 0 || little_endian(acl, 4) != acl_version) {
    writers.group = true;
    return writers;
  }
  unsigned mask = acl_write;
  for (std::size_t at = 4; at < size; at += 8) {
    if (little_endian(acl + at, 2) == acl_mask) mask = little_endian(acl + at + 2, 2);
  }
  for (std::size_t at = 4; at < size; at += 8) {
    const unsigned tag = little_endian(acl + at, 2);
    if ((little_endian(acl + at + 2, 2) & mask & acl_write) == 0) continue;
    const std::uint32_t id = little_endian(acl + at + 4, 4);
    if (tag == acl_group_obj) writers.group = true;
    if (tag == acl_user) writers.users.push_back(id);
    if (tag == acl_group) writers.groups.push_back(id);
  }
  writers.mask_alone = !writers.group && !writers.named();
  return writers;
}

// "its group, shop (gid 4242), may write into it too", and the like: who
// but the owner may write into the folder.
std::string who_else_writes(const folder_writers& writers, gid_t gid) {
  const std::string group = "its group, " + group_text(gid) + ",";
  std::string who = writers.group && writers.anyone ? group + " and anyone else may write into it"
                    : writers.group                 ? group + " may write into it"
                    : writers.anyone                ? "anyone may write into it"
                                                    : "";
  if (!who.empty()) who += " too";
  if (writers.mask_alone && !writers.anyone) who = "the mask of its ACL gives its group class write";
  if (!writers.named()) return who;
  std::vector<std::string> named;
  for (const std::uint32_t uid : writers.users) named.push_back("user " + owner_text(uid));
  for (const std::uint32_t id : writers.groups) named.push_back("group " + group_text(id));
  std::string list = named.front();
  for (std::size_t i = 1; i < named.size(); ++i) list += (i + 1 == named.size() ? " and " : ", ") + named[i];
  return who.empty() ? "its ACL lets " + list + " write into it too"
                     : who + ", and its ACL lets " + list + " write into it";
}

// The commands that take that write away, on target (" DIR"): the ACL's
// entries first, as setfacl sets the mask anew from what is left.
std::string take_write_away(const folder_writers& writers, const std::string& target) {
  std::string entries;
  for (const std::uint32_t uid : writers.users) entries += (entries.empty() ? "u:" : ",u:") + std::to_string(uid);
  for (const std::uint32_t gid : writers.groups) entries += (entries.empty() ? "g:" : ",g:") + std::to_string(gid);
  std::string who;
  if (writers.group || writers.mask_alone) who += 'g';
  if (writers.anyone) who += 'o';
  std::string commands = entries.empty() ? std::string() : "setfacl -x " + entries + target;
  if (!who.empty()) commands += (commands.empty() ? "chmod " : ", then chmod ") + who + "-w" + target;
  return commands;
}

// Why the link in refused was not followed, and how to keep such a link,
// in a way that works for the folder it stands in: a folder of another's
// is his to rename anything in, a link of another's is never followed, and
// in a folder of the runner's or root's that others may write into the way
// out is the sticky bit or the write taken away. The user takes such a
// folder for his own (a 0775 folder of his private group, under umask 002,
// or one whose ACL lets another write), so the text says who else may.
std::string why_not_followed(const refused_name& refused) {
  const struct stat& folder = refused.folder;
  const std::string rule = "a link is followed only when it belongs to the user who runs the program or to root";
  // What works wherever the link stands.
  const std::string itself = refused.to_folder ? "put the folder itself in its place" : "put the file itself in its place";
  const std::string anywhere = itself + ", or keep such a link, as your own, in a folder of your own that no one else "
                                        "may write into";
  if (!S_ISDIR(folder.st_mode)) {
    return rule + ", in a folder of theirs that no one else may write into or that has the sticky bit, where no one "
                  "else can have given it its name; " + anywhere;
  }
  const std::string place = refused.folder_path[0] != '\0' ? shell_word(refused.folder_path) : std::string();
  const std::string target = place.empty() ? std::string(" on the folder") : " " + place;
  const std::string its_folder = (place.empty() ? std::string("its folder") : "its folder " + place) +
                                 " belongs to " + owner_text(folder.st_uid);
  if (!runner_or_root(folder.st_uid)) {
    // Its owner may rename any entry whatever the mode: no chmod helps.
    return its_folder + ", who may rename anything in it, sticky bit or not, so someone else could have given the "
                        "link its name there; " + anywhere;
  }
  const folder_writers writers = writers_of(refused);
  const bool sticky = (folder.st_mode & S_ISVTX) != 0;
  const std::string who = who_else_writes(writers, folder.st_gid);
  const std::string sticky_way = "give the folder the sticky bit (chmod +t" + target + ")";
  const std::string write_way =
      "where no one else is to write there, take that write away (" + take_write_away(writers, target) + ")";
  // Why others' write stands in the way: someone else could have named the
  // link, or, with the mask of an ACL alone, the mode says they may.
  const std::string shared = writers.mask_alone && !writers.anyone
                                 ? ", but " + who + ", though no entry of it has that, and a folder whose group "
                                   "class may write counts as shared"
                                 : ", but " + who + ", so someone else could have given the link its name there";
  if (!runner_or_root(refused.owner)) {
    // A link made anew has one name, which the sticky bit keeps.
    if (!writers.any() || sticky) {
      return rule + "; to keep such a link, make one of your own in its place, or " + itself;
    }
    return rule + ", and " + its_folder + shared + "; to keep such a link, make one of your own in its place and " +
           sticky_way + " or, " + write_way + "; or " + itself;
  }
  if (sticky) {
    // Refused in a sticky folder only for the names it has.
    return its_folder + " and has the sticky bit, but " + who + ", and the sticky bit keeps others from a link's " +
           "name only while it has one: this one has " + std::to_string(refused.names) + " (hard links); to keep " +
           "such a link, make it anew under this name alone, or, " + write_way + ", or " + itself;
  }
  return its_folder + shared + "; to keep such a link, " + sticky_way + ", or, " + write_way + ", or " + itself;
}

}  // namespace

std::string refused_link_text(int error) {
  const errno_kept told_after_the_failure;
  const std::string path = last_refused.path;
  if (error == EACCES && last_refused.kind == refused_name::symbolic_link) {
    return path + " is a symbolic link of " + owner_text(last_refused.owner) +
           ", not followed: " + why_not_followed(last_refused);
  }
  if (error == EMLINK && last_refused.kind == refused_name::second_name) {
    return path + " is one of " + std::to_string(last_refused.names) + " names (hard links) of a file of " +
           owner_text(last_refused.owner) +
           ", not written through: hard links are not protected here (fs.protected_hardlinks is 0), so anyone "
           "may give any file a name, and a file with more than one name is written through only in a folder of "
           "the user's own or root's that no one else may write into; put a file of its own in its place, or "
           "turn the protection on (sysctl fs.protected_hardlinks=1)";
  }
  return {};
}

bool set_aside(const char* name, std::string& kept_as, const char* kept_name) {
  return set_aside_at(AT_FDCWD, name, kept_as, kept_name);
}

int open_own_file(const char* path, int flags, mode_t mode, std::string& kept_as) {
  // The folder is reached as open_regular reaches it, through trusted links
  // alone; the name in it is the program's own.
  kept_as.clear();
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return open_own_file_at(AT_FDCWD, path, flags, mode, kept_as);
  const std::string folder_part(path, static_cast<std::size_t>(slash - path) + 1);
  const file_descriptor folder(open_folder_through_trusted_links(folder_part));
  if (folder.get() < 0) return -1;
  const int fd = open_own_file_at(folder.get(), slash + 1, flags, mode, kept_as);
  if (!kept_as.empty()) kept_as.insert(0, folder_part);
  return fd;
}

void remove_own_leftover(int folder, const char* name) {
  struct stat st {};
  if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
      st.st_nlink == 1) {
    ::unlinkat(folder, name, 0);
  }
}

int make_own_folder(const char* path) { return make_own_folder_at(AT_FDCWD, path); }

namespace {
bool same_file(int fd, int folder, const char* name, int at_flags) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 && ::fstatat(folder, name, &named, at_flags) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Whether the folder found is this process's user's and no one else may
// write into it.
bool is_own(const struct stat& folder) {
  return S_ISDIR(folder.st_mode) && folder.st_uid == ::geteuid() && (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}
}  // namespace

bool on_one_file_system(int fd, int other) {
  struct stat a {};
  struct stat b {};
  return ::fstat(fd, &a) == 0 && ::fstat(other, &b) == 0 && a.st_dev == b.st_dev;
}

bool names_file(const char* name, int fd, bool follow_link) {
  return same_file(fd, AT_FDCWD, name, follow_link ? 0 : AT_SYMLINK_NOFOLLOW);
}

bool names_file_at(int folder, const char* name, int fd) { return same_file(fd, folder, name, AT_SYMLINK_NOFOLLOW); }

std::string path_of_descriptor(int fd) {
  const errno_kept told_after_the_failure;
  char path[PATH_MAX];
  if (!descriptor_path(fd, path)) return {};
  return names_file(path, fd, false) ? std::string(path) : std::string();
}

std::string path_now(int fd, const std::string& path) {
  const errno_kept told_after_the_failure;
  return names_file(path.c_str(), fd, true) ? path : path_of_descriptor(fd);
}

bool is_own_folder(int fd, const char* path) { return is_own_folder_at(AT_FDCWD, path, fd); }

bool is_own_folder_at(int parent, const char* name, int fd) {
  struct stat opened {};
  struct stat named {};
  if (::fstat(fd, &opened) != 0 || ::fstatat(parent, name, &named, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!is_own(opened)) {
    errno = EPERM;
    return false;
  }
  if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
    errno = ESTALE;
    return false;
  }
  return true;
}

int open_folder_at(int parent, const char* name) {
  return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

int open_own_folder_at(int parent, const char* name) {
  const int fd = open_folder_at(parent, name);
  if (fd < 0) return -1;
  struct stat folder {};
  struct stat holder {};
  if (::fstat(fd, &folder) == 0 && ::fstat(parent, &holder) == 0 && is_own(folder) &&
      folder.st_dev == holder.st_dev) {
    return fd;
  }
  ::close(fd);
  errno = EPERM;
  return -1;
}

bool folder_names(int fd, std::vector<std::string>& names) {
  // A listing of its own: the folder's descriptor keeps its offset.
  const int listed = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return false;
  DIR* listing = ::fdopendir(listed);
  if (listing == nullptr) {
    const int error = errno;
    ::close(listed);
    errno = error;
    return false;
  }
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const int error = errno;
  ::closedir(listing);
  errno = error;
  return error == 0;
}

namespace {
bool remove_folder_contents(int fd) {
  std::vector<std::string> names;
  if (!folder_names(fd, names)) return false;
  for (const std::string& name : names) {
    if (::unlinkat(fd, name.c_str(), 0) == 0 || errno == ENOENT) continue;
    const int not_removed = errno;
    if (not_removed != EISDIR && not_removed != EPERM) return false;
    const file_descriptor inner(open_folder_at(fd, name.c_str()));
    if (inner.get() < 0) {
      // No folder after all (a file the sticky bit keeps): the removal's
      // reason stands, not the look's.
      if (errno == ENOTDIR || errno == ELOOP) errno = not_removed;
      return false;
    }
    if (!remove_folder_contents(inner.get())) return false;
    if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return false;
  }
  return true;
}
}  // namespace

bool remove_folder_at(int parent, const char* name, int fd) {
  if (!remove_folder_contents(fd)) return false;
  if (!names_file_at(parent, name, fd)) return true;
  return ::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

int open_regular_at(int folder, const char* name, int flags, mode_t mode) {
  last_refused.kind = refused_name::none;
  const int fd =
      ::openat(folder, name, (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  struct stat st {};
  const int error = ::fstat(fd, &st) != 0                ? errno
                    : second_name_refused(st, folder, flags) ? EMLINK
                                                              : 0;
  if (error == EMLINK) refuse(refused_name::second_name, st, name, std::strlen(name), folder);
  if (error != 0) {
    ::close(fd);
    errno = error;
    return -1;
  }
  return regular_or_closed(fd, st, (flags & O_TRUNC) != 0);
}

int open_regular_for_reading_at(int folder, const char* name, int extra_flags) {
  const int fd = ::openat(folder, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (extra_flags & O_NOFOLLOW));
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return regular_or_closed(fd, st, false);
}

bool set_aside_at(int folder, const char* name, std::string& kept_as, const char* kept_name) {
  for (unsigned n = 1;; ++n) {
    std::string to =
        std::string(kept_name != nullptr ? kept_name : name) + (n == 1 ? ".kept" : ".kept" + std::to_string(n));
    // Never over a file kept before, even one another process is putting
    // there meanwhile.
    if (::renameat2(folder, name, folder, to.c_str(), RENAME_NOREPLACE) == 0) {
      kept_as = std::move(to);
      return true;
    }
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace rename: the free name is looked
    // for first.
    struct stat st {};
    if (::fstatat(folder, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
    if (::renameat(folder, name, folder, to.c_str()) != 0) return false;
    kept_as = std::move(to);
    return true;
  }
}

int open_own_file_at(int folder, const char* name, int flags, mode_t mode, std::string& kept_as) {
  kept_as.clear();
  const bool fresh = (flags & O_EXCL) != 0;
  // Another process may plant again between the set-aside and the open: a
  // few rounds, then the last failure stands.
  for (int round = 0; round < 3; ++round) {
    const int fd = open_regular_at(folder, name, flags | O_CREAT, mode);
    if (fd >= 0) return fd;
    const bool planted = errno == ELOOP || errno == EISDIR || errno == ENXIO || errno == EINVAL ||
                         errno == EMLINK || (fresh && errno == EEXIST);
    if (!planted) return -1;
    const int error = errno;
    if (!set_aside_at(folder, name, kept_as)) {
      // Gone meanwhile: the name is free for the next round.
      if (errno != ENOENT) return -1;
    }
    errno = error;
  }
  return -1;
}

namespace {
// Opens the folder just made at name in parent and gives it the mode
// 0700 (the set-group-ID bit the folder above hands down kept): 0, or why
// it is not kept (not this user's alone, no longer at name, or, with
// must_be_empty, not on parent's device or holding anything). fd is left
// open on what was opened, kept or not.
//
// The process's mask is left as it is: the repair writes from a thread,
// and a mask changed for a moment would be that thread's too. A mask gives
// mkdirat's 0700 fewer bits, never more: one that takes the owner's read
// leaves a folder its maker may not open to read (but as root), so it is
// then opened O_PATH, which needs no permission on the folder itself, and
// given its mode through that descriptor's /proc link, which leads to that
// very folder whatever stands at its name by then. A default ACL of the
// folder above may give more than the mode: the mode set then takes it
// back (it is the ACL's mask).
int keep_made_folder(int parent, const char* name, bool must_be_empty, int& fd) {
  const auto why = [] { return errno != 0 ? errno : EIO; };
  fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 && errno == EACCES) {
    fd = ::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || ::fstat(fd, &st) != 0) return why();
    if (st.st_uid != ::geteuid()) return EPERM;
    char link[32];
    descriptor_link(fd, link);
    if (::chmod(link, S_IRWXU | (st.st_mode & S_ISGID)) != 0) return why();
    const int path_fd = fd;
    fd = ::openat(path_fd, ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    const int error = errno;
    if (fd < 0) {
      fd = path_fd;
      return error;
    }
    ::close(path_fd);
  }
  if (fd < 0 || ::fstat(fd, &st) != 0) return why();
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return EPERM;
  if ((st.st_mode & 0777) != S_IRWXU && ::fchmod(fd, S_IRWXU | (st.st_mode & S_ISGID)) != 0) return why();
  if (::fstat(fd, &st) != 0) return why();
  if (!is_own(st)) return EPERM;
  if (!names_file_at(parent, name, fd)) return ESTALE;
  if (!must_be_empty) return 0;
  struct stat holder {};
  if (::fstat(parent, &holder) != 0) return why();
  if (st.st_dev != holder.st_dev) return EPERM;
  std::vector<std::string> held;
  if (!folder_names(fd, held)) return why();
  return held.empty() ? 0 : ENOTEMPTY;
}

// Removes the folder made at name in parent that was not kept, while the
// name leads to an empty folder of this user's: the one open on fd where
// one was opened, else (no descriptor could be had) whatever empty folder
// of his stands there, which holds nothing to lose. 0, or why it stays
// (ESTALE: the name no longer leads to it, or to a folder that holds
// anything).
int unmake_folder(int parent, const char* name, int fd) {
  struct stat st {};
  const bool found = fd >= 0 ? ::fstat(fd, &st) == 0 && names_file_at(parent, name, fd)
                             : ::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!found || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return ESTALE;
  if (::unlinkat(parent, name, AT_REMOVEDIR) == 0) return 0;
  // One that holds anything is not the folder made, which no one else
  // may write into.
  return errno == ENOTEMPTY || errno == EEXIST ? ESTALE : errno;
}

// mkdirat of name in parent, kept as keep_made_folder keeps it: the
// folder's descriptor, or -1 with errno set. made tells whether mkdirat
// made it; one made and not kept is taken back (unmake_folder), *left
// (when given) telling why it stays (0: it does not).
int make_folder_0700(int parent, const char* name, bool must_be_empty, bool& made, int* left) {
  made = false;
  if (left != nullptr) *left = 0;
  if (::mkdirat(parent, name, S_IRWXU) != 0) return -1;
  made = true;
  int fd = -1;
  const int kept = keep_made_folder(parent, name, must_be_empty, fd);
  if (kept == 0) return fd;
  const int stays = unmake_folder(parent, name, fd);
  if (fd >= 0) ::close(fd);
  if (left != nullptr) *left = stays;
  errno = kept;
  return -1;
}

// Six letters and digits drawn at random, as mkdtemp's.
std::string random_letters() {
  static constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::random_device source;
  std::uniform_int_distribution<std::size_t> pick(0, letters.size() - 1);
  std::string drawn(6, ' ');
  for (char& c : drawn) c = letters[pick(source)];
  return drawn;
}

// As many names as mkdtemp tries before it gives up.
constexpr int folder_name_attempts = 100;
}  // namespace

int make_own_folder_at(int parent, const char* name, int* left) {
  bool made = false;
  return make_folder_0700(parent, name, false, made, left);
}

int make_own_folder_at(int parent, const std::string& prefix, std::string& name, int* left) {
  for (int attempt = 0;; ++attempt) {
    name = prefix + random_letters();
    bool made = false;
    const int fd = make_folder_0700(parent, name.c_str(), true, made, left);
    if (made || errno != EEXIST || attempt + 1 == folder_name_attempts) return fd;
  }
}

bool remove_made_folder_at(int parent, const char* name, int fd, const std::vector<std::string>& made) {
  for (const std::string& entry : made) {
    if (::unlinkat(fd, entry.c_str(), 0) != 0 && errno != ENOENT) return false;
  }
  if (!names_file_at(parent, name, fd)) {
    errno = ESTALE;
    return false;
  }
  return ::unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

namespace {

// What st describes and whose, as found_text tells it.
std::string found_text_of(const struct stat& st) {
  const char* kind = S_ISREG(st.st_mode)    ? "a file"
                     : S_ISLNK(st.st_mode)  ? "a symbolic link"
                     : S_ISDIR(st.st_mode)  ? "a folder"
                     : S_ISFIFO(st.st_mode) ? "a FIFO"
                                            : "a special file";
  std::string text = std::string(kind) + " of " + owner_text(st.st_uid);
  if (S_ISREG(st.st_mode) && st.st_nlink > 1) text += " with " + std::to_string(st.st_nlink) + " names";
  return text;
}

}  // namespace

std::string found_text(int folder, const char* name) {
  const errno_kept told_after_the_failure;
  struct stat st {};
  if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
  return found_text_of(st);
}

std::string mode_text(mode_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "mode %04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string found_with_mode_text(int folder, const char* name) {
  const errno_kept told_after_the_failure;
  struct stat st {};
  if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
  return found_text_of(st) + ", " + mode_text(st.st_mode);
}
