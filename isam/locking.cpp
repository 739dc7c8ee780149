// Record and file locking between processes: one-byte POSIX locks on the
// header (byte 0), on index nodes and on records, and the per-process table
// of held records with its lock mode.
//
// Locks are taken with fcntl on an absolute byte (SEEK_SET, length 1), never
// by positioning the descriptor, so a lock can never move the offset that a
// read or write uses. A descriptor opened read-only takes read locks, which
// still exclude writers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "isam/internal.h"

namespace isam {
namespace {

// A file of -1 marks a free slot in the lock table.
struct lock_entry {
  std::int16_t file = -1;
  std::int16_t mode = 0;
  POINTER position = 0;
};

lock_entry lock_table[ISAM_LOCK_ENTRIES];
std::int16_t current_mode = 0;
// Set by set_added_record and consumed by the next lock_record_entry, whatever that call's mode.
bool added_record = false;

// Byte locks are taken only in the multi-user build, and only on shared or read-only files.
// Otherwise every lock and unlock succeeds without touching the file.
bool lockable(const file_control_block& host) {
  return multi_user && (host.header.file_mode & (ISAM_SHARED | ISAM_READONLY)) != 0;
}

int byte_lock(const file_control_block& host, short type, POINTER position, bool wait) {
  // fcntl refuses a write lock on a descriptor not open for writing, so a read-only file takes a
  // read lock instead. A read lock still excludes writers.
  if (type != F_UNLCK && (host.header.file_mode & ISAM_READONLY)) type = F_RDLCK;
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(position);
  fl.l_len = 1;
  int rc;
  do {
    // F_SETLKW blocks until the byte is free, while F_SETLK fails at once. An interrupted call is
    // retried, and on failure -1 comes back with errno set.
    rc = fcntl(host.descriptor, wait ? F_SETLKW : F_SETLK, &fl);
  } while (rc == -1 && errno == EINTR);
  return rc;
}

}  // namespace

std::int16_t lock_header_node(POINTER position, file_control_block& b) {
  file_control_block& host = host_of(b);
  if (!lockable(host)) return 0;
  // A header or node lock always waits. The count on the host is what holds_any_lock and the
  // held-message display rely on.
  if (byte_lock(host, F_WRLCK, position, true) != 0) return set_error(ERR_LOCK);
  ++host.locks_held;
  return 0;
}

std::int16_t unlock_header_node(POINTER position, file_control_block& b) {
  file_control_block& host = host_of(b);
  if (!lockable(host)) return 0;
  if (host.locks_held > 0) --host.locks_held;
  if (byte_lock(host, F_UNLCK, position, false) != 0) return set_error(ERR_UNLOCK);
  // Messages held back while locks are held are shown once this process holds none.
  if (host.locks_held == 0) show_held_messages();
  return 0;
}

bool holds_any_lock() {
  for (std::int16_t n = 0; n < file_count(); ++n)
    if (block(n).locks_held != 0) return true;
  return false;
}

bool holds_record(const file_control_block& b, POINTER position) {
  const file_control_block& host = host_of(const_cast<file_control_block&>(b));
  return std::find(host.held_records.begin(), host.held_records.end(), position) !=
         host.held_records.end();
}

// Tells whether name is already open here, matched by device and inode. fcntl locks belong to the
// process, so a second descriptor would neither exclude the first nor keep its locks when either
// is closed.
bool open_in_this_process(const char* name, bool read_only) {
  // The single-user build holds its files alone, and its callers open one
  // file under two numbers.
  if (!multi_user || !started() || name == nullptr) return false;
  auto open_host = [](const file_control_block& b) { return b.descriptor >= 0 && b.status == 'y'; };
  bool locks_at_stake = !read_only;
  for (std::int16_t n = 0; n < file_count() && !locks_at_stake; ++n) {
    const file_control_block& b = block(n);
    locks_at_stake = open_host(b) && !is_read_only(b);
  }
  // With this open read-only and every open file read-only, no write lock can clash, so no stat is
  // made.
  if (!locks_at_stake) return false;
  struct stat st {};
  if (::stat(name, &st) != 0) return false;
  for (std::int16_t n = 0; n < file_count(); ++n) {
    const file_control_block& b = block(n);
    if (open_host(b) && b.device == static_cast<std::uint64_t>(st.st_dev) &&
        b.inode == static_cast<std::uint64_t>(st.st_ino)) {
      return true;
    }
  }
  return false;
}

std::int16_t lock_record(POINTER position, file_control_block& b) {
  file_control_block& host = host_of(b);
  if (!lockable(host)) return 0;
  // POSIX locks do not nest: a byte this process holds is simply held.
  if (holds_record(host, position)) return 0;
  // Only record position 0 waits; any other busy record fails at once with ERR_RECORD_LOCKED.
  if (byte_lock(host, F_WRLCK, position, position == 0) != 0) return set_error(ERR_RECORD_LOCKED);
  host.held_records.push_back(position);
  ++host.locks_held;
  return 0;
}

std::int16_t unlock_record(POINTER position, file_control_block& b) {
  file_control_block& host = host_of(b);
  if (!lockable(host)) return 0;
  // Only bytes this process holds are released; anything else would corrupt
  // the count that keeps a file with held locks from being closed as idle.
  auto it = std::find(host.held_records.begin(), host.held_records.end(), position);
  if (it == host.held_records.end()) return 0;
  host.held_records.erase(it);
  if (host.locks_held > 0) --host.locks_held;
  if (byte_lock(host, F_UNLCK, position, false) != 0) return set_error(ERR_UNLOCK_RECORD);
  if (host.locks_held == 0) show_held_messages();
  return 0;
}

void reset_lock_table() {
  for (auto& e : lock_table) e = lock_entry{};
  current_mode = 0;
  added_record = false;
}

std::int16_t lock_mode() { return current_mode; }

void set_added_record() { added_record = true; }

// Enters a record in the lock table under the current mode. An entry for the same file and
// position is reused, otherwise the first free slot is used. A byte lock is taken only in READ
// mode, and not for a record just added. Example: a TABLE_ONLY entry later read in READ mode
// reuses its slot, locks the byte and takes the new mode.
std::int16_t lock_record_entry(POINTER position, std::int16_t datno) {
  const bool was_added = added_record;
  // Cleared at once, even in FREE or SUSPEND mode, so the flag covers only the very next call.
  added_record = false;
  if (current_mode == ISAM_LOCK_FREE || current_mode == ISAM_LOCK_SUSPEND) return 0;
  lock_entry* slot = nullptr;
  for (auto& e : lock_table) {
    if (e.file == datno && e.position == position) {
      if (e.mode == current_mode) return 0;
      slot = &e;
      break;
    }
    if (e.file == -1 && slot == nullptr) slot = &e;
  }
  auto fail = [&](std::int16_t code) {
    isam_error = code;
    isam_error_file = datno;
    return code;
  };
  if (slot == nullptr) return fail(ERR_LOCK_TABLE_FULL);
  if (!was_added) {
    file_control_block* b = get_file(datno);
    if (b == nullptr) return fail(lowlevel_error);
    if (current_mode == ISAM_LOCK_READ && lock_record(position, *b) != 0) return fail(lowlevel_error);
  }
  *slot = lock_entry{datno, current_mode, position};
  return 0;
}

void move_lock_entry(std::int16_t datno, POINTER from, POINTER to) {
  for (auto& e : lock_table) {
    if (e.file == datno && e.position == from) e.position = to;
  }
}

// Unlocks only records of files still open (status 'y') and frees every slot. lowlevel_error is
// restored, so unlock failures here are not reported.
void release_lock_table() {
  const std::int16_t saved = lowlevel_error;
  for (auto& e : lock_table) {
    if (e.file >= 0 && started() && e.file < file_count()) {
      file_control_block& b = block(e.file);
      if (b.status == 'y') unlock_record(e.position, b);
    }
    e = lock_entry{};
  }
  lowlevel_error = saved;
}

}  // namespace isam

// Switches the table's mode. FREE and RESET release every entry, and RESET goes on in READ mode.
// READ is refused with ERR_LOCKS_HELD while any entry remains. SUSPEND leaves READ or TABLE_ONLY,
// RESUME returns from SUSPEND to READ, and SUSPEND_TABLE moves SUSPEND to TABLE_ONLY. Any other
// mode, or a move from the wrong state, changes nothing and still returns 0.
std::int16_t LCKISAM(std::int16_t mode) {
  using namespace isam;
  isam_error = 0;
  switch (mode) {
    case ISAM_LOCK_FREE:
      release_lock_table();
      current_mode = ISAM_LOCK_FREE;
      break;
    case ISAM_LOCK_RESET:
      release_lock_table();
      current_mode = ISAM_LOCK_READ;
      break;
    case ISAM_LOCK_READ:
      for (const auto& e : lock_table) {
        if (e.file != -1) {
          isam_error = ERR_LOCKS_HELD;
          return isam_error;
        }
      }
      current_mode = ISAM_LOCK_READ;
      break;
    case ISAM_LOCK_SUSPEND:
      if (current_mode == ISAM_LOCK_READ || current_mode == ISAM_LOCK_TABLE_ONLY) current_mode = ISAM_LOCK_SUSPEND;
      break;
    case ISAM_LOCK_RESUME:
      if (current_mode == ISAM_LOCK_SUSPEND) current_mode = ISAM_LOCK_READ;
      break;
    case ISAM_LOCK_SUSPEND_TABLE:
      if (current_mode == ISAM_LOCK_SUSPEND) current_mode = ISAM_LOCK_TABLE_ONLY;
      break;
    case ISAM_LOCK_TABLE_ONLY:
      if (current_mode == ISAM_LOCK_READ) current_mode = ISAM_LOCK_TABLE_ONLY;
      break;
    default:
      break;
  }
  return isam_error;
}

// Locks one data record directly, outside the table. An index file is refused, FREE unlocks,
// TABLE_ONLY does nothing, and any other mode locks the byte. The single-user build always returns
// 0.
std::int16_t LCKREC(std::int16_t filno, std::int16_t mode, POINTER position) {
  using namespace isam;
  lowlevel_error = 0;
  if constexpr (!multi_user) {
    (void)filno;
    (void)mode;
    (void)position;
    return 0;
  } else {
    file_control_block* b = get_file(filno);
    std::int16_t rc = 0;
    if (b == nullptr) {
      rc = lowlevel_error;
    } else if (b->header.file_type == type_index) {
      rc = set_error(ERR_FILE_KIND);
    } else if (mode == ISAM_LOCK_FREE) {
      rc = unlock_record(position, *b);
    } else if (mode != ISAM_LOCK_TABLE_ONLY) {
      rc = lock_record(position, *b);
    }
    return rc;
  }
}
