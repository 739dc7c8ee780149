// Message and audit streams.
//
// message_stream collects a warning with the ordinary stream operators and
// hands its first 80 characters to the program's message box.
//
// AuditStream appends one entry to a log file. Entry layout (text):
//   1. 79 '-' characters, newline
//   2. ctime() of now without its newline, then " Terminal: <tty name>"
//      (or " Terminal: UNKNOWN") only when standard input is a terminal,
//      newline
//   3. what the owner writes
//   4. a newline, written when the stream is destroyed
// No lock is taken: entries of two processes may interleave.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

class message_stream : public std::ostringstream {
 public:
  static constexpr int max_text = 80;
  message_stream() = default;
  virtual ~message_stream();
  char text[max_text + 1] = {};
};

// At most 80 characters of the stream's text, NUL-terminated, in its buffer.
const char* message_text(message_stream& stream);
int show_message(message_stream& stream, const char* keys, int bell);

// An entry is composed in memory and appended to the file in one write when
// the stream is destroyed. The file is opened without following a symbolic
// link: a log in a shared working directory must not write wherever a link
// planted there points.
class AuditStream : public std::ostringstream {
 public:
  explicit AuditStream(const char* filename);
  virtual ~AuditStream();

 private:
  int fd_ = -1;
  std::string filename_;
};

// One complete entry holding text.
void audit_log(const char* filename, const char* text);

// Whether this process has appended a whole entry to the log of that name
// (as it was named to AuditStream): a message that points the reader at a
// log names one that holds its entry.
bool audit_entry_written(std::string_view filename);

// Opens path for writing, creating it (0666 less the mask) when missing,
// without blocking and only when it is a regular file: a FIFO without a
// reader or any other kind of file named by outside input would otherwise
// hold the program up or receive its output. A symbolic link on the way, in
// the file's place or as any folder of its path, is followed only when it
// belongs to this process's user or to the owner of the folder holding it:
// one planted by another user in a shared folder (a sticky, world-writable
// one) would have the output land wherever it points. The path is opened one
// name at a time, so this holds whether or not the system protects such
// links itself. extra_flags may add O_APPEND, O_TRUNC (done once the file is
// known to be regular) and O_NOFOLLOW (no link in the file's place). Makes
// only calls that a signal handler may make. The descriptor (blocking), or
// -1 with errno set (ENXIO, EISDIR, ELOOP, EACCES for a link of another
// user, or EINVAL for another kind of file).
int open_regular_for_writing(const char* path, int extra_flags);

// Opens path with flags (mode 0666 for O_CREAT) one name at a time, from
// the root or the working folder, so that every symbolic link met on the
// way (a folder of the path, a link's own target, the file's name) is
// followed only when it belongs to this process's user or to the owner of
// the folder holding it, whatever fs.protected_symlinks says; a link in the
// file's place is not followed at all unless follow_last. -1 with errno set
// (EACCES for a link refused). Only calls that a signal handler may make,
// and no allocation.
int open_through_trusted_links(const char* path, int flags, bool follow_last);

// Opens path for reading without waiting, and only when it is a regular
// file: opening a FIFO for reading waits for a writer that may never come.
// extra_flags may add O_NOFOLLOW (no link in the file's place). The
// descriptor (blocking), or -1 with errno set (EISDIR for a directory,
// ELOOP for a link refused, EINVAL for another kind of file).
int open_regular_for_reading(const char* path, int extra_flags = 0);

// The whole of the regular file at path (opened as above) in contents;
// false with errno set when it cannot be opened or read.
bool read_regular_file(const char* path, std::string& contents);

// Writes all of data to the descriptor (interrupted writes resumed); false
// when a write fails.
bool write_all(int fd, std::string_view data);

// index when 0 <= index < size, else 0; a negative index is warned about.
int array_index(int index, int size);
