// Byte I/O at a position: the reads and writes of the files, the writes a
// file held alone holds back, and the block header a new record waits for.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "isam/internal.h"
#include "isam/journal.h"

namespace {

isam_read_hook read_hook = nullptr;

}  // namespace

void set_isam_read_hook(isam_read_hook fn) { read_hook = fn; }

namespace isam {

namespace {

// Exactly length bytes at position through the host's descriptor
// (pread/pwrite: the descriptor's offset is never used).
std::int16_t transfer(bool write, file_control_block& host, std::uint64_t position, std::uint8_t* p,
                      std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const off_t at = static_cast<off_t>(position + done);
    if (write) before_write();
    const ssize_t n = write ? ::pwrite(host.descriptor, p + done, length - done, at)
                            : ::pread(host.descriptor, p + done, length - done, at);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) mark_short_read();
    if (n <= 0) return set_error(write ? ERR_WRITE : ERR_READ);
    done += static_cast<std::size_t>(n);
    if (write) {
      const std::uint64_t end = static_cast<std::uint64_t>(at) + static_cast<std::uint64_t>(n);
      host.size_in_use = std::max(host.size_in_use, end);
      host.size_on_disk = std::max(host.size_on_disk, end);
      host.written_end = std::max(host.written_end, end);
    }
  }
  return 0;
}

// Bytes a file held alone holds back at most: a load's records and new
// nodes go out in writes of this size.
constexpr std::size_t held_back_limit = 256 * 1024;

// A write of a file held alone waits in held_back when it continues the
// bytes held back, falls inside them, or starts a run beyond everything
// the file was written with (the headers at 0 excepted: their update flag
// must be on disk before anything it covers). held tells whether it
// waits; when it does not, nothing is held back any more and the caller
// writes it at once.
std::int16_t hold_back(file_control_block& host, std::uint64_t position, const std::uint8_t* p,
                       std::uint32_t length, bool& held) {
  held = false;
  if (is_shared(host) || is_read_only(host)) return 0;
  std::vector<std::uint8_t>& run = host.held_back;
  const std::uint64_t end = position + length;
  const std::uint64_t run_end = host.held_back_start + run.size();
  if (!run.empty() && position >= host.held_back_start && end <= run_end) {
    std::memcpy(run.data() + (position - host.held_back_start), p, length);
    held = true;
    return 0;
  }
  const bool continues = !run.empty() && position == run_end && run.size() + length <= held_back_limit;
  if (!continues && write_held_back(host) != 0) return lowlevel_error;
  if (run.empty() && (position == 0 || position < host.written_end || length >= held_back_limit)) return 0;
  if (run.empty()) {
    run.reserve(held_back_limit);
    host.held_back_start = position;
  }
  run.insert(run.end(), p, p + length);
  // Counted as written for what the file must hold when closed, but not
  // in its size on disk, which only the write itself changes.
  host.size_in_use = std::max(host.size_in_use, end);
  host.written_end = std::max(host.written_end, end);
  held = true;
  return 0;
}

}  // namespace

std::int16_t write_held_back(file_control_block& host) {
  if (host.held_back.empty()) return 0;
  const std::int16_t rc = transfer(true, host, host.held_back_start, host.held_back.data(), host.held_back.size());
  host.held_back.clear();
  return rc;
}

std::int16_t write_held_back(file_control_block& host, POINTER position, std::uint32_t length) {
  const std::uint64_t end = static_cast<std::uint64_t>(position) + length;
  if (host.held_back.empty() || end <= host.held_back_start ||
      position >= host.held_back_start + host.held_back.size()) {
    return 0;
  }
  return write_held_back(host);
}

std::int16_t write_unwritten_header(file_control_block& host) {
  const POINTER position = host.unwritten_block;
  if (position == 0) return 0;
  host.unwritten_block = 0;
  std::uint8_t raw[block_header_size];
  encode_block_header({mark_record, host.unwritten_length, 0}, raw);
  return file_io(true, host, position - block_header_size, raw, sizeof raw);
}

void before_read(const file_control_block& host, POINTER position, std::uint32_t length) {
  if (read_hook) read_hook(number_of(host), position, length);
}

std::int16_t file_io(bool write, file_control_block& b, POINTER position, void* buffer,
                     std::uint32_t length) {
  file_control_block& host = host_of(b);
  if (length == 0) length = host.header.record_length;
  if (!write) before_read(host, position, length);
  // A write that starts with the waiting block header brings it along.
  bool brings_header = false;
  if (host.unwritten_block != 0) {
    brings_header = write && position == host.unwritten_block - block_header_size &&
                    length >= static_cast<std::uint32_t>(block_header_size);
    if (!brings_header && write_unwritten_header(host) != 0) return lowlevel_error;
  }
  auto* p = static_cast<std::uint8_t*>(buffer);
  if (write && journal_before_write(host, position, length) != 0) return lowlevel_error;
  if (!write && read_mapped(host, position, p, length)) return 0;
  if (write) {
    bool held = false;
    if (hold_back(host, position, p, length, held) != 0) return lowlevel_error;
    if (held) {
      if (brings_header) host.unwritten_block = 0;
      return 0;
    }
  } else if (write_held_back(host, position, length) != 0) {
    return lowlevel_error;
  }
  if (transfer(write, host, position, p, length) != 0) return lowlevel_error;
  if (brings_header) host.unwritten_block = 0;
  return 0;
}

std::int16_t check_position(file_control_block& b, POINTER position) {
  if (position == 0) return set_error(ERR_POSITION_ZERO);
  file_control_block& host = host_of(b);
  if (position <= host.header.logical_end) return 0;
  if (is_shared(host)) {
    if (read_headers(host) != 0) return lowlevel_error;
    if (position <= host.header.logical_end) return 0;
  }
  return set_error(ERR_POSITION_END);
}

}  // namespace isam
