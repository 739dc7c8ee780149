// mknotes DIR: creates the shop's notes files fnotdat.pos and hnotdat.hsp
// (florist and facility notes, empty) in DIR when they are absent. Existing
// notes are never touched: a file pair that is complete is left alone, a
// pair the programs cannot open as notes (a link they do not follow, a FIFO,
// a folder) is told, and a pair with one half missing is reported, not
// recreated. The files are made
// new (the handler never creates over a name): anything another user of the
// folder puts at a name after it was looked at (a file, a link, a second
// name of another shop's notes) is left as it is and named.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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
    "built; notes already there are left as they are.\n";

// After what was found at a notes file's name and told.
constexpr char left_as_it_is[] = "; it is left as it is and nothing was created";

bool exists(const std::string& name) {
  struct stat st;
  return ::lstat(name.c_str(), &st) == 0;
}

// Why the notes cannot be opened at name as the programs open them, and
// the way on: a link they do not follow (its owner, why, and how to keep
// such a link), or what stands there when it is no regular file. Nothing
// when they can, or when only the runner's own access stands in the way.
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

// The file name of one part of the file's definition ("dat" or "idx").
std::string part_name(const IFIL& ifil, const char* part) {
  char name[ISAM_MAX_NAME + 1];
  return isam::part_file_name(ifil.name, part, name) ? name : "";
}

// 0 created or already there, 1 on failure.
int make_notes_file(IFIL& ifil) {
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
    std::fprintf(stderr, "mknotes: cannot create %s (ISAM error %d)\n", data.c_str(), isam_error);
    return 1;
  }
  if (CLIFIL(&ifil) != 0) {
    std::fprintf(stderr, "mknotes: cannot close %s (ISAM error %d)\n", data.c_str(), isam_error);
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
  int status = make_notes_file(fnotdat_ifil);
  status |= make_notes_file(hnotdat_ifil);
  CLISAM();
  return status;
}
