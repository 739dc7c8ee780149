// The handler's tables: the control blocks and per-number state, their
// start and stop, the use stamps by which an idle file is picked for
// release, and the handler-wide steps (sync, fatal stop, serial numbers).
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>
#include <vector>

#include "base/hooks.h"
#include "isam/internal.h"
#include "isam/journal.h"

std::int16_t isam_error = 0;
std::int16_t isam_error_file = 0;
std::int16_t lowlevel_error = 0;
std::int16_t isam_sync = 1;
std::int16_t isam_journal = 1;
// These point into the per-number tables from start_tables until stop_tables and are null
// otherwise; each table holds one entry more than there are files.
POINTER* isam_current_position = nullptr;
void** isam_current_buffer = nullptr;

namespace {

// Sized once by start_tables and emptied by stop_tables. blocks and numbers are indexed by file
// number, so a block's number is its offset in blocks.
struct handler_tables {
  bool started = false;
  std::int16_t sectors = 0;
  std::int16_t buffers = 0;
  std::vector<isam::file_control_block> blocks;
  std::vector<isam::isam_number_state> numbers;
  std::vector<POINTER> current_position;
  std::vector<void*> current_buffer;
  // The last stamp handed out; the smallest non-zero stamp marks the file that has gone unused
  // longest.
  std::uint16_t file_clock = 0;
};

handler_tables tables;

}  // namespace

namespace isam {

std::uint32_t new_serial = 0;

bool started() { return tables.started; }
std::int16_t file_count() { return static_cast<std::int16_t>(tables.blocks.size()); }
int node_size() { return tables.sectors * 128; }
file_control_block& block(std::int16_t n) { return tables.blocks[static_cast<std::size_t>(n)]; }
isam_number_state& number_state(std::int16_t n) {
  return tables.numbers[static_cast<std::size_t>(n)];
}

std::int16_t number_of(const file_control_block& b) {
  return static_cast<std::int16_t>(&b - tables.blocks.data());
}

// A member's block lies member_number places after its host's: member 2 at block 7 has its host at
// block 5. Every other block, including one with member number 0xFFFF, is its own host.
file_control_block& host_of(file_control_block& b) {
  if (b.header.file_type == type_index && b.header.member_number != 0 &&
      b.header.member_number != 0xFFFF) {
    return block(static_cast<std::int16_t>(number_of(b) - b.header.member_number));
  }
  return b;
}

std::int16_t set_error(std::int16_t code) {
  lowlevel_error = code;
  return code;
}

bool is_member(const file_control_block& b) {
  return b.header.file_type == type_index && b.header.member_number != 0;
}


bool pinned(const file_control_block& host) { return (host.header.file_mode & ISAM_PINNED) != 0; }

int member_count(const file_control_block& host) {
  return host.header.file_type == type_index ? host.header.member_count : 0;
}

// A pinned host always carries stamp 0, which release_idle_file skips. When the clock reaches
// 0xFFFF, every non-zero stamp is moved down so the smallest becomes 1, and their order is kept.
// Stamps 40000, 50000 and 65535 become 1, 10001 and 25536; the clock resumes at 25536 and this
// host gets 25537.
void take_stamp(file_control_block& host) {
  if (pinned(host)) {
    host.use_stamp = 0;
    return;
  }
  if (tables.file_clock == 0xFFFF) {
    std::uint16_t smallest = 0xFFFF;
    for (auto& b : tables.blocks) {
      if (b.use_stamp != 0) smallest = std::min(smallest, b.use_stamp);
    }
    std::uint16_t highest = 0;
    for (auto& b : tables.blocks) {
      if (b.use_stamp != 0) {
        b.use_stamp = static_cast<std::uint16_t>(b.use_stamp - (smallest - 1));
        highest = std::max(highest, b.use_stamp);
      }
    }
    tables.file_clock = highest;
  }
  host.use_stamp = ++tables.file_clock;
}

bool copy_name(file_control_block& b, const char* name) {
  if (name == nullptr) return false;
  const std::size_t length = std::strlen(name);
  if (length == 0 || length > ISAM_MAX_NAME) return false;
  std::memcpy(b.name, name, length + 1);
  return true;
}

void reset_position(file_control_block& b) {
  b.locks_held = 0;
  b.current_slot = 0;
  b.current_node = 0;
  b.held_records.clear();
  b.headers_dirty = false;
  b.unwritten_block = 0;
  b.held_back.clear();
}

namespace {

// An index member takes its file mode from its host, so is_shared and is_read_only answer for the
// whole index file.
std::int16_t host_mode(const file_control_block& b) {
  return host_of(const_cast<file_control_block&>(b)).header.file_mode;
}


// A write or a grow past the process's file-size limit (ulimit -f) must
// come back as an error the layer answers - growth ahead of need falls
// back to the exact size, a file that cannot grow is error 37 - instead of
// SIGXFSZ ending the program where it stands. An action the program set
// itself stays.
void answer_file_size_limit() {
  struct sigaction now {};
  if (::sigaction(SIGXFSZ, nullptr, &now) != 0 || (now.sa_flags & SA_SIGINFO) != 0 ||
      now.sa_handler != SIG_DFL) {
    return;
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace

bool is_shared(const file_control_block& b) {
  return multi_user && (host_mode(b) & ISAM_SHARED) != 0;
}
bool is_read_only(const file_control_block& b) { return (host_mode(b) & ISAM_READONLY) != 0; }

// Fewer than 3 buffers, no sectors or a negative file count are refused. The global pointers are
// published only after every table and the node buffers exist. An allocation failure goes through
// stop_tables.
std::int16_t start_tables(std::int16_t buffers, std::int16_t files, std::int16_t sectors) {
  if (tables.started) return set_error(ERR_STARTED);
  if (buffers < 3 || sectors <= 0 || files < 0) return set_error(ERR_BAD_START);
  answer_file_size_limit();
  try {
    tables.blocks.assign(static_cast<std::size_t>(files), file_control_block{});
    tables.numbers.assign(static_cast<std::size_t>(files), isam_number_state{});
    tables.current_position.assign(static_cast<std::size_t>(files) + 1, 0);
    tables.current_buffer.assign(static_cast<std::size_t>(files) + 1, nullptr);
  } catch (const std::bad_alloc&) {
    stop_tables();
    return set_error(ERR_NO_MEMORY);
  }
  tables.sectors = sectors;
  tables.buffers = buffers;
  if (allocate_node_buffers(buffers, sectors * 128) != 0) {
    stop_tables();
    return set_error(ERR_NO_MEMORY);
  }
  isam_current_position = tables.current_position.data();
  isam_current_buffer = tables.current_buffer.data();
  reset_descriptor_count();
  tables.file_clock = 0;
  new_serial = 0;
  reset_lock_table();
  tables.started = true;
  return 0;
}

// Held-back writes go out before each open descriptor is closed. Swapping with empty vectors gives
// back their storage, which clear would keep. This also runs when start_tables fails.
void stop_tables() {
  for (auto& b : tables.blocks) {
    unmap(b);
    if (b.descriptor >= 0) {
      write_held_back(b);
      ::close(b.descriptor);
    }
  }
  free_node_buffers();
  std::vector<file_control_block>().swap(tables.blocks);
  std::vector<isam_number_state>().swap(tables.numbers);
  std::vector<POINTER>().swap(tables.current_position);
  std::vector<void*>().swap(tables.current_buffer);
  isam_current_position = nullptr;
  isam_current_buffer = nullptr;
  reset_lock_table();
  reset_descriptor_count();
  tables.started = false;
}

// The counter lives in the host's header. At 0xFFFFFFFF it would wrap to 0; in that case the
// header is left as it was, new_serial becomes 0 and ERR_SERIAL_WRAP is returned.
std::int16_t next_serial(file_control_block& data) {
  file_control_block& host = host_of(data);
  const std::uint32_t next = host.header.serial + 1;
  if (next == 0) {
    new_serial = 0;
    return set_error(ERR_SERIAL_WRAP);
  }
  host.header.serial = next;
  new_serial = next;
  return 0;
}

void fatal_stop(int number) {
  screen_end();
  std::printf("\nISAM fatal error #%d.", number);
  std::fflush(stdout);
  program_exit(1);
}

void reverse_bytes(void* buffer, std::uint32_t length) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  std::reverse(p, p + length);
}

// Two passes over the open non-member blocks. First, a block with its update flag set is flushed
// and any other has its held-back writes sent. Second, one sync is issued per device, through the
// first open writable descriptor found on it.
void sync_after_update() {
  if (!isam_sync) return;
  for (auto& b : tables.blocks) {
    if (b.status != 'y' || is_member(b)) continue;
    if (b.header.update_flag != 0) {
      flush_file(b);
    } else {
      write_held_back(b);
    }
  }
  // Each file system written to, once, through a file of it open for
  // writing: the others have nothing of this update.
  std::vector<std::uint64_t> synced;
  for (const auto& b : tables.blocks) {
    if (b.status != 'y' || is_member(b) || b.descriptor < 0 || is_read_only(b)) continue;
    if (std::find(synced.begin(), synced.end(), b.device) != synced.end()) continue;
    synced.push_back(b.device);
    sync_file_system(b.descriptor);
  }
  if (synced.empty()) sync_file_system(-1);
}

}  // namespace isam


// Closes the open, unpinned host that has no locks or held records, a non-zero stamp and in_save
// false, choosing the smallest stamp. Because of <=, a tie goes to the later block. Returns 1 when
// a file was closed and 0 otherwise.
int release_idle_file() {
  using namespace isam;
  if (!tables.started) return 0;
  file_control_block* chosen = nullptr;
  for (auto& b : tables.blocks) {
    if (b.status != 'y' || is_member(b) || pinned(b) || b.locks_held != 0 ||
        !b.held_records.empty() || b.use_stamp == 0 || in_save(b)) {
      continue;
    }
    if (chosen == nullptr || b.use_stamp <= chosen->use_stamp) chosen = &b;
  }
  if (chosen == nullptr) return 0;
  const std::int16_t n = number_of(*chosen);
  const int count = member_count(*chosen);
  // Member statuses are recorded first so each can be set from what it was: 'm' becomes 'w' and
  // any other becomes 'v'.
  std::vector<char> was(static_cast<std::size_t>(count) + 1, 'n');
  for (int m = 1; m <= count; ++m) was[m] = block(static_cast<std::int16_t>(n + m)).status;
  // A failed close is not reported: lowlevel_error is put back as it was and 0 is returned.
  const std::int16_t saved = lowlevel_error;
  if (close_file(n) != 0) {
    lowlevel_error = saved;
    return 0;
  }
  chosen->use_stamp = 0;
  chosen->status = 'v';
  for (int m = 1; m <= count; ++m) {
    block(static_cast<std::int16_t>(n + m)).status = was[m] == 'm' ? 'w' : 'v';
  }
  return 1;
}

// Accepts a host with status 'y' or 'v'. Any other status, a bad number or stopped tables return
// false and leave device and inode untouched.
bool isam_file_identity(std::int16_t file, std::uint64_t& device, std::uint64_t& inode) {
  using namespace isam;
  if (!tables.started || file < 0 || file >= file_count()) return false;
  const file_control_block& host = host_of(block(file));
  if (host.status != 'y' && host.status != 'v') return false;
  device = host.device;
  inode = host.inode;
  return true;
}
