// Variable-length record space: allocating blocks for records (best fit
// through the file's own free-space index), writing records into them,
// giving blocks back and reading records by position.
#include "isam/varspace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

namespace isam {

record_snapshot last_read;
allocated_block last_allocated;

namespace {

// Header and record written in one go.
std::vector<std::uint8_t> write_buffer;

// Unused bytes are given back only when they are more than this many and
// more than the fixed part plus a block header.
constexpr std::uint32_t split_slack = 64;

// Bytes of a record read together with its block header; longer records
// take a second read.
constexpr std::uint32_t first_read_limit = 4096;

// A free block this process took a non-blocking lock on while it looked at
// it; released when the look is over unless this process held it before.
class candidate_lock {
 public:
  candidate_lock(file_control_block& data, POINTER position) : data_(data), position_(position) {}
  candidate_lock(const candidate_lock&) = delete;
  candidate_lock& operator=(const candidate_lock&) = delete;
  ~candidate_lock() { release(); }
  // True when the lock is ours now (always in the single-user build).
  bool take() {
    if (holds_record(data_, position_)) return true;
    if (lock_record(position_, data_) != 0) return false;
    taken_ = true;
    return true;
  }
  // Keeps the lock beyond this object (the block was allocated).
  void keep() { taken_ = false; }
  void release() {
    if (taken_) unlock_record(position_, data_);
    taken_ = false;
  }

 private:
  file_control_block& data_;
  POINTER position_;
  bool taken_ = false;
};

// True while `position`'s free-space key is still in the index: another
// process may have taken the block between our search and our lock.
bool still_free(std::int16_t datno, std::uint16_t length, POINTER position) {
  std::uint8_t key[space_key_length];
  encode_space_key({length, position}, key);
  return EQLKEY(datno, key) == position;
}

// Header byte lock around a header change; the headers are read again
// first so another process's changes are not lost.
class header_lock {
 public:
  explicit header_lock(file_control_block& host) : host_(host) {}
  header_lock(const header_lock&) = delete;
  header_lock& operator=(const header_lock&) = delete;
  std::int16_t take() {
    std::int16_t rc = lock_header_node(0, host_);
    if (rc != 0) return rc;
    locked_ = true;
    return refresh_headers(host_);
  }
  ~header_lock() {
    if (locked_) {
      std::int16_t saved = lowlevel_error;
      unlock_header_node(0, host_);
      if (saved != 0) lowlevel_error = saved;
    }
  }

 private:
  file_control_block& host_;
  bool locked_ = false;
};

}  // namespace

bool known_mark(std::uint16_t mark) {
  return mark == mark_record || mark == mark_free || mark == mark_node;
}

std::int16_t read_block_header(file_control_block& data, POINTER position, block_header& h) {
  if (position < static_cast<POINTER>(block_header_size)) return set_error(ERR_BLOCK_MARK);
  std::uint8_t raw[block_header_size];
  std::int16_t rc = file_io(false, data, position - block_header_size, raw, sizeof raw);
  if (rc != 0) return rc;
  h = decode_block_header(raw);
  return 0;
}

std::int16_t write_block_header(file_control_block& data, POINTER position, const block_header& h) {
  std::uint8_t raw[block_header_size];
  encode_block_header(h, raw);
  return file_io(true, data, position - block_header_size, raw, sizeof raw);
}

long read_upto(file_control_block& data, POINTER position, void* buffer, std::uint32_t max) {
  if (write_unwritten_header(host_of(data)) != 0 || write_held_back(host_of(data), position, max) != 0) return -1;
  before_read(host_of(data), position, max);
  if (read_mapped(host_of(data), position, buffer, max)) return static_cast<long>(max);
  int fd = host_of(data).descriptor;
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::uint32_t done = 0;
  while (done < max) {
    ssize_t n = ::pread(fd, out + done, max - done, static_cast<off_t>(position) + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      set_error(ERR_READ);
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::uint32_t>(n);
  }
  return static_cast<long>(done);
}

std::int16_t write_record(std::int16_t datno, file_control_block& data, POINTER position,
                          const void* record, std::uint16_t length, std::uint16_t block_length) {
  forget_last_read();
  if (position == 0) return set_error(ERR_BLOCK_ZERO);
  if (record == nullptr) return set_error(ERR_NO_BUFFER);
  if (block_length == 0) {
    block_header h{};
    std::int16_t rc = read_block_header(data, position, h);
    if (rc != 0) return rc;
    if (!known_mark(h.mark)) return set_error(ERR_BLOCK_MARK);
    block_length = h.block_length;
  }
  if (block_length < length) return set_error(ERR_BLOCK_TOO_SHORT);

  std::uint32_t slack = block_length - length;
  bool split = slack > split_slack && slack > data.header.record_length + 6u;
  // Block header, record and, after a split, the header of the rest: one
  // write, as they lie side by side.
  std::uint32_t total = block_header_size + length + (split ? block_header_size : 0);
  write_buffer.resize(total);
  encode_block_header({mark_record, split ? length : block_length, length}, write_buffer.data());
  if (length > 0) std::memcpy(write_buffer.data() + block_header_size, record, length);
  POINTER rest = position + length + block_header_size;
  if (split) {
    encode_block_header({mark_free, static_cast<std::uint16_t>(slack - block_header_size), 0},
                        write_buffer.data() + block_header_size + length);
  }
  std::int16_t rc = file_io(true, data, position - block_header_size, write_buffer.data(), total);
  if (rc == 0 && length < block_length) rc = cover_block(data, position, block_length);
  if (rc != 0) return rc;
  return split ? FREEVSPC(datno, rest) : 0;
}

std::int16_t cover_block(file_control_block& data, POINTER position, std::uint16_t block_length) {
  file_control_block& host = host_of(data);
  const std::uint64_t end = static_cast<std::uint64_t>(position) + block_length;  // one past the block
  // Only the last block of the file can reach beyond it.
  if (end <= host.header.logical_end) return 0;
  // A file held alone may be grown ahead of need: what counts is the size
  // it keeps when closed.
  if (is_shared(host)) {
    struct stat st {};
    if (::fstat(host.descriptor, &st) != 0 || static_cast<std::uint64_t>(st.st_size) >= end) return 0;
  } else if (host.size_in_use >= end) {
    return 0;
  }
  const std::uint8_t nul = 0;
  return file_io(true, data, static_cast<POINTER>(end - 1), const_cast<std::uint8_t*>(&nul), 1);
}

bool give_back_end(file_control_block& data, POINTER position, std::uint16_t block_length) {
  file_control_block& host = host_of(data);
  header_lock header(host);
  if (header.take() != 0) return false;
  file_header& h = host.header;
  if (static_cast<std::uint64_t>(position) + block_length - 1 != h.logical_end) return false;
  const std::uint32_t old_end = h.logical_end;
  h.logical_end = position - block_header_size - 1;
  // Space grown ahead of need (the extension step) stays; space taken for
  // this block alone goes back with it.
  if (h.physical_end == old_end) h.physical_end = h.logical_end;
  if (headers_changed(host) != 0) {
    h.logical_end = old_end;
    return false;
  }
  if (holds_record(data, position)) unlock_record(position, data);
  return true;
}

std::int16_t read_record(file_control_block& data, POINTER position, void* buffer,
                         std::uint32_t size, std::uint16_t& length) {
  length = 0;
  if (position == 0) return set_error(ERR_POSITION_ZERO);
  if (buffer == nullptr) return set_error(ERR_NO_BUFFER);
  // The block header and, as a rule, the whole record in one read.
  static std::vector<std::uint8_t> image;
  std::uint32_t first = block_header_size + std::min<std::uint32_t>(size, first_read_limit);
  image.resize(first);
  if (position < static_cast<POINTER>(block_header_size)) return set_error(ERR_BLOCK_MARK);
  long got = read_upto(data, position - block_header_size, image.data(), first);
  if (got < 0) return lowlevel_error;
  if (got < block_header_size) {
    mark_short_read();
    return set_error(ERR_READ);
  }
  block_header h = decode_block_header(image.data());
  std::int16_t rc = check_header_for_reading(h, size);
  if (rc != 0) return rc;
  std::uint32_t have = static_cast<std::uint32_t>(got) - block_header_size;
  std::uint32_t from_image = std::min<std::uint32_t>(have, h.record_length);
  std::memcpy(buffer, image.data() + block_header_size, from_image);
  if (from_image < h.record_length) {
    rc = file_io(false, data, position + from_image, static_cast<std::uint8_t*>(buffer) + from_image,
                 h.record_length - from_image);
    if (rc != 0) return rc;
  }
  length = h.record_length;
  return 0;
}

file_control_block* variable_file(std::int16_t datno, bool for_update) {
  file_control_block* data = get_file(datno);
  if (data == nullptr) return nullptr;
  if (data->header.file_type != type_variable) {
    set_error(ERR_FILE_KIND);
    return nullptr;
  }
  if (for_update && is_read_only(*data)) {
    set_error(ERR_READ_ONLY);
    return nullptr;
  }
  return data;
}

std::int16_t check_for_reading(file_control_block& data, POINTER position, const void* buffer,
                               std::uint32_t size, std::uint16_t& length) {
  length = 0;
  if (position == 0) return set_error(ERR_POSITION_ZERO);
  if (buffer == nullptr) return set_error(ERR_NO_BUFFER);
  block_header h{};
  std::int16_t rc = read_block_header(data, position, h);
  if (rc != 0) return rc;
  if ((rc = check_header_for_reading(h, size)) != 0) return rc;
  length = h.record_length;
  return 0;
}

std::int16_t check_header_for_reading(const block_header& h, std::uint32_t size) {
  if (!known_mark(h.mark)) return set_error(ERR_BLOCK_MARK);
  if (h.record_length > size) return set_error(ERR_BUFFER_TOO_SMALL);
  if (h.record_length == 0) return set_error(multi_user ? ERR_RECORD_CHANGED : ERR_EMPTY_RECORD);
  if (h.mark != mark_record || h.record_length > h.block_length) return set_error(ERR_NOT_ACTIVE);
  return 0;
}

}  // namespace isam

using namespace isam;

namespace isam {

POINTER allocate_block(std::int16_t datno, std::uint16_t length, std::uint16_t& block_length,
                       new_header new_block) {
  set_error(0);
  new_serial = 0;
  forget_last_read();
  file_control_block* data = variable_file(datno, true);
  if (data == nullptr) return 0;

  // Best fit: the shortest free block that is long enough, of equal
  // lengths the lowest. Another process may hold a candidate or have
  // taken it since the search; such candidates are passed over.
  std::uint8_t key[space_key_length];
  encode_space_key({length, 0}, key);
  std::uint8_t found[space_key_length];
  POINTER candidate = GTEKEY(datno, key, found);
  while (candidate != 0) {
    candidate_lock lock(*data, candidate);
    const std::uint16_t found_length = decode_space_key(found).block_length;
    if (lock.take() && (!multi_user || !is_shared(*data) ||
                        still_free(datno, found_length, candidate))) {
      block_header h{};
      std::int16_t rc = read_block_header(*data, candidate, h);
      if (rc != 0) return 0;
      if (h.mark != mark_free) {
        set_error(ERR_SPACE_NOT_FREE);
        return 0;
      }
      if (DROPKEY(datno, found, candidate) != 0) {
        set_error(ERR_SPACE_KEY_DROP);
        return 0;
      }
      header_lock header(host_of(*data));
      if ((rc = header.take()) != 0 || (rc = next_serial(*data)) != 0 ||
          (rc = headers_changed(host_of(*data))) != 0) {
        new_serial = 0;
        // The block is out of the index but still marked free: give it back.
        FREEVSPC(datno, candidate);
        set_error(rc);
        return 0;
      }
      lock.keep();
      block_length = h.block_length;
      return candidate;
    }
    lock.release();
    std::uint8_t after[space_key_length];
    candidate = GTKEY(datno, found, after);
    std::memcpy(found, after, sizeof found);
  }
  if (lowlevel_error != 0) return 0;

  // No free block fits: take new space at the end of the file.
  header_lock header(host_of(*data));
  std::int16_t rc = header.take();
  if (rc == 0) rc = next_serial(*data);
  if (rc != 0) {
    new_serial = 0;
    return 0;
  }
  POINTER start = extend_file(*data, static_cast<std::uint32_t>(length) + block_header_size);
  if (start == 0) {
    new_serial = 0;
    return 0;
  }
  POINTER position = start + block_header_size;
  if (new_block == new_header::to_next_io && is_shared(*data)) new_block = new_header::write;
  if ((rc = lock_record(position, *data)) != 0 || (rc = headers_changed(host_of(*data))) != 0 ||
      (new_block == new_header::write &&
       (rc = write_block_header(*data, position, {mark_record, length, 0})) != 0)) {
    new_serial = 0;
    set_error(rc);
    return 0;
  }
  if (new_block == new_header::to_next_io) {
    // One header waits at a time: an earlier block's goes out now.
    file_control_block& host = host_of(*data);
    if (write_unwritten_header(host) != 0) {
      new_serial = 0;
      return 0;
    }
    host.unwritten_block = position;
    host.unwritten_length = length;
  }
  block_length = length;
  return position;
}

}  // namespace isam

POINTER NEWVREC(std::int16_t datno, std::uint16_t length) {
  std::uint16_t block_length = 0;
  POINTER position = allocate_block(datno, length, block_length, new_header::to_next_io);
  if (position != 0 && !is_shared(block(datno))) last_allocated = {datno, position, block_length};
  return position;
}

std::int16_t WRTVREC(std::int16_t datno, POINTER position, const void* record,
                     std::uint16_t length) {
  set_error(0);
  file_control_block* data = variable_file(datno, true);
  if (data == nullptr) return lowlevel_error;
  // Nobody else writes the file, so the header NEWVREC gave the block still
  // holds.
  std::uint16_t block_length = 0;
  if (last_allocated.datno == datno && last_allocated.position == position && !is_shared(*data))
    block_length = last_allocated.block_length;
  return write_record(datno, *data, position, record, length, block_length);
}

std::int16_t FREEVSPC(std::int16_t datno, POINTER position) {
  set_error(0);
  forget_last_read();
  file_control_block* data = variable_file(datno, true);
  if (data == nullptr) return lowlevel_error;
  if (position == 0) return set_error(ERR_BLOCK_ZERO);
  block_header h{};
  std::int16_t rc = read_block_header(*data, position, h);
  if (rc != 0) return rc;
  if (!known_mark(h.mark)) return set_error(ERR_BLOCK_MARK);

  // Join with the block after it when that one is free. A free block is
  // never joined with the one before it: nothing points back.
  std::uint32_t next = static_cast<std::uint32_t>(position) + h.block_length + block_header_size;
  block_header nh{};
  if (next > position && next <= data->header.logical_end &&
      read_block_header(*data, next, nh) == 0 && nh.mark == mark_free &&
      static_cast<std::uint32_t>(h.block_length) + nh.block_length + block_header_size <= 0xFFFFu) {
    candidate_lock lock(*data, next);
    if (lock.take() && (!multi_user || !is_shared(*data) ||
                        still_free(datno, nh.block_length, next))) {
      std::uint8_t key[space_key_length];
      encode_space_key({nh.block_length, next}, key);
      if (DROPKEY(datno, key, next) != 0) return set_error(ERR_SPACE_KEY_DROP);
      h.block_length = static_cast<std::uint16_t>(h.block_length + nh.block_length +
                                                  block_header_size);
    }
  }
  set_error(0);

  if ((rc = write_block_header(*data, position, {mark_free, h.block_length, 0})) != 0) return rc;
  if (holds_record(*data, position)) unlock_record(position, *data);
  std::uint8_t key[space_key_length];
  encode_space_key({h.block_length, position}, key);
  return ADDKEY(datno, key, position, 0);
}

std::int16_t RDVREC(std::int16_t datno, POINTER position, void* buffer, std::uint16_t size) {
  std::uint16_t length = 0;
  return RDVREC(datno, position, buffer, size, length);
}

std::int16_t RDVREC(std::int16_t datno, POINTER position, void* buffer, std::uint16_t size,
                    std::uint16_t& length) {
  set_error(0);
  length = 0;
  file_control_block* data = variable_file(datno, false);
  if (data == nullptr) return lowlevel_error;
  return read_record(*data, position, buffer, size, length);
}

std::uint16_t GETVLEN(std::int16_t datno, POINTER position) {
  set_error(0);
  file_control_block* data = variable_file(datno, false);
  if (data == nullptr) return 0;
  if (position == 0) {
    set_error(ERR_POSITION_ZERO);
    return 0;
  }
  block_header h{};
  if (read_block_header(*data, position, h) != 0) return 0;
  if (h.mark != mark_record) {
    set_error(ERR_NOT_ACTIVE);
    return 0;
  }
  return h.record_length;
}

std::uint16_t CURVLEN(std::int16_t datno) {
  isam_error = 0;
  if (!started() || datno < 0 || datno >= file_count()) {
    isam_error = started() ? ERR_FILE_NUMBER : ERR_NOT_STARTED;
    isam_error_file = datno;
    return 0;
  }
  if (isam_current_position[datno] == 0) {
    isam_error = ERR_NO_CURRENT;
    isam_error_file = datno;
    return 0;
  }
  std::uint16_t length = GETVLEN(datno, isam_current_position[datno]);
  if (length == 0) {
    isam_error = lowlevel_error;
    isam_error_file = datno;
  }
  return length;
}
