// The save journal's file operations (layout: format.h), shared by the
// handler, which writes and rolls back journals, and isamcheck --repair,
// which rolls one back before it rebuilds a file pair.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "isam/isam.h"
#include "shared_folders/file_descriptor.h"

namespace isam {

// The journal's name beside a data file (part_file_name, format.h).
bool journal_name(const char* data_name, char (&out)[ISAM_MAX_NAME + 1]);

// fdatasync through the seam of set_isam_file_sync_function.
int sync_file(int fd);
// The file system of the file open on fd synced (syncfs), or every file
// system (sync) when fd is -1, no descriptor of the one wanted being at
// hand; through the seam of set_isam_sync_function.
void sync_file_system(int fd);
// Syncs the folder that holds a file name, so that a file created or
// removed there keeps or loses its name on disk too. A folder its user may
// search but not read (0311) opens only O_PATH, which no fsync takes: its
// file system is synced then, through beside (a descriptor of a file on
// it, such as the journal just written there), and every file system only
// when beside is -1 or on another.
void sync_folder_of(const char* name, int beside = -1);

// The calls below that take a folder work on a name of the pair's folder:
// by its path from the working folder when folder is AT_FDCWD (the
// handler's opens, through the links they follow), or as an entry of the
// folder open on folder (isamcheck --repair, which holds the folder that
// holds the files, so that a folder put in its place meanwhile is never
// the one changed).

// sync_folder_of, or the folder open on folder.
void sync_folder_at(int folder, const char* name, int beside = -1);

// Renames a file of the folder open on folder (AT_FDCWD: the working
// folder) that is not used (a journal, a rebuilt data file) to the first
// free name.kept, name.kept2, ... (set_aside_at), and syncs the folder; it
// is never removed. False, errno set by the rename, when it cannot.
// beside as sync_folder_of takes it.
bool keep_aside_at(int folder, const char* name, std::string& kept_as, int beside = -1);

// Opens a file of a pair by its name (flags). Anyone who uses the notes may
// write their folder: a symbolic link in a name's place is followed, and a
// second name of a file written through, only where no one but this
// process's user and root can have given it that name, and only a regular
// file is opened, without waiting (open_regular), as the result file is.
int open_pair_file(const char* name, int flags);
// The same in a folder held open: the entry itself, never a link in its
// place (open_regular_at).
int open_pair_file_at(int folder, const char* name, int flags);
// Whether name still leads to the file open on fd, as open_pair_file_at
// opened it.
bool names_pair_file_at(int folder, const char* name, int fd);

// Called before every write to an ISAM file or journal (the seam of
// set_isam_write_hook).
void before_write();

// pwrite / pread of exactly n bytes at `at`; false on failure.
bool write_all(int fd, const std::uint8_t* p, std::size_t n, std::uint64_t at);
bool read_all(int fd, std::uint8_t* p, std::size_t n, std::uint64_t at);

// Puts back what a save of this process overwrote, from the bytes it wrote
// to its journal (held in memory: a journal that cannot be read back does
// not stop it), as a roll back of the journal would: the entries' bytes,
// the first last, the files cut back to their sizes and synced. 0 (also
// for a journal cut off within its header: nothing was overwritten then),
// or ERR_WRITE with errno the failing call's.
std::int16_t roll_back_own(const std::vector<std::uint8_t>& journal, int data_fd, int index_fd);

// What a journal found beside a file pair turned out to be (format.h, save
// journal), and what was done with it.
enum class journal_verdict {
  none,         // no journal, and no save under way in the pair
  leftover,     // cut off within its header: its save overwrote nothing; removed
  rolled_back,  // the pair's own, checked: rolled back and removed
  set_aside,    // not the pair's, or not the pair's as it is now, while no
                // save is under way in it: renamed aside, the pair untouched
  refused,      // the pair may be in the middle of a save that this journal
                // cannot be shown to undo, or that lost its journal: the pair
                // must not be used until isamcheck --repair has seen it
  stuck,        // to be set aside, but the rename failed (error): no save
                // can make its journal while it stands there
};

struct journal_outcome {
  journal_verdict verdict = journal_verdict::none;
  const char* reason = "";  // why it was not rolled back (set_aside, refused, stuck)
  std::string kept_as;      // the name a journal was set aside under
  int error = 0;            // why it could not be set aside (stuck)
};

// Why a journal is not rolled back: the texts of the handler's notices and
// isamcheck's report.
namespace journal_text {
inline constexpr char not_this_pair[] = "it was made for another file pair, or for this one before later saves";
inline constexpr char first_format[] = "it is of the first journal format, which does not say whose it is";
inline constexpr char unreadable[] = "its header cannot be read";
inline constexpr char damaged[] = "it is shorter than its save had made it, or an entry in it was changed";
inline constexpr char headers_differ[] = "the files' headers are no longer those it saved";
inline constexpr char files_short[] = "the files are shorter than when it was made";
inline constexpr char other_save[] = "the files are in the middle of another save";
inline constexpr char missing[] = "the files are in the middle of a save whose journal is missing";
inline constexpr char not_regular[] = "it is not a regular file";
inline constexpr char symbolic_link[] = "it is a symbolic link";
inline constexpr char in_the_way[] = "it stood where a save was about to start its journal";
// Whether a reason says that the file in the journal's place is no journal
// at all (nothing of it could have been rolled back).
inline bool names_no_journal(const char* reason) {
  return reason == symbolic_link || reason == not_regular || reason == in_the_way;
}
}  // namespace journal_text

// Deals with the journal `name` beside the pair open on data_fd and index_fd
// (-1 when there is no index file); the caller holds the save guard, so the
// save that wrote it has ended. It is rolled back only when it is the
// pair's, for the pair as it is. A journal set aside gets the first free
// name of name.kept, name.kept2, ...; a refused one stays where it is,
// unless `repairing` (isamcheck --repair, which rebuilds the pair then) sets
// it aside too. 0, or 36 when the journal or the pair cannot be read, 37
// when they cannot be written (nothing is removed then).
std::int16_t resolve_journal(const char* name, int data_fd, int index_fd, bool repairing, journal_outcome& out);
// The same for the journal `name` of the pair's folder as above; kept_as
// is a name of that folder.
std::int16_t resolve_journal_at(int folder, const char* name, int data_fd, int index_fd, bool repairing,
                                journal_outcome& out);

}  // namespace isam
