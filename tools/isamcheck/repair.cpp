// isamcheck --repair: a data file and its index file rebuilt from the data
// file's records, for a pair that a crash damaged before saves were
// journaled (or that was damaged otherwise). The rebuilt pair, with a new
// pair stamp, is written by the single-user handler in a scratch folder
// beside the files and put in their place in the steps of isam/format.h,
// which the next repair or open finishes or undoes when the repair is cut
// off among them; the old pair is copied aside first. A pair named through
// symbolic links is repaired where the links lead, as by the files' own
// paths: the links stay links. The folder that holds the files is opened
// once and checked to hold them; from then on every name the repair looks
// up, makes, renames or removes is an entry of that folder, through its
// descriptor, never a path again: whoever may write the folder above can
// put another folder, or a link, in its place at any moment. For the same
// reason a name given relative is opened from the working folder itself,
// wherever it is by then, never through the working folder's path; that
// path only names the files in the messages.
//
// Which record of an owner is kept (the newest): one that the index finds
// under its own key, since the index entry is the last step of every add
// and rewrite; among several such, or when the index finds none, the one
// at the highest position, as a record taken at the end of the file is
// younger than the ones before it.
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/streams.h"
#include "isam/format.h"
#include "isam/isam.h"
#include "isam/journal.h"
#include "isam/pair_swap.h"
#include "shared_folders/shared_files.h"
#include "tools/isamcheck/check.h"

namespace isamcheck {
namespace {

namespace fs = std::filesystem;

// A folder the repair works in, opened once through the trusted walk (a
// link on the way followed only where no one but the user and root can
// have given it its name) and used through its descriptor; its path is
// only told.
class held_folder {
 public:
  held_folder() = default;
  held_folder(const held_folder&) = delete;
  held_folder& operator=(const held_folder&) = delete;
  ~held_folder() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Opens the folder at path, a relative one walked from the working
  // folder itself, and tells it as shown (its absolute path): the working
  // folder's own name may lead to another folder by then. false with errno
  // set (refused_link_text tells a link refused).
  bool open(const std::string& path, const std::string& shown) {
    path_ = shown;
    // Read, not only looked in: it is synced.
    fd_ = open_folder_through_trusted_links(path, O_RDONLY);
    return fd_ >= 0;
  }
  int fd() const { return fd_; }
  // The path it was told by as it was opened.
  const std::string& path() const { return path_; }
  // Its path now, as whoever may write the folder above can rename it while
  // the repair runs: the path it was told by while that still leads to
  // it, else the one the system has for it; "" when no path leads to it
  // any more (removed, moved out of reach).
  std::string path_now() const { return ::path_now(fd_, path_); }
  // The path of its entry name, as told: by the folder's path now; by its
  // path at the start, said to be stale, when it has none.
  std::string shown(const std::string& name) const {
    const std::string now = path_now();
    const std::string& folder = now.empty() ? path_ : now;
    return (folder == "/" ? "" : folder) + "/" + name + (now.empty() ? moved_away : "");
  }

  static constexpr char moved_away[] = " (its folder has been moved since the repair began)";

 private:
  int fd_ = -1;
  std::string path_;
};

// The pair as the repair holds it: the folder that holds its files, with
// their names there, and, when the names given are links to them, the
// folder of those names, where saves through the links leave their journal.
struct held_pair {
  held_folder files;
  std::string data;
  std::string index;
  held_folder names;        // open only when the names are links
  std::string names_data;   // the data file's name there
  std::string names_index;  // the index file's name there
};

bool exists_at(const held_folder& folder, const std::string& name) {
  struct stat st {};
  return ::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The scratch folders of a data file's repairs, beside it: .isamrepair.<its
// name>.XXXXXX (six random letters and digits).
std::string scratch_prefix(const std::string& data_name) { return ".isamrepair." + data_name + "."; }
constexpr std::size_t scratch_unique_length = 6;

bool is_scratch_name(const std::string& name, const std::string& data_name) {
  const std::string prefix = scratch_prefix(data_name);
  return name.size() == prefix.size() + scratch_unique_length && name.starts_with(prefix) &&
         std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0; });
}

// The mark a repair puts in each scratch folder as soon as it has made it:
// a folder of this user's alone holding it was made by a repair of this
// data file. Any other folder of the user's (a build's staging folder, say)
// may be given a scratch folder's name by whoever may rename in the folder.
constexpr const char* scratch_mark_name = "isamrepair.mark";
std::string scratch_mark_text(const std::string& data_name) { return "isamcheck --repair of " + data_name + "\n"; }

bool holds_scratch_mark(int scratch, const std::string& data_name) {
  const file_descriptor mark(::openat(scratch, scratch_mark_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  std::string text;
  return mark.get() >= 0 && ::fstat(mark.get(), &st) == 0 && S_ISREG(st.st_mode) && read_to_end(mark.get(), text) &&
         text == scratch_mark_text(data_name);
}

// Every name a repair of the pair data_name / index_name writes in its
// scratch folder: its mark and the rebuilt files.
std::vector<std::string> scratch_names(const std::string& data_name, const std::string& index_name) {
  return {scratch_mark_name, data_name, index_name};
}

// Why what stands under a scratch folder's name is none of a repair's.
namespace scratch_text {
constexpr char not_own[] = "not a folder of this user's alone";
constexpr char no_mark[] = "no repair's mark in it";
constexpr char other_names[] = "names in it that no repair writes there";
}  // namespace scratch_text

// What stands under the scratch folders' names of this data file, which
// repairs cut off leave behind; the caller holds the guard, so no repair of
// it is running. A folder of this user's alone that holds the mark and
// nothing but what a repair writes there is emptied of those names and
// removed, and so is one that holds nothing (a repair cut off as it made
// it); anything else (another user's folder, a folder of the user's that
// no repair made or that holds more) is none of the repair's: it is set
// aside, told, and never followed into.
void clear_cut_off_scratch(const held_pair& pair, std::ostream& out) {
  const int parent = pair.files.fd();
  std::vector<std::string> names;
  folder_names(parent, names);
  const std::vector<std::string> made = scratch_names(pair.data, pair.index);
  for (const std::string& name : names) {
    if (!is_scratch_name(name, pair.data)) continue;
    const file_descriptor scratch(open_own_folder_at(parent, name.c_str()));
    std::vector<std::string> held;
    const bool own = scratch.get() >= 0;
    const bool listed = own && folder_names(scratch.get(), held);
    if (listed && held.empty() && ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0) continue;
    const bool only_made = listed && std::all_of(held.begin(), held.end(), [&made](const std::string& n) {
                             return std::find(made.begin(), made.end(), n) != made.end();
                           });
    const char* why = !own                                       ? scratch_text::not_own
                      : !holds_scratch_mark(scratch.get(), pair.data) ? scratch_text::no_mark
                      : !only_made                                ? scratch_text::other_names
                                                                  : nullptr;
    if (why == nullptr) {
      remove_made_folder_at(parent, name.c_str(), scratch.get(), made);
      continue;
    }
    const std::string path = pair.files.shown(name);
    std::string kept_as;
    if (isam::keep_aside_at(parent, name.c_str(), kept_as)) {
      out << path << ": not left by a repair (" << why << "); kept as " << pair.files.shown(kept_as) << "\n";
    } else if (errno != ENOENT) {
      out << path << ": not left by a repair (" << why << "), and it cannot be set aside (" << std::strerror(errno)
          << "); left in place\n";
    }
  }
}

// A scratch folder, made new in the pair's folder, which others write:
// used only when the folder opened by its new name is empty and this
// user's alone (another may have given that name another folder meanwhile),
// then through its descriptor (the files written in it, their renames into
// place), and removed as it was made: the names the repair wrote in it,
// then the empty folder.
class scratch_folder {
 public:
  explicit scratch_folder(const held_pair& pair)
      : folder_(pair.files), made_(scratch_names(pair.data, pair.index)) {
    fd_ = make_own_folder_at(folder_.fd(), scratch_prefix(pair.data), name_);
    if (fd_ < 0) return;
    const file_descriptor mark(
        ::openat(fd_, scratch_mark_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    // Unmarked, it is not used, and goes as the repair ends.
    marked_ = mark.get() >= 0 && write_all(mark.get(), scratch_mark_text(pair.data));
  }
  scratch_folder(const scratch_folder&) = delete;
  scratch_folder& operator=(const scratch_folder&) = delete;
  ~scratch_folder() { remove(); }
  // The folder's descriptor; -1 when it could not be made as it must be.
  int fd() const { return marked_ ? fd_ : -1; }
  // Its path as told now.
  std::string shown() const { return folder_.shown(name_); }
  // Removes it; false with errno set when it stays (the next repair
  // removes it, or sets aside what more it holds).
  bool remove() {
    if (fd_ < 0) return true;
    const bool removed = remove_made_folder_at(folder_.fd(), name_.c_str(), fd_, made_);
    const int error = errno;
    ::close(fd_);
    fd_ = -1;
    errno = error;
    return removed;
  }

 private:
  const held_folder& folder_;
  std::vector<std::string> made_;
  std::string name_;
  int fd_ = -1;
  bool marked_ = false;
};

// Runs work with the folder open on fd as the working folder, where the
// single-user handler writes the rebuilt pair, and gives the working
// folder back: "" or what failed. The way back is held by O_PATH, so a
// working folder the runner may search but not read (0711) is one to come
// back to. One he may not even search (an administrator's 0700 home that
// sudo -u started him in) can never be entered again once left: the work
// then runs in a thread with a working folder of its own (unshare with
// CLONE_FS), and the process's stays where it was for the names given
// after.
std::string in_folder(int fd, const std::string& shown, const std::function<void()>& work) {
  const auto not_entered = [&shown](int error) {
    return "the scratch folder " + shown + " could not be entered (" + std::strerror(error) + ")";
  };
  const file_descriptor back(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (back.get() >= 0) {
    if (::fchdir(fd) != 0) return not_entered(errno);
    work();
    if (::fchdir(back.get()) != 0) std::abort();
    return {};
  }
  const int held_error = errno;
  const auto no_thread = [held_error](const std::string& why) {
    std::error_code no_path;
    return "the working folder " + fs::current_path(no_path).string() + " cannot be held to come back to (" +
           std::strerror(held_error) + "), and no thread of a working folder of its own could be started (" + why +
           ")";
  };
  std::string failed;
  const auto own_folder = [&] {
    if (::unshare(CLONE_FS) != 0) {
      failed = no_thread(std::strerror(errno));
    } else if (::fchdir(fd) != 0) {
      failed = not_entered(errno);
    } else {
      work();
    }
  };
  try {
    std::thread worker(own_folder);
    worker.join();
  } catch (const std::system_error& e) {
    failed = no_thread(e.what());
  }
  return failed;
}

// The seam of the tests that cut a repair off: with ISAMCHECK_TEST_KILL_AT=n
// the repair kills itself before its n-th sync or rename of the files, as a
// crash there would.
void kill_point_for_test() {
  static const char* at = std::getenv("ISAMCHECK_TEST_KILL_AT");
  static int steps = 0;
  if (at != nullptr && std::atoi(at) == ++steps) ::raise(SIGKILL);
}

bool sync_descriptor(int fd) {
  kill_point_for_test();
  return isam::sync_file(fd) == 0;
}

// Renames `from` in the folder open on from_folder to `to` in the folder
// open on to_folder.
bool rename_file(int from_folder, const std::string& from, int to_folder, const std::string& to) {
  kill_point_for_test();
  isam::before_write();
  return ::renameat(from_folder, from.c_str(), to_folder, to.c_str()) == 0;
}

void sync_folder(const held_folder& folder) {
  kill_point_for_test();
  isam::sync_file(folder.fd());
}

// Gives the file open on fd, which the repair made and holds under its one
// name, the owner, the group and the permissions of the file `like`
// describes: the shop's members, and the user whose files they were, keep
// what they could do with the file it stands in for, and no one gets more.
// The owner only when it is another and the runner may give it (root);
// before the mode, as a change of owner or group may clear bits of it.
bool take_permissions(int fd, const struct stat& like) {
  struct stat made {};
  if (::fstat(fd, &made) != 0) return false;
  if (made.st_nlink != 1) {
    errno = EMLINK;
    return false;
  }
  const uid_t owner = ::geteuid() == 0 && like.st_uid != made.st_uid ? like.st_uid : static_cast<uid_t>(-1);
  return ::fchown(fd, owner, like.st_gid) == 0 && ::fchmod(fd, like.st_mode & 0777) == 0;
}

// The copies of the old files that the repair makes beside them before
// it replaces them. A repair that ends with nothing repaired takes them
// back: each is removed while its name still leads to the very copy made
// (whoever may write the folder can put another file under it meanwhile),
// and one that stays is named.
class old_file_copies {
 public:
  explicit old_file_copies(const held_folder& folder) : folder_(folder) {}
  old_file_copies(const old_file_copies&) = delete;
  old_file_copies& operator=(const old_file_copies&) = delete;

  // Copies the file open on from (from its first byte) to a file made new
  // as `to` in the pair's folder, never through a link or over a file put
  // there meanwhile, with the same owner, group and permissions, and syncs
  // it. false with what failed in failed().
  bool copy(int from, const std::string& to) {
    struct stat st {};
    if (from < 0 || ::fstat(from, &st) != 0) return fail(to, from < 0 ? EBADF : errno);
    const file_descriptor copy(open_regular_at(folder_.fd(), to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
    struct stat made {};
    if (copy.get() < 0 || ::fstat(copy.get(), &made) != 0) return fail(to, errno);
    made_.emplace_back(to, made);
    if (!take_permissions(copy.get(), st)) return fail(to, errno);
    char buffer[65536];
    for (off_t at = 0;;) {
      const ssize_t got = ::pread(from, buffer, sizeof buffer, at);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return fail(to, errno);
      if (got == 0) break;
      if (!write_all(copy.get(), std::string_view(buffer, static_cast<std::size_t>(got)))) return fail(to, errno);
      at += got;
    }
    return sync_descriptor(copy.get()) || fail(to, errno);
  }

  // The copy that failed and why, as told.
  const std::string& failed() const { return failed_; }

  // Removes the copies made, telling each one that stays.
  void remove(std::ostream& err) {
    for (const auto& [name, made] : made_) {
      struct stat named {};
      const bool looked = ::fstatat(folder_.fd(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0;
      if (!looked && errno == ENOENT) continue;
      const bool same = looked && named.st_dev == made.st_dev && named.st_ino == made.st_ino;
      if (same && ::unlinkat(folder_.fd(), name.c_str(), 0) == 0) continue;
      const int error = errno;
      err << "isamcheck: " << folder_.shown(name) << ": left in place (";
      if (same || !looked) {
        err << "this repair's copy of the old file, which cannot be removed: " << std::strerror(error) << ")\n";
      } else {
        err << "another file was put under the name of this repair's copy of the old file)\n";
      }
    }
    made_.clear();
  }

 private:
  bool fail(const std::string& name, int error) {
    failed_ = folder_.shown(name) + ": " + std::strerror(error);
    return false;
  }

  const held_folder& folder_;
  std::vector<std::pair<std::string, struct stat>> made_;
  std::string failed_;
};

// The suffix of a repair's copies of the old files: .bak, .bak2, ...
std::string copy_suffix(int n) { return n == 1 ? ".bak" : ".bak" + std::to_string(n); }

// The first of those suffixes free for both files.
int first_free_copy(const held_pair& pair) {
  for (int n = 1;; ++n) {
    if (!exists_at(pair.files, pair.data + copy_suffix(n)) && !exists_at(pair.files, pair.index + copy_suffix(n))) {
      return n;
    }
  }
}

// The copy of the data file that the last repair made before it replaced
// the files, its name in their folder: the last of the suffixes taken; ""
// when there is none.
std::string last_copy(const held_pair& pair) {
  const int free = first_free_copy(pair);
  const std::string copy = free == 1 ? std::string() : pair.data + copy_suffix(free - 1);
  return !copy.empty() && exists_at(pair.files, copy) ? copy : std::string();
}

// What is left to do when the data file is missing: a repair rebuilds
// the pair from the data file, so it must be put back first, from the
// copy a repair made of it (its name in the files' folder) when there is
// one. The command to type only where a path leads to the folder.
std::string put_back(const held_pair& pair, const std::string& copy) {
  if (copy.empty()) return "The files are rebuilt from the data file: put it back and repair again.";
  const held_folder& folder = pair.files;
  const std::string copied = "The last repair copied it to " + folder.shown(copy) + " before it replaced the files: ";
  if (folder.path_now().empty()) return copied + "put that copy back as " + pair.data + " beside it and repair again.";
  return copied + "put that copy back (cp -p " + folder.shown(copy) + " " + folder.shown(pair.data) +
         ") and repair again.";
}

struct choice {
  std::uint32_t position = 0;
  bool indexed = false;
};

// The records to keep, by position: per owner the newest (see the top of
// the file); records without a key (null, or too short for the fixed part)
// are kept as they are unless too short to be a record at all.
std::map<std::uint32_t, const std::vector<std::uint8_t>*> records_to_keep(const file_definition& definition,
                                                                          const pair_contents& contents,
                                                                          std::size_t& too_short) {
  const IFIL& def = *definition.ifil;
  std::set<std::pair<std::string, std::uint32_t>> indexed;
  if (!contents.entries.empty()) indexed.insert(contents.entries[0].begin(), contents.entries[0].end());
  std::map<std::string, choice> newest;  // owner -> record
  std::map<std::uint32_t, const std::vector<std::uint8_t>*> keep;
  too_short = 0;
  for (const auto& [pos, bytes] : contents.records) {
    if (bytes.size() < def.record_length || bytes.empty()) {
      ++too_short;
      continue;
    }
    const std::string key = definition_key(definition, 0, bytes, pos);
    if (key.empty()) {
      keep[pos] = &bytes;
      continue;
    }
    const std::size_t owner_length =
        definition.owner_length > 0 ? std::min<std::size_t>(definition.owner_length, key.size()) : key.size();
    const choice c{pos, indexed.count({key, pos}) != 0};
    auto [it, fresh] = newest.emplace(key.substr(0, owner_length), c);
    if (!fresh && (c.indexed > it->second.indexed || (c.indexed == it->second.indexed && pos > it->second.position))) {
      it->second = c;
    }
  }
  for (const auto& [owner, c] : newest) keep[c.position] = &contents.records.at(c.position);
  return keep;
}

// Writes the kept records into a new pair named as the definition says in
// the current folder. 0, or the ISAM error.
int write_pair(const file_definition& definition, const std::map<std::uint32_t, const std::vector<std::uint8_t>*>& keep,
               const std::string& data_name) {
  IFIL ifil = *definition.ifil;
  char name[ISAM_MAX_NAME + 1];
  if (data_name.size() > ISAM_MAX_NAME) return ERR_CREATE_DATA;
  std::strcpy(name, data_name.c_str());
  ifil.name = name;
  ifil.opened_number = -1;
  if (INTISAM(12, ISAM_MAX_FILES, 4) != 0) return isam_error;
  isam_sync = 0;
  int rc = CREIFIL(&ifil);
  for (auto it = keep.begin(); rc == 0 && it != keep.end(); ++it) {
    std::vector<std::uint8_t> record = *it->second;
    rc = ADDVREC(ifil.opened_number, record.data(), static_cast<std::uint16_t>(record.size()));
  }
  if (ifil.opened_number >= 0 && CLIFIL(&ifil) != 0 && rc == 0) rc = isam_error;
  CLISAM();
  return rc;
}

// Syncs the file `name` in the working folder.
bool sync_path(const std::string& name) {
  const file_descriptor fd(::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  return fd.get() >= 0 && sync_descriptor(fd.get());
}

// Gives the rebuilt file `name` in the working folder (the repair's own
// scratch folder) the owner, the group and the permissions of the old file
// open on old_fd, which it replaces.
bool take_permissions_of(const std::string& name, int old_fd) {
  struct stat old {};
  const file_descriptor fd(::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  return fd.get() >= 0 && ::fstat(old_fd, &old) == 0 && take_permissions(fd.get(), old);
}

// A pair stamp for the rebuilt pair: never 0 (a pair as created) nor the
// stamp of either old file (open on data_fd and index_fd), so that neither
// old file is taken for the rebuilt one's partner.
std::uint32_t new_pair_stamp(int data_fd, int index_fd) {
  std::uint32_t old_data = 0;
  std::uint32_t old_index = 0;
  isam::read_pair_stamp(data_fd, old_data);
  isam::read_pair_stamp(index_fd, old_index);
  std::random_device source;
  for (;;) {
    const std::uint32_t stamp = source();
    if (stamp != 0 && stamp != old_data && stamp != old_index) return stamp;
  }
}

// Puts the rebuilt pair (the pair's names in the scratch folder open on
// scratch) in place of the old one (the steps of isam/format.h): the
// rebuilt data file beside the pair first, then the index file, then the
// data file. Empty, or what went wrong and where the files stand.
std::string swap_pair(int scratch, const held_pair& pair) {
  const held_folder& folder = pair.files;
  const std::string waiting = isam::part_file_name(pair.data, isam::rebuilt_part);
  struct stat rebuilt {};
  if (::fstatat(scratch, pair.data.c_str(), &rebuilt, AT_SYMLINK_NOFOLLOW) != 0 ||
      !rename_file(scratch, pair.data, folder.fd(), waiting)) {
    return "the rebuilt data file could not be put beside the old one";
  }
  sync_folder(folder);
  if (!rename_file(scratch, pair.index, folder.fd(), pair.index)) {
    ::unlinkat(folder.fd(), waiting.c_str(), 0);
    return "the rebuilt index file could not replace the old one";
  }
  if (!rename_file(folder.fd(), waiting, folder.fd(), pair.data)) {
    return "the rebuilt data file " + folder.shown(waiting) + " could not replace the old one; the next repair or "
           "open puts it in place";
  }
  sync_folder(folder);
  // Renamed by its name in a folder others write: the data file must be
  // the file rebuilt, not one put in its place on the way.
  struct stat named {};
  if (::fstatat(folder.fd(), pair.data.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != rebuilt.st_dev ||
      named.st_ino != rebuilt.st_ino) {
    std::string kept_as;
    if (!isam::keep_aside_at(folder.fd(), pair.data.c_str(), kept_as)) kept_as = pair.data;
    return folder.shown(kept_as) + ": not used (" + isam::swap_text::replaced + isam::swap_text::never_left + "); " +
           folder.shown(pair.data) + " is missing";
  }
  return {};
}

// Ends a replacement of the pair cut off (settle_swap) and tells what was
// done; false when the repair stops there.
bool settle_cut_off_swap(const held_pair& pair, std::ostream& out, std::ostream& err) {
  const held_folder& folder = pair.files;
  isam::swap_outcome found;
  const isam::swap_verdict verdict =
      isam::settle_swap_at(folder.fd(), pair.data.c_str(), pair.index.c_str(), true, found);
  const int error = errno;
  const std::string data = folder.shown(pair.data);
  switch (verdict) {
    case isam::swap_verdict::finished:
      out << data << ": a repair cut off while it replaced the files finished: " << folder.shown(found.waiting)
          << " put in its place\n";
      return true;
    case isam::swap_verdict::undone:
      out << data << ": a repair cut off before it replaced the files undone: " << folder.shown(found.waiting)
          << " removed\n";
      return true;
    case isam::swap_verdict::set_aside:
      out << folder.shown(found.waiting) << ": not used (" << found.reason << isam::swap_text::never_left
          << "); kept as " << folder.shown(found.kept_as) << "\n";
      return true;
    case isam::swap_verdict::failed:
      err << "isamcheck: " << data << ": a repair cut off while it replaced the files cannot be finished or undone: "
          << std::strerror(error) << "; nothing repaired\n";
      return false;
    case isam::swap_verdict::replaced:
      err << "isamcheck: " << folder.shown(found.kept_as) << ": not used (" << found.reason
          << isam::swap_text::never_left << "); " << data << " is missing; nothing repaired. "
          << put_back(pair, last_copy(pair)) << "\n";
      return false;
    default:
      // None or mismatched: the rebuild reads the data file alone; in use:
      // the guard says so; unusable is not met while repairing.
      return true;
  }
}

// The repair's hold on the data file from before it is read until the
// rebuilt pair has replaced it: the lock-slot range (no process has the
// file open and none can open it; a process that has it open holds a slot)
// and the save guard (no process rolls a journal back under the repair).
// They are open file description locks, which belong to this descriptor
// alone: the repair opens and closes the file through other descriptors
// too (its reads, the backup copy), and closing any descriptor of a file
// drops every POSIX record lock the process holds on it. They conflict
// with the handler's POSIX locks as another process's would.
class repair_guard {
 public:
  enum state { held, in_use, not_opened };

  explicit repair_guard(const held_pair& pair) {
    // A repair that renamed its rebuilt file over the name meanwhile leaves
    // the descriptor on a file no one opens any more: the lock is taken
    // again on the file the name leads to.
    const int folder = pair.files.fd();
    const char* data = pair.data.c_str();
    for (int attempt = 0; attempt < 3; ++attempt) {
      // The file itself in the folder held: a link put in its place is not
      // followed.
      fd_ = isam::open_pair_file_at(folder, data, O_RDWR);
      if (fd_ < 0) {
        state_ = not_opened;
        return;
      }
      if (!lock(isam::lock_slot_first, 0) || !lock(isam::save_guard_byte, 1)) break;
      if (isam::names_pair_file_at(folder, data, fd_)) {
        state_ = held;
        return;
      }
      release();
    }
    release();
    state_ = in_use;
  }
  repair_guard(const repair_guard&) = delete;
  repair_guard& operator=(const repair_guard&) = delete;
  ~repair_guard() { release(); }

  state get() const { return state_; }
  int fd() const { return fd_; }

 private:
  bool lock(off_t start, off_t length) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    return ::fcntl(fd_, F_OFD_SETLK, &fl) == 0;
  }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  int fd_ = -1;
  state state_ = not_opened;
};

// The seam of the tests that save notes or change the folder while a
// repair runs: with ISAMCHECK_HOLD_FIFO naming a FIFO, the repair writes
// "held" into it at the point that ISAMCHECK_HOLD_AT names ("start": once
// it has the names it tells, before it opens anything; "read", the
// default: once it holds the data file, before it reads the pair;
// "copied": once it has copied the old files aside), and goes on when a
// line comes back through it.
void hold_for_test(std::string_view point) {
  const char* fifo = std::getenv("ISAMCHECK_HOLD_FIFO");
  const char* at = std::getenv("ISAMCHECK_HOLD_AT");
  if (fifo == nullptr || *fifo == 0 || point != (at != nullptr && *at != 0 ? at : "read")) return;
  if (std::FILE* to = std::fopen(fifo, "w")) {
    std::fputs("held\n", to);
    std::fclose(to);
  }
  if (std::FILE* from = std::fopen(fifo, "r")) {
    char line[16];
    if (std::fgets(line, sizeof line, from) == nullptr) {
      // Whoever held the other end is gone: the repair goes on.
    }
    std::fclose(from);
  }
}

// A pair by the paths of its data file and its index file.
struct pair_paths {
  std::string data;
  std::string index;
  bool operator==(const pair_paths&) const = default;
};

// A pair as the repair reaches it: by the paths it opens (path; relative
// ones from the working folder itself, never from a path made of the
// working folder's, whose name the folder above may give another folder
// at any moment) and by the paths it tells (shown: absolute).
struct pair_place {
  pair_paths path;
  pair_paths shown;
};

// The folder of the file at path, to open: "." for a name alone.
std::string folder_of(const std::string& path) {
  const std::string folder = fs::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

std::string shown_path(const std::string& path) { return path.empty() ? "a file no longer named" : path; }

// Where the pair named `names`, open on data and index (-1: not opened,
// index_error why), is repaired (at). Through symbolic links in the names'
// place (followed as the handler follows them), where the links lead: the
// files are rebuilt beside themselves, as if repaired by their own paths,
// so that the links, and every other way the administrator arranged to
// reach them, lead to the rebuilt pair. Where they lead is read from the
// descriptors that walk opened, never from the names again. At the names
// themselves when they are no links. 0, or 2 with why told: the links do
// not lead to a data file and its index file side by side under their pair
// names, which a rebuild beside the data file would part.
int where_to_repair(const pair_place& names, int data, int index, int index_error, pair_place& at,
                    std::ostream& err) {
  at = names;
  const bool data_linked = !names_file(names.path.data.c_str(), data, false);
  if (index < 0) {
    if (!data_linked) return 0;
    const std::string target = path_of_descriptor(data);
    err << "isamcheck: " << names.shown.data << " leads to " << shown_path(target) << ", and " << names.shown.index
        << " cannot be opened (" << open_error_text(index_error) << "): a repair through links rebuilds the pair "
        << "where the links lead, and cannot tell where this one leads; nothing repaired";
    if (!target.empty()) err << ". To rebuild the index file from the data file alone, repair " << target << " itself";
    err << "\n";
    return 2;
  }
  if (!data_linked && names_file(names.path.index.c_str(), index, false)) return 0;
  // Where the system has the files now, from the descriptors the walk
  // opened: opened and told by those paths.
  at.path = {path_of_descriptor(data), path_of_descriptor(index)};
  at.shown = at.path;
  const pair_paths& files = at.path;
  if (!files.data.empty() && files.data == isam::part_file_name(files.data, isam::data_part) &&
      files.index == isam::part_file_name(files.data, isam::index_part)) {
    return 0;
  }
  err << "isamcheck: " << names.shown.data << " and " << names.shown.index << " lead to " << shown_path(files.data)
      << " and " << shown_path(files.index) << ", which are no data file and its index file side by side under "
      << "their pair names: a repair through links rebuilds the files where the links lead; nothing repaired\n";
  return 2;
}

// Whether name in the folder open on folder leads to the file open on fd,
// followed as the system follows a link (follow) or not.
bool leads_to(int folder, const std::string& name, int fd, bool follow) {
  struct stat named {};
  struct stat opened {};
  return ::fstatat(folder, name.c_str(), &named, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &opened) == 0 &&
         named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

// Tells a link or a second name that the trusted walk refused with error:
// true when it did.
bool told_refusal(int error, std::ostream& err) {
  const std::string link = refused_link_text(error);
  if (link.empty()) return false;
  err << "isamcheck: " << link << "; nothing repaired\n";
  return true;
}

// Opens `folder` once, as held, the folder of the file at file.path told
// as the folder of file.shown, and tells why it cannot be: 0 or 2.
int open_folder(held_folder& folder, const pair_place& file, std::ostream& err) {
  const std::string shown = folder_of(file.shown.data);
  if (folder.open(folder_of(file.path.data), shown)) return 0;
  const int error = errno;
  if (!told_refusal(error, err)) {
    err << "isamcheck: " << shown << ": " << std::strerror(error) << "; nothing repaired\n";
  }
  return 2;
}

// Holds the pair named `names` (pair): opens the files by the names,
// through the trusted walk, finds where they lie (where_to_repair), opens
// that folder and, through links, the names' folder, once each, and checks
// that they still hold the very files opened (the names' folder: leads to
// them). 0, or 2 with why told: a link or a second name refused, or a
// folder renamed or replaced meanwhile. A data file that cannot be opened
// otherwise is left for the guard's open in the names' folder to tell.
int hold_pair(const pair_place& names, held_pair& pair, std::ostream& err) {
  const file_descriptor data(isam::open_pair_file(names.path.data.c_str(), O_RDWR));
  if (data.get() < 0 && told_refusal(errno, err)) return 2;
  const file_descriptor index(data.get() < 0 ? -1 : isam::open_pair_file(names.path.index.c_str(), O_RDWR));
  const int index_error = errno;
  if (data.get() >= 0 && index.get() < 0 && told_refusal(index_error, err)) return 2;
  pair_place at = names;
  if (data.get() >= 0) {
    if (const int status = where_to_repair(names, data.get(), index.get(), index_error, at, err); status != 0) {
      return status;
    }
  }
  pair.data = fs::path(at.path.data).filename().string();
  pair.index = fs::path(at.path.index).filename().string();
  if (const int status = open_folder(pair.files, at, err); status != 0) return status;
  if (data.get() >= 0 && (!leads_to(pair.files.fd(), pair.data, data.get(), false) ||
                          (index.get() >= 0 && !leads_to(pair.files.fd(), pair.index, index.get(), false)))) {
    err << "isamcheck: " << pair.files.path() << ": no longer the folder that holds " << at.shown.data << " and "
        << at.shown.index << " (renamed or replaced while they were opened); nothing repaired\n";
    return 2;
  }
  if (at.path == names.path) return 0;
  // Through links (both files opened, where_to_repair says).
  pair.names_data = fs::path(names.path.data).filename().string();
  pair.names_index = fs::path(names.path.index).filename().string();
  if (const int status = open_folder(pair.names, names, err); status != 0) return status;
  if (!leads_to(pair.names.fd(), pair.names_data, data.get(), true) ||
      !leads_to(pair.names.fd(), pair.names_index, index.get(), true)) {
    err << "isamcheck: " << pair.names.path() << ": no longer the folder of " << names.shown.data << " and "
        << names.shown.index << " (renamed or replaced while they were opened); nothing repaired\n";
    return 2;
  }
  return 0;
}

// Rolls the journal `journal` of the folder held back onto the pair open
// on data_fd and index_fd (the files of pair), or sets it aside, and tells
// what was done. A journal is rolled back only when it is shown to be the
// pair's; any other is kept aside, and the rebuild deals with the pair. 0,
// or the status of a repair that stops there.
int settle_journal(const held_folder& folder, const std::string& journal, const held_pair& pair, int data_fd,
                   int index_fd, std::ostream& out, std::ostream& err) {
  isam::journal_outcome found;
  const int rc = isam::resolve_journal_at(folder.fd(), journal.c_str(), data_fd, index_fd, true, found);
  const std::string path = folder.shown(journal);
  const std::string data = pair.files.shown(pair.data);
  if (rc != 0) {
    err << "isamcheck: " << path << ": the unfinished save cannot be rolled back; nothing repaired\n";
    return 1;
  }
  if (found.verdict == isam::journal_verdict::stuck) {
    err << "isamcheck: " << path << ": " << found.reason << ", and it cannot be set aside ("
        << std::strerror(found.error) << "); nothing repaired\n";
    return 2;
  }
  if (found.verdict == isam::journal_verdict::rolled_back) out << data << ": an unfinished save rolled back\n";
  const std::string kept_as = folder.shown(found.kept_as);
  if (!found.kept_as.empty() && isam::journal_text::names_no_journal(found.reason)) {
    out << path << ": set aside (" << found.reason << "), nothing rolled back; kept as " << kept_as << "\n";
  } else if (!found.kept_as.empty()) {
    out << path << ": not rolled back (" << found.reason << "); kept as " << kept_as << "\n";
  } else if (found.verdict == isam::journal_verdict::refused) {
    out << data << ": " << found.reason << "\n";
  }
  return 0;
}

}  // namespace

int repair(const file_definition& definition, const std::string& data_path, std::ostream& out, std::ostream& err) {
  // Opened by the names given, told by their absolute paths (by the names
  // given where the working folder has no path).
  pair_place names;
  names.path = {data_path, isam::part_file_name(data_path, isam::index_part)};
  std::error_code no_path;
  const fs::path absolute = fs::absolute(data_path, no_path);
  names.shown.data = (no_path ? fs::path(data_path) : absolute).lexically_normal().string();
  names.shown.index = isam::part_file_name(names.shown.data, isam::index_part);
  if ((definition.ifil->data_mode & ISAM_VLENGTH) == 0 || definition.ifil->index_count != 1) {
    err << "isamcheck: " << names.shown.data << ": --repair rebuilds variable-length files of one index only\n";
    return 1;
  }
  hold_for_test("start");
  held_pair pair;
  if (const int status = hold_pair(names, pair, err); status != 0) return status;
  // The files' paths as told, each time a message is made: the folder that
  // holds them may be renamed meanwhile.
  const auto data = [&pair](const std::string& suffix = {}) { return pair.files.shown(pair.data + suffix); };
  const auto index = [&pair](const std::string& suffix = {}) { return pair.files.shown(pair.index + suffix); };
  if (pair.names.fd() >= 0) {
    out << pair.names.shown(pair.names_data) << " and " << pair.names.shown(pair.names_index) << " lead to " << data()
        << " and " << index() << ": the files are repaired there, and the links kept\n";
  }
  // Before the guard is taken: a repair cut off among its renames is ended
  // first (under locks of its own), so the guard holds the data file that
  // stays; through links, where its waiting file lies, beside the files.
  if (!settle_cut_off_swap(pair, out, err)) return 2;
  const repair_guard guard(pair);
  if (guard.get() == repair_guard::not_opened) {
    const int error = errno;
    if (error == ENOENT) {
      err << "isamcheck: " << data() << " is missing; nothing repaired. " << put_back(pair, last_copy(pair)) << "\n";
    } else {
      err << "isamcheck: " << data() << ": " << std::strerror(error) << "\n";
    }
    return 2;
  }
  if (guard.get() == repair_guard::in_use) {
    err << "isamcheck: " << data() << " is in use by another process; nothing repaired\n";
    return 1;
  }
  const file_descriptor index_fd(isam::open_pair_file_at(pair.files.fd(), pair.index.c_str(), O_RDWR));
  // A save puts its journal beside the names it opened the pair by: through
  // links, beside the links; one beside the files themselves is of saves
  // that opened them by their own paths.
  const std::string beside_files = isam::part_file_name(pair.data, isam::journal_part);
  std::vector<std::pair<const held_folder*, std::string>> journals;
  if (pair.names.fd() >= 0) {
    journals.emplace_back(&pair.names, isam::part_file_name(pair.names_data, isam::journal_part));
  }
  if (pair.names.fd() < 0 || exists_at(pair.files, beside_files)) journals.emplace_back(&pair.files, beside_files);
  for (const auto& [folder, journal] : journals) {
    if (const int status = settle_journal(*folder, journal, pair, guard.fd(), index_fd.get(), out, err);
        status != 0) {
      return status;
    }
  }
  hold_for_test("read");
  // Read from the files the guard holds, whatever their names lead to now.
  const pair_contents contents = read_pair(definition, data(), guard.fd(), index_fd.get());
  if (!contents.readable) {
    err << "isamcheck: " << data() << ": its records cannot be read; nothing repaired\n";
    return 2;
  }
  std::size_t too_short = 0;
  const auto keep = records_to_keep(definition, contents, too_short);

  const std::string suffix = copy_suffix(first_free_copy(pair));
  old_file_copies copies(pair.files);
  std::optional<scratch_folder> scratch;
  // A repair that ends with nothing repaired takes back what it made (its
  // copies of the old files, its scratch folder) and names what stays.
  const auto nothing_repaired = [&](const std::string& failed) {
    err << "isamcheck: " << data() << ": " << failed << "; nothing repaired\n";
    copies.remove(err);
    if (scratch && !scratch->remove()) {
      const int error = errno;
      err << "isamcheck: " << scratch->shown() << ": this repair's scratch folder is left in place ("
          << std::strerror(error) << "); the next repair removes it or sets it aside\n";
    }
    return 1;
  };
  if (!copies.copy(guard.fd(), pair.data + suffix) ||
      (index_fd.get() >= 0 && !copies.copy(index_fd.get(), pair.index + suffix))) {
    return nothing_repaired("no backup copy could be written (" + copies.failed() + ")");
  }
  hold_for_test("copied");
  clear_cut_off_scratch(pair, out);
  scratch.emplace(pair);
  if (scratch->fd() < 0) return nothing_repaired("no scratch folder of this user's alone could be made beside it");
  // The rebuilt pair is written, stamped, synced and checked in the scratch
  // folder, where no other process can open it: once renamed into place,
  // saves may change it under a check.
  std::string failed;
  result rebuilt;
  const auto rebuild = [&] {
    const char* data_name = pair.data.c_str();
    const char* index_name = pair.index.c_str();
    if (const int rc = write_pair(definition, keep, pair.data); rc != 0) {
      failed = "the rebuilt files could not be written (ISAM error " + std::to_string(rc) + ")";
      return;
    }
    const std::uint32_t stamp = new_pair_stamp(guard.fd(), index_fd.get());
    if (!isam::write_pair_stamp(data_name, stamp) || !isam::write_pair_stamp(index_name, stamp)) {
      failed = std::string("the rebuilt files could not be stamped as a pair (") + std::strerror(errno) + ")";
      return;
    }
    // The owner, group and permissions the shop's members save under, not
    // the runner's and its mask: a missing index hands down the data
    // file's.
    if (!take_permissions_of(data_name, guard.fd()) ||
        !take_permissions_of(index_name, index_fd.get() >= 0 ? index_fd.get() : guard.fd())) {
      failed = std::string("the rebuilt files could not be given the old files' owner, group and permissions (") +
               std::strerror(errno) + ")";
      return;
    }
    if (!sync_path(data_name) || !sync_path(index_name)) {
      failed = std::string("the rebuilt files could not be synced (") + std::strerror(errno) + ")";
      return;
    }
    rebuilt = check_definition(definition, pair.data);
  };
  if (const std::string entered = in_folder(scratch->fd(), scratch->shown(), rebuild); !entered.empty()) {
    return nothing_repaired(entered);
  }
  if (!failed.empty()) return nothing_repaired(failed);
  if (!rebuilt.problems.empty()) {
    for (const auto& p : rebuilt.problems) err << p << "\n";
    return nothing_repaired("the rebuilt files are not sound");
  }
  if (const std::string swap_failed = swap_pair(scratch->fd(), pair); !swap_failed.empty()) {
    err << "isamcheck: " << data() << ": " << swap_failed << "; the old files are in " << data(suffix) << " and "
        << index(suffix);
    if (!exists_at(pair.files, pair.data)) err << ". " << put_back(pair, pair.data + suffix);
    err << "\n";
    return 1;
  }
  if (contents.index_mismatched) {
    out << index() << ": made for another data file; the records were taken from " << data() << " alone\n";
  }
  out << data() << ": " << contents.records.size() << " records found, " << contents.named
      << " named by the index, " << contents.lost.size() << " lost";
  for (const auto& [begin, end] : contents.damaged) out << "; bytes " << begin << " to " << end - 1 << " damaged";
  out << "\n";
  out << data() << ": rebuilt with " << keep.size() << " of " << contents.records.size() << " records";
  if (contents.records.size() - too_short > keep.size()) {
    out << " (" << contents.records.size() - too_short - keep.size() << " older copies left out)";
  }
  if (too_short > 0) out << " (" << too_short << " cut short left out)";
  out << "; the old files are in " << data(suffix) << " and " << index(suffix) << "\n";
  // The rebuilt pair holds what could be found; a loss is never a success.
  if (!contents.lost.empty()) {
    err << "isamcheck: " << data() << ": " << contents.lost.size()
        << " records the index names were not found in the damaged file and are lost\n";
    return 1;
  }
  if (!contents.damaged.empty() && !contents.index_whole) {
    err << "isamcheck: " << data() << ": damaged bytes were passed over and the index is not whole enough to tell "
           "what they held; records may be lost\n";
    return 1;
  }
  return 0;
}

}  // namespace isamcheck
