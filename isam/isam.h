// The ISAM file handler: keyed data files with B-tree indexes, shared
// between processes through byte locks.
//
// A program describes each data file and its indexes in a static IFIL, opens
// the pair with OPNIFIL (or, in the single-user build, creates it with
// CREIFIL), and then reads and writes records by key or by record position.
//
// One source, two builds (libraries):
//   isam_m  multi-user: record, header and node locks, current sets;
//           linked into shopseek (ISAM_MULTI_USER == 1)
//   isam_s  single-user with file creation (CREIFIL), reuses index nodes
//           freed by deletes, no sets; linked into dirmill (ISAM_MULTI_USER == 0)
//
// Writing back. A file shared with other processes (multi-user build, mode
// ISAM_SHARED) has every header and node change written at once, under its
// locks. Any other file - every file of the single-user build - keeps header
// and node changes in memory and writes them back when the file is closed,
// when it is released as idle, when a node buffer is reused, and after each
// record update while isam_sync is set. Until then its header carries the
// update flag 'c', so a file left behind by a process that ended without
// closing it is refused at the next open (15).
//
// Saves. In the multi-user build each record call (ADDVREC, RWTVREC,
// DELVREC, ADDREC, RWTREC, DELREC) on a shared, writable data file is one
// save: it holds the file's save guard from its first change to its last,
// copies every byte it overwrites to a journal beside the file first, and
// removes the journal when the files hold the whole change. A process ended
// at any instant leaves the journal behind, and the next OPNIFIL, save or
// isam_recover rolls it back: the files then read as before the save. A
// journal is rolled back only onto the pair and the moment it was made for;
// another is renamed aside (and the user told), and a pair left in the
// middle of a save that its journal cannot be shown to undo is refused with
// ERR_SAVE_JOURNAL until isamcheck --repair has seen it. The byte layout of
// the journal is in format.h. The single-user build writes no journal.
//
// Conventions
//   - ISAM calls (OPNIFIL, ADDVREC, REDVREC, FRSSET ...) return the 16-bit
//     error code, 0 on success, and leave it in isam_error / isam_error_file.
//   - Key calls (EQLKEY, GTEKEY, NXTKEY ...) and space calls (NEWVREC,
//     ALCREC) return a POINTER; 0 means both "not found" and "failed", told
//     apart by lowlevel_error (0 = not found).
//   - Length calls (GETVLEN, CURVLEN) return the length, 0 on failure.
//   - File and key numbers are 16-bit signed; record and key buffers are plain
//     byte arrays owned by the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// ct_open and the other descriptor-sparing opens; strrlen.
#include "base/retry_open.h"
#include "base/text_utils.h"

// A record position: the byte offset of the record in its data file.
// 0 never names a record (offset 0 is inside the file header).
using POINTER = std::uint32_t;

// ---------------------------------------------------------------------------
// File definitions

// One key segment (three 16-bit fields, in this order).
struct SEGDEF {
  std::int16_t offset;  // record offset; for modes 4/5 the number of the variable field
  std::int16_t length;  // bytes in the key
  std::int16_t mode;    // SEG_* plus the SEG_DESCENDING / SEG_ALTERNATE flags
};

// One index of a data file.
struct IDXDEF {
  std::int16_t key_length;     // at most 64; segment lengths + 4 when duplicates
  std::int16_t key_type;       // KEY_* below
  std::int16_t duplicates;     // 1 = the record position is appended as the key's last 4 bytes
  std::int16_t null_key;       // 1 = a key made only of empty_char gets no entry
  std::int16_t empty_char;     // low byte: the character of the null-key test
  std::int16_t segment_count;  // 1 to 4
  SEGDEF* segments;
  void* unused;
};

// One data file with its indexes. The name must have the form xxxxdat.ext:
// its index file is xxxxidx.ext (part_file_name).
struct IFIL {
  char* name;
  std::int16_t file_number;       // the data file's number; -1 = lowest free run
  std::uint16_t record_length;    // fixed length, or the fixed part of a variable record
  std::uint16_t data_extension;   // extension step of the data file, 0 = as needed
  std::int16_t data_mode;         // ISAM_* file mode bits
  std::int16_t index_count;       // 0 to 8
  std::uint16_t index_extension;  // extension step of the index file
  std::int16_t index_mode;
  IDXDEF* indexes;                // index_count entries, in key-number order
  void* unused1;
  void* unused2;
  std::int16_t opened_number;     // set by OPNIFIL / CREIFIL; -1 while closed
};

// File modes (bits of IFIL data_mode / index_mode).
enum : std::int16_t {
  ISAM_EXCLUSIVE = 0,  // neither shared nor read-only: the file is locked from byte 64 on
  ISAM_SHARED = 1,     // other processes may use the file at the same time
  ISAM_PINNED = 2,     // never closed to free a descriptor
  ISAM_VLENGTH = 4,    // variable-length records
  ISAM_READONLY = 8,   // every change is refused with 54
};

// Segment modes (low 4 bits) and flags.
enum : std::int16_t {
  SEG_PLAIN = 0,
  SEG_REVERSE = 1,
  SEG_UPPER = 2,        // Latin-1 small letters as their capitals (latin1_upper)
  SEG_SERIAL = 3,       // as SEG_PLAIN; the field receives the serial number on add
  SEG_VARIABLE = 4,     // a NUL-terminated field of the variable part
  SEG_VARIABLE_UPPER = 5,
  SEG_INTEGER = 8,      // signed little-endian integer, ordered by value
  SEG_FLOAT = 9,        // little-endian floating-point value, ordered by value
  SEG_DESCENDING = 16,  // flag: invert the segment's bytes
  SEG_ALTERNATE = 32,   // flag: translate through the alternate collating table
};

// Key types.
enum : std::int16_t {
  KEY_PLAIN = 0,        // forward comparison, no compression
  KEY_BACKWARD = 1,     // compared from the last byte to the first
  KEY_LEADING = 4,      // leading-character compression
  KEY_PADDING = 8,      // trailing-NUL compression
  KEY_BOTH = 12,        // both compressions
};

// Limits.
enum : int {
  ISAM_MAX_FILES = 192,
  ISAM_MAX_INDEXES = 8,
  ISAM_MAX_SEGMENTS = 4,
  ISAM_MAX_KEY = 64,
  ISAM_MAX_MEMBERS = 31,
  ISAM_MAX_NAME = 63,    // characters of a file name, without the NUL
  ISAM_LOCK_ENTRIES = 32,
};

// ---------------------------------------------------------------------------
// Error codes (isam_error, lowlevel_error)

enum : std::int16_t {
  ISAM_OK = 0,
  ERR_KEY_EXISTS = 2,          // ADDKEY: key already in an index without duplicates
  ERR_KEY_OTHER_POSITION = 3,  // key delete: key present with another position
  ERR_KEY_MISSING = 4,         // key delete: key not in the index
  ERR_DROPUKEY_DUPLICATES = 5,
  ERR_NO_MEMORY = 10,
  ERR_BAD_START = 11,
  ERR_OPEN = 12,
  ERR_FILE_TYPE = 13,
  ERR_UPDATE_FLAG = 14,
  ERR_NOT_CLOSED = 15,         // update flag 'c'
  ERR_CREATE_INDEX = 16,
  ERR_CREATE_DATA = 17,
  ERR_FEW_KEYS = 20,
  ERR_RECORD_LENGTH = 21,
  ERR_FILE_NUMBER = 22,
  ERR_MEMBERS = 23,
  ERR_CLOSE = 24,
  ERR_FREE_NODE = 25,
  ERR_NOT_OPEN = 26,
  ERR_SCAN_START = 27,
  ERR_ADDKEY_ZERO = 28,
  ERR_POSITION_ZERO = 29,
  ERR_POSITION_END = 30,
  ERR_DELETED_CHAIN = 31,
  ERR_ALREADY_FREE = 32,
  ERR_NO_BUFFER = 33,
  ERR_LEFT_LINK = 34,
  ERR_SEEK = 35,
  ERR_READ = 36,
  ERR_WRITE = 37,
  ERR_REOPEN = 38,
  ERR_FILE_FULL = 39,
  ERR_NODE_SIZE = 40,
  ERR_UNLOCK_RECORD = 41,
  ERR_RECORD_LOCKED = 42,
  ERR_FORMAT_MARK = 43,
  ERR_SERIAL_WRAP = 44,
  ERR_KEY_LENGTH = 45,
  ERR_FILE_IN_USE = 46,
  ERR_NOT_STARTED = 47,
  ERR_FILE_KIND = 48,
  ERR_LOCK = 50,
  ERR_UNLOCK = 51,
  ERR_KEY_TYPE = 52,
  ERR_READ_ONLY = 54,
  ERR_REMOVE = 55,
  ERR_NO_CURRENT = 100,
  ERR_NO_RECORD = 101,
  ERR_TOO_MANY_FILES = 104,
  ERR_UNDO = 105,
  ERR_TOO_MANY_INDEXES = 107,
  ERR_TOO_MANY_SEGMENTS = 109,
  ERR_LOCKS_HELD = 112,
  ERR_LOCK_TABLE_FULL = 113,
  ERR_DELETED_RECORD = 114,
  ERR_KEY_SEGMENTS = 115,
  ERR_NOT_SET_KEY = 118,
  ERR_SET_KEY_TYPE = 119,
  ERR_BLOCK_MARK = 123,
  ERR_MEMBER_COUNT = 124,
  ERR_STARTED = 125,
  ERR_SPACE_KEY_DROP = 146,
  ERR_SPACE_NOT_FREE = 147,
  ERR_BLOCK_TOO_SHORT = 148,
  ERR_BELOW_FIXED_PART = 149,
  ERR_BUFFER_TOO_SMALL = 153,
  ERR_EMPTY_RECORD = 154,
  ERR_NOT_ACTIVE = 158,
  ERR_BLOCK_ZERO = 159,
  ERR_RECORD_CHANGED = 160,   // the record reached through an index does not carry its key
  ERR_SAVE_JOURNAL = 170,     // a save under way in a shared pair cannot be undone by the journal beside it
                              // (or its journal is gone): isamcheck --repair
  ERR_PAIR_MISMATCH = 171,    // OPNIFIL: the index file was made for another data file (a repair cut off
                              // while it replaced the pair, and not to be finished): isamcheck --repair
  ERR_SETS_ALLOCATED = 184,
  ERR_SETS_MEMORY = 185,
  ERR_NO_SUCH_SET = 186,
};

// Fatal errors (broken invariants): "\nISAM fatal error #%d." on the
// standard output, then exit status 1. Numbers 206..246 as documented at
// fatal_stop in isam/internal.h; 250 = a header or node read from disk is
// damaged (bad counts, sizes, leaf flag or member number; keys out of order
// or outside the range the nodes above give; positions outside the files).
enum : int {
  FATAL_DAMAGED_NODE = 250,
};

// ---------------------------------------------------------------------------
// Error state and globals

extern std::int16_t isam_error;       // result of the last ISAM-level call
extern std::int16_t isam_error_file;  // the file number that goes with it
extern std::int16_t lowlevel_error;   // result of the last file, space or key call

// 1 (the default): every successful record update, and every pre-extension of
// a file, ends with a sync of the file systems it wrote to (syncfs(2) through
// a file of each). A bulk loader clears it.
extern std::int16_t isam_sync;

// 1 (the default): every save of a shared file is journaled (the Saves
// paragraph above). Only a benchmark clears it, to time saves as they were
// without the journal.
extern std::int16_t isam_journal;

// Per data file number: the current record's position and the buffer it was
// read into. Allocated by INTISAM (one entry per file number), null before.
// A caller may set both to make another record current before REDVREC,
// CURSET, NXTSET, PRVSET, NXTREC or PRVREC.
extern POINTER* isam_current_position;
extern void** isam_current_buffer;

// The sync behind isam_sync and behind the save journal's folder where its
// user may not read it: the file system of the file open on fd, or every
// file system when fd is -1 (no descriptor of the one wanted at hand).
// Replaceable so that tests can count them.
using isam_sync_function = void (*)(int fd);
void set_isam_sync_function(isam_sync_function fn);  // nullptr restores syncfs(2), sync(2) for -1

// The call that puts one file on disk (the save journal's syncs, format.h):
// fdatasync unless a test replaces it. Returns 0 or -1.
using isam_file_sync_function = int (*)(int fd);
void set_isam_file_sync_function(isam_file_sync_function fn);  // nullptr restores fdatasync

// Tests: called before every write the handler makes to a file or journal
// (the making of a journal and the rename of a rebuilt data file over the
// data file among them), so that a test can end the process, or change the
// folder as another process would, between any two writes.
using isam_write_hook = void (*)();
void set_isam_write_hook(isam_write_hook fn);

// Tests: called before every read the handler makes from a data or index
// file, with the number of the file read (a data file's own, the first
// index's of an index file), the position and the length, so that a test
// can hold a reader between two of its reads while another process writes.
using isam_read_hook = void (*)(std::int16_t file, POINTER position, std::uint32_t length);
void set_isam_read_hook(isam_read_hook fn);

// ---------------------------------------------------------------------------
// Start, stop, files

std::int16_t INTISAM(std::int16_t buffers, std::int16_t files, std::int16_t sectors);
// A program's fatal report when INTISAM fails.
inline constexpr char intisam_failed[] = "Unable to initialize (INTISAM) ISAM database";
std::int16_t CLISAM();
std::int16_t OPNIFIL(IFIL* ifil);
// Single-user build only. Both files are made new: nothing may stand at
// their names (callers remove old files first), or the create fails.
std::int16_t CREIFIL(IFIL* ifil);
std::int16_t CLIFIL(IFIL* ifil);
std::int16_t RSVFNUM(std::int16_t file);
// The file open under number `file` (a data file's, or an index file's
// first key number) as the system knows it: the device and inode it was
// opened at, kept while the handler closes it as idle. A caller that made
// a file by its name, and holds it open, tells by them whether a later open
// of that name reached the same file. False when no file is open under that
// number.
bool isam_file_identity(std::int16_t file, std::uint64_t& device, std::uint64_t& inode);

// Record calls
std::int16_t ADDVREC(std::int16_t datno, void* record, std::uint16_t length);
std::int16_t RWTVREC(std::int16_t datno, void* record, std::uint16_t length);
std::int16_t DELVREC(std::int16_t datno);
std::int16_t REDVREC(std::int16_t datno, void* buffer, std::uint16_t size);
std::int16_t ADDREC(std::int16_t datno, void* record);
std::int16_t RWTREC(std::int16_t datno, void* record);
std::int16_t DELREC(std::int16_t datno);
std::int16_t RRDREC(std::int16_t datno, void* buffer);

// Reading calls
std::int16_t EQLREC(std::int16_t keyno, const void* target, void* buffer);
std::int16_t GTEREC(std::int16_t keyno, const void* target, void* buffer);
std::int16_t LTEREC(std::int16_t keyno, const void* target, void* buffer);
std::int16_t FRSREC(std::int16_t filno, void* buffer);
std::int16_t LSTREC(std::int16_t filno, void* buffer);
std::int16_t NXTREC(std::int16_t filno, void* buffer);
std::int16_t PRVREC(std::int16_t filno, void* buffer);

// Sets (multi-user build only)
std::int16_t ALCSET(std::int16_t count);
std::int16_t FRESET();
std::int16_t CHGSET(std::int16_t set);
std::int16_t FRSSET(std::int16_t keyno, const void* target, void* buffer, std::int16_t significant);
std::int16_t LSTSET(std::int16_t keyno, const void* target, void* buffer, std::int16_t significant);
std::int16_t NXTSET(std::int16_t keyno, void* buffer);
std::int16_t PRVSET(std::int16_t keyno, void* buffer);
std::int16_t CURSET(std::int16_t keyno, void* buffer, std::int16_t significant);

// Locking
std::int16_t LCKISAM(std::int16_t mode);
std::int16_t LCKREC(std::int16_t filno, std::int16_t mode, POINTER position);

// LCKISAM modes
enum : std::int16_t {
  ISAM_LOCK_FREE = 0,        // release every held record, locking off
  ISAM_LOCK_RESET = 1,       // release every held record, then ISAM_LOCK_READ
  ISAM_LOCK_READ = 2,        // every record read or added is locked (112 while records are held)
  ISAM_LOCK_SUSPEND = 3,
  ISAM_LOCK_RESUME = 4,
  ISAM_LOCK_SUSPEND_TABLE = 5,  // suspended -> table only
  ISAM_LOCK_TABLE_ONLY = 6,          // records entered in the table without a system lock
};

// Installs the alternate collating table of segment flag SEG_ALTERNATE (256
// entries indexed by byte value; the low byte of the entry replaces the
// byte). nullptr: bytes are kept as they are.
void set_alternate_sequence(const std::uint16_t* table);

// Keys
std::int16_t BLDKEY(std::int16_t keyno, const void* record, void* key, POINTER position);
void* KEYFORM(std::int16_t keyno, void* value);
POINTER EQLKEY(std::int16_t keyno, const void* target);
POINTER GTEKEY(std::int16_t keyno, const void* target, void* out);
POINTER GTKEY(std::int16_t keyno, const void* target, void* out);
POINTER LTEKEY(std::int16_t keyno, const void* target, void* out);
POINTER LTKEY(std::int16_t keyno, const void* target, void* out);
POINTER FRSKEY(std::int16_t keyno, void* out);
POINTER LSTKEY(std::int16_t keyno, void* out);
POINTER NXTKEY(std::int16_t keyno, void* out);
POINTER PRVKEY(std::int16_t keyno, void* out);
std::int32_t KEYCNT(std::int16_t keyno);  // 0 with lowlevel_error on failure
std::int16_t ADDKEY(std::int16_t keyno, const void* key, POINTER position, std::int16_t split_mode);
std::int16_t DROPKEY(std::int16_t keyno, const void* key, POINTER position);
POINTER DROPUKEY(std::int16_t keyno, const void* key);

// Variable-length record space
POINTER NEWVREC(std::int16_t datno, std::uint16_t length);
std::int16_t FREEVSPC(std::int16_t datno, POINTER position);
std::int16_t WRTVREC(std::int16_t datno, POINTER position, const void* record, std::uint16_t length);
std::int16_t RDVREC(std::int16_t datno, POINTER position, void* buffer, std::uint16_t size);
// Same, with the record's length (0 on failure): saves the GETVLEN read.
std::int16_t RDVREC(std::int16_t datno, POINTER position, void* buffer, std::uint16_t size,
                    std::uint16_t& length);
std::uint16_t GETVLEN(std::int16_t datno, POINTER position);
std::uint16_t CURVLEN(std::int16_t datno);

// Fixed-length record space
POINTER ALCREC(std::int16_t datno);
std::int16_t FREEREC(std::int16_t datno, POINTER position);
std::int16_t GETREC(std::int16_t datno, POINTER position, void* buffer);
std::int16_t PUTREC(std::int16_t datno, POINTER position, const void* buffer);
std::int32_t RECCNT(std::int16_t datno);   // 0 with lowlevel_error on failure
std::uint32_t LASTSER(std::int16_t datno);  // 0 with lowlevel_error on failure

// Multi-user build: rolls back a save of the data file's pair that a
// process ended in the middle of (format.h, save journal), unless another
// process's save is under way. Every save and OPNIFIL do it themselves; a
// reader that meets a record its index does not match calls it before it
// tries again. 0 when there was nothing to do or it was done (a journal
// that is not the pair's set aside); ERR_SAVE_JOURNAL when the pair is in
// the middle of a save that its journal cannot be shown to undo.
std::int16_t isam_recover(std::int16_t datno);

// Whether the pair of ifil opens as OPNIFIL opens it (each header checked,
// the data file's size against its header, the definition, the index's
// pair stamp): opened read-only and closed again. 0, or the error OPNIFIL
// gives, with isam_error_file and errno as it leaves them
// (isam_open_too_short names a file too short). Nothing is written: a save
// or a repair cut off is left for the next OPNIFIL to roll back or settle,
// and an index made for another data file is refused (ERR_PAIR_MISMATCH).
std::int16_t isam_check_pair(const IFIL& ifil);
// What the last open found when it refused a file as too short for what
// its header needs (an empty file, a copy or restore that did not finish),
// said of the file: "is empty (0 bytes), too short for the header of an
// ISAM file (64 bytes)". The file's fault, not the disk's: errno is 0. ""
// when the last open failed otherwise, or did not fail.
std::string isam_open_too_short();

// The one rule for a read of what other processes write. A read made
// without the lock of what it reads can meet another process's write of it
// half done, and what it got then does not decode. Every writer holds the
// lock for the whole of its write, so what a read without the lock could
// not decode is read again under the lock, and only what does not decode
// under the lock is damaged. read(again) reads, decodes and tells whether
// what it read is whole: first as the caller reads (again false), then,
// when that read was made without the lock and is not whole, once more
// under the lock, which read(true) takes itself. locked: the first read is
// made under the lock, or the caller must not wait for it. False: damaged.
template <class Read>
bool isam_read_whole(bool locked, Read&& read) {
  return read(false) || (!locked && read(true));
}

// Closes the least recently used idle file (reopened transparently on its
// next use); 1 when one was closed, else 0. INTISAM installs it as the
// descriptor release of base/hooks.h (ct_free_descriptor).
int release_idle_file();

// ---------------------------------------------------------------------------
// Assist layer: reporting, start and stop, descriptor-retry wrappers.

// The log every failure report is appended to, in the working directory.
inline constexpr char ct_error_log[] = "cterror.log";

[[noreturn]] void ct_file_error(std::int16_t file, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void ct_isam_warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void ct_isam_fatal(const char* source, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void ct_explain_error(int code);
void ct_log_error(char* message, std::size_t size);
int ct_file_text(char* buffer, std::size_t size, std::int16_t file);
int ct_start(int unused, std::int16_t files);
int ct_stop();
int ct_remove_files(const IFIL* ifil);
// The file name of one part of an IFIL (the rule of isam/format.h) in a
// buffer the size of a handler's name. False for a file name shorter than 7
// characters or a name longer than ISAM_MAX_NAME.
namespace isam {
bool part_file_name(const char* name, const char* part, char (&out)[ISAM_MAX_NAME + 1]);
}
int ct_rename(const char* from, const char* to);
int ct_strnicmp(const char* a, const char* b, std::size_t n);
