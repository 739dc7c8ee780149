// The save journal's file operations (journal.h).
#include "isam/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "isam/format.h"

namespace {

isam_file_sync_function file_sync_function = nullptr;
isam_write_hook write_hook = nullptr;

}  // namespace

void set_isam_file_sync_function(isam_file_sync_function fn) { file_sync_function = fn; }
void set_isam_write_hook(isam_write_hook fn) { write_hook = fn; }

namespace isam {

bool journal_name(const char* data_name, char (&out)[ISAM_MAX_NAME + 1]) {
  return part_file_name(data_name, journal_part, out);
}

int sync_file(int fd) { return file_sync_function ? file_sync_function(fd) : ::fdatasync(fd); }

void sync_folder_of(const char* name) {
  const char* slash = std::strrchr(name, '/');
  const std::string folder =
      slash == nullptr ? std::string(".") : std::string(name, slash == name ? 1 : static_cast<std::size_t>(slash - name));
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  sync_file(fd);
  ::close(fd);
}

void before_write() {
  if (write_hook) write_hook();
}

bool write_all(int fd, const std::uint8_t* p, std::size_t n, std::uint64_t at) {
  while (n > 0) {
    before_write();
    const ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(at));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
    at += static_cast<std::uint64_t>(w);
  }
  return true;
}

bool read_all(int fd, std::uint8_t* p, std::size_t n, std::uint64_t at) {
  while (n > 0) {
    const ssize_t r = ::pread(fd, p, n, static_cast<off_t>(at));
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) errno = 0;  // the file ended: no system error to report
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
    at += static_cast<std::uint64_t>(r);
  }
  return true;
}

namespace {

std::uint64_t size_of(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// The header byte of a file, locked while a roll back rewrites the file, so
// that a header read, changed and written by another process (an open that
// writes its mode) never straddles the roll back.
class header_byte {
 public:
  explicit header_byte(int fd) : fd_(fd) {
    if (fd_ >= 0) lock(F_WRLCK, F_SETLKW);
  }
  header_byte(const header_byte&) = delete;
  header_byte& operator=(const header_byte&) = delete;
  ~header_byte() {
    if (fd_ >= 0) lock(F_UNLCK, F_SETLK);
  }

 private:
  void lock(short type, int command) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    while (::fcntl(fd_, command, &fl) != 0 && errno == EINTR) {
    }
  }
  int fd_;
};

}  // namespace

std::int16_t roll_back_journal(const char* name, int data_fd, int index_fd, bool& rolled) {
  rolled = false;
  const int jfd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (jfd < 0 && errno == ENOENT) {
    // No journal is the rule, not a failure: the ENOENT must not stand as
    // the cause in the report of a later error of this open.
    errno = 0;
    return 0;
  }
  if (jfd < 0) return ERR_READ;
  std::vector<std::uint8_t> bytes(size_of(jfd));
  const bool read = read_all(jfd, bytes.data(), bytes.size(), 0);
  ::close(jfd);
  if (!read) return ERR_READ;
  journal_header h{};
  if (bytes.size() >= static_cast<std::size_t>(journal_header_size) && decode_journal_header(bytes.data(), h)) {
    header_byte data_header(data_fd);
    header_byte index_header(index_fd);
    std::size_t at = journal_header_size;
    while (bytes.size() - at >= static_cast<std::size_t>(journal_entry_size)) {
      const std::uint8_t* head = bytes.data() + at;
      const std::uint32_t n = journal_entry_length(head);
      if (bytes.size() - at - journal_entry_size < n) break;
      journal_entry e{};
      if (!decode_journal_entry(head, h.salt, head + journal_entry_size, e)) break;
      const int fd = e.file == journal_data_file ? data_fd : e.file == journal_index_file ? index_fd : -1;
      if (fd < 0 || !write_all(fd, head + journal_entry_size, n, e.position)) return ERR_WRITE;
      at += journal_entry_size + n;
    }
    // Space the save took at the ends of the files goes back.
    if (size_of(data_fd) > h.data_size && ::ftruncate(data_fd, static_cast<off_t>(h.data_size)) != 0) {
      return ERR_WRITE;
    }
    if (index_fd >= 0 && h.index_size != 0 && size_of(index_fd) > h.index_size &&
        ::ftruncate(index_fd, static_cast<off_t>(h.index_size)) != 0) {
      return ERR_WRITE;
    }
    if (sync_file(data_fd) != 0 || (index_fd >= 0 && sync_file(index_fd) != 0)) return ERR_WRITE;
    rolled = true;
  }
  if (::unlink(name) != 0 && errno != ENOENT) return ERR_WRITE;
  sync_folder_of(name);
  return 0;
}

}  // namespace isam
