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

#include "shared_folders/shared_files.h"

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

// One complete entry holding text; errno is left as it was found.
void audit_log(const char* filename, const char* text);

// Whether this process has appended a whole entry to the log of that name
// (as it was named to AuditStream): a message that points the reader at a
// log names one that holds its entry.
bool audit_entry_written(std::string_view filename);

// Writes all of data to the descriptor (interrupted writes resumed); false
// when a write fails.
bool write_all(int fd, std::string_view data);

// index when 0 <= index < size, else 0; a negative index is warned about.
int array_index(int index, int size);
