// Descriptors: a file opened or created by its name with the locks an open
// takes, the count of descriptors open that makes an idle file give its
// own up, and the system's range locks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "isam/internal.h"
#include "isam/journal.h"
#include "shared_folders/shared_files.h"

namespace {

// Open descriptors of files that are not pinned.
int open_descriptors = 0;

// More open descriptors than this make the layer close an idle file first.
constexpr int descriptor_limit = 254;

// An open that failed, tried once more when an idle file could be closed
// (it may have failed for want of a descriptor). When none could, the
// open's own errno stands, not that of the close that failed.
template <typename Open>
int again_once_idle_released(int failed, Open open) {
  const int error = errno;
  if (release_idle_file()) return open();
  errno = error;
  return failed;
}

}  // namespace

namespace isam {

void reset_descriptor_count() { open_descriptors = 0; }

bool identify(file_control_block& host, int fd, bool check) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  const auto device = static_cast<std::uint64_t>(st.st_dev);
  const auto inode = static_cast<std::uint64_t>(st.st_ino);
  if (check && (device != host.device || inode != host.inode)) return false;
  host.device = device;
  host.inode = inode;
  host.size_on_disk = static_cast<std::uint64_t>(st.st_size);
  host.size_in_use = host.size_on_disk;
  host.written_end = host.size_on_disk;
  return true;
}

bool close_descriptor(file_control_block& host) {
  unmap(host);
  const int fd = host.descriptor;
  host.descriptor = -1;
  if (fd < 0) return true;
  if (!pinned(host)) --open_descriptors;
  return ::close(fd) == 0;
}

int os_open(file_control_block& host, std::int16_t mode) {
  forget_too_short();
  const bool is_pinned = (mode & ISAM_PINNED) != 0;
  if (!is_pinned && open_descriptors > descriptor_limit) release_idle_file();
  const bool read_only = (mode & ISAM_READONLY) != 0;
  // A file opened for writing is one the program changes in a folder its
  // users share (the notes pair): its links must be trusted ones. A file
  // only read (the directory's) may be an administrator's link to the
  // files elsewhere, followed as any open does.
  auto open_file = [&] {
    return read_only ? open_regular_for_reading(host.name) : open_pair_file(host.name, O_RDWR);
  };
  int fd = open_file();
  if (fd < 0) fd = again_once_idle_released(fd, open_file);
  if (fd < 0) return -1;
  if (!(mode & (ISAM_SHARED | ISAM_READONLY))) {
    if (set_range_lock(fd, F_WRLCK, lock_slot_first, 0, false) != 0) {
      const int e = errno;
      ::close(fd);
      errno = e;
      return -1;
    }
  } else {
    std::uint8_t raw[header_size];
    ssize_t got;
    before_read(host, 0, header_size);
    do {
      got = ::pread(fd, raw, sizeof raw, 0);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof raw)) {
      // A read that met the end is a file too short for its header (empty,
      // or a copy cut off), not a failing disk: no system error.
      if (got >= 0) tell_too_short(number_of(host), fd, header_size, too_short_for_header);
      const int e = got < 0 ? errno : 0;
      ::close(fd);
      errno = e;
      return -1;
    }
    const file_header h = decode_header(raw);
    if (h.file_type != type_index && !read_only) {
      bool taken = false;
      for (int slot = 0; slot < lock_slot_count && !taken; ++slot) {
        taken = set_range_lock(fd, F_WRLCK, lock_slot_first + slot, 1, false) == 0;
      }
      if (!taken) {
        ::close(fd);
        errno = EAGAIN;
        return -1;
      }
      // isamcheck --repair renames its rebuilt file over the name while it
      // holds every slot: a slot taken after it is done on a descriptor
      // opened before the rename would be one of a file no one opens any
      // more, and what this process saved there would be lost.
      if (!names_file(host.name, fd)) {
        ::close(fd);
        errno = ESTALE;
        return -1;
      }
    }
  }
  if (!is_pinned) ++open_descriptors;
  return fd;
}

int os_create(file_control_block& host, std::int16_t mode) {
  const bool is_pinned = (mode & ISAM_PINNED) != 0;
  if (!is_pinned && open_descriptors > descriptor_limit) release_idle_file();
  // A file made where others may write (mknotes' notes pair) is made new:
  // whatever stands at its name (a link, a FIFO, a second name of another
  // file, a file put there after the caller looked) is never opened,
  // emptied or written, and the create fails (EEXIST). Callers remove old
  // files first.
  auto create_file = [&] { return open_regular(host.name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW); };
  const mode_t old_mask = ::umask(2);
  int fd = create_file();
  if (fd < 0) fd = again_once_idle_released(fd, create_file);
  ::umask(old_mask);
  if (fd < 0) return -1;
  if (set_range_lock(fd, F_WRLCK, lock_slot_first, 0, false) != 0) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  if (!is_pinned) ++open_descriptors;
  return fd;
}

int set_range_lock(int fd, short type, off_t start, off_t length, bool wait) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  int rc;
  do {
    rc = fcntl(fd, wait ? F_SETLKW : F_SETLK, &fl);
  } while (rc == -1 && errno == EINTR && wait);
  return rc;
}

}  // namespace isam
