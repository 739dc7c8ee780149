// Opening and closing files: the headers of a file opened checked before
// they are trusted, the close that writes back what is pending, and the
// reopen of a file released as idle.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "isam/internal.h"
#include "isam/journal.h"
#include "isam/varspace.h"

namespace isam {

namespace {

// Sanity of a header's node geometry: the capacities must fit the node, so
// that no node access computed from them can leave the node memory.
bool geometry_ok(const file_header& h, int node_limit) {
  if (h.key_length < 1 || h.key_length > ISAM_MAX_KEY) return false;
  if (h.node_size < 128 || h.node_size > node_limit) return false;
  const int area = h.node_size - node_header_size;
  if (h.nonleaf_limit > area || h.leaf_limit + h.key_length > area) return false;
  if (h.duplicates > 1) return false;
  if (h.duplicates && h.key_length <= 4) return false;
  // Room for two of the largest entries on either kind of node: a full node
  // that takes one more entry can always be split into two that fit.
  const int f = h.key_length + ((h.key_type & key_type_leading) ? 1 : 0) +
                ((h.key_type & key_type_padding) ? 1 : 0);
  if (h.nonleaf_limit < 2 * (f + 4)) return false;
  if (h.leaf_limit < 2 * (f + (h.duplicates ? 0 : 4))) return false;
  return true;
}

std::int16_t validate_opened(const file_header& h, const file_header* members, int count) {
  if (h.file_type > type_variable) return ERR_FILE_TYPE;
  if (h.node_size > node_size()) return ERR_NODE_SIZE;
  if (h.format_mark != format_mark) return ERR_FORMAT_MARK;
  if (h.key_length > ISAM_MAX_KEY) return ERR_KEY_LENGTH;
  if (h.update_flag == update_pending) return ERR_NOT_CLOSED;
  if (h.member_count >= 32 || h.member_number > 0) return ERR_MEMBERS;
  if (h.update_flag != 0 || (h.file_type != type_index && h.member_count > 0)) {
    return ERR_UPDATE_FLAG;
  }
  auto bad_type = [](const file_header& x) {
    return (x.key_type & ~16) == 2 || (x.key_type & ~16) == 3;
  };
  if (bad_type(h)) return ERR_KEY_TYPE;
  for (int m = 1; m <= count; ++m) {
    if (bad_type(members[m - 1])) return ERR_KEY_TYPE;
  }
  // Geometry of the B-trees and record layout; a damaged header is refused
  // here rather than trusted later.
  switch (h.file_type) {
    case type_fixed:
      if (h.record_length == 0) return ERR_UPDATE_FLAG;
      break;
    case type_variable:
      if (h.key_length != space_key_length || !h.duplicates || !geometry_ok(h, node_size()) ||
          !capacities_match(h)) {
        return ERR_UPDATE_FLAG;
      }
      break;
    case type_index:
      if (!geometry_ok(h, node_size()) || !index_header_sound(h, 0, h.node_size)) return ERR_UPDATE_FLAG;
      for (int m = 1; m <= count; ++m) {
        const file_header& x = members[m - 1];
        if (!index_header_sound(x, m, h.node_size) || x.update_flag != 0 || !geometry_ok(x, node_size())) {
          return ERR_UPDATE_FLAG;
        }
      }
      break;
  }
  if (h.logical_end > h.physical_end && h.file_type != type_index) return ERR_UPDATE_FLAG;
  return 0;
}

}  // namespace

std::int16_t open_file(std::int16_t a, const char* name, std::int16_t mode) {
  if (!started()) return set_error(ERR_NOT_STARTED);
  if (a < 0 || a >= file_count()) return set_error(ERR_FILE_NUMBER);
  file_control_block& host = block(a);
  if (host.status != 'n') return set_error(ERR_FILE_IN_USE);
  if ((mode & ISAM_SHARED) && (mode & ISAM_READONLY)) mode &= ~ISAM_SHARED;
  if (!copy_name(host, name)) {
    errno = ENAMETOOLONG;
    return set_error(ERR_OPEN);
  }
  if (open_in_this_process(name, (mode & ISAM_READONLY) != 0)) return set_error(ERR_FILE_IN_USE);
  host.use_stamp = 0;
  host.header = file_header{};
  host.header.file_mode = mode;  // pinned-ness counts from here on
  const int fd = os_open(host, mode);
  if (fd < 0) return set_error(ERR_OPEN);
  host.descriptor = fd;
  identify(host, fd, false);
  auto fail = [&](std::int16_t code) {
    close_descriptor(host);
    host.status = 'n';
    return set_error(code);
  };
  // A read of the headers that meets the file's end (no system error) is a
  // file too short for them, and told as such.
  auto unread = [&](std::uint64_t needed, const std::string& what) {
    if (errno == 0) tell_too_short(a, fd, needed, what);
    return fail(lowlevel_error);
  };
  // The header stays out of the block until it is validated: the block's
  // member number decides which descriptor its I/O uses.
  std::uint8_t raw[header_size * 32];
  if (file_io(false, host, 0, raw, header_size) != 0) return unread(header_size, too_short_for_header);
  const file_header on_disk = decode_header(raw);
  int count = 0;
  file_header members[32];
  if (on_disk.file_type == type_index && on_disk.member_count < 32 && on_disk.member_count > 0) {
    count = on_disk.member_count;
    if (file_io(false, host, header_size, raw + header_size,
                static_cast<std::uint32_t>(header_size * count)) != 0) {
      return unread(static_cast<std::uint64_t>(header_size) * (count + 1),
                    "the " + std::to_string(count + 1) + " headers its first header counts");
    }
    for (int m = 1; m <= count; ++m) members[m - 1] = decode_header(raw + header_size * m);
  }
  if (const std::int16_t code = validate_opened(on_disk, members, count); code != 0) return fail(code);
  // Every read is bounded by the logical end; one beyond the real end of the
  // file would let a damaged chain of nodes or blocks be followed through
  // space that does not exist.
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(ERR_UPDATE_FLAG);
  if (const std::uint64_t end = static_cast<std::uint64_t>(on_disk.logical_end) + 1;
      end > static_cast<std::uint64_t>(st.st_size)) {
    tell_too_short(a, fd, end, "the bytes its header says it holds");
    return fail(ERR_UPDATE_FLAG);
  }
  host.header = on_disk;
  if (host.header.file_type == type_variable) mode |= ISAM_VLENGTH;
  for (int m = 1; m <= count; ++m) {
    if (a + m >= file_count()) return fail(ERR_FILE_NUMBER);
    const file_control_block& mb = block(static_cast<std::int16_t>(a + m));
    if (mb.status != 'n' && mb.status != 'm') return fail(ERR_FILE_IN_USE);
  }
  for (int m = 1; m <= count; ++m) block(static_cast<std::int16_t>(a + m)).header = members[m - 1];
  const bool mode_changed = host.header.file_mode != mode;
  host.header.file_mode = mode;
  host.own_number = a;
  host.serial_field = 0;
  host.status = 'y';
  reset_position(host);
  take_stamp(host);
  host.reads_until_map = is_read_only(host) ? map_after_reads : 0;
  for (int m = 1; m <= count; ++m) {
    file_control_block& mb = block(static_cast<std::int16_t>(a + m));
    mb.own_number = static_cast<std::int16_t>(a + m);
    mb.descriptor = -1;
    mb.status = 'y';
    std::memcpy(mb.name, host.name, sizeof mb.name);
    reset_position(mb);
  }
  if (mode_changed && !(mode & ISAM_READONLY)) {
    // Other processes may be changing a shared file's headers: the mode is
    // written into a fresh copy under the header lock.
    std::int16_t rc = 0;
    if (is_shared(host)) {
      rc = lock_header_node(0, host);
      if (rc == 0) rc = read_headers(host);
      host.header.file_mode = mode;
      if (rc == 0) rc = write_headers(host);
      unlock_header_node(0, host);
    } else {
      rc = write_headers(host);
    }
    if (rc != 0) {
      for (int m = 1; m <= count; ++m) block(static_cast<std::int16_t>(a + m)).status = 'n';
      return fail(rc);
    }
  }
  return 0;
}

std::int16_t close_file(std::int16_t a) {
  if (!started()) return set_error(ERR_NOT_STARTED);
  if (a < 0 || a >= file_count()) return set_error(ERR_FILE_NUMBER);
  file_control_block& host = block(a);
  if (host.status == 'n' || host.status == 'm') return set_error(ERR_NOT_OPEN);
  if (is_member(host)) return set_error(ERR_MEMBERS);
  forget_last_read();
  const int count = member_count(host);
  auto members_to = [&](char open_state, char reserved_state) {
    for (int m = 1; m <= count && a + m < file_count(); ++m) {
      file_control_block& mb = block(static_cast<std::int16_t>(a + m));
      mb.status = (mb.status == 'm' || mb.status == 'w') ? reserved_state : open_state;
      mb.current_node = 0;
    }
  };
  if (host.status == 'v') {
    host.status = 'n';
    members_to('n', 'm');
    return 0;
  }
  if (has_modified_nodes(host) && host.header.update_flag == 0) fatal_stop(206);
  std::int16_t rc = write_unwritten_header(host);
  if (has_btree(host) || host.header.file_type == type_index) {
    if (const std::int16_t r = release_node_buffers(host); r != 0 && rc == 0) rc = r;
  }
  host.status = 'n';
  host.current_node = 0;
  members_to('n', 'm');
  if (host.header.update_flag != 0) {
    host.header.update_flag = 0;
    if (const std::int16_t w = write_headers(host); w != 0 && rc == 0) rc = w;
  }
  host.held_records.clear();
  host.locks_held = 0;
  if (host.descriptor >= 0 && !is_read_only(host)) {
    if (const std::int16_t g = give_back_growth(host); g != 0 && rc == 0) rc = g;
  }
  if (!close_descriptor(host) && rc == 0) rc = ERR_CLOSE;
  return rc ? set_error(rc) : 0;
}

file_control_block* get_file(std::int16_t a) {
  if (!started()) {
    set_error(ERR_NOT_STARTED);
    return nullptr;
  }
  if (a < 0 || a >= file_count()) {
    set_error(ERR_FILE_NUMBER);
    return nullptr;
  }
  file_control_block& b = block(a);
  switch (b.status) {
    case 'n':
    case 'm':
      set_error(ERR_NOT_OPEN);
      return nullptr;
    case 'y':
      take_stamp(host_of(b));
      return &b;
    case 'v':
    case 'w': {
      file_control_block& host = host_of(b);
      const int fd = os_open(host, host.header.file_mode);
      if (fd < 0) {
        set_error(ERR_REOPEN);
        return nullptr;
      }
      host.descriptor = fd;
      // Reopened by its name: when the name now leads to another file (a new
      // directory renamed into place), reading it beside the files still
      // open would mix two builds.
      if (!identify(host, fd, true)) {
        close_descriptor(host);
        errno = ESTALE;
        set_error(ERR_REOPEN);
        return nullptr;
      }
      const int count = member_count(host);
      const std::int16_t n = number_of(host);
      host.status = 'y';
      for (int m = 1; m <= count; ++m) {
        file_control_block& mb = block(static_cast<std::int16_t>(n + m));
        mb.status = mb.status == 'w' ? 'm' : 'y';
      }
      const std::int16_t mode = host.header.file_mode;
      if (read_headers(host) != 0) {
        set_error(ERR_REOPEN);
        return nullptr;
      }
      // A read-only open never writes its mode into the header: the header
      // read again would make the file writable.
      if (mode & ISAM_READONLY) host.header.file_mode = mode;
      host.reads_until_map = is_read_only(host) ? map_after_reads : 0;
      take_stamp(host);
      if (b.status != 'y') {
        set_error(ERR_NOT_OPEN);
        return nullptr;
      }
      return &b;
    }
    default:
      fatal_stop(222);
  }
}

}  // namespace isam
