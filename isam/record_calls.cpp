// ISAM record calls: starting and stopping the handler, opening, creating
// and closing a data file with its indexes from its IFIL, and adding,
// rewriting, deleting and re-reading records with every index kept in step.
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/hooks.h"
#include "isam/calls.h"
#include "isam/varspace.h"

namespace isam {

namespace {

// A freed record's lock went with it; its table entry must not make a
// later read of a new record at the same position look locked already.
void forget_freed_record(std::int16_t datno, POINTER position) {
  move_lock_entry(datno, position, 0);
}

struct built_key {
  std::uint8_t bytes[ISAM_MAX_KEY];
  int length;  // 0: null key, no entry in the index
  bool same_as(const built_key& other) const {
    return length == other.length && std::memcmp(bytes, other.bytes, length) == 0;
  }
};

built_key build_key(std::int16_t keyno, const void* record, POINTER position) {
  built_key k{};
  k.length = BLDKEY(keyno, record, k.bytes, position);
  return k;
}

// A record that moves keeps an unchanged key of an index without
// duplicates: only the entry's position changes. Dropping the key and adding
// it back would leave a moment in which another process could add the same
// key, and the rewrite could then neither finish nor be undone.
bool moves_in_place(std::int16_t keyno, const built_key& old_key, const built_key& new_key) {
  return old_key.length != 0 && old_key.same_as(new_key) && !block(keyno).header.duplicates;
}

// The key numbers of a data file, in list order.
std::vector<std::int16_t> keys_of(std::int16_t datno) {
  std::vector<std::int16_t> keys;
  for (std::int16_t k : number_state(datno).keys) {
    if (k < 0) break;
    keys.push_back(k);
  }
  return keys;
}

bool is_variable(const file_control_block& data) {
  return data.header.file_type == type_variable;
}

void make_current(std::int16_t datno, POINTER position, void* buffer) {
  isam_current_position[datno] = position;
  isam_current_buffer[datno] = buffer;
}

// A record whose allocation locked it (NEWVREC, ALCREC) keeps that lock
// only when the lock table holds it for the caller; otherwise nothing would
// ever release it and the file could never be closed as idle.
void drop_allocation_lock(file_control_block& data, POINTER position) {
  std::int16_t mode = lock_mode();
  if (mode != ISAM_LOCK_READ && mode != ISAM_LOCK_TABLE_ONLY && holds_record(data, position))
    unlock_record(position, data);
}

// Returns a block taken by allocate_block that never got its record. A new
// block's header was left for the record write: at the end of the file the
// space goes back whole; elsewhere the header is written, and the file grown
// to cover the block, before it is freed.
void give_back_block(std::int16_t datno, file_control_block& data, POINTER position,
                     std::uint16_t block_length) {
  // Its header read past the end clears errno: the write that failed keeps it.
  const errno_kept failure;
  block_header h{};
  if (read_block_header(data, position, h) != 0 || !known_mark(h.mark)) {
    if (give_back_end(data, position, block_length)) {
      forget_freed_record(datno, position);
      return;
    }
    write_block_header(data, position, {mark_record, block_length, 0});
    cover_block(data, position, block_length);
  }
  FREEVSPC(datno, position);
  forget_freed_record(datno, position);
}

std::int16_t free_record(std::int16_t datno, const file_control_block& data, POINTER position) {
  return is_variable(data) ? FREEVSPC(datno, position) : FREEREC(datno, position);
}

// --- Undo of a partly done update ---------------------------------------
// Each returns false when one of its own changes failed; the caller then
// reports 105 (the indexes may no longer match the data file). Either way
// errno stays the failed call's.

bool undo_add(std::int16_t datno, const file_control_block& data, const void* record,
              POINTER position, std::size_t done) {
  const errno_kept failure;
  bool ok = free_record(datno, data, position) == 0;
  forget_freed_record(datno, position);
  std::vector<std::int16_t> keys = keys_of(datno);
  for (std::size_t i = 0; i < done && i < keys.size(); ++i) {
    built_key k = build_key(keys[i], record, position);
    if (k.length != 0 && DROPKEY(keys[i], k.bytes, position) != 0) ok = false;
  }
  sync_after_update();
  return ok;
}

bool undo_delete(std::int16_t datno, const void* record, POINTER position, std::size_t done) {
  const errno_kept failure;
  bool ok = true;
  std::vector<std::int16_t> keys = keys_of(datno);
  for (std::size_t i = 0; i < done && i < keys.size(); ++i) {
    built_key k = build_key(keys[i], record, position);
    if (k.length != 0 && ADDKEY(keys[i], k.bytes, position, 0) != 0) ok = false;
  }
  sync_after_update();
  return ok;
}

bool undo_rewrite(std::int16_t datno, const void* old_record,
                  POINTER old_position, const void* new_record, POINTER new_position,
                  std::size_t done) {
  // A record that moved gets its new block back from the caller.
  const errno_kept failure;
  bool ok = true;
  std::vector<std::int16_t> keys = keys_of(datno);
  for (std::size_t i = std::min(done, keys.size()); i-- > 0;) {
    built_key old_key = build_key(keys[i], old_record, old_position);
    built_key new_key = build_key(keys[i], new_record, new_position);
    if (old_position == new_position && old_key.same_as(new_key)) continue;
    if (moves_in_place(keys[i], old_key, new_key)) {
      if (move_key_position(keys[i], new_key.bytes, new_position, old_position) != 0) ok = false;
      continue;
    }
    if (new_key.length != 0 && DROPKEY(keys[i], new_key.bytes, new_position) != 0) ok = false;
    if (old_key.length != 0 && ADDKEY(keys[i], old_key.bytes, old_position, 0) != 0) ok = false;
  }
  sync_after_update();
  return ok;
}

// --- Keeping the indexes in step -----------------------------------------

// Adds the record's key to every index; on failure undoes the record and
// the keys added so far. Returns isam_error.
std::int16_t add_keys(std::int16_t datno, const file_control_block& data, const void* record,
                      POINTER position) {
  std::vector<std::int16_t> keys = keys_of(datno);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    built_key k = build_key(keys[i], record, position);
    if (k.length == 0) continue;
    if (ADDKEY(keys[i], k.bytes, position, 0) != 0) {
      std::int16_t code = lowlevel_error;
      if (!undo_add(datno, data, record, position, i)) return isam_fail(ERR_UNDO, keys[i]);
      return isam_fail(code, keys[i]);
    }
  }
  return 0;
}

// Moves every index from the old record at p to the new one at q; on
// failure the indexes done so far are put back. Returns isam_error.
std::int16_t update_keys(std::int16_t datno, const void* old_record, POINTER p,
                         const void* new_record, POINTER q) {
  std::vector<std::int16_t> keys = keys_of(datno);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    built_key old_key = build_key(keys[i], old_record, p);
    built_key new_key = build_key(keys[i], new_record, q);
    if (p == q && old_key.same_as(new_key)) continue;
    if (moves_in_place(keys[i], old_key, new_key)) {
      if (move_key_position(keys[i], old_key.bytes, p, q) != 0) {
        std::int16_t code = lowlevel_error;
        if (!undo_rewrite(datno, old_record, p, new_record, q, i))
          return isam_fail(ERR_UNDO, keys[i]);
        return isam_fail(code, keys[i]);
      }
      continue;
    }
    if (old_key.length != 0 && DROPKEY(keys[i], old_key.bytes, p) != 0) {
      std::int16_t code = lowlevel_error;
      if (!undo_rewrite(datno, old_record, p, new_record, q, i))
        return isam_fail(ERR_UNDO, keys[i]);
      return isam_fail(code, keys[i]);
    }
    if (new_key.length != 0 && ADDKEY(keys[i], new_key.bytes, q, 0) != 0) {
      std::int16_t code = lowlevel_error;
      const errno_kept failure;
      bool ok = old_key.length == 0 || ADDKEY(keys[i], old_key.bytes, p, 0) == 0;
      ok = undo_rewrite(datno, old_record, p, new_record, q, i) && ok;
      return isam_fail(ok ? code : std::int16_t{ERR_UNDO}, keys[i]);
    }
  }
  return 0;
}

// Removes the current record's keys; on failure re-adds those removed.
std::int16_t delete_keys(std::int16_t datno, const void* record, POINTER position) {
  std::vector<std::int16_t> keys = keys_of(datno);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    built_key k = build_key(keys[i], record, position);
    if (k.length == 0) continue;
    if (DROPKEY(keys[i], k.bytes, position) != 0) {
      std::int16_t code = lowlevel_error;
      if (!undo_delete(datno, record, position, i)) return isam_fail(ERR_UNDO, keys[i]);
      return isam_fail(code, keys[i]);
    }
  }
  return 0;
}

// Writes the serial number just taken into the record's serial field.
void stamp_serial(const file_control_block& data, void* record) {
  if (data.serial_field == 0) return;
  // High byte first, as a key segment on it orders the records by age.
  put_big_endian(static_cast<std::uint8_t*>(record) + (data.serial_field - 1), new_serial, 4);
}

// The current record of a data file for an update: its position, or 0
// with isam_error 100.
POINTER current_for_update(std::int16_t datno) {
  POINTER p = isam_current_position[datno];
  if (p == 0 || isam_current_buffer[datno] == nullptr) {
    isam_fail(ERR_NO_CURRENT, datno);
    return 0;
  }
  return p;
}

// --- Opening and creating --------------------------------------------------

// The first number of a run of count free numbers: the IFIL's own number,
// or the lowest free run when it asks for -1. -1 with isam_error set.
std::int16_t find_numbers(const IFIL& ifil, int count) {
  auto free_run = [&](int n) {
    if (n < 0 || n + count > file_count()) return false;
    for (int i = n; i < n + count; ++i)
      if (number_state(static_cast<std::int16_t>(i)).open_kind != 0 ||
          block(static_cast<std::int16_t>(i)).status != 'n')
        return false;
    return true;
  };
  if (ifil.file_number >= 0) {
    if (ifil.file_number + count > file_count()) {
      isam_fail(ERR_FILE_NUMBER, ifil.file_number);
      return -1;
    }
    if (!free_run(ifil.file_number)) {
      isam_fail(ERR_FILE_IN_USE, ifil.file_number);
      return -1;
    }
    return ifil.file_number;
  }
  for (int n = 0; n + count <= file_count(); ++n)
    if (free_run(n)) return static_cast<std::int16_t>(n);
  isam_fail(ERR_FILE_IN_USE, ifil.file_number);
  return -1;
}

void clear_number(std::int16_t n) {
  isam_number_state& s = number_state(n);
  s = isam_number_state{};
  isam_current_position[n] = 0;
  isam_current_buffer[n] = nullptr;
}

// Closes what an IFIL opened (or created) and forgets its numbers, after a
// failure: its code and errno stand.
void close_numbers(std::int16_t n, int indexes) {
  const errno_kept failure;
  std::int16_t saved = lowlevel_error;
  if (block(n).status != 'n') close_file(n);
  if (indexes > 0 && block(static_cast<std::int16_t>(n + 1)).status != 'n')
    close_file(static_cast<std::int16_t>(n + 1));
  for (int i = 0; i <= indexes; ++i) clear_number(static_cast<std::int16_t>(n + i));
  lowlevel_error = saved;
}

// Defines index i of the IFIL as key number n + 1 + i. Returns isam_error.
std::int16_t define_index(const IFIL& ifil, std::int16_t n, int i) {
  const IDXDEF& def = ifil.indexes[i];
  std::int16_t k = static_cast<std::int16_t>(n + 1 + i);
  if (def.segment_count > ISAM_MAX_SEGMENTS || def.segment_count < 1)
    return isam_fail(ERR_TOO_MANY_SEGMENTS, k);
  isam_number_state& key = number_state(k);
  number_state(n).keys[i] = k;
  key.data_file = n;
  key.null_key = def.null_key != 0;
  key.empty_char = static_cast<std::uint8_t>(def.empty_char);
  key.segment_count = def.segment_count;
  key.variable_part = false;
  int sum = 0;
  for (int s = 0; s < ISAM_MAX_SEGMENTS; ++s) {
    if (s >= def.segment_count) {
      key.segments[s] = {-1, 0, 0};
      continue;
    }
    const SEGDEF& seg = def.segments[s];
    key.segments[s] = {seg.offset, seg.length, seg.mode};
    sum += seg.length;
    int base_mode = seg.mode & 15;
    if (base_mode == SEG_SERIAL) block(n).serial_field = static_cast<std::uint16_t>(seg.offset + 1);
    if (base_mode == SEG_VARIABLE || base_mode == SEG_VARIABLE_UPPER) key.variable_part = true;
  }
  if (def.key_length != sum + (def.duplicates ? 4 : 0)) return isam_fail(ERR_KEY_SEGMENTS, k);
  return 0;
}

// The headers on disk must describe the files the definition describes: the
// reading calls copy the header's record length into the caller's buffer,
// sized by the definition, and compare and copy keys of the member's key
// length into buffers built from the segments. A file that disagrees is
// damaged (or another file) and is refused as a damaged header. Returns
// isam_error.
std::int16_t check_against_definition(const IFIL& ifil, std::int16_t n) {
  const file_header& data = block(n).header;
  const std::uint16_t want_type = (ifil.data_mode & ISAM_VLENGTH) ? type_variable : type_fixed;
  if (data.file_type != want_type || data.record_length != ifil.record_length)
    return isam_fail(ERR_UPDATE_FLAG, n);
  for (int i = 0; i < ifil.index_count; ++i) {
    const IDXDEF& def = ifil.indexes[i];
    const auto k = static_cast<std::int16_t>(n + 1 + i);
    const file_header& member = block(k).header;
    if (member.key_length != static_cast<std::uint16_t>(def.key_length) ||
        member.key_type != static_cast<std::uint8_t>(def.key_type) ||
        member.duplicates != (def.duplicates ? 1 : 0))
      return isam_fail(ERR_UPDATE_FLAG, k);
  }
  return 0;
}

}  // namespace

std::int16_t isam_fail(std::int16_t code, std::int16_t file) {
  // A save that could not make its journal wrote nothing: whatever failed
  // after that first write is that.
  if (code != 0 && journal_not_made()) code = ERR_SAVE_JOURNAL;
  isam_error = code;
  isam_error_file = file;
  return code;
}

file_control_block* isam_data_file(std::int16_t datno) {
  if (!started()) {
    isam_fail(ERR_NOT_STARTED, datno);
    return nullptr;
  }
  if (datno < 0 || datno >= file_count()) {
    isam_fail(ERR_FILE_NUMBER, datno);
    return nullptr;
  }
  if (number_state(datno).data_file >= 0) {
    isam_fail(ERR_FILE_KIND, datno);
    return nullptr;
  }
  file_control_block* data = get_file(datno);
  if (data == nullptr) isam_fail(lowlevel_error, datno);
  return data;
}

int key_length_of(std::int16_t keyno) { return block(keyno).header.key_length; }

}  // namespace isam

using namespace isam;

std::int16_t INTISAM(std::int16_t buffers, std::int16_t files, std::int16_t sectors) {
  isam_error = 0;
  if (files > ISAM_MAX_FILES) return isam_fail(ERR_TOO_MANY_FILES, 0);
  std::int16_t rc = start_tables(buffers, files, sectors);
  if (rc != 0) return isam_fail(rc, 0);
  deferred_check_key = -1;
  set_descriptor_release(release_idle_file);
  return 0;
}

std::int16_t CLISAM() {
  isam_error = 0;
  if (!started()) return 0;
  std::int16_t first = 0;
  for (std::int16_t n = 0; n < file_count(); ++n) {
    if (number_state(n).open_kind == 0) continue;
    if (block(n).status != 'n' && block(n).header.member_number == 0) {
      std::int16_t rc = close_file(n);
      if (rc != 0 && first == 0) first = isam_fail(rc, n);
    }
    clear_number(n);
  }
  free_reading_state();
  reset_lock_table();
  stop_tables();
  return first;
}

std::int16_t RSVFNUM(std::int16_t file) {
  isam_error = 0;
  if (!started()) return isam_fail(ERR_NOT_STARTED, file);
  if (file < 0 || file >= file_count()) return isam_fail(ERR_FILE_NUMBER, file);
  if (number_state(file).open_kind != 0 || block(file).status != 'n')
    return isam_fail(ERR_FILE_IN_USE, file);
  number_state(file).open_kind = 1;
  return 0;
}

namespace {

// What opening and creating a file set share: the definition is checked and
// file numbers for the data file and its index file are reserved. The first
// number, or -1 with isam_error set.
std::int16_t reserve_file_set(IFIL* ifil) {
  auto refuse = [](std::int16_t code, std::int16_t file) -> std::int16_t {
    isam_fail(code, file);
    return -1;
  };
  isam_error = 0;
  if (ifil == nullptr) return refuse(ERR_NO_BUFFER, -1);
  if (!started()) return refuse(ERR_NOT_STARTED, ifil->file_number);
  ifil->opened_number = -1;
  const int indexes = ifil->index_count;
  if (indexes < 0) return refuse(ERR_FILE_KIND, ifil->file_number);
  if (indexes > ISAM_MAX_INDEXES) return refuse(ERR_TOO_MANY_INDEXES, ifil->file_number);
  return find_numbers(*ifil, indexes + 1);
}

// OPNIFIL; with only_look, nothing is written (isam_check_pair).
std::int16_t open_pair(IFIL* ifil, bool only_look) {
  std::int16_t n = reserve_file_set(ifil);
  if (n < 0) return isam_error;
  const int indexes = ifil->index_count;
  char name[ISAM_MAX_NAME + 1];
  if (!part_file_name(ifil->name, data_part, name)) return isam_fail(ERR_OPEN, n);
  // A save that a process was ended in the middle of is undone before
  // anything of the files is read (by an open that may write).
  char index_name[ISAM_MAX_NAME + 1] = "";
  const bool has_index = indexes > 0 && part_file_name(ifil->name, index_part, index_name);
  std::int16_t rc = only_look ? 0 : recover_at_open(name, has_index ? index_name : nullptr, ifil->data_mode);
  if (rc != 0) return isam_fail(rc, n);
  std::int16_t index_file = static_cast<std::int16_t>(n + 1);
  // An index file made for another data file would answer from records it
  // never named: a repair cut off while it replaced the pair is finished
  // (then the pair is opened once more), or the pair is refused (at once
  // when only looking).
  for (bool settled = false;; settled = true) {
    rc = open_file(n, name, ifil->data_mode);
    if (rc != 0) return isam_fail(rc, n);
    if (indexes == 0) break;
    rc = open_file(index_file, index_name, ifil->index_mode);
    if (rc != 0) {
      close_numbers(n, 0);
      return isam_fail(rc, index_file);
    }
    if (block(index_file).header.member_count != indexes - 1) {
      close_numbers(n, indexes);
      return isam_fail(ERR_MEMBER_COUNT, index_file);
    }
    if (block(n).header.pair_stamp == block(index_file).header.pair_stamp) break;
    close_numbers(n, indexes);
    if (settled || only_look) {
      // Apart again after the settling (or not to be settled): a refusal,
      // no failed call.
      errno = 0;
      return isam_fail(ERR_PAIR_MISMATCH, index_file);
    }
    if (!settle_swap_at_open(name, index_name)) return isam_fail(ERR_PAIR_MISMATCH, index_file);
  }
  number_state(n).open_kind = 3;
  if (indexes > 0) number_state(index_file).open_kind = 3;
  if (check_against_definition(*ifil, n) != 0) {
    rc = isam_error;
    std::int16_t file = isam_error_file;
    close_numbers(n, indexes);
    return isam_fail(rc, file);
  }
  for (int i = 0; i < indexes; ++i) {
    if (define_index(*ifil, n, i) != 0) {
      rc = isam_error;
      std::int16_t file = isam_error_file;
      close_numbers(n, indexes);
      return isam_fail(rc, file);
    }
  }
  isam_current_position[n] = 0;
  isam_current_buffer[n] = nullptr;
  ifil->opened_number = n;
  return 0;
}

}  // namespace

std::int16_t OPNIFIL(IFIL* ifil) { return open_pair(ifil, false); }

std::int16_t isam_check_pair(const IFIL& ifil) {
  IFIL reading = ifil;
  reading.data_mode |= ISAM_READONLY;
  reading.index_mode |= ISAM_READONLY;
  if (const std::int16_t rc = open_pair(&reading, true); rc != 0) return rc;
  return CLIFIL(&reading);
}

#if !ISAM_MULTI_USER
std::int16_t CREIFIL(IFIL* ifil) {
  std::int16_t n = reserve_file_set(ifil);
  if (n < 0) return isam_error;
  const int indexes = ifil->index_count;
  char data_name[ISAM_MAX_NAME + 1];
  char index_name[ISAM_MAX_NAME + 1];
  if (!part_file_name(ifil->name, data_part, data_name) || !part_file_name(ifil->name, index_part, index_name))
    return isam_fail(ERR_CREATE_DATA, n);
  // Neither file made yet: a failure removes only what this call makes.
  for (int m = n; m <= n + (indexes > 0 ? 1 : 0); ++m) block(static_cast<std::int16_t>(m)).inode = 0;
  std::int16_t rc = create_data_file(n, data_name, ifil->record_length, ifil->data_extension,
                                     ifil->data_mode);
  if (rc != 0) {
    {
      const errno_kept failure;
      if (block(n).status != 'n') close_file(n);
      remove_made_file(data_name, block(n));
    }
    return isam_fail(rc, n);
  }
  number_state(n).open_kind = 3;
  ifil->opened_number = n;
  if (indexes == 0) return 0;

  // Any failure from here on leaves neither file behind.
  auto undo = [&](std::int16_t code, std::int16_t file) {
    {
      const errno_kept failure;
      close_numbers(n, indexes);
      for (int m = n + 2; m <= n + indexes; ++m)
        if (block(static_cast<std::int16_t>(m)).status == 'm') block(static_cast<std::int16_t>(m)).status = 'n';
      remove_made_file(data_name, block(n));
      remove_made_file(index_name, block(static_cast<std::int16_t>(n + 1)));
    }
    ifil->opened_number = -1;
    return isam_fail(code, file);
  };
  std::int16_t index_file = static_cast<std::int16_t>(n + 1);
  const IDXDEF& first = ifil->indexes[0];
  rc = create_index_file(index_file, index_name, first.key_length, first.key_type,
                         first.duplicates, static_cast<std::int16_t>(indexes - 1),
                         ifil->index_extension, ifil->index_mode);
  if (rc != 0) return undo(rc, index_file);
  number_state(index_file).open_kind = 3;
  if (define_index(*ifil, n, 0) != 0) return undo(isam_error, isam_error_file);
  for (int i = 1; i < indexes; ++i) {
    const IDXDEF& def = ifil->indexes[i];
    std::int16_t k = static_cast<std::int16_t>(n + 1 + i);
    rc = add_index_member(index_file, def.key_length, def.key_type, def.duplicates,
                          static_cast<std::int16_t>(i));
    if (rc != 0) return undo(rc, k);
    if (define_index(*ifil, n, i) != 0) return undo(isam_error, isam_error_file);
  }
  return 0;
}
#endif

std::int16_t CLIFIL(IFIL* ifil) {
  isam_error = 0;
  if (ifil == nullptr) return isam_fail(ERR_NO_BUFFER, -1);
  if (!started()) return isam_fail(ERR_NOT_STARTED, ifil->file_number);
  std::int16_t n = ifil->opened_number;
  if (n < 0 || n >= file_count() || number_state(n).open_kind != 3)
    return isam_fail(ERR_NOT_OPEN, n < 0 ? ifil->file_number : n);
  forget_reading_state(n);
  std::int16_t rc = close_file(n);
  int indexes = ifil->index_count;
  if (rc == 0 && indexes > 0) {
    rc = close_file(static_cast<std::int16_t>(n + 1));
    if (rc != 0) {
      isam_fail(rc, static_cast<std::int16_t>(n + 1));
    }
  } else if (rc != 0) {
    isam_fail(rc, n);
  }
  if (rc == 0 || block(n).status == 'n') {
    for (int i = 0; i <= std::max(indexes, 0); ++i)
      if (i == 0 || rc == 0) clear_number(static_cast<std::int16_t>(n + i));
  }
  ifil->opened_number = -1;
  return isam_error;
}

std::int16_t ADDVREC(std::int16_t datno, void* record, std::uint16_t length) {
  isam_error = 0;
  file_control_block* data = isam_data_file(datno);
  if (data == nullptr) return isam_error;
  if (!is_variable(*data)) return isam_fail(ERR_FILE_KIND, datno);
  if (record == nullptr) return isam_fail(ERR_NO_BUFFER, datno);
  if (length < data->header.record_length) return isam_fail(ERR_BELOW_FIXED_PART, datno);
  save_scope save(datno);
  if (save.status() != 0) return isam_fail(save.status(), datno);
  std::uint16_t block_length = 0;
  POINTER p = allocate_block(datno, length, block_length, new_header::to_caller);
  if (p == 0) return isam_fail(lowlevel_error ? lowlevel_error : std::int16_t{ERR_WRITE}, datno);
  stamp_serial(*data, record);
  set_added_record();
  std::int16_t rc = lock_record_entry(p, datno);
  if (rc == 0) rc = write_record(datno, *data, p, record, length, block_length);
  if (rc != 0) {
    // The block goes back to the free space: it would be lost otherwise.
    give_back_block(datno, *data, p, block_length);
    return isam_fail(rc, datno);
  }
  if (add_keys(datno, *data, record, p) != 0) return isam_error;
  sync_after_update();
  if (save.commit() != 0) {
    forget_freed_record(datno, p);
    return isam_error;
  }
  drop_allocation_lock(*data, p);
  make_current(datno, p, record);
  return 0;
}

std::int16_t RWTVREC(std::int16_t datno, void* record, std::uint16_t length) {
  isam_error = 0;
  file_control_block* data = isam_data_file(datno);
  if (data == nullptr) return isam_error;
  POINTER p = current_for_update(datno);
  if (p == 0) return isam_error;
  if (!is_variable(*data)) return isam_fail(ERR_FILE_KIND, datno);
  if (is_read_only(*data)) return isam_fail(ERR_READ_ONLY, datno);
  if (record == nullptr) return isam_fail(ERR_NO_BUFFER, datno);
  if (length < data->header.record_length) return isam_fail(ERR_BELOW_FIXED_PART, datno);
  std::int16_t rc = lock_record_entry(p, datno);
  if (rc != 0) return isam_error;
  save_scope save(datno);
  if (save.status() != 0) return isam_fail(save.status(), datno);
  block_header h{};
  if ((rc = read_block_header(*data, p, h)) != 0) return isam_fail(rc, datno);
  if (h.mark != mark_record) return isam_fail(ERR_NOT_ACTIVE, datno);

  POINTER q = p;
  std::uint16_t block_length = h.block_length;
  if (h.block_length < length) {
    // Grow in place into a free block that follows, when it is enough.
    bool grown = false;
    std::uint32_t next = static_cast<std::uint32_t>(p) + h.block_length + block_header_size;
    block_header nh{};
    std::uint32_t joined = 0;
    if (next > p && next <= data->header.logical_end && read_block_header(*data, next, nh) == 0 &&
        nh.mark == mark_free &&
        (joined = h.block_length + nh.block_length + block_header_size) >= length &&
        joined <= 0xFFFFu) {
      bool held_before = holds_record(*data, next);
      bool taken = held_before || lock_record(next, *data) == 0;
      bool we_locked = taken && !held_before;
      std::uint8_t key[space_key_length];
      encode_space_key({nh.block_length, next}, key);
      if (taken && (!multi_user || !is_shared(*data) || EQLKEY(datno, key) == next)) {
        // The free-space key goes first: if dropping it fails the block is
        // still free and indexed, and no record was made to cover it.
        if (DROPKEY(datno, key, next) != 0) {
          const errno_kept failure;
          if (we_locked) unlock_record(next, *data);
          return isam_fail(ERR_SPACE_KEY_DROP, datno);
        }
        h.block_length = static_cast<std::uint16_t>(joined);
        block_length = h.block_length;
        if ((rc = write_block_header(*data, p, h)) != 0) {
          const errno_kept failure;
          ADDKEY(datno, key, next, 0);
          if (we_locked) unlock_record(next, *data);
          return isam_fail(rc, datno);
        }
        grown = true;
      }
      if (we_locked) unlock_record(next, *data);
    }
    set_error(0);
    if (!grown) {
      q = allocate_block(datno, length, block_length, new_header::to_caller);
      if (q == 0) return isam_fail(lowlevel_error ? lowlevel_error : std::int16_t{ERR_WRITE}, datno);
    }
  }

  const void* old_record = isam_current_buffer[datno];
  if (update_keys(datno, old_record, p, record, q) != 0) {
    if (q != p) give_back_block(datno, *data, q, block_length);
    return isam_error;
  }
  if ((rc = write_record(datno, *data, q, record, length, block_length)) != 0) {
    if (q != p) give_back_block(datno, *data, q, block_length);
    bool ok = undo_rewrite(datno, old_record, p, record, q, keys_of(datno).size());
    return isam_fail(ok ? rc : std::int16_t{ERR_UNDO}, datno);
  }
  make_current(datno, q, record);
  if (q != p) {
    move_lock_entry(datno, p, q);
    drop_allocation_lock(*data, q);
    rc = FREEVSPC(datno, p);
    if (rc != 0) isam_fail(rc, datno);
  }
  sync_after_update();
  if (isam_error == 0 && save.commit() == 0) return 0;
  // Rolled back: the record is the one at p again.
  if (q != p) move_lock_entry(datno, q, p);
  make_current(datno, p, const_cast<void*>(old_record));
  return isam_error;
}

std::int16_t DELVREC(std::int16_t datno) {
  isam_error = 0;
  file_control_block* data = isam_data_file(datno);
  if (data == nullptr) return isam_error;
  POINTER p = current_for_update(datno);
  if (p == 0) return isam_error;
  if (!is_variable(*data)) return isam_fail(ERR_FILE_KIND, datno);
  if (is_read_only(*data)) return isam_fail(ERR_READ_ONLY, datno);
  if (lock_record_entry(p, datno) != 0) return isam_error;
  save_scope save(datno);
  if (save.status() != 0) return isam_fail(save.status(), datno);
  block_header h{};
  std::int16_t rc = read_block_header(*data, p, h);
  if (rc != 0) return isam_fail(rc, datno);
  if (h.mark != mark_record) return isam_fail(ERR_NOT_ACTIVE, datno);
  const void* record = isam_current_buffer[datno];
  if (delete_keys(datno, record, p) != 0) return isam_error;
  if ((rc = FREEVSPC(datno, p)) != 0) {
    bool ok = undo_delete(datno, record, p, keys_of(datno).size());
    return isam_fail(ok ? rc : std::int16_t{ERR_UNDO}, datno);
  }
  sync_after_update();
  if (save.commit() != 0) return isam_error;
  forget_freed_record(datno, p);
  return 0;
}

std::int16_t REDVREC(std::int16_t datno, void* buffer, std::uint16_t size) {
  isam_error = 0;
  file_control_block* data = isam_data_file(datno);
  if (data == nullptr) return isam_error;
  if (!is_variable(*data)) return isam_fail(ERR_FILE_KIND, datno);
  POINTER p = isam_current_position[datno];
  if (p == 0) return isam_fail(ERR_NO_CURRENT, datno);
  if (lock_record_entry(p, datno) != 0) return isam_error;
  std::uint16_t length = 0;
  std::int16_t rc = 0;
  if (last_read.datno == datno && last_read.position == p && buffer != nullptr) {
    // The reading call just read this block: its header and as much of the
    // record as it got serve again.
    block_header h = decode_block_header(last_read.bytes.data());
    rc = check_header_for_reading(h, size);
    if (rc == 0) {
      length = h.record_length;
      std::uint32_t have = std::min<std::uint32_t>(last_read.length - block_header_size, length);
      std::memcpy(buffer, last_read.bytes.data() + block_header_size, have);
      if (have < length)
        rc = file_io(false, *data, p + have, static_cast<std::uint8_t*>(buffer) + have,
                     length - have);
    }
  } else {
    rc = read_record(*data, p, buffer, size, length);
  }
  forget_last_read();
  if (rc == ERR_POSITION_ZERO) rc = ERR_NO_CURRENT;
  if (rc != 0) return isam_fail(rc, datno);
  if (deferred_check_key >= 0) {
    std::int16_t k = deferred_check_key;
    deferred_check_key = -1;
    if (number_state(k).data_file == datno) {
      built_key key = build_key(k, buffer, p);
      if (key.length == 0 || std::memcmp(key.bytes, found_key, key.length) != 0)
        return isam_fail(ERR_RECORD_CHANGED, k);
    }
  }
  isam_current_buffer[datno] = buffer;
  return 0;
}

std::int16_t ADDREC(std::int16_t datno, void* record) {
  isam_error = 0;
  file_control_block* data = isam_data_file(datno);
  if (data == nullptr) return isam_error;
  if (is_variable(*data)) return isam_fail(ERR_FILE_KIND, datno);
  if (record == nullptr) return isam_fail(ERR_NO_BUFFER, datno);
  save_scope save(datno);
  if (save.status() != 0) return isam_fail(save.status(), datno);
  POINTER p = ALCREC(datno);
  if (p == 0) return isam_fail(lowlevel_error ? lowlevel_error : std::int16_t{ERR_WRITE}, datno);
  stamp_serial(*data, record);
  set_added_record();
  std::int16_t rc = lock_record_entry(p, datno);
  if (rc == 0) rc = PUTREC(datno, p, record);
  if (rc != 0) {
    bool ok = undo_add(datno, *data, record, p, 0);
    return isam_fail(ok ? rc : std::int16_t{ERR_UNDO}, datno);
  }
  if (add_keys(datno, *data, record, p) != 0) return isam_error;
  sync_after_update();
  if (save.commit() != 0) {
    forget_freed_record(datno, p);
    return isam_error;
  }
  drop_allocation_lock(*data, p);
  make_current(datno, p, record);
  return 0;
}

std::int16_t RWTREC(std::int16_t datno, void* record) {
  isam_error = 0;
  file_control_block* data = isam_data_file(datno);
  if (data == nullptr) return isam_error;
  POINTER p = current_for_update(datno);
  if (p == 0) return isam_error;
  if (is_variable(*data)) return isam_fail(ERR_FILE_KIND, datno);
  if (record == nullptr) return isam_fail(ERR_NO_BUFFER, datno);
  if (lock_record_entry(p, datno) != 0) return isam_error;
  save_scope save(datno);
  if (save.status() != 0) return isam_fail(save.status(), datno);
  const void* old_record = isam_current_buffer[datno];
  if (update_keys(datno, old_record, p, record, p) != 0) return isam_error;
  std::int16_t rc = PUTREC(datno, p, record);
  if (rc != 0) {
    bool ok = undo_rewrite(datno, old_record, p, record, p, keys_of(datno).size());
    return isam_fail(ok ? rc : std::int16_t{ERR_UNDO}, datno);
  }
  sync_after_update();
  if (save.commit() != 0) return isam_error;
  make_current(datno, p, record);
  return 0;
}

std::int16_t DELREC(std::int16_t datno) {
  isam_error = 0;
  file_control_block* data = isam_data_file(datno);
  if (data == nullptr) return isam_error;
  POINTER p = current_for_update(datno);
  if (p == 0) return isam_error;
  if (is_variable(*data)) return isam_fail(ERR_FILE_KIND, datno);
  if (lock_record_entry(p, datno) != 0) return isam_error;
  save_scope save(datno);
  if (save.status() != 0) return isam_fail(save.status(), datno);
  const void* record = isam_current_buffer[datno];
  if (delete_keys(datno, record, p) != 0) return isam_error;
  std::int16_t rc = FREEREC(datno, p);
  if (rc != 0) {
    bool ok = undo_delete(datno, record, p, keys_of(datno).size());
    return isam_fail(ok ? rc : std::int16_t{ERR_UNDO}, datno);
  }
  sync_after_update();
  return save.commit();
}
