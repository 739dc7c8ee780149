// Fixed-length record space: records of one length after the header area,
// deleted records chained through their first bytes (0xFF, then the next
// deleted record's position, low byte first). A record freed last is reused
// first.
#include <cstring>

#include "isam/internal.h"

namespace isam {
namespace {

// The record positions of a fixed-length file lie on its record grid; any
// other position would overwrite parts of two records.
bool on_record_grid(const file_control_block& b, POINTER p) {
  // With R = 50 the first record lies at 150, so 150, 200 and 250 are on the grid and 175 is not.
  // Positions below the first record fail too.
  const std::uint32_t R = b.header.record_length;
  const std::uint32_t first = first_fixed_record(R);
  return p >= first && (p - first) % R == 0;
}

// Clears lowlevel_error first, then refuses a write to a read-only file before checking that the
// file is fixed-length. A null result carries the error.
file_control_block* fixed_file(std::int16_t datno, bool writing) {
  lowlevel_error = 0;
  file_control_block* b = get_file(datno);
  if (b == nullptr) return nullptr;
  if (writing && is_read_only(*b)) {
    set_error(ERR_READ_ONLY);
    return nullptr;
  }
  if (b->header.file_type != type_fixed) {
    set_error(ERR_FILE_KIND);
    return nullptr;
  }
  return b;
}

struct header_guard {
  file_control_block& b;
  bool held = false;
  explicit header_guard(file_control_block& f) : b(f) {}
  // The lock is marked held before the headers are read again, so the destructor unlocks even when
  // refresh_headers fails.
  std::int16_t take() {
    if (lock_header_node(0, b) != 0) return lowlevel_error;
    held = true;
    return refresh_headers(b);
  }
  ~header_guard() {
    if (held) unlock_header_node(0, b);
  }
};

}  // namespace
}  // namespace isam

using namespace isam;

POINTER ALCREC(std::int16_t datno) {
  file_control_block* b = fixed_file(datno, true);
  if (b == nullptr) return 0;
  header_guard guard(*b);
  if (guard.take() != 0) return 0;
  file_header& h = b->header;
  // Every failure puts the in-memory header back as it was before the count and serial were
  // raised, and returns 0. That is never a record position, because the first record lies at 128
  // or beyond.
  const file_header before = h;
  auto fail = [&](std::int16_t code) -> POINTER {
    h = before;
    new_serial = 0;
    set_error(code);
    return 0;
  };
  ++h.active_count;
  if (next_serial(*b) != 0) return fail(lowlevel_error);
  POINTER position = 0;
  if (h.chain_head == 0) {
    position = extend_file(*b, h.record_length);
    if (position == 0) return fail(lowlevel_error);
  } else {
    position = h.chain_head;
    std::uint8_t head[5];
    // A chain head that is off the grid or out of range stops the allocation with
    // ERR_DELETED_CHAIN when no lower error was set. A head whose first byte is not 0xFF is
    // stopped the same way.
    if (!on_record_grid(*b, position) || check_position(*b, position) != 0 ||
        file_io(false, *b, position, head, 5) != 0) {
      return fail(lowlevel_error ? lowlevel_error : std::int16_t{ERR_DELETED_CHAIN});
    }
    if (head[0] != 0xFF) return fail(ERR_DELETED_CHAIN);
    h.chain_head = get_u32(head + 1);
  }
  // The new record is locked before the headers are written; if writing them fails, the lock is
  // given back.
  if (lock_record(position, *b) != 0) return fail(lowlevel_error);
  if (headers_changed(*b) != 0) {
    unlock_record(position, *b);
    return fail(lowlevel_error);
  }
  return position;
}

std::int16_t FREEREC(std::int16_t datno, POINTER position) {
  lowlevel_error = 0;
  file_control_block* b = get_file(datno);
  if (b == nullptr) return lowlevel_error;
  if (is_read_only(*b)) return set_error(ERR_READ_ONLY);
  if (check_position(*b, position) != 0) return lowlevel_error;
  if (b->header.file_type != type_fixed) return set_error(ERR_FILE_KIND);
  if (!on_record_grid(*b, position)) return set_error(ERR_POSITION_END);
  header_guard guard(*b);
  if (guard.take() != 0) return lowlevel_error;
  file_header& h = b->header;
  // Freeing the record that already heads the chain is refused instead of linking it to itself.
  if (position == h.chain_head) return set_error(ERR_ALREADY_FREE);
  std::uint8_t mark[5];
  mark[0] = 0xFF;
  put_u32(mark + 1, h.chain_head);
  // The record's first 5 bytes become 0xFF and the old head, low byte first, before the header
  // makes this record the new head.
  if (file_io(true, *b, position, mark, 5) != 0) return lowlevel_error;
  --h.active_count;
  h.chain_head = position;
  unlock_record(position, *b);
  return headers_changed(*b);
}

std::int16_t GETREC(std::int16_t datno, POINTER position, void* buffer) {
  lowlevel_error = 0;
  file_control_block* b = get_file(datno);
  if (b == nullptr) return lowlevel_error;
  if (check_position(*b, position) != 0) return lowlevel_error;
  if (buffer == nullptr) return set_error(ERR_NO_BUFFER);
  return file_io(false, *b, position, buffer, 0);
}

std::int16_t PUTREC(std::int16_t datno, POINTER position, const void* buffer) {
  lowlevel_error = 0;
  file_control_block* b = get_file(datno);
  if (b == nullptr) return lowlevel_error;
  if (is_read_only(*b)) return set_error(ERR_READ_ONLY);
  if (check_position(*b, position) != 0) return lowlevel_error;
  if (buffer == nullptr) return set_error(ERR_NO_BUFFER);
  return file_io(true, *b, position, const_cast<void*>(buffer), 0);
}

// Returns 0 also when the file cannot be had or its headers cannot be read again.
std::int32_t RECCNT(std::int16_t datno) {
  file_control_block* b = fixed_file(datno, false);
  if (b == nullptr || refresh_headers(*b) != 0) return 0;
  return static_cast<std::int32_t>(b->header.active_count);
}

std::uint32_t LASTSER(std::int16_t datno) {
  lowlevel_error = 0;
  file_control_block* b = get_file(datno);
  if (b == nullptr || refresh_headers(*b) != 0) return 0;
  return b->header.serial;
}
