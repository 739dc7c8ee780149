// Creating files: data files, index files and their members, and removing
// a file made by a creation that failed.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "isam/internal.h"
#include "isam/varspace.h"

namespace isam {

namespace {

// The key shape of a new index or member: 20 too few keys to a node, 45
// key length, 52 key type; its node capacities in c.
std::int16_t check_key_shape(std::int16_t key_length, std::int16_t key_type, std::int16_t duplicates,
                             node_capacities& c) {
  c = capacities(node_size(), key_length, key_type, duplicates != 0);
  if (c.nonleaf_slots < 3) return ERR_FEW_KEYS;
  if (key_length > ISAM_MAX_KEY || key_length < 1) return ERR_KEY_LENGTH;
  if ((key_type & ~16) == 2 || (key_type & ~16) == 3) return ERR_KEY_TYPE;
  return 0;
}

// The header of index member m, as far as it is known before its key is:
// everything but the key lives in the host's header.
file_header member_header(int m, std::uint16_t node_size) {
  file_header h{};
  h.format_mark = format_mark;
  h.file_type = type_index;
  h.member_number = static_cast<std::uint16_t>(m);
  h.member_count = 0xFFFF;
  h.file_mode = -1;
  h.extension = 0xFFFF;
  h.node_size = node_size;
  h.logical_end = 0xFFFFFFFF;
  h.physical_end = 0xFFFFFFFF;
  return h;
}

// The first steps of every creation: the block takes the name and the
// header so far, and the file is created new under its exclusive lock and
// opened on the block. A file that another process has open is
// never created or shared: the mode loses ISAM_SHARED and ISAM_READONLY.
// refused is the creation's error code.
std::int16_t start_new_file(file_control_block& b, const char* name, file_header& h, std::int16_t mode,
                            std::int16_t refused) {
  h.file_mode = static_cast<std::int16_t>(mode & ~(ISAM_SHARED | ISAM_READONLY));
  b.use_stamp = 0;
  // Nothing made yet (remove_made_file).
  b.device = 0;
  b.inode = 0;
  if (!copy_name(b, name)) {
    errno = ENAMETOOLONG;
    return set_error(refused);
  }
  b.header = h;
  const int fd = os_create(b, h.file_mode);
  if (fd < 0) return set_error(refused);
  b.descriptor = fd;
  identify(b, fd, false);
  b.status = 'y';
  b.own_number = number_of(b);
  return 0;
}

// The last steps of every creation: the block takes its whole header and
// the file its first area_size bytes, zero-filled so that a fresh file is
// reproducible, then the headers.
std::int16_t write_new_file(file_control_block& b, const file_header& h, std::uint32_t area_size) {
  b.header = h;
  reset_position(b);
  std::vector<std::uint8_t> area(area_size, 0);
  if (file_io(true, b, 0, area.data(), area_size) != 0 || write_headers(b) != 0) return lowlevel_error;
  take_stamp(b);
  return 0;
}

}  // namespace

std::int16_t create_data_file(std::int16_t a, const char* name, std::uint16_t record_length,
                              std::uint16_t extension, std::int16_t mode) {
  if (!started()) return set_error(ERR_NOT_STARTED);
  if (a < 0 || a >= file_count()) return set_error(ERR_FILE_NUMBER);
  file_control_block& b = block(a);
  if (b.status != 'n') return set_error(ERR_FILE_IN_USE);
  file_header h{};
  const bool variable = (mode & ISAM_VLENGTH) != 0;
  if (variable) {
    h.node_size = static_cast<std::uint16_t>(node_size() > 128 ? 256 : 128);
    h.nonleaf_limit = static_cast<std::uint16_t>(h.node_size - node_header_size);
    h.nonleaf_slots = static_cast<std::uint16_t>(h.nonleaf_limit / 10);
    if (h.nonleaf_slots < 3) return set_error(ERR_FEW_KEYS);
    h.leaf_slots = static_cast<std::uint16_t>(h.nonleaf_limit / 6);
    h.leaf_limit = static_cast<std::uint16_t>(h.leaf_slots * 6 - 6);
  } else if (record_length <= 4) {
    return set_error(ERR_RECORD_LENGTH);
  }
  h.record_length = record_length;
  if (start_new_file(b, name, h, mode, ERR_CREATE_DATA) != 0) return lowlevel_error;
  if (variable) {
    h.logical_end = h.node_size - 1u;
    h.file_type = type_variable;
    h.key_length = space_key_length;
  } else {
    h.logical_end = first_fixed_record(record_length) - 1;
    h.file_type = type_fixed;
  }
  h.physical_end = h.logical_end;
  h.extension = extension;
  h.format_mark = format_mark;
  h.duplicates = 1;
  b.serial_field = 0;
  return write_new_file(b, h, h.logical_end + 1u);
}

std::int16_t create_index_file(std::int16_t a, const char* name, std::int16_t key_length,
                               std::int16_t key_type, std::int16_t duplicates,
                               std::int16_t members, std::uint16_t extension, std::int16_t mode) {
  if (!started()) return set_error(ERR_NOT_STARTED);
  if (members < 0 || members > ISAM_MAX_MEMBERS) return set_error(ERR_MEMBERS);
  if (a < 0 || a + members >= file_count()) return set_error(ERR_FILE_NUMBER);
  for (int i = 0; i <= members; ++i) {
    if (block(static_cast<std::int16_t>(a + i)).status != 'n') return set_error(ERR_FILE_IN_USE);
  }
  file_header h{};
  h.node_size = static_cast<std::uint16_t>(node_size());
  node_capacities c;
  if (const std::int16_t code = check_key_shape(key_length, key_type, duplicates, c); code != 0) {
    return set_error(code);
  }
  file_control_block& b = block(a);
  if (start_new_file(b, name, h, mode, ERR_CREATE_INDEX) != 0) return lowlevel_error;
  h.member_count = static_cast<std::uint16_t>(members);
  h.key_length = static_cast<std::uint16_t>(key_length);
  h.key_type = static_cast<std::uint8_t>(key_type);
  h.leaf_limit = c.leaf_limit;
  h.nonleaf_limit = c.nonleaf_limit;
  h.leaf_slots = c.leaf_slots;
  h.nonleaf_slots = c.nonleaf_slots;
  h.extension = extension;
  const std::uint32_t headers = header_size * (members + 1u);
  const std::uint32_t area = (headers + h.node_size - 1) / h.node_size * h.node_size;
  h.logical_end = area - 1;
  h.physical_end = area - 1;
  h.duplicates = duplicates ? 1 : 0;
  h.format_mark = format_mark;
  h.file_type = type_index;
  // Members stay reserved ('m') until add_index_member gives them a key.
  for (int i = 1; i <= members; ++i) {
    file_control_block& mb = block(static_cast<std::int16_t>(a + i));
    mb.header = member_header(i, h.node_size);
    mb.status = 'm';
    mb.descriptor = -1;
    std::memcpy(mb.name, b.name, sizeof mb.name);
  }
  return write_new_file(b, h, area);
}

std::int16_t add_index_member(std::int16_t a, std::int16_t key_length, std::int16_t key_type,
                              std::int16_t duplicates, std::int16_t m) {
  if (!started()) return set_error(ERR_NOT_STARTED);
  if (a < 0 || a >= file_count()) return set_error(ERR_FILE_NUMBER);
  file_control_block& host = block(a);
  if (host.status != 'y' || host.header.file_type != type_index || is_member(host)) {
    return set_error(ERR_FILE_KIND);
  }
  if (m < 1 || m > host.header.member_count) return set_error(ERR_MEMBERS);
  file_control_block& mb = block(static_cast<std::int16_t>(a + m));
  if (mb.status != 'm') return set_error(ERR_FILE_IN_USE);
  node_capacities c;
  if (const std::int16_t code = check_key_shape(key_length, key_type, duplicates, c); code != 0) {
    return set_error(code);
  }
  file_header h = member_header(m, static_cast<std::uint16_t>(node_size()));
  h.leaf_limit = c.leaf_limit;
  h.nonleaf_limit = c.nonleaf_limit;
  h.leaf_slots = c.leaf_slots;
  h.nonleaf_slots = c.nonleaf_slots;
  h.key_length = static_cast<std::uint16_t>(key_length);
  h.key_type = static_cast<std::uint8_t>(key_type);
  h.duplicates = duplicates ? 1 : 0;
  mb.header = h;
  mb.status = 'y';
  mb.own_number = static_cast<std::int16_t>(a + m);
  mb.descriptor = -1;
  reset_position(mb);
  return write_headers(host);
}

std::int16_t remove_made_file(const char* name, const file_control_block& made) {
  // Only the file the block made: a creation that failed made none, and
  // whatever stands at the name now (in a folder others write) may be
  // another's.
  struct stat named {};
  if (made.inode == 0 || ::lstat(name, &named) != 0 || static_cast<std::uint64_t>(named.st_dev) != made.device ||
      static_cast<std::uint64_t>(named.st_ino) != made.inode) {
    return 0;
  }
  if (::unlink(name) != 0) return set_error(ERR_REMOVE);
  return 0;
}

}  // namespace isam
