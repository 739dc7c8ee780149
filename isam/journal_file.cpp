// The save journal's file operations (journal.h).
#include "isam/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/streams.h"
#include "isam/format.h"

namespace {

isam_file_sync_function file_sync_function = nullptr;
isam_sync_function file_system_sync_function = nullptr;
isam_write_hook write_hook = nullptr;

}  // namespace

void set_isam_file_sync_function(isam_file_sync_function fn) { file_sync_function = fn; }
void set_isam_sync_function(isam_sync_function fn) { file_system_sync_function = fn; }
void set_isam_write_hook(isam_write_hook fn) { write_hook = fn; }

namespace isam {

bool journal_name(const char* data_name, char (&out)[ISAM_MAX_NAME + 1]) {
  return part_file_name(data_name, journal_part, out);
}

int sync_file(int fd) { return file_sync_function ? file_sync_function(fd) : ::fdatasync(fd); }

void sync_file_system(int fd) {
  if (file_system_sync_function != nullptr) {
    file_system_sync_function(fd);
  } else if (fd < 0 || (::syncfs(fd) != 0 && errno == EBADF)) {
    ::sync();
  }
}

// A folder its user may search but not read (0311) opens only by O_PATH,
// which no fsync takes: its file system is synced then, as the journal's
// name must be on disk all the same.
void sync_folder_of(const char* name, int beside) {
  const char* slash = std::strrchr(name, '/');
  const std::string folder =
      slash == nullptr ? std::string(".") : std::string(name, slash == name ? 1 : static_cast<std::size_t>(slash - name));
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  if (sync_file(fd) != 0 && errno == EBADF && (::fcntl(fd, F_GETFL) & O_PATH) != 0) {
    sync_file_system(beside >= 0 && on_one_file_system(fd, beside) ? beside : -1);
  }
  ::close(fd);
}

void sync_folder_at(int folder, const char* name, int beside) {
  if (folder == AT_FDCWD) {
    sync_folder_of(name, beside);
  } else {
    sync_file(folder);
  }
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

// One checked entry of a journal: where its saved bytes lie in the journal.
struct checked_entry {
  journal_entry e;
  std::size_t bytes_at;
};

// The entries of a journal up to the first that is cut off, fails its
// checksum or lies outside the bytes its file had in use; `end` is where
// they stop.
std::vector<checked_entry> checked_entries(const std::vector<std::uint8_t>& bytes, const journal_header& h,
                                           bool have_index, std::size_t& end) {
  std::vector<checked_entry> entries;
  std::size_t at = journal_header_size;
  while (bytes.size() - at >= static_cast<std::size_t>(journal_entry_size)) {
    const std::uint8_t* head = bytes.data() + at;
    const std::uint32_t n = journal_entry_length(head);
    if (bytes.size() - at - journal_entry_size < n) break;
    journal_entry e{};
    if (!decode_journal_entry(head, h.salt, head + journal_entry_size, e)) break;
    const bool index = e.file == journal_index_file;
    if ((!index && e.file != journal_data_file) || (index && !have_index) ||
        static_cast<std::uint64_t>(e.position) + e.length > (index ? h.index_in_use : h.data_in_use)) {
      break;
    }
    entries.push_back({e, at + journal_entry_size});
    at += journal_entry_size + n;
  }
  end = at;
  return entries;
}

// The headers checksum of the pair as the entries would leave it: its
// headers now, with the bytes the entries saved laid over them.
bool headers_match(const std::vector<std::uint8_t>& bytes, const journal_header& h,
                   const std::vector<checked_entry>& entries, int data_fd, int index_fd) {
  std::vector<std::uint8_t> headers[2] = {std::vector<std::uint8_t>(header_size),
                                          std::vector<std::uint8_t>(h.index_headers)};
  if (!read_all(data_fd, headers[0].data(), headers[0].size(), 0)) return false;
  if (h.index_headers > 0 && (index_fd < 0 || !read_all(index_fd, headers[1].data(), headers[1].size(), 0))) {
    return false;
  }
  for (const checked_entry& c : entries) {
    auto& to = headers[c.e.file == journal_index_file ? 1 : 0];
    if (c.e.position >= to.size()) continue;
    const std::size_t n = std::min<std::size_t>(c.e.length, to.size() - c.e.position);
    std::memcpy(to.data() + c.e.position, bytes.data() + c.bytes_at, n);
  }
  return pair_headers_checksum(headers[0].data(), headers[0].size(), headers[1].data(), headers[1].size()) ==
         h.headers_checksum;
}

// The bytes [from, to) of the n at p that the file open on fd holds
// otherwise at `at`: a save that failed may have overwritten part of what it
// journaled (a write cut short by a file-size limit), or nothing of it, and
// a roll back writes no more than that, so that what the save could write
// can be put back. All of them when the file cannot be read there.
std::pair<std::size_t, std::size_t> differing(int fd, const std::uint8_t* p, std::size_t n, std::uint64_t at) {
  std::vector<std::uint8_t> now(n);
  if (!read_all(fd, now.data(), n, at)) return {0, n};
  std::size_t from = 0;
  std::size_t to = n;
  while (from < n && now[from] == p[from]) ++from;
  while (to > from && now[to - 1] == p[to - 1]) --to;
  return {from, to};
}

// Writes the entries' bytes back, the first (the save mark) last, so that a
// roll back cut short still shows the save under way; cuts the files back to
// their sizes and syncs them. ERR_WRITE, errno the failing call's, when it
// cannot.
std::int16_t write_back(const std::vector<std::uint8_t>& bytes, const journal_header& h,
                        const std::vector<checked_entry>& entries, int data_fd, int index_fd) {
  header_byte data_header(data_fd);
  header_byte index_header(index_fd);
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const int fd = it->e.file == journal_index_file ? index_fd : data_fd;
    if (fd < 0) return ERR_WRITE;
    const std::uint8_t* saved = bytes.data() + it->bytes_at;
    const auto [from, to] = differing(fd, saved, it->e.length, it->e.position);
    if (from < to && !write_all(fd, saved + from, to - from, it->e.position + from)) return ERR_WRITE;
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
  return 0;
}

std::int16_t remove_journal(int folder, const char* name, int beside) {
  if (::unlinkat(folder, name, 0) != 0 && errno != ENOENT) return ERR_WRITE;
  sync_folder_at(folder, name, beside);
  return 0;
}

// Sets the journal aside; one that cannot be moved (another user's, in a
// sticky folder) is stuck there, which the caller tells with the reason.
// False when it was gone before it could be moved: nothing stands in the
// journal's place then.
bool set_journal_aside(int folder, const char* name, journal_outcome& out, int beside) {
  if (keep_aside_at(folder, name, out.kept_as, beside)) return true;
  if (errno == ENOENT) {
    errno = 0;
    return false;
  }
  out.verdict = journal_verdict::stuck;
  out.error = errno;
  return true;
}

}  // namespace

bool keep_aside_at(int folder, const char* name, std::string& kept_as, int beside) {
  if (!::set_aside_at(folder, name, kept_as)) return false;
  sync_folder_at(folder, name, beside);
  return true;
}

int open_pair_file(const char* name, int flags) { return open_regular(name, flags); }

int open_pair_file_at(int folder, const char* name, int flags) {
  return folder == AT_FDCWD ? open_pair_file(name, flags) : open_regular_at(folder, name, flags);
}

bool names_pair_file_at(int folder, const char* name, int fd) {
  return folder == AT_FDCWD ? names_file(name, fd) : names_file_at(folder, name, fd);
}

std::int16_t roll_back_own(const std::vector<std::uint8_t>& journal, int data_fd, int index_fd) {
  journal_header h{};
  if (decode_journal_header(journal.data(), journal.size(), h) != journal_format::current) return 0;
  std::size_t end = 0;
  return write_back(journal, h, checked_entries(journal, h, index_fd >= 0, end), data_fd, index_fd);
}

std::int16_t resolve_journal(const char* name, int data_fd, int index_fd, bool repairing, journal_outcome& out) {
  return resolve_journal_at(AT_FDCWD, name, data_fd, index_fd, repairing, out);
}

std::int16_t resolve_journal_at(int folder, const char* name, int data_fd, int index_fd, bool repairing,
                                journal_outcome& out) {
  out = journal_outcome{};
  std::uint8_t mark_bytes[save_mark_size] = {};
  save_mark mark{};
  const bool marked = read_all(data_fd, mark_bytes, sizeof mark_bytes, save_mark_offset) &&
                      decode_save_mark(mark_bytes, mark);
  const bool under_way = marked && mark.state == save_under_way;
  // A refused journal stays for the repair, which sets it aside itself.
  const auto refuse = [&](const char* reason) -> std::int16_t {
    out.verdict = journal_verdict::refused;
    out.reason = reason;
    if (repairing) set_journal_aside(folder, name, out, data_fd);
    return 0;
  };
  const auto put_aside = [&](const char* reason) -> std::int16_t {
    out.verdict = journal_verdict::set_aside;
    out.reason = reason;
    if (set_journal_aside(folder, name, out, data_fd)) return 0;
    // Gone meanwhile: as if there had been none.
    out = journal_outcome{};
    return under_way ? refuse(journal_text::missing) : 0;
  };

  // No save makes a link or another kind of file in the journal's place,
  // and a FIFO there would hold the open.
  const int jfd = open_regular_for_reading_at(folder, name, O_NOFOLLOW);
  if (jfd < 0) {
    if (errno == ELOOP || errno == EINVAL || errno == EISDIR) {
      const char* reason = errno == ELOOP ? journal_text::symbolic_link : journal_text::not_regular;
      return under_way ? refuse(reason) : put_aside(reason);
    }
    if (errno != ENOENT) return ERR_READ;
    // No journal is the rule, not a failure: the ENOENT must not stand as
    // the cause in the report of a later error of this open.
    errno = 0;
    return under_way ? refuse(journal_text::missing) : 0;
  }
  std::vector<std::uint8_t> bytes(size_of(jfd));
  const bool read = read_all(jfd, bytes.data(), bytes.size(), 0);
  ::close(jfd);
  if (!read) return ERR_READ;
  journal_header h{};
  const journal_format format = decode_journal_header(bytes.data(), bytes.size(), h);

  if (format != journal_format::current) {
    if (under_way) return refuse(format == journal_format::first ? journal_text::first_format : journal_text::unreadable);
    const bool no_entry =
        format == journal_format::first
            ? bytes.size() < static_cast<std::size_t>(journal_v1_header_size + journal_entry_size)
            : bytes.size() < static_cast<std::size_t>(journal_header_size);
    if (no_entry) {
      // Its header was never written whole, or nothing followed it: the
      // save that made it had not overwritten anything.
      out.verdict = journal_verdict::leftover;
      return remove_journal(folder, name, data_fd);
    }
    const char* reason = format == journal_format::first ? journal_text::first_format : journal_text::unreadable;
    // A pair that a journaled save has changed carries a mark; one without
    // may have been left in the middle of a save by a handler that wrote no
    // mark.
    return marked ? put_aside(reason) : refuse(reason);
  }

  std::size_t end = 0;
  const std::vector<checked_entry> entries = checked_entries(bytes, h, index_fd >= 0, end);
  const bool sizes = size_of(data_fd) >= h.data_in_use && (h.index_in_use == 0 || size_of(index_fd) >= h.index_in_use);
  const bool headers = headers_match(bytes, h, entries, data_fd, index_fd);
  if (marked && mark.stamp == h.salt) {
    // The save that wrote the mark: its journal must reach as far as the
    // mark says it had been synced.
    if (bytes.size() < mark.journal_length || end < mark.journal_length) return refuse(journal_text::damaged);
    if (!sizes) return refuse(journal_text::files_short);
    if (!headers) return refuse(journal_text::headers_differ);
  } else if (std::memcmp(mark_bytes, h.mark_before, sizeof mark_bytes) == 0) {
    // A save that had not written its mark yet, so had overwritten nothing
    // (its entries hold the bytes as they are), or whose mark a power cut
    // lost: rolled back when the headers are still the ones it saved.
    if (!sizes || !headers) return put_aside(journal_text::not_this_pair);
  } else {
    return under_way ? refuse(journal_text::other_save) : put_aside(journal_text::not_this_pair);
  }
  if (const std::int16_t rc = write_back(bytes, h, entries, data_fd, index_fd); rc != 0) return rc;
  out.verdict = journal_verdict::rolled_back;
  return remove_journal(folder, name, data_fd);
}

}  // namespace isam
