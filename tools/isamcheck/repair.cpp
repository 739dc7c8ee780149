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
    if (!now.empty()) return (folder == "/" ? "" : folder) + "/" + name;
    // No path that the runner may look up leads to it: moved, or a folder
    // on its path no longer searched by him (a chmod meanwhile).
    struct stat st {};
    const bool unsearched = ::stat(path_.c_str(), &st) != 0 && errno == EACCES;
    return (folder == "/" ? "" : folder) + "/" + name + (unsearched ? not_searched : moved_away);
  }

  static constexpr char moved_away[] = " (its folder has been moved since the repair began)";
  static constexpr char not_searched[] = " (a folder on its path may no longer be searched by this user)";

 private:
  int fd_ = -1;
  std::string path_;
};

// "mode 0644", as a message tells a file's permissions.
std::string mode_text(mode_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "mode %04o", static_cast<unsigned>(mode & 07777));
  return text;
}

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

// Whether name in the folder open on folder is the very file st describes
// (a link there not followed).
bool names_file_at_stat(int folder, const std::string& name, const struct stat& st) {
  struct stat named {};
  return ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == st.st_dev &&
         named.st_ino == st.st_ino;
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
    } else if (const int error = errno; error != ENOENT) {
      out << path << ": not left by a repair (" << why << "), and it cannot be set aside (" << std::strerror(error)
          << "); left in place\n";
    }
  }
}

// What a step of the repair that failed says ("" when it did not fail),
// told once after the data file's path: every step from the copies of the
// old files on hands its failure back this way, and the compiler holds a
// caller to it ([[nodiscard]]), so that no step's failure goes untold.
struct [[nodiscard]] failure {
  failure() = default;
  explicit failure(std::string what_failed, std::vector<std::string> told_before = {}, bool changed = false)
      : what(std::move(what_failed)), lines(std::move(told_before)), pair_changed(changed) {}

  std::string what;
  // Told before it, each on a line of its own (the rebuilt files'
  // problems).
  std::vector<std::string> lines;
  // The old pair is no longer as it was (replaced in part): its copies
  // are named, not taken back.
  bool pair_changed = false;
  // How to go on, told after it ("": nothing more than what failed says).
  std::string way_on;
  explicit operator bool() const { return !what.empty(); }
};

// A scratch folder, made new in the pair's folder, which others write:
// used only when the folder opened by its new name is empty and this
// user's alone (another may have given that name another folder meanwhile),
// then through its descriptor (the files written in it, their renames into
// place), and removed as it was made: the names the repair wrote in it,
// then the empty folder. What of it stays is told.
class scratch_folder {
 public:
  scratch_folder(const held_pair& pair, std::ostream& err)
      : folder_(pair.files), made_(scratch_names(pair.data, pair.index)), err_(err) {}
  scratch_folder(const scratch_folder&) = delete;
  scratch_folder& operator=(const scratch_folder&) = delete;
  ~scratch_folder() { remove(); }

  // Makes it and marks it as the repair's.
  failure make(const std::string& data_name) {
    fd_ = make_own_folder_at(folder_.fd(), scratch_prefix(data_name), name_, &left_);
    if (fd_ < 0) {
      const int error = errno;
      const bool replaced = error == ELOOP || error == ENOTDIR || error == EPERM || error == ENOTEMPTY ||
                            error == ESTALE;
      const std::string found = found_text(folder_.fd(), name_.c_str());
      return failure{std::string(cannot_make) + " (" +
                     (replaced && !found.empty() ? "the one made as " + shown() + " was replaced by " + found +
                                                       " before it was opened"
                                                 : std::strerror(error)) +
                     ")"};
    }
    const file_descriptor mark(
        ::openat(fd_, scratch_mark_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (mark.get() < 0 || !write_all(mark.get(), scratch_mark_text(data_name))) {
      const int error = errno;
      return failure{std::string(cannot_make) + " (its mark " + scratch_mark_name + " could not be written: " +
                     std::strerror(error) + ")"};
    }
    return {};
  }
  int fd() const { return fd_; }
  // Its path as told now.
  std::string shown() const { return folder_.shown(name_); }
  // Removes it, telling what stays (the next repair removes it, or sets
  // aside what more it holds): true when nothing does.
  bool remove() {
    if (fd_ < 0) {
      // One made and not kept: make_own_folder_at took it back, or says
      // why not.
      tell_left(std::exchange(left_, 0), {});
      return true;
    }
    const bool removed = remove_made_folder_at(folder_.fd(), name_.c_str(), fd_, made_);
    const int error = errno;
    const std::string now = removed || error != ESTALE ? std::string() : path_of_descriptor(fd_);
    ::close(fd_);
    fd_ = -1;
    if (!removed) tell_left(error, now);
    return removed;
  }

  static constexpr char cannot_make[] = "no scratch folder of this user's alone could be made beside it";

 private:
  // Tells why the folder made stays (0: it does not); now: where it is
  // now, when it was renamed meanwhile and a path leads to it.
  void tell_left(int error, const std::string& now) const {
    if (error == 0) return;
    err_ << "isamcheck: " << shown() << ": this repair's scratch folder ";
    if (error == ESTALE) {
      err_ << "was renamed away from that name meanwhile"
           << (now.empty() ? ", where the repair cannot find it to remove it" : " to " + now + ", and is left there")
           << "\n";
    } else {
      err_ << "is left in place (" << std::strerror(error) << "); the next repair removes it or sets it aside\n";
    }
  }

  const held_folder& folder_;
  std::vector<std::string> made_;
  std::ostream& err_;
  std::string name_;
  int fd_ = -1;
  int left_ = 0;  // why a folder made and not kept stays
};

// Why a name given relative can no longer be opened: a repair that wrote
// from the process's working folder (no thread of a working folder of its
// own) could not come back into the folder isamcheck was started in. The
// process then stands in the repair's scratch folder, which is removed, or
// wherever that is: such a name is refused, never opened from there.
struct lost_folder {
  int error = 0;     // the failed way back's; 0: never lost
  std::string path;  // the folder's path then ("": none)
};
lost_folder lost_start_folder;

// Why the folder isamcheck was started in, at path ("": no path known),
// failed the call that met error: "/srv/home, a folder of root (uid 0),
// mode 0700: Permission denied".
std::string start_folder_reason(const std::string& path, int error) {
  std::string text;
  struct stat st {};
  if (!path.empty()) {
    text = path + (::stat(path.c_str(), &st) == 0 ? ", a folder of " + owner_text(st.st_uid) + ", " +
                                                          mode_text(st.st_mode)
                                                    : std::string()) +
           ": ";
  }
  return text + std::strerror(error);
}

// unshare(CLONE_FS), which Docker's default seccomp profile refuses
// without CAP_SYS_ADMIN (EPERM) and some sandboxes do not have (ENOSYS);
// the tests' seam ISAMCHECK_TEST_UNSHARE_ERRNO=n refuses it with errno n.
int unshare_working_folder() {
  const char* refused = std::getenv("ISAMCHECK_TEST_UNSHARE_ERRNO");
  if (refused != nullptr && std::atoi(refused) > 0) {
    errno = std::atoi(refused);
    return -1;
  }
  return ::unshare(CLONE_FS);
}

failure not_entered(const std::string& shown, int error) {
  return failure{"the scratch folder " + shown + " could not be entered (" + std::strerror(error) + ")"};
}

// work run in the working folder entered: what it throws is its failure,
// as nothing may end the process there.
failure run_entered(const std::function<failure()>& work) {
  try {
    return work();
  } catch (const std::exception& e) {
    return failure{std::string("the rebuilt files could not be written (") + e.what() + ")"};
  }
}

// Runs work with the scratch folder open on fd as its working folder,
// where the single-user handler writes the rebuilt pair by its names. In a
// thread with a working folder of its own (unshare with CLONE_FS), joined
// on every way out (std::jthread): the process's never changes, so nothing
// comes back to it, which needs search permission on it that the runner
// may never have had (an administrator's 0700 home that sudo -u started
// him in) or may lose while the repair runs (a chmod 700 of a 0711 folder).
// Where no such thread can be had (unshare refused, no thread started),
// the process's working folder goes there and back through descriptors:
// held O_PATH, searched and not read (a 0711 folder is one to come back
// to), before it is left; one that cannot be held is never left, and
// nothing is repaired. One that cannot be entered again once the work is
// done leaves the work's outcome as it is (the pair is put in place or
// taken back through the descriptors the repair holds) and is recorded in
// lost_start_folder. given: the data file's absolute path ("": none), for
// the way on.
failure in_scratch_folder(int fd, const std::string& shown, const std::string& given,
                          const std::function<failure()>& work) {
  const auto no_thread = [](const std::string& why) {
    return "no thread of a working folder of its own could be started (" + why + ")";
  };
  failure failed;
  std::string no_own;  // why no thread has a working folder of its own
  const auto own_folder = [&] {
    try {
      if (unshare_working_folder() != 0) {
        no_own = std::strerror(errno);
      } else if (::fchdir(fd) != 0) {
        failed = not_entered(shown, errno);
      } else {
        failed = run_entered(work);
      }
    } catch (const std::exception& e) {
      failed = failure{std::string("the rebuilt files could not be written (") + e.what() + ")"};
    }
  };
  try {
    const std::jthread worker(own_folder);
  } catch (const std::system_error& e) {
    no_own = e.code().message();
  }
  if (no_own.empty()) return failed;
  const file_descriptor back(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (back.get() < 0) {
    const int error = errno;
    std::error_code no_path;
    failure unheld{no_thread(no_own) + ", and the folder isamcheck was started in cannot be held to come back to (" +
                   start_folder_reason(fs::current_path(no_path).string(), error) + ")"};
    if (!given.empty()) {
      unheld.way_on = "Run it from a folder this user may search: cd / && isamcheck --repair " + shell_word(given);
    }
    return unheld;
  }
  if (::fchdir(fd) != 0) return not_entered(shown, errno);
  failed = run_entered(work);
  if (::fchdir(back.get()) != 0 && lost_start_folder.error == 0) {
    // Recorded before anything that may throw.
    lost_start_folder.error = errno;
    lost_start_folder.path = path_of_descriptor(back.get());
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

// Syncs the folder, so that the names renamed in it keep their files on
// disk too: "" or why it could not be.
std::string sync_folder(const held_folder& folder) {
  kill_point_for_test();
  if (isam::sync_file(folder.fd()) == 0) return {};
  const int error = errno;
  return std::string("its folder could not be synced (") + std::strerror(error) + ")";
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
// back, and so does one cut short by what it throws (they are kept only
// once the pair is replaced, or in part): each is removed while its name
// still leads to the very copy made (whoever may write the folder can put
// another file under it meanwhile), and one that stays is named.
class old_file_copies {
 public:
  old_file_copies(const held_folder& folder, std::ostream& err) : folder_(folder), err_(err) {}
  old_file_copies(const old_file_copies&) = delete;
  old_file_copies& operator=(const old_file_copies&) = delete;
  ~old_file_copies() { remove(); }

  // Copies the file open on from (from its first byte) to a file made new
  // as `to` in the pair's folder, never through a link or over a file put
  // there meanwhile, with the same owner, group and permissions, and syncs
  // it.
  failure copy(int from, const std::string& to) {
    struct stat st {};
    if (::fstat(from, &st) != 0) return failed(to, errno);
    const file_descriptor copy(open_regular_at(folder_.fd(), to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
    struct stat made {};
    if (copy.get() < 0 || ::fstat(copy.get(), &made) != 0) return failed(to, errno);
    made_.emplace_back(to, made);
    if (!take_permissions(copy.get(), st)) return failed(to, errno);
    char buffer[65536];
    for (off_t at = 0;;) {
      const ssize_t got = ::pread(from, buffer, sizeof buffer, at);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return failed(to, errno);
      if (got == 0) break;
      if (!write_all(copy.get(), std::string_view(buffer, static_cast<std::size_t>(got)))) return failed(to, errno);
      at += got;
    }
    if (!sync_descriptor(copy.get())) return failed(to, errno);
    return {};
  }

  // The copies stay: the pair they were made of is replaced.
  void keep() { made_.clear(); }

  // Removes the copies made, telling each one that stays.
  void remove() {
    for (const auto& [name, made] : made_) {
      struct stat named {};
      const bool looked = ::fstatat(folder_.fd(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0;
      if (!looked && errno == ENOENT) continue;
      const bool same = looked && named.st_dev == made.st_dev && named.st_ino == made.st_ino;
      if (same && ::unlinkat(folder_.fd(), name.c_str(), 0) == 0) continue;
      const int error = errno;
      err_ << "isamcheck: " << folder_.shown(name) << ": left in place (";
      if (same || !looked) {
        err_ << "this repair's copy of the old file, which cannot be removed: " << std::strerror(error) << ")\n";
      } else {
        err_ << "another file was put under the name of this repair's copy of the old file)\n";
      }
    }
    made_.clear();
  }

 private:
  failure failed(const std::string& name, int error) const {
    return failure{"no backup copy could be written (" + folder_.shown(name) + ": " + std::strerror(error) + ")"};
  }

  const held_folder& folder_;
  std::ostream& err_;
  std::vector<std::pair<std::string, struct stat>> made_;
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
  // One path for the text and the command, as the folder may be renamed
  // between two looks.
  const std::string now = folder.path_now();
  const auto copied = [](const std::string& where) {
    return "The last repair copied it to " + where + " before it replaced the files: ";
  };
  if (now.empty()) {
    return copied(folder.shown(copy)) + "put that copy back as " + pair.data + " beside it and repair again.";
  }
  const auto path = [&now](const std::string& name) { return (now == "/" ? "" : now) + "/" + name; };
  return copied(path(copy)) + "put that copy back (cp -p " + shell_word(path(copy)) + " " +
         shell_word(path(pair.data)) + ") and repair again.";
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
// the current folder. 0, or the ISAM error with errno as the call that
// failed left it (0: no system call failed), not as the closing after it.
int write_pair(const file_definition& definition, const std::map<std::uint32_t, const std::vector<std::uint8_t>*>& keep,
               const std::string& data_name) {
  IFIL ifil = *definition.ifil;
  char name[ISAM_MAX_NAME + 1];
  if (data_name.size() > ISAM_MAX_NAME) {
    errno = ENAMETOOLONG;
    return ERR_CREATE_DATA;
  }
  std::strcpy(name, data_name.c_str());
  ifil.name = name;
  ifil.opened_number = -1;
  // Cleared before each call: one that fails without a system call's
  // failure leaves no earlier errno to tell.
  errno = 0;
  if (INTISAM(12, ISAM_MAX_FILES, 4) != 0) return isam_error;
  isam_sync = 0;
  errno = 0;
  int rc = CREIFIL(&ifil);
  for (auto it = keep.begin(); rc == 0 && it != keep.end(); ++it) {
    std::vector<std::uint8_t> record = *it->second;
    errno = 0;
    rc = ADDVREC(ifil.opened_number, record.data(), static_cast<std::uint16_t>(record.size()));
  }
  int error = rc != 0 ? errno : 0;
  if (ifil.opened_number >= 0 && CLIFIL(&ifil) != 0 && rc == 0) {
    rc = isam_error;
    error = errno;
  }
  CLISAM();
  errno = error;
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
// rebuilt data file beside the pair first, synced there, then the index
// file, then the data file. A failure before the index file is replaced
// leaves the old pair as it was (the rebuilt data file taken back from
// beside it); one after, the pair changed, with where the files stand.
failure swap_pair(int scratch, const held_pair& pair) {
  const held_folder& folder = pair.files;
  const std::string waiting = isam::part_file_name(pair.data, isam::rebuilt_part);
  // error: saved right after the call that failed, before the text is made.
  const auto with_error = [](int error, const std::string& what) {
    return what + " (" + std::strerror(error) + ")";
  };
  struct stat rebuilt {};
  if (::fstatat(scratch, pair.data.c_str(), &rebuilt, AT_SYMLINK_NOFOLLOW) != 0 ||
      !rename_file(scratch, pair.data, folder.fd(), waiting)) {
    const int error = errno;
    return failure{with_error(error, "the rebuilt data file could not be put beside the old one")};
  }
  // Whoever may write the folder can put another file under the waiting
  // name: only the rebuilt one is taken back.
  const auto take_back = [&] {
    if (names_file_at_stat(folder.fd(), waiting, rebuilt)) ::unlinkat(folder.fd(), waiting.c_str(), 0);
  };
  if (std::string unsynced = sync_folder(folder); !unsynced.empty()) {
    take_back();
    return failure{"the rebuilt data file was put beside the old one, and " + unsynced + "; it is taken back"};
  }
  if (!rename_file(scratch, pair.index, folder.fd(), pair.index)) {
    const int error = errno;
    failure failed{with_error(error, "the rebuilt index file could not replace the old one")};
    take_back();
    return failed;
  }
  if (!rename_file(folder.fd(), waiting, folder.fd(), pair.data)) {
    const int error = errno;
    return failure{with_error(error, "the rebuilt data file " + folder.shown(waiting) +
                                         " could not replace the old one") +
                       "; the next repair or open puts it in place",
                   {}, true};
  }
  // Renamed by its name in a folder others write: the data file must be
  // the file rebuilt, not one put in its place on the way.
  if (!names_file_at_stat(folder.fd(), pair.data, rebuilt)) {
    std::string kept_as;
    if (!isam::keep_aside_at(folder.fd(), pair.data.c_str(), kept_as)) kept_as = pair.data;
    return failure{folder.shown(kept_as) + ": not used (" + isam::swap_text::replaced + isam::swap_text::never_left +
                       "); " + folder.shown(pair.data) + " is missing",
                   {}, true};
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
// "copied": once it has copied the old files aside; "written": once the
// rebuilt pair is written and checked in the scratch folder, before it is
// put in place), and goes on when a line comes back through it.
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

// Opens a pair's index file through open (given the flags): for writing
// where its runner may write it, as a journal rolled back writes it, else
// for reading, which is all the rebuild needs of it (the records it names,
// its copy): another member's 0644 index in the shop's folder is read and
// copied as any other. The descriptor, or -1 with errno set by the open
// for reading; write_error: why it could not be opened for writing (0: it
// was).
template <typename Open>
int open_index(const Open& open, int& write_error) {
  write_error = 0;
  const int fd = open(O_RDWR);
  if (fd >= 0 || (errno != EACCES && errno != EPERM && errno != EROFS)) return fd;
  write_error = errno;
  return open(O_RDONLY);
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
  int write_error = 0;
  const file_descriptor index(
      data.get() < 0 ? -1
                     : open_index([&names](int flags) { return isam::open_pair_file(names.path.index.c_str(), flags); },
                                  write_error));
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

// The first free name of name + suffix, name + suffix + 2, ... in the
// folder held, for a command that moves a file there aside.
std::string free_name(const held_folder& folder, const std::string& name, const std::string& suffix) {
  for (int n = 1;; ++n) {
    std::string candidate = name + suffix + (n == 1 ? std::string() : std::to_string(n));
    if (!exists_at(folder, candidate)) return candidate;
  }
}

// The folder's entry name as a command takes it: its path now, quoted for
// the shell; "" when no path leads to the folder any more.
std::string command_path(const held_folder& folder, const std::string& name) {
  const std::string now = folder.path_now();
  return now.empty() ? std::string() : shell_word((now == "/" ? "" : now) + "/" + name);
}

// Tells what stands at name in the folder held, which the repair could not
// open (error: the open's), whose it is and its mode (". It is ..."), and,
// where its runner may not open it, the way on: false when nothing stands
// there.
bool tell_unopened(const held_folder& folder, const std::string& name, int error, std::ostream& err) {
  const std::string found = found_with_mode_text(folder.fd(), name.c_str());
  if (found.empty()) return false;
  err << ". It is " << found;
  if (error == EACCES || error == EPERM) err << ": repair as root or as its owner";
  return true;
}

// Tells an index file that stands beside the data file and cannot be read
// (error: the open's), which the repair must read to name the records and
// copy before it replaces it: what it is, whose, and the way on. 2.
int tell_unreadable_index(const held_pair& pair, int error, std::ostream& err) {
  if (told_refusal(error, err)) return 2;
  const held_folder& folder = pair.files;
  err << "isamcheck: " << folder.shown(pair.index) << cannot_be_read(error)
      << ": the repair reads the records it names and keeps a copy of it before it replaces it; nothing repaired";
  if (tell_unopened(folder, pair.index, error, err) && error != EACCES && error != EPERM) {
    if (const std::string path = command_path(folder, pair.index); !path.empty()) {
      err << ": move it away (mv " << path << " " << command_path(folder, free_name(folder, pair.index, ".unreadable"))
          << ") and repair again, which rebuilds the index file from the data file alone";
    }
  }
  err << "\n";
  return 2;
}

// Tells a data file whose records cannot be read (why: read_pair's), and
// the way on: a copy from a backup, or new empty files made by the
// definition's maker in place of the pair moved aside. 2.
int tell_unreadable_data(const file_definition& definition, const held_pair& pair, const std::string& why,
                         std::ostream& err) {
  const held_folder& folder = pair.files;
  err << "isamcheck: " << folder.shown(pair.data) << ": its records cannot be read; nothing repaired: " << why;
  if (const std::string found = found_text(folder.fd(), pair.data.c_str()); !found.empty()) err << "; " << found;
  err << ". Put back a copy of it from a backup";
  const std::string folder_path = folder.path_now();
  if (definition.made_by != nullptr && !folder_path.empty()) {
    err << ", or start new empty files in place of the pair: ";
    const char* joint = "";
    for (const std::string& name : {pair.data, pair.index}) {
      if (!exists_at(folder, name)) continue;
      err << joint << "mv " << command_path(folder, name) << " "
          << command_path(folder, free_name(folder, name, ".unreadable"));
      joint = " && ";
    }
    err << joint << definition.made_by << " " << shell_word(folder_path);
  }
  err << "\n";
  return 2;
}

// Rolls the journal `journal` of the folder held back onto the pair open
// on data_fd and index_fd (the files of pair), or sets it aside, and tells
// what was done. A journal is rolled back only when it is shown to be the
// pair's; any other is kept aside, and the rebuild deals with the pair.
// index_write_error: why the index file is open for reading alone (0: it
// is not). 0, or the status of a repair that stops there.
int settle_journal(const held_folder& folder, const std::string& journal, const held_pair& pair, int data_fd,
                   int index_fd, int index_write_error, std::ostream& out, std::ostream& err) {
  isam::journal_outcome found;
  const int rc = isam::resolve_journal_at(folder.fd(), journal.c_str(), data_fd, index_fd, true, found);
  const int error = errno;
  const std::string path = folder.shown(journal);
  const std::string data = pair.files.shown(pair.data);
  if (rc != 0) {
    err << "isamcheck: " << path << ": the unfinished save cannot be rolled back ("
        << (index_write_error != 0 ? pair.files.shown(pair.index) + " cannot be written: " +
                                         std::strerror(index_write_error)
                                   : std::string(std::strerror(error)))
        << "); nothing repaired\n";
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

// The pair held for the rebuild: the data file under the repair's guard and
// the index file, once no journal stands beside them unsettled.
struct guarded_pair {
  const held_pair& pair;
  const repair_guard& guard;
  int index_fd;  // -1: no index file
};

// Writes the rebuilt pair in the working folder (the scratch folder, in
// the repair's thread), stamped as a pair, with the old files' owner,
// group and permissions, synced, and checked there, where no other process
// can open it: once renamed into place, saves may change it under a check.
failure write_rebuilt_pair(const file_definition& definition, const guarded_pair& held,
                           const std::map<std::uint32_t, const std::vector<std::uint8_t>*>& keep) {
  const held_pair& pair = held.pair;
  const int data_fd = held.guard.fd();
  const char* data_name = pair.data.c_str();
  const char* index_name = pair.index.c_str();
  const auto with_error = [](const char* what) {
    const int error = errno;
    return failure{std::string(what) + " (" + std::strerror(error) + ")"};
  };
  if (const int rc = write_pair(definition, keep, pair.data); rc != 0) {
    const int error = errno;
    return failure{"the rebuilt files could not be written (ISAM error " + std::to_string(rc) +
                   (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) + ")"};
  }
  const std::uint32_t stamp = new_pair_stamp(data_fd, held.index_fd);
  if (!isam::write_pair_stamp(data_name, stamp) || !isam::write_pair_stamp(index_name, stamp)) {
    return with_error("the rebuilt files could not be stamped as a pair");
  }
  // The owner, group and permissions the shop's members save under, not
  // the runner's and its mask: a missing index hands down the data file's.
  if (!take_permissions_of(data_name, data_fd) ||
      !take_permissions_of(index_name, held.index_fd >= 0 ? held.index_fd : data_fd)) {
    return with_error("the rebuilt files could not be given the old files' owner, group and permissions");
  }
  if (!sync_path(data_name) || !sync_path(index_name)) return with_error("the rebuilt files could not be synced");
  if (result rebuilt = check_definition(definition, pair.data); !rebuilt.problems.empty()) {
    return failure{"the rebuilt files are not sound", std::move(rebuilt.problems)};
  }
  hold_for_test("written");
  return {};
}

// Holds the pair named `names` for the rebuild: the pair's folders (hold_pair),
// a swap cut off settled, the guard taken, the index file opened, the
// journals beside the names and the files settled. 0, or the status of a
// repair that stops there, with why told.
int hold_for_rebuild(const pair_place& names, held_pair& pair, std::optional<repair_guard>& guard,
                     std::optional<file_descriptor>& index_fd, std::ostream& out, std::ostream& err) {
  if (const int status = hold_pair(names, pair, err); status != 0) return status;
  const auto data = [&pair] { return pair.files.shown(pair.data); };
  if (pair.names.fd() >= 0) {
    out << pair.names.shown(pair.names_data) << " and " << pair.names.shown(pair.names_index) << " lead to " << data()
        << " and " << pair.files.shown(pair.index) << ": the files are repaired there, and the links kept\n";
  }
  // Before the guard is taken: a repair cut off among its renames is ended
  // first (under locks of its own), so the guard holds the data file that
  // stays; through links, where its waiting file lies, beside the files.
  if (!settle_cut_off_swap(pair, out, err)) return 2;
  guard.emplace(pair);
  if (guard->get() == repair_guard::not_opened) {
    const int error = errno;
    if (error == ENOENT) {
      err << "isamcheck: " << data() << " is missing; nothing repaired. " << put_back(pair, last_copy(pair)) << "\n";
    } else {
      // The repair locks and replaces it: it opens it for writing too.
      err << "isamcheck: " << data() << ": " << open_error_text(error)
          << "; nothing repaired: the repair opens it for reading and writing";
      tell_unopened(pair.files, pair.data, error, err);
      err << "\n";
    }
    return 2;
  }
  if (guard->get() == repair_guard::in_use) {
    err << "isamcheck: " << data() << " is in use by another process; nothing repaired\n";
    return 1;
  }
  int index_write_error = 0;
  index_fd.emplace(open_index(
      [&pair](int flags) { return isam::open_pair_file_at(pair.files.fd(), pair.index.c_str(), flags); },
      index_write_error));
  if (index_fd->get() < 0 && errno != ENOENT) return tell_unreadable_index(pair, errno, err);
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
    if (const int status =
            settle_journal(*folder, journal, pair, guard->fd(), index_fd->get(), index_write_error, out, err);
        status != 0) {
      return status;
    }
  }
  return 0;
}

// The old files, as the repair copied them aside, told: "the old files are
// in X.bak and Y.bak", or the data file's copy alone where there was no
// index file.
std::string old_files_text(const held_pair& pair, int index_fd, const std::string& suffix) {
  const held_folder& folder = pair.files;
  if (index_fd < 0) return "the old data file is in " + folder.shown(pair.data + suffix) + " (there was no index file)";
  return "the old files are in " + folder.shown(pair.data + suffix) + " and " + folder.shown(pair.index + suffix);
}

// Tells what the repair found and what the rebuilt pair holds, once it is
// in place; old_files: where the old files are.
void tell_rebuilt(const held_pair& pair, const pair_contents& contents, std::size_t kept, std::size_t too_short,
                  const std::string& old_files, std::ostream& out) {
  const std::string data = pair.files.shown(pair.data);
  if (contents.index_mismatched) {
    out << pair.files.shown(pair.index) << ": made for another data file; the records were taken from " << data
        << " alone\n";
  }
  out << data << ": " << contents.records.size() << " records found, " << contents.named << " named by the index, "
      << contents.lost.size() << " lost";
  for (const auto& [begin, end] : contents.damaged) out << "; bytes " << begin << " to " << end - 1 << " damaged";
  out << "\n";
  out << data << ": rebuilt with " << kept << " of " << contents.records.size() << " records";
  if (contents.records.size() - too_short > kept) {
    out << " (" << contents.records.size() - too_short - kept << " older copies left out)";
  }
  if (too_short > 0) out << " (" << too_short << " cut short left out)";
  out << "; " << old_files << "\n";
}

}  // namespace

int repair(const file_definition& definition, const std::string& data_path, std::ostream& out, std::ostream& err) {
  if (lost_start_folder.error != 0 && !data_path.starts_with('/')) {
    // From wherever the process stands now it would be another file.
    const std::string& start = lost_start_folder.path;
    err << "isamcheck: " << data_path << ": the folder isamcheck was started in can no longer be searched ("
        << start_folder_reason(start, lost_start_folder.error)
        << "), and a relative name is opened from it alone; nothing repaired";
    if (!start.empty()) {
      err << ". Once it may be searched again: isamcheck --repair "
          << shell_word((fs::path(start) / data_path).lexically_normal().string());
    }
    err << "\n";
    return 2;
  }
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
  // What it throws (no memory for the records, say) ends the repair as a
  // failure, what it made taken back on the way out: never the process.
  bool replaced = false;
  try {
    hold_for_test("start");
    held_pair pair;
    std::optional<repair_guard> guard;
    std::optional<file_descriptor> index;
    if (const int status = hold_for_rebuild(names, pair, guard, index, out, err); status != 0) return status;
    const file_descriptor& index_fd = *index;
    // The files' paths as told, each time a message is made: the folder that
    // holds them may be renamed meanwhile.
    const auto data = [&pair](const std::string& suffix = {}) { return pair.files.shown(pair.data + suffix); };
    hold_for_test("read");
    // Read from the files the guard holds, whatever their names lead to now.
    const pair_contents contents = read_pair(definition, data(), guard->fd(), index_fd.get());
    if (!contents.readable) return tell_unreadable_data(definition, pair, contents.unreadable, err);
    std::size_t too_short = 0;
    const auto keep = records_to_keep(definition, contents, too_short);

    const std::string suffix = copy_suffix(first_free_copy(pair));
    old_file_copies copies(pair.files, err);
    scratch_folder scratch(pair, err);
    const guarded_pair held{pair, *guard, index_fd.get()};
    // Each step in turn, up to the pair replaced: the first that fails ends
    // the repair, told once.
    failure failed = copies.copy(guard->fd(), pair.data + suffix);
    if (!failed && index_fd.get() >= 0) failed = copies.copy(index_fd.get(), pair.index + suffix);
    if (!failed) hold_for_test("copied");
    if (!failed) clear_cut_off_scratch(pair, out);
    if (!failed) failed = scratch.make(pair.data);
    // The way back into the folder isamcheck was started in lost by this
    // repair: told, and a status of 1 however it ends.
    bool lost_here = false;
    if (!failed) {
      const bool lost_before = lost_start_folder.error != 0;
      failed = in_scratch_folder(scratch.fd(), scratch.shown(), no_path ? std::string() : names.shown.data,
                                 [&] { return write_rebuilt_pair(definition, held, keep); });
      lost_here = !lost_before && lost_start_folder.error != 0;
    }
    if (lost_here) {
      err << "isamcheck: " << data() << ": the rebuilt files were written from its scratch folder, and the folder "
          << "isamcheck was started in cannot be entered again ("
          << start_folder_reason(lost_start_folder.path, lost_start_folder.error)
          << "): a file named after this one by a relative name is not repaired\n";
    }
    if (!failed) failed = swap_pair(scratch.fd(), pair);
    for (const std::string& line : failed.lines) err << line << "\n";
    if (failed && !failed.pair_changed) {
      // Nothing repaired: what the repair made is taken back, and what of
      // it stays is told.
      err << "isamcheck: " << data() << ": " << failed.what << "; nothing repaired"
          << (failed.way_on.empty() ? "" : ". " + failed.way_on) << "\n";
      copies.remove();
      scratch.remove();
      return 1;
    }
    copies.keep();
    replaced = true;
    if (failed) {
      err << "isamcheck: " << data() << ": " << failed.what << "; " << old_files_text(pair, index_fd.get(), suffix);
      if (!exists_at(pair.files, pair.data)) err << ". " << put_back(pair, pair.data + suffix);
      err << "\n";
      scratch.remove();
      return 1;
    }
    // The pair is replaced: what fails from here on is told after what was
    // done, and ends the repair with status 1, the pair repaired all the
    // same.
    const std::string unsynced = sync_folder(pair.files);
    tell_rebuilt(pair, contents, keep.size(), too_short, old_files_text(pair, index_fd.get(), suffix), out);
    int status = lost_here ? 1 : 0;
    if (!unsynced.empty()) {
      err << "isamcheck: " << data() << ": repaired, but " << unsynced
          << ": should the system stop before it writes the folder out, the next open or repair finishes or undoes "
             "the replacement\n";
      status = 1;
    }
    if (!scratch.remove()) status = 1;
    // The rebuilt pair holds what could be found; a loss is never a success.
    if (!contents.lost.empty()) {
      err << "isamcheck: " << data() << ": " << contents.lost.size()
          << " records the index names were not found in the damaged file and are lost\n";
      status = 1;
    } else if (!contents.damaged.empty() && !contents.index_whole) {
      err << "isamcheck: " << data() << ": damaged bytes were passed over and the index is not whole enough to tell "
             "what they held; records may be lost\n";
      status = 1;
    }
    return status;
  } catch (const std::exception& e) {
    err << "isamcheck: " << names.shown.data << ": the repair stopped (" << e.what() << ")"
        << (replaced ? " once the pair was replaced" : "; nothing repaired") << "\n";
    return 1;
  }
}

}  // namespace isamcheck
