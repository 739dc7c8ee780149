// Internal operations of the ISAM handler shared between its source files:
// the file layer (control blocks, headers, byte I/O, growth), the lock
// primitives and lock table, the per-number ISAM state (open kinds, key
// lists, index definitions) and the index layer's helpers. Not for programs.
//
// Every operation that returns int16_t sets lowlevel_error and returns it
// (0 = success) unless told otherwise.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "isam/format.h"
#include "isam/isam.h"
#include "isam/key_form.h"
#include "shared_folders/errno_kept.h"

#ifndef ISAM_MULTI_USER
#error "ISAM_MULTI_USER must be defined (1 multi-user build, 0 single-user build)"
#endif

namespace isam {

constexpr bool multi_user = ISAM_MULTI_USER != 0;

// ---------------------------------------------------------------------------
// File control blocks

struct file_control_block {
  file_header header{};       // decoded image of the 64-byte header
  char name[ISAM_MAX_NAME + 1]{};  // the handler's own copy of the file name
  POINTER current_node = 0;   // index: node of the current position, 0 = none
  std::int16_t own_number = -1;
  std::uint16_t use_stamp = 0;   // file clock value of the last use; 0 = never / pinned
  std::int16_t locks_held = 0;   // header, node and record byte locks held by this process
  std::int16_t current_slot = 0; // index: entry number of the current position
  std::uint16_t serial_field = 0;  // 1 + offset of the serial-number segment, 0 = none
  char status = 'n';  // 'n' closed, 'y' open, 'v' released idle, 'm' member reserved by
                      // creation, 'w' such a member of a released host
  int descriptor = -1;  // -1 in members: they use their host's
  // host: the file opened (device, inode), so that a reopen after an idle
  // release can tell that its name now leads to another file.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // host, not shared: the file's size as the system has it, grown ahead of
  // need in large steps, and the size it must have when closed (its
  // furthest byte written or taken). Shared files ask the system instead,
  // since other processes grow them too.
  std::uint64_t size_on_disk = 0;
  std::uint64_t size_in_use = 0;
  // host, not shared: a block NEWVREC took at the end of the file, whose
  // header waits for the WRTVREC that as a rule follows so that both go
  // out in one write (0 = none). Any other I/O of the file writes it first.
  POINTER unwritten_block = 0;
  std::uint16_t unwritten_length = 0;
  // host, held alone and writable: writes at the end of what the file was
  // ever written with wait here, as one run of bytes from held_back_start,
  // so that a load of new records and nodes goes out in a few large writes
  // instead of one per call. Any other write, a read of these bytes, a sync,
  // a close or a cut of the file writes them first, so the file on disk is
  // always what the calls made of it up to some call.
  std::vector<std::uint8_t> held_back;
  std::uint64_t held_back_start = 0;
  std::uint64_t written_end = 0;  // one past the furthest byte written or held back
  // host opened read-only: its bytes up to the logical end, mapped once it
  // has been read often enough. Nothing changes such a file in place (a new
  // one replaces it whole), so reads inside the map copy from it; reads
  // past it go to the file.
  const std::uint8_t* mapped = nullptr;
  std::size_t mapped_length = 0;
  // host opened read-only: reads still to go through the file before it is
  // mapped. A lookup by one key reads a few nodes and a record, fewer than
  // a map costs to set up and tear down; a search reading hundreds pays
  // for it many times over.
  std::uint16_t reads_until_map = 0;
  bool headers_dirty = false;  // host: header changes not yet written (update flag 'c' on disk)
  std::vector<POINTER> held_records;  // host: record bytes this process holds locked
};

// Index definition and ISAM-level state per file number (key_segment:
// key_form.h).
struct isam_number_state {
  std::int16_t open_kind = 0;  // 0 not opened through the ISAM layer, 1 reserved, 3 open
  std::int16_t data_file = -1;  // for a key number: its data file
  std::int16_t keys[ISAM_MAX_INDEXES];  // for a data file: its key numbers, -1 after the last
  // Definition of the index when this number is a key number.
  std::int16_t segment_count = 0;
  key_segment segments[ISAM_MAX_SEGMENTS]{};  // offset -1 after the last
  bool null_key = false;
  std::uint8_t empty_char = ' ';
  bool variable_part = false;  // a segment of mode 4 or 5
  isam_number_state() { for (auto& k : keys) k = -1; }
};

// Table access (file_tables.cpp). Valid between start_tables and stop_tables.
bool started();
std::int16_t file_count();
int node_size();  // sectors * 128 of this handler
file_control_block& block(std::int16_t n);  // no checks: n must be inside the table
isam_number_state& number_state(std::int16_t n);
// The host (data or index file) of a block: step back by its member number.
file_control_block& host_of(file_control_block& b);
std::int16_t number_of(const file_control_block& b);

// lowlevel_error = code; returns code.
std::int16_t set_error(std::int16_t code);

// A read that met the end of the file before the bytes it wanted (error 36)
// is no failed system call: errno is cleared, so that the report that may
// follow does not give whatever an earlier call left there as its cause.
inline void mark_short_read() { errno = 0; }

// Shared between processes: headers and nodes are locked while changed and
// read again before use. Only the multi-user build shares; the single-user
// build caches everything of a file it has open.
bool is_shared(const file_control_block& b);
bool is_read_only(const file_control_block& b);

// ---------------------------------------------------------------------------
// File layer

// --- file_tables.cpp: the tables, control-block states, handler-wide steps

// Also has SIGXFSZ ignored while its action is the default, so that a
// file-size limit is met as a failed write, never the end of the program.
std::int16_t start_tables(std::int16_t buffers, std::int16_t files, std::int16_t sectors);
// Frees every table (files must be closed first); the handler is stopped.
void stop_tables();

// A member of an index file (its own number, header and position; the
// host's descriptor).
bool is_member(const file_control_block& b);
// Opened with ISAM_PINNED: never released as idle, never stamped.
bool pinned(const file_control_block& host);
// The members of an index host; 0 for any other file.
int member_count(const file_control_block& host);
// Stamps the host with the file clock as its last use (0 when pinned).
void take_stamp(file_control_block& host);
// The block's own copy of a name; false when it is empty or too long.
bool copy_name(file_control_block& b, const char* name);
// A block just opened or created: no position, locks or pending writes.
void reset_position(file_control_block& b);

// "\nISAM fatal error #%d." on the standard output after screen_end, then
// program_exit(1). Numbers: 206 modified buffer at close, 207 node search out
// of bounds, 208 modified buffer on fetch, 209 child of a leaf, 210 key type,
// 211 negative key count, 212/213 FRSKEY/LSTKEY no leaf, 214/215 search no way
// down / no leaf, 216 negative count written, 218/219 ADDKEY no way down / no
// leaf, 220/221 delete no way down / no leaf, 222 control block state, 226
// segment mode, 230/231 node member mismatch on write / read, 232 entry
// number, 233 compression counts, 235/236 insert state, 237 node position 0,
// 238 negative gap on delete, 240 tree too deep, 241..246 empty-node removal,
// 250 damaged header or node read from disk.
[[noreturn]] void fatal_stop(int number);

void reverse_bytes(void* buffer, std::uint32_t length);

// Flushes what is pending and syncs the file systems of the files open for
// writing (sync_file_system, journal.h) while isam_sync is set.
void sync_after_update();

// The serial number taken by the last record allocation (ALCREC, NEWVREC);
// 0 after a failure.
extern std::uint32_t new_serial;

// Takes the next serial number of a data file into new_serial (44 on wrap).
std::int16_t next_serial(file_control_block& data);

// --- file_descriptors.cpp: descriptors and the system's range locks

// Opens the host's file by its name and takes the open-time locks: the
// exclusive range from byte 64, or a lock slot in 64..127 for a shared data
// file. Returns the descriptor or -1 with errno as the system left it.
int os_open(file_control_block& host, std::int16_t mode);
// Creates the host's file new (never over anything that stands at its name:
// -1 with EEXIST then) with permissions 0666 under the mask 2, and takes
// the exclusive lock.
int os_create(file_control_block& host, std::int16_t mode);
// Unmaps and closes the host's descriptor, if it has one; false when the
// system's close failed.
bool close_descriptor(file_control_block& host);
// Records which file the descriptor holds and its size; with check, tells
// whether it is still the one recorded.
bool identify(file_control_block& host, int fd, bool check);
// The count of open descriptors back to none (the tables started or stopped).
void reset_descriptor_count();

// One system lock call on [start, start + length) of a descriptor (length
// 0: to the end of the file); waiting when asked. 0 or -1 with errno.
int set_range_lock(int fd, short type, off_t start, off_t length, bool wait);

// --- file_open.cpp: opening, closing, reopening a file released as idle

std::int16_t open_file(std::int16_t n, const char* name, std::int16_t mode);
std::int16_t close_file(std::int16_t n);
// The control block of an open file, reopening it when it was released as
// idle; nullptr with lowlevel_error set otherwise.
file_control_block* get_file(std::int16_t n);

// --- file_create.cpp: creating files and members, removing a file

std::int16_t create_data_file(std::int16_t n, const char* name, std::uint16_t record_length,
                              std::uint16_t extension, std::int16_t mode);
std::int16_t create_index_file(std::int16_t n, const char* name, std::int16_t key_length,
                               std::int16_t key_type, std::int16_t duplicates,
                               std::int16_t members, std::uint16_t extension, std::int16_t mode);
std::int16_t add_index_member(std::int16_t host, std::int16_t key_length, std::int16_t key_type,
                              std::int16_t duplicates, std::int16_t member);
// Removes the file at name when it is the one the block `made` created (a
// creation that failed on the way); anything else there is left.
std::int16_t remove_made_file(const char* name, const file_control_block& made);

// --- file_headers.cpp: headers and flushing

// Headers of the host and all its members.
std::int16_t read_headers(file_control_block& host);
std::int16_t write_headers(file_control_block& host);
// Headers changed in memory. Shared files (multi-user build) are written at
// once (the caller holds the header lock); files held by this process alone
// get the update flag 'c' on disk at their first change and are written back
// when closed or synced, so a crash in between is refused at the next open.
std::int16_t headers_changed(file_control_block& host);
// Re-read the headers when another process may have changed them.
std::int16_t refresh_headers(file_control_block& host);

// Writes every modified node buffer and pending header of the file.
std::int16_t flush_file(file_control_block& host);

// --- file_io.cpp: byte I/O at a position, writes held back

// Reads or writes exactly length bytes at position through the host's
// descriptor (pread/pwrite: the descriptor's offset is never used).
// 36 short read, 37 short write.
std::int16_t file_io(bool write, file_control_block& b, POINTER position, void* buffer,
                     std::uint32_t length);
// Writes the bytes held back (held_back) at once; with a range, only when
// they overlap [position, position + length), as a read of it needs.
std::int16_t write_held_back(file_control_block& host);
std::int16_t write_held_back(file_control_block& host, POINTER position, std::uint32_t length);
// Writes the header an unwritten_block waits for: {record mark, its
// length, record length 0}, as NEWVREC would have written it at once.
std::int16_t write_unwritten_header(file_control_block& host);
// 29 for 0, 30 beyond the logical end (re-read first for shared files).
std::int16_t check_position(file_control_block& b, POINTER position);
// Every read of a host's bytes calls it first (the tests' read hook,
// set_isam_read_hook).
void before_read(const file_control_block& host, POINTER position, std::uint32_t length);

// --- file_map.cpp: read-only files read through a map

// The bytes [position, position + length) of a host's map; false, and
// nothing copied, when the map does not hold them all.
// The file is mapped at the map_after_reads-th read of the open.
inline constexpr std::uint16_t map_after_reads = 16;
bool read_mapped(file_control_block& host, POINTER position, void* buffer, std::uint32_t length);
void unmap(file_control_block& host);

// --- file_growth.cpp: growth of the logical end and of the file

// Takes size bytes at the logical end, the file grown to hold them; their
// first position, or 0 with 39 (past the largest position) or 37 (the file
// cannot grow), the header then as before. The caller holds the header lock
// and writes the headers afterwards.
POINTER extend_file(file_control_block& b, std::uint32_t size);
// Cuts a file held alone back to the bytes in use: the growth ahead of
// need never outlives the open, so a closed file is as long as its
// contents.
std::int16_t give_back_growth(file_control_block& host);

// ---------------------------------------------------------------------------
// Save journal (journal.cpp; only the multi-user build's shared, writable
// data files journal, see format.h)

// One save: a record call's changes to a data file and its index file. The
// outermost scope takes the save guard (waiting) and rolls back a journal
// that a dead process left. A call that succeeds ends with commit, which
// syncs both files and removes the journal; one that fails (or ends without
// commit) leaves the files as they were before it: the scope rolls its save
// back from the journal as it ends, or, when even that fails, keeps the
// journal for the next open. A scope inside another on the same file joins
// it, and the outermost one commits. Elsewhere (the single-user build, files
// not shared) it does nothing.
class save_scope {
 public:
  explicit save_scope(std::int16_t datno);  // datno: an open data file
  ~save_scope();
  save_scope(const save_scope&) = delete;
  save_scope& operator=(const save_scope&) = delete;
  // 0, or the code that kept the save from beginning (nothing may be
  // written then).
  std::int16_t status() const { return status_; }
  // The call's changes are whole: 0 once they are on disk; else
  // isam_fail(ERR_WRITE) with errno the failing call's (the mark, a sync or
  // the journal's removal failed), the save rolled back as a failed one's.
  std::int16_t commit();

 private:
  bool joined_ = false;
  bool committed_ = false;
  std::int16_t status_ = 0;
};

// file_io before it writes to a host: bytes in use when the save under way
// began are copied to its journal, and the journal synced, first. 37 when
// the journal cannot be written (nothing may be overwritten then).
std::int16_t journal_before_write(file_control_block& host, POINTER position, std::uint32_t length);
// A file of the save under way: never released as idle meanwhile.
bool in_save(const file_control_block& host);
// The save under way could not make its journal (tell_journal_not_made):
// a write it refused is reported as ERR_SAVE_JOURNAL, not as whatever the
// call in the middle of which it failed would make of it.
bool journal_not_made();
// OPNIFIL before it opens a data file (and its index file, index_name null
// when none): a journal beside it whose save guard is free is rolled back
// when it is the pair's, else set aside; ERR_SAVE_JOURNAL when the pair
// must not be opened (a save under way in it that cannot be undone).
std::int16_t recover_at_open(const char* data_name, const char* index_name, std::int16_t data_mode);
// OPNIFIL when the index file's pair stamp is not the data file's, with
// neither file open: a repair cut off while it replaced the pair is
// finished or undone (pair_swap.h), and told. True when the pair is worth
// opening again.
bool settle_swap_at_open(const char* data_name, const char* index_name);

// A save rolled back as its record call failed with code (journal.cpp):
// error 0 when the pair is as it was before it, else why the roll back
// failed, the journal kept for the next open. Logged, and told by the
// explanation of that failure's report.
void tell_save_failed(std::int16_t code, const file_control_block& data, const file_control_block* index,
                      const char* journal, int error);
// A save starting: no failed save is told any more.
void forget_failed_save();
// A journal whose roll back could not be written (errno), found by an open,
// a save or a read: the pair is refused (ERR_SAVE_JOURNAL) until it can be.
void tell_journal_not_rolled_back(const char* journal, const char* data_name);

// What was found beside a pair, told (assist.cpp): a journal set aside is
// shown to the user and logged; a refused one is logged and named by the
// explanation of ERR_SAVE_JOURNAL.
void tell_journal_set_aside(const char* journal, const char* data_name, const char* reason, const char* kept_as);
// Shows the messages told while this process held a lock, once it holds
// none: a message box waits for the user, and no lock is held while the
// user reads (another user's save would wait on it).
void show_held_messages();
// While one lives (around a lock taken outside the lock table), messages
// for the user wait; the last to end shows them.
class message_hold {
 public:
  message_hold();
  ~message_hold();
  message_hold(const message_hold&) = delete;
  message_hold& operator=(const message_hold&) = delete;
};
// Whether this process holds a lock on any file (a record, an index node,
// the save guard).
bool holds_any_lock();
void tell_journal_refused(const char* journal, const char* data_name, const char* reason);
// A save refused because what stood in its journal's place could not be
// set aside: the text ERR_SAVE_JOURNAL's explanation gives.
void tell_journal_not_made(const char* journal, const char* data_name, const char* reason);
// The same found by an open or a read, before any save: no save can be
// made while it stands there.
void tell_journal_stuck(const char* journal, const char* data_name, const char* reason);
// A repair cut off while it replaced a pair, finished or undone at open:
// logged. Logged too when the pair is refused (ERR_PAIR_MISMATCH), and
// named by its explanation.
void tell_swap_settled(const char* data_name, const char* waiting, bool finished);
// A waiting file not used (pair_swap.h) is named, with why.
void tell_pair_refused(const char* data_name, const char* index_name, const char* unused_waiting, const char* reason);
// The waiting file swapped for another while it was renamed over the data
// file: that other one set aside (kept_as), the data file missing. Logged
// and named by the explanation of ERR_PAIR_MISMATCH, as a refusal.
void tell_data_file_missing(const char* data_name, const char* waiting, const char* kept_as);
// An open found the file open on fd (block file's) too short for what its
// header needs, needed bytes, which what names ("the header of an ISAM
// file"): the file's fault, not the system's, so errno is 0 afterwards.
// Named by the explanation of the error the open then gives for that file
// and by isam_open_too_short, until the next open forgets it.
void tell_too_short(std::int16_t file, int fd, std::uint64_t needed, const std::string& what);
inline constexpr char too_short_for_header[] = "the header of an ISAM file";
void forget_too_short();

// ---------------------------------------------------------------------------
// Locking (the primitives do nothing in the single-user build and for files
// that are neither shared nor read-only)

std::int16_t lock_header_node(POINTER position, file_control_block& b);    // waits; 50
std::int16_t unlock_header_node(POINTER position, file_control_block& b);  // 51
// Record byte lock: without waiting for a nonzero position (42 when held
// elsewhere). Released only when this process holds it.
std::int16_t lock_record(POINTER position, file_control_block& b);
std::int16_t unlock_record(POINTER position, file_control_block& b);  // 41
bool holds_record(const file_control_block& b, POINTER position);
// Multi-user build: whether this process has the file a name leads to
// open already (under any file number). Closing any descriptor of a file drops every byte lock
// the process holds on it, so a second descriptor of an open file, once
// closed, would leave the first without its lock slot or its record locks.
// With read_only, a second open that is read-only, and no open file of
// this process that is not read-only, it is not looked for: there are no
// locks at stake then.
bool open_in_this_process(const char* name, bool read_only = false);

// Lock table (per process)
void reset_lock_table();
std::int16_t lock_mode();
// The next lock_record_entry takes no second system lock: the allocation
// already holds it.
void set_added_record();
// Enters (data file, position) in the lock table; sets isam_error on failure.
std::int16_t lock_record_entry(POINTER position, std::int16_t datno);
// A rewrite moved a record: its table entry follows it.
void move_lock_entry(std::int16_t datno, POINTER from, POINTER to);
// Releases every table entry's byte lock (failures ignored) and frees the table.
void release_lock_table();

// ---------------------------------------------------------------------------
// Index layer

// The key the last search found (whole expanded key).
extern std::uint8_t found_key[ISAM_MAX_KEY];

// Index files and variable-length data files (the free-space index) carry a
// B-tree; fixed-length data files do not.
bool has_btree(const file_control_block& b);
// The index block of a key call: open, and holding a B-tree; nullptr with
// lowlevel_error set otherwise.
file_control_block* key_file(std::int16_t keyno);

// BLDKEY with the caller's record length known: variable-part segments never
// read beyond record_length bytes of the record.
std::int16_t build_key(std::int16_t keyno, const void* record, std::size_t record_length,
                       void* key, POINTER position);

// Key comparison of the index's key type (fatal 210 for an unknown type):
// 0 equal; forward types: +/-(j+1) for the first difference at byte j.
int compare_keys(const std::uint8_t* a, const std::uint8_t* b, const file_control_block& index);

// GTEKEY for a target just after the index's current position (the next
// key of a scan): the search starts at the current leaf when that still
// covers the target, else at the root. Same result as GTEKEY.
POINTER gte_key_near_current(std::int16_t keyno, const void* target, void* out);

// Index without duplicates: the entry of `key` that points at `from` points
// at `to` instead, under the leaf's lock, so the key is never absent (which
// would let another process add it meanwhile). 4 key missing, 3 another
// position, 48 an index with duplicates.
std::int16_t move_key_position(std::int16_t keyno, const void* key, POINTER from, POINTER to);

// Drops (after writing the modified ones) every node buffer of the host file
// or its members. 206 conditions are checked by the caller.
std::int16_t release_node_buffers(file_control_block& host);
// Writes the modified node buffers of the host file or its members and
// keeps them, clean, for later use.
std::int16_t write_node_buffers(file_control_block& host);
// Drops every node buffer of the host file or its members unwritten: a
// save rolled back has put back the bytes they came from, and a node whose
// write failed must never go out later.
void drop_node_buffers(file_control_block& host);
// True when a node buffer of the file holds unwritten changes.
bool has_modified_nodes(const file_control_block& host);
// Frees node-buffer memory (stop_tables).
void free_node_buffers();
// Sets up a pool of at most `buffers` node buffers, of which only the first
// chunk is taken now; ERR_NO_MEMORY when even that cannot be had.
std::int16_t allocate_node_buffers(std::int16_t buffers, int node_bytes);
// Node buffers the pool has taken so far, and nodes read from the files
// since the handler started (a re-read of a node no buffer kept counts
// again).
int node_buffers_in_pool();
std::uint64_t node_reads();

}  // namespace isam
