// The file layer: control blocks, opening, creating and closing files,
// headers, byte I/O at a position, file growth and idle-file release.
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/hooks.h"
#include "isam/internal.h"
#include "isam/journal.h"
#include "isam/varspace.h"

std::int16_t isam_error = 0;
std::int16_t isam_error_file = 0;
std::int16_t lowlevel_error = 0;
std::int16_t isam_sync = 1;
std::int16_t isam_journal = 1;
POINTER* isam_current_position = nullptr;
void** isam_current_buffer = nullptr;

namespace {

isam_sync_function sync_function = nullptr;

struct handler_tables {
  bool started = false;
  std::int16_t sectors = 0;
  std::int16_t buffers = 0;
  std::vector<isam::file_control_block> blocks;
  std::vector<isam::isam_number_state> numbers;
  std::vector<POINTER> current_position;
  std::vector<void*> current_buffer;
  int open_descriptors = 0;  // of non-pinned files
  std::uint16_t file_clock = 0;
};

handler_tables tables;

// More open descriptors than this make the layer close an idle file first.
constexpr int descriptor_limit = 254;

}  // namespace

void set_isam_sync_function(isam_sync_function fn) { sync_function = fn; }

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

namespace {

bool is_member(const file_control_block& b) {
  return b.header.file_type == type_index && b.header.member_number != 0;
}

std::int16_t host_mode(const file_control_block& b) {
  return host_of(const_cast<file_control_block&>(b)).header.file_mode;
}

bool pinned(const file_control_block& host) { return (host.header.file_mode & ISAM_PINNED) != 0; }

int member_count(const file_control_block& host) {
  return host.header.file_type == type_index ? host.header.member_count : 0;
}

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

// Records which file the descriptor holds and its size; with check, tells
// whether it is still the one recorded.
bool identify(file_control_block& host, int fd, bool check) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  const auto device = static_cast<std::uint64_t>(st.st_dev);
  const auto inode = static_cast<std::uint64_t>(st.st_ino);
  if (check && (device != host.device || inode != host.inode)) return false;
  host.device = device;
  host.inode = inode;
  host.size_on_disk = static_cast<std::uint64_t>(st.st_size);
  host.size_in_use = host.size_on_disk;
  host.written_end = host.size_on_disk;
  return true;
}

// A file held by this process alone grows ahead of need by a quarter of its
// size, within these bounds, so that a load takes one size change per many
// blocks; close gives the unused rest back.
constexpr std::uint64_t least_growth = 256 * 1024;
constexpr std::uint64_t most_growth = 64 * 1024 * 1024;
// Positions are 32 bits: no file grows beyond them.
constexpr std::uint64_t largest_file = 0x100000000ull;

// Makes the file hold at least `needed` bytes. A shared file is asked for
// its size each time, as other processes grow it too; a file held alone
// keeps its size in the control block. The grow ahead is given up for the
// exact size when the system refuses it (a file-size limit).
bool reserve_bytes(file_control_block& host, std::uint64_t needed) {
  if (is_shared(host)) {
    struct stat st {};
    return ::fstat(host.descriptor, &st) == 0 &&
           (static_cast<std::uint64_t>(st.st_size) >= needed ||
            ::ftruncate(host.descriptor, static_cast<off_t>(needed)) == 0);
  }
  if (needed > host.size_on_disk) {
    const std::uint64_t step = std::clamp(host.size_on_disk / 4, least_growth, most_growth);
    const std::uint64_t ahead = std::min(std::max(needed, host.size_on_disk + step), largest_file);
    if (::ftruncate(host.descriptor, static_cast<off_t>(ahead)) == 0) {
      host.size_on_disk = ahead;
    } else if (ahead > needed && ::ftruncate(host.descriptor, static_cast<off_t>(needed)) == 0) {
      host.size_on_disk = needed;
    } else {
      return false;
    }
  }
  host.size_in_use = std::max(host.size_in_use, needed);
  return true;
}

// Cuts a file held alone back to the bytes in use: the growth ahead of
// need never outlives the open, so a closed file is as long as its
// contents.
std::int16_t give_back_growth(file_control_block& host) {
  if (write_held_back(host) != 0) return lowlevel_error;
  std::vector<std::uint8_t>().swap(host.held_back);
  if (is_shared(host) || host.size_on_disk <= host.size_in_use) return 0;
  if (::ftruncate(host.descriptor, static_cast<off_t>(host.size_in_use)) != 0) return ERR_WRITE;
  host.size_on_disk = host.size_in_use;
  return 0;
}

// A mapped file cut short in place (by a program that should have
// replaced it whole) makes a read of its lost pages raise SIGBUS, which
// would end the program where it stands. Copies out of a map are guarded
// instead: a fault inside the copy jumps back out of it, and the read goes
// to the file, where it meets the short file as any read does. Any other
// SIGBUS meets the action the process had before the first map.
struct map_fault_guard {
  sigjmp_buf jump;
  // The bytes being copied; null while no copy is under way.
  const std::uint8_t* volatile begin = nullptr;
  const std::uint8_t* volatile end = nullptr;
  struct sigaction earlier {};
  bool installed = false;
};
map_fault_guard map_guard;

void on_map_fault(int sig, siginfo_t* info, void* /*context*/) {
  const auto* at = static_cast<const std::uint8_t*>(info->si_addr);
  const std::uint8_t* begin = map_guard.begin;
  if (begin != nullptr && info->si_code > 0 && at >= begin && at < map_guard.end) {
    map_guard.begin = nullptr;
    siglongjmp(map_guard.jump, 1);
  }
  // Not a copy's: the earlier action takes it. A fault raises the signal
  // again as the instruction is retried; a signal sent is raised anew.
  ::sigaction(sig, &map_guard.earlier, nullptr);
  map_guard.installed = false;
  if (info->si_code <= 0) ::raise(sig);
}

// Installed once, with the first map. SA_NODEFER: the jump out of the
// handler leaves SIGBUS unblocked without saving the signal mask at every
// copy.
bool guard_map_faults() {
  if (map_guard.installed) return true;
  struct sigaction action {};
  action.sa_sigaction = on_map_fault;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  ::sigemptyset(&action.sa_mask);
  if (::sigaction(SIGBUS, &action, &map_guard.earlier) != 0) return false;
  map_guard.installed = true;
  return true;
}

// length bytes from the map at from; false, the copy given up, when the map
// no longer holds them all (the file was cut short under it).
bool copy_from_map(void* to, const std::uint8_t* from, std::size_t length) {
  if (sigsetjmp(map_guard.jump, 0) != 0) return false;
  map_guard.end = from + length;
  map_guard.begin = from;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(to, from, length);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  map_guard.begin = nullptr;
  return true;
}

// A read-only host's bytes up to its logical end, mapped (mapped stays
// null when the map cannot be had: reads then go to the file). Made by the
// map_after_reads-th read of an open (read_mapped). Only bytes
// the header counts are mapped, so the map never reaches past what the file
// held when it was opened; a file cut short since is caught by the copy.
void map_read_only(file_control_block& host) {
  if (!is_read_only(host) || host.mapped != nullptr || !guard_map_faults()) return;
  const std::size_t length = static_cast<std::size_t>(host.header.logical_end) + 1;
  void* p = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, host.descriptor, 0);
  if (p == MAP_FAILED) return;
  host.mapped = static_cast<const std::uint8_t*>(p);
  host.mapped_length = length;
}

void unmap(file_control_block& host) {
  if (host.mapped != nullptr) ::munmap(const_cast<std::uint8_t*>(host.mapped), host.mapped_length);
  host.mapped = nullptr;
  host.mapped_length = 0;
}

void close_descriptor(file_control_block& host) {
  unmap(host);
  if (host.descriptor >= 0) {
    ::close(host.descriptor);
    if (!pinned(host)) --tables.open_descriptors;
  }
  host.descriptor = -1;
}

// Opens the host's file by its name and takes the open-time locks: the
// exclusive range from byte 64, or a lock slot in 64..127 for a shared data
// file. Returns the descriptor or -1 with errno as the system left it.
int os_open(file_control_block& host, std::int16_t mode) {
  const bool is_pinned = (mode & ISAM_PINNED) != 0;
  if (!is_pinned && tables.open_descriptors > descriptor_limit) release_idle_file();
  const bool read_only = (mode & ISAM_READONLY) != 0;
  const int flags = (read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC;
  int fd = ::open(host.name, flags);
  if (fd < 0 && release_idle_file()) fd = ::open(host.name, flags);
  if (fd < 0) return -1;
  if (!(mode & (ISAM_SHARED | ISAM_READONLY))) {
    if (set_range_lock(fd, F_WRLCK, lock_slot_first, 0, false) != 0) {
      const int e = errno;
      ::close(fd);
      errno = e;
      return -1;
    }
  } else {
    std::uint8_t raw[header_size];
    ssize_t got;
    do {
      got = ::pread(fd, raw, sizeof raw, 0);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof raw)) {
      const int e = got < 0 ? errno : EIO;
      ::close(fd);
      errno = e;
      return -1;
    }
    const file_header h = decode_header(raw);
    if (h.file_type != type_index && !read_only) {
      bool taken = false;
      for (int slot = 0; slot < lock_slot_count && !taken; ++slot) {
        taken = set_range_lock(fd, F_WRLCK, lock_slot_first + slot, 1, false) == 0;
      }
      if (!taken) {
        ::close(fd);
        errno = EAGAIN;
        return -1;
      }
      // isamcheck --repair renames its rebuilt file over the name while it
      // holds every slot: a slot taken after it is done on a descriptor
      // opened before the rename would be one of a file no one opens any
      // more, and what this process saved there would be lost.
      if (!still_named(fd, host.name)) {
        ::close(fd);
        errno = ESTALE;
        return -1;
      }
    }
  }
  if (!is_pinned) ++tables.open_descriptors;
  return fd;
}

// Creates (or empties) the host's file with permissions 0666 under the mask 2
// and takes the exclusive lock before anything is truncated, so a file that
// another process has open is never emptied under it.
int os_create(file_control_block& host, std::int16_t mode) {
  const bool is_pinned = (mode & ISAM_PINNED) != 0;
  if (!is_pinned && tables.open_descriptors > descriptor_limit) release_idle_file();
  const mode_t old_mask = ::umask(2);
  int fd = ::open(host.name, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0 && release_idle_file()) fd = ::open(host.name, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ::umask(old_mask);
  if (fd < 0) return -1;
  if (set_range_lock(fd, F_WRLCK, lock_slot_first, 0, false) != 0 || ::ftruncate(fd, 0) != 0) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  if (!is_pinned) ++tables.open_descriptors;
  return fd;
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

// Exactly length bytes at position through the host's descriptor
// (pread/pwrite: the descriptor's offset is never used).
std::int16_t transfer(bool write, file_control_block& host, std::uint64_t position, std::uint8_t* p,
                      std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const off_t at = static_cast<off_t>(position + done);
    if (write) before_write();
    const ssize_t n = write ? ::pwrite(host.descriptor, p + done, length - done, at)
                            : ::pread(host.descriptor, p + done, length - done, at);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) mark_short_read();
    if (n <= 0) return set_error(write ? ERR_WRITE : ERR_READ);
    done += static_cast<std::size_t>(n);
    if (write) {
      const std::uint64_t end = static_cast<std::uint64_t>(at) + static_cast<std::uint64_t>(n);
      host.size_in_use = std::max(host.size_in_use, end);
      host.size_on_disk = std::max(host.size_on_disk, end);
      host.written_end = std::max(host.written_end, end);
    }
  }
  return 0;
}

// Bytes a file held alone holds back at most: a load's records and new
// nodes go out in writes of this size.
constexpr std::size_t held_back_limit = 256 * 1024;

// A write of a file held alone waits in held_back when it continues the
// bytes held back, falls inside them, or starts a run beyond everything
// the file was written with (the headers at 0 excepted: their update flag
// must be on disk before anything it covers). held tells whether it
// waits; when it does not, nothing is held back any more and the caller
// writes it at once.
std::int16_t hold_back(file_control_block& host, std::uint64_t position, const std::uint8_t* p,
                       std::uint32_t length, bool& held) {
  held = false;
  if (is_shared(host) || is_read_only(host)) return 0;
  std::vector<std::uint8_t>& run = host.held_back;
  const std::uint64_t end = position + length;
  const std::uint64_t run_end = host.held_back_start + run.size();
  if (!run.empty() && position >= host.held_back_start && end <= run_end) {
    std::memcpy(run.data() + (position - host.held_back_start), p, length);
    held = true;
    return 0;
  }
  const bool continues = !run.empty() && position == run_end && run.size() + length <= held_back_limit;
  if (!continues && write_held_back(host) != 0) return lowlevel_error;
  if (run.empty() && (position == 0 || position < host.written_end || length >= held_back_limit)) return 0;
  if (run.empty()) {
    run.reserve(held_back_limit);
    host.held_back_start = position;
  }
  run.insert(run.end(), p, p + length);
  // Counted as written for what the file must hold when closed, but not
  // in its size on disk, which only the write itself changes.
  host.size_in_use = std::max(host.size_in_use, end);
  host.written_end = std::max(host.written_end, end);
  held = true;
  return 0;
}

}  // namespace

std::int16_t write_held_back(file_control_block& host) {
  if (host.held_back.empty()) return 0;
  const std::int16_t rc = transfer(true, host, host.held_back_start, host.held_back.data(), host.held_back.size());
  host.held_back.clear();
  return rc;
}

std::int16_t write_held_back(file_control_block& host, POINTER position, std::uint32_t length) {
  const std::uint64_t end = static_cast<std::uint64_t>(position) + length;
  if (host.held_back.empty() || end <= host.held_back_start ||
      position >= host.held_back_start + host.held_back.size()) {
    return 0;
  }
  return write_held_back(host);
}

int set_range_lock(int fd, short type, off_t start, off_t length, bool wait) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  int rc;
  do {
    rc = fcntl(fd, wait ? F_SETLKW : F_SETLK, &fl);
  } while (rc == -1 && errno == EINTR && wait);
  return rc;
}

bool is_shared(const file_control_block& b) {
  return multi_user && (host_mode(b) & ISAM_SHARED) != 0;
}
bool is_read_only(const file_control_block& b) { return (host_mode(b) & ISAM_READONLY) != 0; }

namespace {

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
  tables.open_descriptors = 0;
  tables.file_clock = 0;
  new_serial = 0;
  reset_lock_table();
  tables.started = true;
  return 0;
}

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
  tables.open_descriptors = 0;
  tables.started = false;
}

std::int16_t write_unwritten_header(file_control_block& host) {
  const POINTER position = host.unwritten_block;
  if (position == 0) return 0;
  host.unwritten_block = 0;
  std::uint8_t raw[block_header_size];
  encode_block_header({mark_record, host.unwritten_length, 0}, raw);
  return file_io(true, host, position - block_header_size, raw, sizeof raw);
}

std::int16_t file_io(bool write, file_control_block& b, POINTER position, void* buffer,
                     std::uint32_t length) {
  file_control_block& host = host_of(b);
  if (length == 0) length = host.header.record_length;
  // A write that starts with the waiting block header brings it along.
  bool brings_header = false;
  if (host.unwritten_block != 0) {
    brings_header = write && position == host.unwritten_block - block_header_size &&
                    length >= static_cast<std::uint32_t>(block_header_size);
    if (!brings_header && write_unwritten_header(host) != 0) return lowlevel_error;
  }
  auto* p = static_cast<std::uint8_t*>(buffer);
  if (write && journal_before_write(host, position, length) != 0) return lowlevel_error;
  if (!write && read_mapped(host, position, p, length)) return 0;
  if (write) {
    bool held = false;
    if (hold_back(host, position, p, length, held) != 0) return lowlevel_error;
    if (held) {
      if (brings_header) host.unwritten_block = 0;
      return 0;
    }
  } else if (write_held_back(host, position, length) != 0) {
    return lowlevel_error;
  }
  if (transfer(write, host, position, p, length) != 0) return lowlevel_error;
  if (brings_header) host.unwritten_block = 0;
  return 0;
}

bool read_mapped(file_control_block& host, POINTER position, void* buffer, std::uint32_t length) {
  if (host.mapped == nullptr && host.reads_until_map > 0 && --host.reads_until_map == 0) map_read_only(host);
  if (host.mapped == nullptr || position > host.mapped_length ||
      length > host.mapped_length - position) {
    return false;
  }
  if (copy_from_map(buffer, host.mapped + position, length)) return true;
  // Cut short under the map: the rest of the open reads the file.
  unmap(host);
  host.reads_until_map = 0;
  return false;
}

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

std::int16_t headers_changed(file_control_block& b) {
  file_control_block& host = host_of(b);
  if (is_shared(host) || host.header.update_flag == 0) {
    if (!is_shared(host)) host.header.update_flag = update_pending;
    return write_headers(host);
  }
  host.headers_dirty = true;
  return 0;
}

std::int16_t refresh_headers(file_control_block& b) {
  file_control_block& host = host_of(b);
  return is_shared(host) ? read_headers(host) : 0;
}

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

std::int16_t open_file(std::int16_t a, const char* name, std::int16_t mode) {
  if (!tables.started) return set_error(ERR_NOT_STARTED);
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
  // The header stays out of the block until it is validated: the block's
  // member number decides which descriptor its I/O uses.
  std::uint8_t raw[header_size * 32];
  if (file_io(false, host, 0, raw, header_size) != 0) return fail(lowlevel_error);
  const file_header on_disk = decode_header(raw);
  int count = 0;
  file_header members[32];
  if (on_disk.file_type == type_index && on_disk.member_count < 32 && on_disk.member_count > 0) {
    count = on_disk.member_count;
    if (file_io(false, host, header_size, raw + header_size,
                static_cast<std::uint32_t>(header_size * count)) != 0) {
      return fail(lowlevel_error);
    }
    for (int m = 1; m <= count; ++m) members[m - 1] = decode_header(raw + header_size * m);
  }
  if (const std::int16_t code = validate_opened(on_disk, members, count); code != 0) return fail(code);
  // Every read is bounded by the logical end; one beyond the real end of the
  // file would let a damaged chain of nodes or blocks be followed through
  // space that does not exist.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(on_disk.logical_end) + 1 >
                                   static_cast<std::uint64_t>(st.st_size)) {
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

std::int16_t create_data_file(std::int16_t a, const char* name, std::uint16_t record_length,
                              std::uint16_t extension, std::int16_t mode) {
  if (!tables.started) return set_error(ERR_NOT_STARTED);
  if (a < 0 || a >= file_count()) return set_error(ERR_FILE_NUMBER);
  file_control_block& b = block(a);
  if (b.status != 'n') return set_error(ERR_FILE_IN_USE);
  file_header h{};
  const bool variable = (mode & ISAM_VLENGTH) != 0;
  if (variable) {
    h.node_size = static_cast<std::uint16_t>(tables.sectors > 1 ? 256 : 128);
    h.nonleaf_limit = static_cast<std::uint16_t>(h.node_size - node_header_size);
    h.nonleaf_slots = static_cast<std::uint16_t>(h.nonleaf_limit / 10);
    if (h.nonleaf_slots < 3) return set_error(ERR_FEW_KEYS);
    h.leaf_slots = static_cast<std::uint16_t>(h.nonleaf_limit / 6);
    h.leaf_limit = static_cast<std::uint16_t>(h.leaf_slots * 6 - 6);
  } else if (record_length <= 4) {
    return set_error(ERR_RECORD_LENGTH);
  }
  mode = static_cast<std::int16_t>(mode & ~(ISAM_SHARED | ISAM_READONLY));
  h.record_length = record_length;
  h.file_mode = mode;
  b.use_stamp = 0;
  if (!copy_name(b, name)) {
    errno = ENAMETOOLONG;
    return set_error(ERR_CREATE_DATA);
  }
  b.header = h;
  const int fd = os_create(b, mode);
  if (fd < 0) return set_error(ERR_CREATE_DATA);
  b.descriptor = fd;
  identify(b, fd, false);
  b.status = 'y';
  b.own_number = a;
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
  b.header = h;
  b.serial_field = 0;
  reset_position(b);
  // The header area is zero-filled so that a fresh file is reproducible.
  std::vector<std::uint8_t> area(h.logical_end + 1u, 0);
  if (file_io(true, b, 0, area.data(), static_cast<std::uint32_t>(area.size())) != 0 ||
      write_headers(b) != 0) {
    return lowlevel_error;
  }
  take_stamp(b);
  return 0;
}

std::int16_t create_index_file(std::int16_t a, const char* name, std::int16_t key_length,
                               std::int16_t key_type, std::int16_t duplicates,
                               std::int16_t members, std::uint16_t extension, std::int16_t mode) {
  if (!tables.started) return set_error(ERR_NOT_STARTED);
  if (members < 0 || members > ISAM_MAX_MEMBERS) return set_error(ERR_MEMBERS);
  if (a < 0 || a + members >= file_count()) return set_error(ERR_FILE_NUMBER);
  for (int i = 0; i <= members; ++i) {
    if (block(static_cast<std::int16_t>(a + i)).status != 'n') return set_error(ERR_FILE_IN_USE);
  }
  file_header h{};
  h.node_size = static_cast<std::uint16_t>(node_size());
  const node_capacities c = capacities(node_size(), key_length, key_type, duplicates != 0);
  if (c.nonleaf_slots < 3) return set_error(ERR_FEW_KEYS);
  if (key_length > ISAM_MAX_KEY || key_length < 1) return set_error(ERR_KEY_LENGTH);
  if ((key_type & ~16) == 2 || (key_type & ~16) == 3) return set_error(ERR_KEY_TYPE);
  mode = static_cast<std::int16_t>(mode & ~(ISAM_SHARED | ISAM_READONLY));
  file_control_block& b = block(a);
  h.file_mode = mode;
  if (!copy_name(b, name)) {
    errno = ENAMETOOLONG;
    return set_error(ERR_CREATE_INDEX);
  }
  b.header = h;
  const int fd = os_create(b, mode);
  if (fd < 0) return set_error(ERR_CREATE_INDEX);
  b.descriptor = fd;
  identify(b, fd, false);
  b.status = 'y';
  b.own_number = a;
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
  b.header = h;
  reset_position(b);
  for (int i = 1; i <= members; ++i) {
    file_control_block& mb = block(static_cast<std::int16_t>(a + i));
    mb.header = file_header{};
    mb.header.format_mark = format_mark;
    mb.header.file_type = type_index;
    mb.header.member_number = static_cast<std::uint16_t>(i);
    mb.header.member_count = 0xFFFF;
    mb.header.file_mode = -1;
    mb.header.extension = 0xFFFF;
    mb.header.node_size = h.node_size;
    mb.header.logical_end = 0xFFFFFFFF;
    mb.header.physical_end = 0xFFFFFFFF;
    mb.status = 'm';
    mb.descriptor = -1;
    std::memcpy(mb.name, b.name, sizeof mb.name);
  }
  std::vector<std::uint8_t> zero(area, 0);
  if (file_io(true, b, 0, zero.data(), area) != 0 || write_headers(b) != 0) return lowlevel_error;
  take_stamp(b);
  return 0;
}

std::int16_t add_index_member(std::int16_t a, std::int16_t key_length, std::int16_t key_type,
                              std::int16_t duplicates, std::int16_t m) {
  if (!tables.started) return set_error(ERR_NOT_STARTED);
  if (a < 0 || a >= file_count()) return set_error(ERR_FILE_NUMBER);
  file_control_block& host = block(a);
  if (host.status != 'y' || host.header.file_type != type_index || is_member(host)) {
    return set_error(ERR_FILE_KIND);
  }
  if (m < 1 || m > host.header.member_count) return set_error(ERR_MEMBERS);
  file_control_block& mb = block(static_cast<std::int16_t>(a + m));
  if (mb.status != 'm') return set_error(ERR_FILE_IN_USE);
  const node_capacities c = capacities(node_size(), key_length, key_type, duplicates != 0);
  if (c.nonleaf_slots < 3) return set_error(ERR_FEW_KEYS);
  if (key_length > ISAM_MAX_KEY || key_length < 1) return set_error(ERR_KEY_LENGTH);
  if ((key_type & ~16) == 2 || (key_type & ~16) == 3) return set_error(ERR_KEY_TYPE);
  file_header h{};
  h.member_count = 0xFFFF;
  h.member_number = static_cast<std::uint16_t>(m);
  h.node_size = static_cast<std::uint16_t>(node_size());
  h.leaf_limit = c.leaf_limit;
  h.nonleaf_limit = c.nonleaf_limit;
  h.leaf_slots = c.leaf_slots;
  h.nonleaf_slots = c.nonleaf_slots;
  h.file_mode = -1;
  h.key_length = static_cast<std::uint16_t>(key_length);
  h.key_type = static_cast<std::uint8_t>(key_type);
  h.extension = 0xFFFF;
  h.logical_end = 0xFFFFFFFF;
  h.physical_end = 0xFFFFFFFF;
  h.duplicates = duplicates ? 1 : 0;
  h.format_mark = format_mark;
  h.file_type = type_index;
  mb.header = h;
  mb.status = 'y';
  mb.own_number = static_cast<std::int16_t>(a + m);
  mb.descriptor = -1;
  reset_position(mb);
  return write_headers(host);
}

std::int16_t close_file(std::int16_t a) {
  if (!tables.started) return set_error(ERR_NOT_STARTED);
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
  unmap(host);
  const int fd = host.descriptor;
  host.descriptor = -1;
  if (fd >= 0) {
    if (!pinned(host)) --tables.open_descriptors;
    if (::close(fd) != 0 && rc == 0) rc = ERR_CLOSE;
  }
  return rc ? set_error(rc) : 0;
}

file_control_block* get_file(std::int16_t a) {
  if (!tables.started) {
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

POINTER extend_file(file_control_block& b, std::uint32_t size) {
  file_control_block& host = host_of(b);
  file_header& h = host.header;
  const std::uint64_t position = static_cast<std::uint64_t>(h.logical_end) + 1;
  const std::uint64_t new_end = static_cast<std::uint64_t>(h.logical_end) + size;
  if (size == 0 || new_end > 0xFFFFFFFFull || position > 0xFFFFFFFFull) {
    set_error(ERR_FILE_FULL);
    return 0;
  }
  const file_header before = h;
  h.logical_end = static_cast<std::uint32_t>(new_end);
  if (new_end > h.physical_end) {
    const std::uint32_t step = h.extension;
    bool grown_ahead = false;
    if (step != 0 && size < step) {
      const std::uint64_t grown =
          h.physical_end < step - 1u ? step - 1u : static_cast<std::uint64_t>(h.physical_end) + step;
      bool ok = grown >= new_end && grown <= 0xFFFFFFFFull;
      if (ok) {
        // The gap is filled with 0xFF bytes in 512-byte chunks.
        std::uint8_t fill[512];
        std::memset(fill, 0xFF, sizeof fill);
        std::uint64_t at = static_cast<std::uint64_t>(h.physical_end) + 1;
        const std::int16_t saved = lowlevel_error;
        while (ok && at <= grown) {
          const std::uint32_t chunk = static_cast<std::uint32_t>(std::min<std::uint64_t>(512, grown - at + 1));
          ok = file_io(true, host, static_cast<POINTER>(at), fill, chunk) == 0;
          at += chunk;
        }
        // The fill is what finds out whether the file may grow: it must
        // reach the file now, not when the bytes held back go out.
        ok = ok && write_held_back(host) == 0;
        lowlevel_error = saved;
      }
      if (ok) {
        h.physical_end = static_cast<std::uint32_t>(grown);
        if (isam_sync) {
          write_held_back(host);
          (sync_function ? sync_function : ::sync)();
        }
        grown_ahead = true;
      }
    }
    if (!grown_ahead) {
      h.physical_end = h.logical_end;
      // An open refuses a logical end beyond the file's size, so the file is
      // grown before the new end reaches the header; a grow refused (a full
      // disk, a size limit) takes nothing.
      if (!reserve_bytes(host, new_end + 1)) {
        h = before;
        set_error(ERR_WRITE);
        return 0;
      }
    }
  }
  return static_cast<POINTER>(position);
}

std::int16_t check_position(file_control_block& b, POINTER position) {
  if (position == 0) return set_error(ERR_POSITION_ZERO);
  file_control_block& host = host_of(b);
  if (position <= host.header.logical_end) return 0;
  if (is_shared(host)) {
    if (read_headers(host) != 0) return lowlevel_error;
    if (position <= host.header.logical_end) return 0;
  }
  return set_error(ERR_POSITION_END);
}

std::int16_t remove_file(const char* name) {
  if (::unlink(name) != 0) return set_error(ERR_REMOVE);
  return 0;
}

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
  (sync_function ? sync_function : ::sync)();
}

}  // namespace isam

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
  std::vector<char> was(static_cast<std::size_t>(count) + 1, 'n');
  for (int m = 1; m <= count; ++m) was[m] = block(static_cast<std::int16_t>(n + m)).status;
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
