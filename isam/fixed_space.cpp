// Fixed-length record space: records are allocated from the chain of
// deleted records (the one freed last is reused first) or at the end of the
// file. A deleted record begins with 0xFF and the position of the next one.
#include <cstring>

#include "isam/internal.h"

namespace isam {
namespace {

// The first byte of a deleted record; its next 4 bytes hold the position of the following deleted
// record.
constexpr std::uint8_t deleted_mark = 0xFF;

file_control_block* fixed_file(std::int16_t datno, bool for_update) {
  file_control_block* data = get_file(datno);
  if (data == nullptr) return nullptr;
  if (for_update && is_read_only(*data)) {
    set_error(ERR_READ_ONLY);
    return nullptr;
  }
  if (data->header.file_type != type_fixed) {
    set_error(ERR_FILE_KIND);
    return nullptr;
  }
  return data;
}

// Header byte lock held while the headers are read again, changed and
// written; released on every way out.
class header_guard {
 public:
  // Works on host_of(data), which for a fixed-length data file is the block itself.
  explicit header_guard(file_control_block& data) : host_(host_of(data)) {}
  header_guard(const header_guard&) = delete;
  header_guard& operator=(const header_guard&) = delete;
  std::int16_t take() {
    std::int16_t rc = lock_header_node(0, host_);
    if (rc != 0) return rc;
    locked_ = true;
    return refresh_headers(host_);
  }
  // An error set before the unlock survives it. With none set, an error from unlock_header_node
  // stays in lowlevel_error.
  ~header_guard() {
    if (!locked_) return;
    std::int16_t saved = lowlevel_error;
    unlock_header_node(0, host_);
    if (saved != 0) lowlevel_error = saved;
  }

 private:
  file_control_block& host_;
  bool locked_ = false;
};

}  // namespace
}  // namespace isam

using namespace isam;

POINTER ALCREC(std::int16_t datno) {
  set_error(0);
  new_serial = 0;
  file_control_block* data = fixed_file(datno, true);
  if (data == nullptr) return 0;
  header_guard header(*data);
  std::int16_t rc = header.take();
  if (rc != 0) return 0;
  // The header is copied after the refresh, so fail can undo the serial, count and chain changes
  // in memory.
  file_header saved = data->header;
  auto fail = [&](std::int16_t code) {
    data->header = saved;
    new_serial = 0;
    set_error(code);
    return POINTER{0};
  };
  if ((rc = next_serial(*data)) != 0) return fail(rc);
  ++data->header.active_count;
  POINTER p;
  if (data->header.chain_head == 0) {
    p = extend_file(*data, data->header.record_length);
    if (p == 0) return fail(lowlevel_error);
  } else {
    p = data->header.chain_head;
    std::uint8_t link[5];
    // The 5 bytes at the chain head must start with the deleted mark; their next 4, low byte
    // first, become the new head.
    if ((rc = file_io(false, *data, p, link, sizeof link)) != 0) return fail(rc);
    if (link[0] != deleted_mark) return fail(ERR_DELETED_CHAIN);
    data->header.chain_head = get_u32(link + 1);
  }
  // The record is locked before the headers are written, and unlocked again if that write fails.
  if ((rc = lock_record(p, *data)) != 0) return fail(rc);
  if ((rc = headers_changed(*data)) != 0) {
    unlock_record(p, *data);
    return fail(rc);
  }
  return p;
}

std::int16_t FREEREC(std::int16_t datno, POINTER position) {
  set_error(0);
  file_control_block* data = get_file(datno);
  if (data == nullptr) return lowlevel_error;
  if (is_read_only(*data)) return set_error(ERR_READ_ONLY);
  std::int16_t rc = check_position(*data, position);
  if (rc != 0) return rc;
  if (data->header.file_type != type_fixed) return set_error(ERR_FILE_KIND);
  header_guard header(*data);
  if ((rc = header.take()) != 0) return rc;
  // A record that already heads the chain is refused instead of being linked to itself.
  if (position == data->header.chain_head) return set_error(ERR_ALREADY_FREE);
  std::uint8_t link[5] = {deleted_mark};
  put_u32(link + 1, data->header.chain_head);
  if ((rc = file_io(true, *data, position, link, sizeof link)) != 0) return rc;
  // The count never drops below 0. The header is copied only after the mark is written, and it is
  // put back in memory if headers_changed fails.
  file_header saved = data->header;
  if (data->header.active_count > 0) --data->header.active_count;
  data->header.chain_head = position;
  unlock_record(position, *data);
  if ((rc = headers_changed(*data)) != 0) {
    data->header = saved;
    return rc;
  }
  return 0;
}

std::int16_t GETREC(std::int16_t datno, POINTER position, void* buffer) {
  set_error(0);
  file_control_block* data = fixed_file(datno, false);
  if (data == nullptr) return lowlevel_error;
  std::int16_t rc = check_position(*data, position);
  if (rc != 0) return rc;
  if (buffer == nullptr) return set_error(ERR_NO_BUFFER);
  // Reads exactly one record length, after fixed_file has checked that the file is fixed-length.
  return file_io(false, *data, position, buffer, data->header.record_length);
}

std::int16_t PUTREC(std::int16_t datno, POINTER position, const void* buffer) {
  set_error(0);
  file_control_block* data = fixed_file(datno, true);
  if (data == nullptr) return lowlevel_error;
  std::int16_t rc = check_position(*data, position);
  if (rc != 0) return rc;
  if (buffer == nullptr) return set_error(ERR_NO_BUFFER);
  return file_io(true, *data, position, const_cast<void*>(buffer), data->header.record_length);
}

std::int32_t RECCNT(std::int16_t datno) {
  set_error(0);
  file_control_block* data = fixed_file(datno, false);
  if (data == nullptr) return 0;
  // Only a shared file has its headers read again; otherwise the count in memory is returned.
  // Either way, 0 also stands for failure.
  if (is_shared(*data) && refresh_headers(host_of(*data)) != 0) return 0;
  return static_cast<std::int32_t>(data->header.active_count);
}

std::uint32_t LASTSER(std::int16_t datno) {
  set_error(0);
  file_control_block* data = get_file(datno);
  if (data == nullptr) return 0;
  if (is_shared(*data) && refresh_headers(host_of(*data)) != 0) return 0;
  return data->header.serial;
}
