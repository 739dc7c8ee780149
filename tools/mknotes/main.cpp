// mknotes DIR: creates the shop's notes files fnotdat.pos and hnotdat.hsp
// (florist and facility notes, empty) in DIR when they are absent. Existing
// notes are never touched: a pair that opens as notes is left alone; a pair
// that does not (a link the programs do not follow, a FIFO, a folder, a file
// too short for its header or with no notes header in it, a link to no
// file, an index made for another data file) is told with the way on; and a
// pair with one half missing is reported, not recreated. The files are made
// new (the handler never creates over a name): anything another user of the
// folder puts at a name after it was looked at (a file, a link, a second
// name of another shop's notes) is left as it is and named.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/help_option.h"
#include "dirfiles/notes_record.h"
#include "isam/isam.h"
#include "shared_folders/shared_files.h"

namespace {

constexpr char usage[] =
    "usage: mknotes DIR\n"
    "Creates the shop's notes files fnotdat.pos and hnotdat.hsp (florist and\n"
    "facility notes, empty) in DIR, the folder of a directory that dirmill\n"
    "built; notes already there are left as they are, and files at their\n"
    "names that do not open as notes are told and left as they are too.\n";

// After what was found at a notes file's name and told.
constexpr char left_as_it_is[] = "; it is left as it is and nothing was created";
// After what was found wrong with a pair and told.
constexpr char left_as_they_are[] = "; they are left as they are and nothing was created";
// The way on when neither file holds notes to keep.
constexpr char start_anew[] = "move both away (or restore them from a backup) and run mknotes again";

bool exists(const std::string& name) {
  struct stat st;
  return ::lstat(name.c_str(), &st) == 0;
}

// Why the notes cannot be opened at name as the programs open them, and
// the way on: a link they do not follow (its owner, why, and how to keep
// such a link), or what stands there when it is no regular file. Nothing
// when they can, or when the runner's access or a link to no file stands in
// the way: the open as notes that follows tells those.
struct not_openable {
  std::string why;
  const char* way_on = "";
};
not_openable not_openable_at(const std::string& name) {
  const int fd = open_regular(name.c_str(), O_RDONLY);
  if (fd >= 0) {
    ::close(fd);
    return {};
  }
  const int error = errno;
  if (std::string refused = refused_link_text(error); !refused.empty()) return {refused};
  if (error == EISDIR || error == ENXIO || error == EINVAL)
    return {found_text(AT_FDCWD, name.c_str()) + " stands there", ": move it away and run mknotes again"};
  return {};
}

// The path of name in folder as the runner named that folder, for a
// command he runs from where he ran mknotes.
std::string path_in(const std::string& folder, const std::string& name) {
  if (folder == ".") return name;
  return folder + (folder.back() == '/' ? "" : "/") + name;
}

// Why a pair whose files both stand there does not open as the notes of
// ifil, said of the file at fault, and the way on; nothing when it opens as
// the lookup opens it (the handler's own checks), which writes nothing.
struct not_notes {
  std::string why;
  std::string way_on;
};
not_notes not_notes_pair(const IFIL& ifil, const std::string& data, const std::string& index,
                         const std::string& folder) {
  const std::int16_t rc = isam_check_pair(ifil);
  const int error = errno;
  if (rc == 0) return {};
  // The data file opens first: a fault of the index leaves it whole.
  const bool index_at_fault = isam_error_file != ifil.file_number;
  const std::string& name = index_at_fault ? index : data;
  const std::string too_short = isam_open_too_short();
  const std::string stands = found_text(AT_FDCWD, name.c_str());
  std::string why = name + (stands.empty() ? "" : ", " + stands + ",") + " ";
  // The repair keeps the notes of the data file and rebuilds the index from
  // them; a data file that does not open holds none to keep.
  std::string way_on = index_at_fault ? "run isamcheck --repair " + shell_word(path_in(folder, data)) +
                                            ", which rebuilds " + index + " from the notes in " + data
                                      : start_anew;
  if (!too_short.empty()) {
    why += too_short;
  } else if (rc == ERR_PAIR_MISMATCH) {
    why += "was made for another data file than " + data + " (ISAM error " + std::to_string(rc) + ")";
  } else if ((rc == ERR_OPEN || rc == ERR_READ) && error != 0) {
    // The system's refusal: the file itself may be sound.
    char target[4096];
    const ssize_t length = ::readlink(name.c_str(), target, sizeof target - 1);
    if (error == ENOENT && length > 0) {
      why += "leads to " + shell_word(std::string(target, static_cast<std::size_t>(length))) +
             ", where no file stands (" + std::strerror(error) + ")";
      way_on = "put the file back where the link leads (or move both away) and run mknotes again";
    } else {
      why += "cannot be read (" + open_error_text(error) + ")";
      way_on = error == EACCES || error == EPERM ? "run mknotes as a user who may read them" : start_anew;
    }
  } else {
    why += std::string("does not read as the notes' ") + (index_at_fault ? "index file" : "data file") +
           " (ISAM error " + std::to_string(rc) + ")";
  }
  return {why, way_on};
}

// The file name of one part of the file's definition ("dat" or "idx").
std::string part_name(const IFIL& ifil, const char* part) {
  char name[ISAM_MAX_NAME + 1];
  return isam::part_file_name(ifil.name, part, name) ? name : "";
}

// Why the notes files could not be made in the working folder, DIR as
// given (error: the create's, 0 when no system call failed), told after
// "cannot create ... (ISAM error N)": the system's reason, the folder,
// whose it is and its mode where its runner may not write into it, and
// the way on. A failed create leaves nothing of its own.
std::string create_failure(int error, const std::string& folder) {
  if (error == 0) return "; nothing was created";
  std::string why = std::string(": ") + std::strerror(error);
  const bool denied = error == EACCES || error == EPERM;
  if (const std::string found = found_with_mode_text(AT_FDCWD, "."); denied && !found.empty()) {
    why += "; " + folder + " is " + found;
  }
  why += "; nothing was created";
  if (denied) why += ": run mknotes as a user who may write into " + folder;
  return why;
}

// 0 created or already there, 1 on failure. folder: DIR as given.
int make_notes_file(IFIL& ifil, const std::string& folder) {
  const std::string data = part_name(ifil, "dat");
  const std::string index = part_name(ifil, "idx");
  const bool have_data = exists(data);
  const bool have_index = exists(index);
  if (have_data && have_index) {
    // A pair the programs cannot open as notes (a link they do not follow,
    // a FIFO, a folder) is told, not taken for the shop's notes.
    for (const std::string& name : {data, index}) {
      const not_openable found = not_openable_at(name);
      if (!found.why.empty()) {
        std::fprintf(stderr, "mknotes: %s and %s exist, but the notes cannot be opened through %s: %s%s%s\n",
                     data.c_str(), index.c_str(), name.c_str(), found.why.c_str(), left_as_it_is, found.way_on);
        return 1;
      }
    }
    // Files that stand there are the notes only when they open as notes.
    if (const not_notes found = not_notes_pair(ifil, data, index, folder); !found.why.empty()) {
      std::fprintf(stderr, "mknotes: %s and %s exist, but they do not open as notes: %s%s: %s\n", data.c_str(),
                   index.c_str(), found.why.c_str(), left_as_they_are, found.way_on.c_str());
      return 1;
    }
    std::printf("%s and %s exist; left as they are\n", data.c_str(), index.c_str());
    return 0;
  }
  if (have_data || have_index) {
    const std::string& there = have_data ? data : index;
    const std::string& missing = have_data ? index : data;
    // A file of one name is taken for half a pair whose other half was
    // lost; anything else there (a link, a FIFO, a folder, a second name)
    // was put there, and is told as what it is and whose.
    struct stat st {};
    const bool lone_file = ::lstat(there.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
    const std::string found = lone_file ? std::string() : found_text(AT_FDCWD, there.c_str());
    if (found.empty()) {
      std::fprintf(stderr, "mknotes: %s without %s; nothing changed\n", there.c_str(), missing.c_str());
    } else {
      std::fprintf(stderr, "mknotes: %s stands at %s, without %s%s: move it away and run mknotes again\n",
                   found.c_str(), there.c_str(), missing.c_str(), left_as_it_is);
    }
    return 1;
  }
  // Cleared first: a create that fails without a system call's failure
  // leaves no earlier errno (the looks above) to tell.
  errno = 0;
  if (CREIFIL(&ifil) != 0) {
    // A failed create removes what it made, so what stands there now was
    // put there after the look above.
    const int error = errno;
    for (const std::string& name : {data, index}) {
      const std::string found = error == EEXIST ? found_text(AT_FDCWD, name.c_str()) : std::string();
      if (!found.empty()) {
        std::fprintf(stderr, "mknotes: %s was put at %s while the notes files were made%s\n", found.c_str(),
                     name.c_str(), left_as_it_is);
        return 1;
      }
    }
    const std::string& failed = isam_error == ERR_CREATE_INDEX ? index : data;
    std::fprintf(stderr, "mknotes: cannot create %s (ISAM error %d)%s\n", failed.c_str(), isam_error,
                 create_failure(error, folder).c_str());
    return 1;
  }
  errno = 0;
  if (CLIFIL(&ifil) != 0) {
    const int error = errno;
    std::fprintf(stderr, "mknotes: cannot close %s (ISAM error %d)%s\n", data.c_str(), isam_error,
                 error != 0 ? (std::string(": ") + std::strerror(error)).c_str() : "");
    return 1;
  }
  std::printf("%s and %s created\n", data.c_str(), index.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (help_requested(argc, argv)) {
    std::fputs(usage, stdout);
    return 0;
  }
  std::vector<const char*> operands;
  if (!take_operands(argc, argv, "mknotes", usage, operands)) return usage_status;
  if (operands.size() != 1) {
    std::fputs(usage, stderr);
    return usage_status;
  }
  if (::chdir(operands[0]) != 0) {
    std::perror(operands[0]);
    return 1;
  }
  if (INTISAM(12, 135, 4) != 0) {
    std::fprintf(stderr, "mknotes: cannot start the ISAM handler (error %d)\n", isam_error);
    return 1;
  }
  int status = make_notes_file(fnotdat_ifil, operands[0]);
  status |= make_notes_file(hnotdat_ifil, operands[0]);
  CLISAM();
  return status;
}
