// ISAM reading calls: finding a record by key, by key range, first or last,
// next or previous to the current record, in key or physical order, and,
// in the multi-user build, through a set of keys sharing a prefix. A call
// on a variable-length file reads the fixed part; REDVREC reads the rest.
#include <algorithm>
#include <cstring>
#include <vector>

#include "isam/calls.h"
#include "isam/varspace.h"

namespace isam {

std::int16_t deferred_check_key = -1;

namespace {

// Deleted fixed-length records begin with this byte.
constexpr std::uint8_t deleted_mark = 0xFF;

// Bytes read with a variable-length record's fixed part, so that the
// REDVREC that follows needs no read of its own for most records.
constexpr std::uint32_t snapshot_bytes = 2048;

struct set_state {
  std::int16_t keyno = -1;  // -1: no set
  std::int16_t length = 0;  // significant leading bytes
  std::uint8_t key[ISAM_MAX_KEY]{};
};

set_state current_set;
std::vector<set_state> saved_sets;
std::int16_t saved_in_use = -1;

// The data file of a key number; -1 with isam_error set when keyno is none.
std::int16_t data_file_of_key(std::int16_t keyno) {
  if (!started()) return isam_fail(ERR_NOT_STARTED, keyno), -1;
  if (keyno < 0 || keyno >= file_count()) return isam_fail(ERR_FILE_NUMBER, keyno), -1;
  std::int16_t datno = number_state(keyno).data_file;
  if (datno < 0) return isam_fail(std::int16_t(number_state(keyno).open_kind ? ERR_FILE_KIND : ERR_NOT_OPEN),
                                  keyno), -1;
  if (get_file(keyno) == nullptr) return isam_fail(lowlevel_error, keyno), -1;
  return datno;
}

bool is_key_number(std::int16_t filno) {
  return started() && filno >= 0 && filno < file_count() && number_state(filno).data_file >= 0;
}

// First record position of a fixed-length file: the first multiple of the
// record length that is at least 128.
POINTER first_fixed_position(const file_control_block& data) {
  std::uint32_t r = data.header.record_length;
  return r == 0 ? 0 : static_cast<POINTER>(r * ((128 + r - 1) / r));
}

// Reads the fixed part of the record at p into the buffer, after taking it
// in the lock table, and makes it the current record. via is the key number
// the record was found through, or the data file number itself. The
// caller's buffer is written only on success: as a rule it holds the
// current record, whose key the next step of a scan is built from.
std::int16_t read_found(std::int16_t via, std::int16_t datno, POINTER p, void* buffer) {
  if (buffer == nullptr) return isam_fail(ERR_NO_BUFFER, datno);
  if (lock_record_entry(p, datno) != 0) return isam_error ? isam_error : isam_fail(lowlevel_error, datno);
  file_control_block* data = get_file(datno);
  if (data == nullptr) return isam_fail(lowlevel_error, datno);
  std::uint32_t r = data->header.record_length;
  const std::uint8_t* image = nullptr;
  if (data->header.file_type == type_variable) {
    // The block header comes with the fixed part, and as a rule the whole
    // record with it for the REDVREC that follows: one read shows whether
    // the position still holds a record.
    if (p < static_cast<POINTER>(block_header_size)) return isam_fail(ERR_NOT_ACTIVE, datno);
    std::uint32_t want = block_header_size + std::max<std::uint32_t>(r, snapshot_bytes);
    last_read.bytes.resize(want);
    forget_last_read();
    long got = read_upto(*data, p - block_header_size, last_read.bytes.data(), want);
    if (got < 0) return isam_fail(lowlevel_error, datno);
    block_header h{};
    if (got >= block_header_size) h = decode_block_header(last_read.bytes.data());
    if (got < block_header_size || h.mark != mark_record || h.record_length == 0)
      return isam_fail(multi_user ? ERR_RECORD_CHANGED : ERR_NOT_ACTIVE, datno);
    if (static_cast<std::uint32_t>(got) < block_header_size + r) {
      mark_short_read();
      return isam_fail(ERR_READ, datno);
    }
    image = last_read.bytes.data() + block_header_size;
    last_read.datno = datno;
    last_read.position = p;
    last_read.length = static_cast<std::uint32_t>(got);
  } else {
    static std::vector<std::uint8_t> fixed_image;
    fixed_image.resize(r);
    std::int16_t rc = file_io(false, *data, p, fixed_image.data(), r);
    if (rc != 0) return isam_fail(rc, datno);
    if (fixed_image[0] == deleted_mark)
      return isam_fail(multi_user ? ERR_RECORD_CHANGED : ERR_DELETED_RECORD, datno);
    image = fixed_image.data();
  }
  if (via != datno) {
    if (number_state(via).variable_part) {
      deferred_check_key = via;
    } else {
      // Another process may have changed the record since the index was
      // read, or the index belongs with another data file (a damaged pair):
      // either way the record found is not the one asked for.
      std::uint8_t key[ISAM_MAX_KEY];
      int length = build_key(via, image, r, key, p);
      if (length == 0 || std::memcmp(key, found_key, static_cast<std::size_t>(length)) != 0)
        return isam_fail(ERR_RECORD_CHANGED, via);
    }
  }
  std::memcpy(buffer, image, r);
  isam_current_position[datno] = p;
  isam_current_buffer[datno] = buffer;
  return 0;
}

// The first key greater than `key`: GTEKEY of the key's successor, the
// same key as GTKEY finds (keys are fixed-length byte strings and nothing
// lies between a key and its successor) without stepping from the key found
// equal, which would read its leaf a second time in a shared file.
POINTER key_after(std::int16_t keyno, const std::uint8_t* key, void* out) {
  int type = block(keyno).header.key_type & ~16;
  if (type == KEY_BACKWARD) return GTKEY(keyno, key, out);
  int length = key_length_of(keyno);
  std::uint8_t next[ISAM_MAX_KEY];
  std::memcpy(next, key, static_cast<std::size_t>(length));
  int i = length - 1;
  for (; i >= 0 && next[i] == 0xFF; --i) next[i] = 0;
  if (i < 0) {  // no key can be greater
    set_error(0);
    static_cast<std::uint8_t*>(out)[0] = 0;
    return 0;
  }
  ++next[i];
  return gte_key_near_current(keyno, next, out);
}

// True when `key` lies strictly beyond `from` in the direction of a scan.
bool beyond(std::int16_t keyno, const std::uint8_t* key, const std::uint8_t* from, bool forward) {
  const int c = compare_keys(key, from, block(keyno));
  return forward ? c > 0 : c < 0;
}

// The next key of a scan from `from` (into found_key): the first key above
// it, or the last below it. Keys are unique in every index (those of an
// index with duplicates end in the record position), so a step that does
// not move beyond `from` can only come from a damaged index, and a scan
// that went on from there could return records for ever. In the multi-user
// build one such answer is asked again from the root first, in case
// another process's write misled the search.
POINTER step_key(std::int16_t keyno, const std::uint8_t* from, bool forward) {
  for (int attempt = 0;; ++attempt) {
    const POINTER q = forward ? key_after(keyno, from, found_key) : LTKEY(keyno, from, found_key);
    if (q == 0 || beyond(keyno, found_key, from, forward)) return q;
    if (!multi_user || attempt > 0) fatal_stop(FATAL_DAMAGED_NODE);
    block(keyno).current_node = 0;
  }
}

// The record a key call found (p), or 101 / the key call's error.
std::int16_t read_via_key(std::int16_t keyno, std::int16_t datno, POINTER p, void* buffer) {
  if (p == 0) return isam_fail(lowlevel_error ? lowlevel_error : std::int16_t{ERR_NO_RECORD}, keyno);
  return read_found(keyno, datno, p, buffer);
}

// Steps over free blocks and deleted records from p in physical order and
// reads the first record met. The end of the file gives 101.
std::int16_t scan_physical(std::int16_t datno, file_control_block& data, POINTER p, bool forward,
                           void* buffer) {
  std::int16_t rc = 0;
  if (data.header.file_type == type_variable) {
    for (;;) {
      if ((rc = check_position(data, p)) != 0) break;
      block_header h{};
      if ((rc = read_block_header(data, p, h)) != 0) break;
      if (h.mark == mark_free || h.mark == mark_node) {
        POINTER next = p + h.block_length + block_header_size;
        if (next <= p) {
          rc = set_error(ERR_POSITION_END);
          break;
        }
        p = next;
        continue;
      }
      if (h.mark != mark_record) rc = set_error(ERR_NOT_ACTIVE);
      break;
    }
  } else {
    std::uint32_t r = data.header.record_length;
    POINTER first = first_fixed_position(data);
    for (;;) {
      if (p < first) {
        rc = set_error(ERR_SCAN_START);
        break;
      }
      if ((rc = check_position(data, p)) != 0) break;
      std::uint8_t byte = 0;
      if ((rc = file_io(false, data, p, &byte, 1)) != 0) break;
      if (byte != deleted_mark) break;
      p = forward ? p + r : p - r;
    }
  }
  if (rc == ERR_SCAN_START || rc == ERR_POSITION_END || rc == ERR_READ)
    return isam_fail(ERR_NO_RECORD, datno);
  if (rc != 0) return isam_fail(rc, datno);
  return read_found(datno, datno, p, buffer);
}

// The first or last record of a data file in physical order.
std::int16_t physical_end(std::int16_t datno, bool first, void* buffer) {
  file_control_block* data = isam_data_file(datno);
  if (data == nullptr) return isam_error;
  if (data->header.file_type == type_variable) {
    if (!first) {
      set_error(ERR_FILE_KIND);
      return isam_fail(ERR_FILE_KIND, datno);
    }
    return scan_physical(datno, *data, data->header.node_size + block_header_size, true, buffer);
  }
  if (first) return scan_physical(datno, *data, first_fixed_position(*data), true, buffer);
  if (is_shared(*data)) {
    std::int16_t rc = refresh_headers(host_of(*data));
    if (rc != 0) return isam_fail(rc, datno);
  }
  POINTER last = data->header.logical_end + 1 - data->header.record_length;
  return scan_physical(datno, *data, last, false, buffer);
}

// The record next to (or before) the current one of a data file.
std::int16_t step(std::int16_t filno, bool forward, void* buffer) {
  isam_error = 0;
  if (is_key_number(filno)) {
    std::int16_t datno = data_file_of_key(filno);
    if (datno < 0) return isam_error;
    POINTER p = isam_current_position[datno];
    const void* current = isam_current_buffer[datno];
    if (p == 0 || current == nullptr) return isam_fail(ERR_NO_CURRENT, datno);
    std::uint8_t key[ISAM_MAX_KEY];
    if (BLDKEY(filno, current, key, p) == 0) return isam_fail(ERR_NO_RECORD, filno);
    // step_key moves found_key beyond the current key, and read_found
    // refuses a record that does not carry found_key: an entry pointing at a
    // record whose key lies behind the scan cannot bring it back.
    return read_via_key(filno, datno, step_key(filno, key, forward), buffer);
  }
  file_control_block* data = isam_data_file(filno);
  if (data == nullptr) return isam_error;
  POINTER p = isam_current_position[filno];
  if (p == 0) return isam_fail(ERR_NO_CURRENT, filno);
  if (data->header.file_type == type_variable) {
    if (!forward) {
      set_error(ERR_FILE_KIND);
      return isam_fail(ERR_FILE_KIND, filno);
    }
    block_header h{};
    std::int16_t rc = read_block_header(*data, p, h);
    if (rc != 0) return isam_fail(rc == ERR_READ ? std::int16_t{ERR_NO_RECORD} : rc, filno);
    return scan_physical(filno, *data, p + h.block_length + block_header_size, true, buffer);
  }
  std::uint32_t r = data->header.record_length;
  if (!forward && p < r) return isam_fail(ERR_NO_RECORD, filno);
  return scan_physical(filno, *data, forward ? p + r : p - r, forward, buffer);
}

#if ISAM_MULTI_USER
// Starts a set on keyno: checks the index and keeps the first significant
// bytes of target. Returns isam_error.
std::int16_t set_up(std::int16_t keyno, const void* target, std::int16_t significant) {
  current_set.keyno = -1;
  if (data_file_of_key(keyno) < 0) return isam_error;
  int type = block(keyno).header.key_type & ~16;
  if (type >= 1 && type <= 3) return isam_fail(ERR_SET_KEY_TYPE, keyno);
  int length = key_length_of(keyno);
  current_set.length = static_cast<std::int16_t>(std::clamp<int>(significant, 0, length));
  if (current_set.length > 0 && target == nullptr) return isam_fail(ERR_NO_BUFFER, keyno);
  if (current_set.length > 0) std::memcpy(current_set.key, target, current_set.length);
  return 0;
}

// Keeps the set at the key found when it still has the set's prefix, then
// reads its record.
std::int16_t set_check(std::int16_t keyno, POINTER p, void* buffer) {
  if (p != 0) {
    if (std::memcmp(found_key, current_set.key, current_set.length) != 0)
      return isam_fail(ERR_NO_RECORD, keyno);
    current_set.keyno = keyno;
    std::memcpy(current_set.key, found_key, key_length_of(keyno));
  }
  return read_via_key(keyno, number_state(keyno).data_file, p, buffer);
}
#endif

}  // namespace

void forget_reading_state(std::int16_t datno) {
  auto belongs = [&](std::int16_t k) {
    return k >= 0 && (k == datno || number_state(k).data_file == datno);
  };
  if (belongs(current_set.keyno)) current_set.keyno = -1;
  if (belongs(deferred_check_key)) deferred_check_key = -1;
}

void free_reading_state() {
  saved_sets.clear();
  saved_in_use = -1;
  current_set.keyno = -1;
  deferred_check_key = -1;
}

}  // namespace isam

using namespace isam;

std::int16_t EQLREC(std::int16_t keyno, const void* target, void* buffer) {
  isam_error = 0;
  std::int16_t datno = data_file_of_key(keyno);
  if (datno < 0) return isam_error;
  if (target == nullptr) return isam_fail(ERR_NO_BUFFER, keyno);
  std::memcpy(found_key, target, key_length_of(keyno));
  return read_via_key(keyno, datno, EQLKEY(keyno, target), buffer);
}

std::int16_t GTEREC(std::int16_t keyno, const void* target, void* buffer) {
  isam_error = 0;
  std::int16_t datno = data_file_of_key(keyno);
  if (datno < 0) return isam_error;
  if (target == nullptr) return isam_fail(ERR_NO_BUFFER, keyno);
  return read_via_key(keyno, datno, GTEKEY(keyno, target, found_key), buffer);
}

std::int16_t LTEREC(std::int16_t keyno, const void* target, void* buffer) {
  isam_error = 0;
  std::int16_t datno = data_file_of_key(keyno);
  if (datno < 0) return isam_error;
  if (target == nullptr) return isam_fail(ERR_NO_BUFFER, keyno);
  return read_via_key(keyno, datno, LTEKEY(keyno, target, found_key), buffer);
}

std::int16_t FRSREC(std::int16_t filno, void* buffer) {
  isam_error = 0;
  if (!is_key_number(filno)) return physical_end(filno, true, buffer);
  std::int16_t datno = data_file_of_key(filno);
  if (datno < 0) return isam_error;
  return read_via_key(filno, datno, FRSKEY(filno, found_key), buffer);
}

std::int16_t LSTREC(std::int16_t filno, void* buffer) {
  isam_error = 0;
  if (!is_key_number(filno)) return physical_end(filno, false, buffer);
  std::int16_t datno = data_file_of_key(filno);
  if (datno < 0) return isam_error;
  return read_via_key(filno, datno, LSTKEY(filno, found_key), buffer);
}

std::int16_t NXTREC(std::int16_t filno, void* buffer) { return step(filno, true, buffer); }

std::int16_t PRVREC(std::int16_t filno, void* buffer) { return step(filno, false, buffer); }

std::int16_t RRDREC(std::int16_t datno, void* buffer) {
  isam_error = 0;
  file_control_block* data = isam_data_file(datno);
  if (data == nullptr) return isam_error;
  POINTER p = isam_current_position[datno];
  if (p == 0) return isam_fail(ERR_NO_CURRENT, datno);
  return read_found(datno, datno, p, buffer);
}

#if ISAM_MULTI_USER

std::int16_t FRSSET(std::int16_t keyno, const void* target, void* buffer,
                    std::int16_t significant) {
  isam_error = 0;
  if (set_up(keyno, target, significant) != 0) return isam_error;
  int length = key_length_of(keyno);
  std::memset(current_set.key + current_set.length, 0, length - current_set.length);
  return set_check(keyno, GTEKEY(keyno, current_set.key, found_key), buffer);
}

std::int16_t LSTSET(std::int16_t keyno, const void* target, void* buffer,
                    std::int16_t significant) {
  isam_error = 0;
  if (set_up(keyno, target, significant) != 0) return isam_error;
  int length = key_length_of(keyno);
  std::memset(current_set.key + current_set.length, 0xFF, length - current_set.length);
  return set_check(keyno, LTEKEY(keyno, current_set.key, found_key), buffer);
}

std::int16_t NXTSET(std::int16_t keyno, void* buffer) {
  isam_error = 0;
  if (keyno != current_set.keyno || keyno < 0) return isam_fail(ERR_NOT_SET_KEY, keyno);
  if (data_file_of_key(keyno) < 0) return isam_error;
  return set_check(keyno, step_key(keyno, current_set.key, true), buffer);
}

std::int16_t PRVSET(std::int16_t keyno, void* buffer) {
  isam_error = 0;
  if (keyno != current_set.keyno || keyno < 0) return isam_fail(ERR_NOT_SET_KEY, keyno);
  if (data_file_of_key(keyno) < 0) return isam_error;
  return set_check(keyno, step_key(keyno, current_set.key, false), buffer);
}

std::int16_t CURSET(std::int16_t keyno, void* buffer, std::int16_t significant) {
  isam_error = 0;
  std::int16_t datno = data_file_of_key(keyno);
  if (datno < 0) return isam_error;
  POINTER p = isam_current_position[datno];
  const void* current = isam_current_buffer[datno];
  if (p == 0 || current == nullptr) return isam_fail(ERR_NO_CURRENT, datno);
  std::uint8_t key[ISAM_MAX_KEY];
  int length = BLDKEY(keyno, current, key, p);
  std::int16_t rc = FRSSET(keyno, key, buffer, static_cast<std::int16_t>(length));
  current_set.length = static_cast<std::int16_t>(std::clamp<int>(significant, 0, length));
  return rc;
}

std::int16_t ALCSET(std::int16_t count) {
  isam_error = 0;
  if (count <= 0) return 0;
  if (!saved_sets.empty()) return isam_fail(ERR_SETS_ALLOCATED, 0);
  try {
    saved_sets.assign(static_cast<std::size_t>(count), set_state{});
  } catch (const std::bad_alloc&) {
    return isam_fail(ERR_SETS_MEMORY, 0);
  }
  saved_in_use = -1;
  return 0;
}

std::int16_t FRESET() {
  isam_error = 0;
  saved_sets.clear();
  saved_in_use = -1;
  current_set.keyno = -1;
  return 0;
}

std::int16_t CHGSET(std::int16_t set) {
  isam_error = 0;
  if (set < 0 || static_cast<std::size_t>(set) >= saved_sets.size())
    return isam_fail(ERR_NO_SUCH_SET, set);
  if (set == saved_in_use) return 0;
  if (saved_in_use >= 0) saved_sets[static_cast<std::size_t>(saved_in_use)] = current_set;
  current_set = saved_sets[static_cast<std::size_t>(set)];
  saved_in_use = set;
  return 0;
}

#endif
