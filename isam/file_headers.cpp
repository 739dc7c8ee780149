// Headers: a host's header and its members' read, written, and written
// back when changed; a file's pending bytes flushed.
#include "isam/internal.h"

namespace isam {

// Reads the host's header and every member's in one read of header_size times (count + 1) bytes
// into a buffer sized for 32 headers; a block already in use must find its shape unchanged.
std::int16_t read_headers(file_control_block& host) {
  const int count = member_count(host);
  std::uint8_t raw[header_size * 32];
  if (file_io(false, host, 0, raw, static_cast<std::uint32_t>(header_size * (count + 1))) != 0) {
    return lowlevel_error;
  }
  const file_header h = decode_header(raw);
  // Another process cannot change a file's shape; a header that did is damaged.
  if (host.status != 'n' &&
      (h.format_mark != format_mark || h.file_type != host.header.file_type || h.member_number != 0 ||
       member_count(host) != (h.file_type == type_index ? h.member_count : 0) ||
       h.node_size != host.header.node_size || h.key_length != host.header.key_length ||
       h.record_length != host.header.record_length ||
       h.leaf_limit != host.header.leaf_limit || h.nonleaf_limit != host.header.nonleaf_limit)) {
    fatal_stop(FATAL_DAMAGED_NODE);
  }
  host.header = h;
  const std::int16_t n = number_of(host);
  for (int m = 1; m <= count; ++m) {
    file_header mh = decode_header(raw + header_size * m);
    file_control_block& mb = block(static_cast<std::int16_t>(n + m));
    // Unused ('n') and reserved ('m') members have no key yet, so they take whatever header is on
    // disk without a check.
    if (mb.status != 'n' && mb.status != 'm' &&
        (mh.member_number != m || mh.key_length != mb.header.key_length ||
         mh.key_type != mb.header.key_type || mh.duplicates != mb.header.duplicates ||
         mh.leaf_limit != mb.header.leaf_limit || mh.nonleaf_limit != mb.header.nonleaf_limit)) {
      fatal_stop(FATAL_DAMAGED_NODE);
    }
    mb.header = mh;
  }
  return 0;
}

// Builds the host's header followed by each member's in member order and writes them all at
// position 0 in one write; headers_dirty is cleared only once that write succeeds.
std::int16_t write_headers(file_control_block& host) {
  const int count = member_count(host);
  std::uint8_t raw[header_size * 32];
  encode_header(host.header, raw);
  const std::int16_t n = number_of(host);
  for (int m = 1; m <= count; ++m) {
    encode_header(block(static_cast<std::int16_t>(n + m)).header, raw + header_size * m);
  }
  if (file_io(true, host, 0, raw, static_cast<std::uint32_t>(header_size * (count + 1))) != 0) {
    return lowlevel_error;
  }
  host.headers_dirty = false;
  return 0;
}

// A shared file's headers are written at once. A file held alone writes them only on its first
// change, with update_flag set to update_pending so the flag is on disk before what it covers;
// after that it only marks them dirty.
std::int16_t headers_changed(file_control_block& b) {
  file_control_block& host = host_of(b);
  if (is_shared(host) || host.header.update_flag == 0) {
    if (!is_shared(host)) host.header.update_flag = update_pending;
    return write_headers(host);
  }
  host.headers_dirty = true;
  return 0;
}

// Only a shared file is reread, since only there can another process have moved its ends.
std::int16_t refresh_headers(file_control_block& b) {
  file_control_block& host = host_of(b);
  return is_shared(host) ? read_headers(host) : 0;
}

// The order matters: the waiting block header and node buffers go out before update_flag is
// cleared and the headers are written, then the held-back bytes.
std::int16_t flush_file(file_control_block& b) {
  file_control_block& host = host_of(b);
  if (write_unwritten_header(host) != 0) return lowlevel_error;
  if (has_btree(host) || host.header.file_type == type_index) {
    if (write_node_buffers(host) != 0) return lowlevel_error;
  }
  if (host.header.update_flag != 0) {
    host.header.update_flag = 0;
    if (write_headers(host) != 0) return lowlevel_error;
  }
  return write_held_back(host);
}

}  // namespace isam
