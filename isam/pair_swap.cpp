// The pair stamp and a replacement of a pair cut off (pair_swap.h).
#include "isam/pair_swap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/streams.h"
#include "isam/internal.h"
#include "isam/journal.h"
#include "shared_folders/shared_files.h"

namespace isam {

namespace {

// The name may lead to another file once the locks are taken (another
// process finished the swap meanwhile): looked at again, a few times.
constexpr int settle_attempts = 3;

}  // namespace

bool read_pair_stamp(int fd, std::uint32_t& stamp) {
  std::uint8_t raw[header_size];
  if (fd < 0 || !read_all(fd, raw, sizeof raw, 0)) return false;
  stamp = decode_header(raw).pair_stamp;
  return true;
}

bool read_pair_stamp(const char* name, std::uint32_t& stamp) {
  const file_descriptor fd(open_pair_file(name, O_RDONLY));
  return read_pair_stamp(fd.get(), stamp);
}

bool write_pair_stamp(const char* name, std::uint32_t stamp) {
  const file_descriptor fd(::open(name, O_RDWR | O_CLOEXEC));
  std::uint8_t raw[header_size];
  if (fd.get() < 0 || !read_all(fd.get(), raw, sizeof raw, 0)) return false;
  file_header h = decode_header(raw);
  h.pair_stamp = stamp;
  encode_header(h, raw);
  return write_all(fd.get(), raw, sizeof raw, 0);
}

namespace {

// Why the waiting file opened on fd (-1: the open failed with errno) is not
// what a repair leaves beside an index file of owner index_owner; null when
// it is, with its stamp read.
const char* not_from_a_repair(int fd, uid_t index_owner, std::uint32_t& stamp) {
  if (fd < 0) {
    if (errno == ELOOP) return swap_text::symbolic_link;
    return errno == EINVAL || errno == EISDIR ? swap_text::not_regular : swap_text::cannot_open;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) return swap_text::cannot_open;
  if (st.st_uid != index_owner) return swap_text::other_owner;
  if (!read_pair_stamp(fd, stamp)) return swap_text::no_header;
  return nullptr;
}

}  // namespace

swap_verdict settle_swap(const char* data_name, const char* index_name, bool repairing, swap_outcome& out) {
  return settle_swap_at(AT_FDCWD, data_name, index_name, repairing, out);
}

swap_verdict settle_swap_at(int folder, const char* data_name, const char* index_name, bool repairing,
                            swap_outcome& out) {
  out = swap_outcome{};
  out.waiting = part_file_name(data_name, rebuilt_part);
  if (out.waiting.empty()) return swap_verdict::none;  // no pair has such a name
  const char* waiting_name = out.waiting.c_str();
  for (int attempt = 0; attempt < settle_attempts; ++attempt) {
    // A pair that cannot be read is left to what follows, which says why.
    const file_descriptor data(open_pair_file_at(folder, data_name, O_RDWR));
    if (data.get() < 0) return swap_verdict::none;
    // The save guard keeps out a repair and a roll back, every lock slot a
    // process that has the pair open; a process that opens the data file
    // meanwhile finds the name on another file, or the stamps apart.
    if (set_range_lock(data.get(), F_WRLCK, save_guard_byte, 1, false) != 0 ||
        set_range_lock(data.get(), F_WRLCK, lock_slot_first, lock_slot_count, false) != 0) {
      return swap_verdict::in_use;
    }
    if (!names_pair_file_at(folder, data_name, data.get())) continue;
    const file_descriptor index(open_pair_file_at(folder, index_name, O_RDONLY));
    std::uint32_t data_stamp = 0;
    std::uint32_t index_stamp = 0;
    struct stat index_st {};
    if (!read_pair_stamp(data.get(), data_stamp) || !read_pair_stamp(index.get(), index_stamp) ||
        ::fstat(index.get(), &index_st) != 0) {
      return swap_verdict::none;
    }
    // Not followed: a link in its place is not the repair's.
    const file_descriptor waiting(open_regular_for_reading_at(folder, waiting_name, O_NOFOLLOW));
    if (waiting.get() < 0 && errno == ENOENT) {
      // No file waiting is the rule: ENOENT is no cause of what follows.
      errno = 0;
      return data_stamp == index_stamp ? swap_verdict::none : swap_verdict::mismatched;
    }
    std::uint32_t waiting_stamp = 0;
    if (const char* reason = not_from_a_repair(waiting.get(), index_st.st_uid, waiting_stamp)) {
      out.reason = reason;
      if (!repairing) return data_stamp == index_stamp ? swap_verdict::none : swap_verdict::unusable;
      return keep_aside_at(folder, waiting_name, out.kept_as, data.get()) ? swap_verdict::set_aside
                                                                          : swap_verdict::failed;
    }
    // The index file is renamed into place only after the rebuilt data file
    // is beside it: with the rebuilt index in place the rebuilt data file is
    // whole, and otherwise the old pair is.
    const bool finish = waiting_stamp == index_stamp && data_stamp != index_stamp;
    if (finish) before_write();
    const int rc = finish ? ::renameat(folder, waiting_name, folder, data_name) : ::unlinkat(folder, waiting_name, 0);
    if (rc != 0) return swap_verdict::failed;
    sync_folder_at(folder, data_name, data.get());
    // The file was checked through its descriptor and renamed by its name:
    // another user may have put a file of his in its place in between.
    if (finish && !names_file_at(folder, data_name, waiting.get())) {
      out.reason = swap_text::replaced;
      return keep_aside_at(folder, data_name, out.kept_as, data.get()) ? swap_verdict::replaced
                                                                       : swap_verdict::failed;
    }
    if (finish) return swap_verdict::finished;
    return data_stamp == index_stamp ? swap_verdict::undone : swap_verdict::mismatched;
  }
  return swap_verdict::in_use;
}

bool settle_swap_at_open(const char* data_name, const char* index_name) {
  swap_outcome found;
  const swap_verdict verdict = settle_swap(data_name, index_name, false, found);
  if (verdict == swap_verdict::finished || verdict == swap_verdict::undone) {
    tell_swap_settled(data_name, found.waiting.c_str(), verdict == swap_verdict::finished);
  }
  // Undone leaves the old pair, whose stamps agree; none: another process
  // settled it meanwhile.
  if (verdict == swap_verdict::finished || verdict == swap_verdict::undone || verdict == swap_verdict::none) {
    return true;
  }
  // A refusal names a system error only when a call failed.
  const int cause = verdict == swap_verdict::failed || verdict == swap_verdict::in_use ? errno : 0;
  if (verdict == swap_verdict::replaced) {
    tell_data_file_missing(data_name, found.waiting.c_str(), found.kept_as.c_str());
  } else {
    tell_pair_refused(data_name, index_name, verdict == swap_verdict::unusable ? found.waiting.c_str() : nullptr,
                      found.reason);
  }
  errno = cause;
  return false;
}

}  // namespace isam
