// The pair stamp and a replacement of a pair cut off (pair_swap.h).
#include "isam/pair_swap.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "isam/internal.h"
#include "isam/journal.h"

namespace isam {

namespace {

bool read_stamp(int fd, std::uint32_t& stamp) {
  std::uint8_t raw[header_size];
  if (fd < 0 || !read_all(fd, raw, sizeof raw, 0)) return false;
  stamp = decode_header(raw).pair_stamp;
  return true;
}

// The name may lead to another file once the locks are taken (another
// process finished the swap meanwhile): looked at again, a few times.
constexpr int settle_attempts = 3;

}  // namespace

bool read_pair_stamp(const char* name, std::uint32_t& stamp) {
  const file_descriptor fd(::open(name, O_RDONLY | O_CLOEXEC));
  return read_stamp(fd.get(), stamp);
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

swap_verdict settle_swap(const char* data_name, const char* index_name, std::string& waiting) {
  waiting = part_file_name(data_name, rebuilt_part);
  if (waiting.empty()) return swap_verdict::none;  // no pair has such a name
  for (int attempt = 0; attempt < settle_attempts; ++attempt) {
    // A pair that cannot be read is left to what follows, which says why.
    const file_descriptor data(::open(data_name, O_RDWR | O_CLOEXEC));
    if (data.get() < 0) return swap_verdict::none;
    // The save guard keeps out a repair and a roll back, every lock slot a
    // process that has the pair open; a process that opens the data file
    // meanwhile finds the name on another file, or the stamps apart.
    if (set_range_lock(data.get(), F_WRLCK, save_guard_byte, 1, false) != 0 ||
        set_range_lock(data.get(), F_WRLCK, lock_slot_first, lock_slot_count, false) != 0) {
      return swap_verdict::in_use;
    }
    if (!still_named(data.get(), data_name)) continue;
    std::uint32_t data_stamp = 0;
    std::uint32_t index_stamp = 0;
    if (!read_stamp(data.get(), data_stamp) || !read_pair_stamp(index_name, index_stamp)) {
      return swap_verdict::none;
    }
    std::uint32_t waiting_stamp = 0;
    if (!read_pair_stamp(waiting.c_str(), waiting_stamp)) {
      if (errno != ENOENT) return swap_verdict::failed;
      return data_stamp == index_stamp ? swap_verdict::none : swap_verdict::mismatched;
    }
    // The index file is renamed into place only after the rebuilt data file
    // is beside it: with the rebuilt index in place the rebuilt data file is
    // whole, and otherwise the old pair is.
    const bool finish = waiting_stamp == index_stamp && data_stamp != index_stamp;
    const int rc = finish ? std::rename(waiting.c_str(), data_name) : ::unlink(waiting.c_str());
    if (rc != 0) return swap_verdict::failed;
    sync_folder_of(data_name);
    if (finish) return swap_verdict::finished;
    return data_stamp == index_stamp ? swap_verdict::undone : swap_verdict::mismatched;
  }
  return swap_verdict::in_use;
}

bool settle_swap_at_open(const char* data_name, const char* index_name) {
  std::string waiting;
  const swap_verdict verdict = settle_swap(data_name, index_name, waiting);
  if (verdict == swap_verdict::finished || verdict == swap_verdict::undone) {
    tell_swap_settled(data_name, waiting.c_str(), verdict == swap_verdict::finished);
  }
  // Undone leaves the old pair, whose stamps agree; none: another process
  // settled it meanwhile.
  if (verdict == swap_verdict::finished || verdict == swap_verdict::undone || verdict == swap_verdict::none) {
    return true;
  }
  tell_pair_refused(data_name, index_name);
  return false;
}

}  // namespace isam
