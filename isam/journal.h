// The save journal's file operations (layout: format.h), shared by the
// handler, which writes and rolls back journals, and isamcheck --repair,
// which rolls one back before it rebuilds a file pair.
#pragma once

#include <cstddef>
#include <cstdint>

#include "isam/isam.h"

namespace isam {

// The journal's name beside a data file (part_file_name, format.h).
bool journal_name(const char* data_name, char (&out)[ISAM_MAX_NAME + 1]);

// fdatasync through the seam of set_isam_file_sync_function.
int sync_file(int fd);
// Syncs the folder that holds a file name, so that a file created or
// removed there keeps or loses its name on disk too.
void sync_folder_of(const char* name);

// Called before every write to an ISAM file or journal (the seam of
// set_isam_write_hook).
void before_write();

// pwrite / pread of exactly n bytes at `at`; false on failure.
bool write_all(int fd, const std::uint8_t* p, std::size_t n, std::uint64_t at);
bool read_all(int fd, std::uint8_t* p, std::size_t n, std::uint64_t at);

// Rolls back the journal `name` onto the data file and the index file
// (index_fd -1 when there is none) and removes it; the caller holds the save
// guard, so the save that wrote it has ended. 0 when there was none, when it
// held nothing yet, or when it was rolled back (rolled says which); 36 when
// it cannot be read, 37 when the files cannot be written back (the journal
// then stays for another try).
std::int16_t roll_back_journal(const char* name, int data_fd, int index_fd, bool& rolled);

}  // namespace isam
