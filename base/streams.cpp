/*
 * Collects warning text for the message box and audit log entries, and appends each entry to its
 * log in a single write. A message_stream's text is cut to its 80-character buffer and then shown
 * through message_box. An AuditStream opens its file when it is built and stops through the fatal
 * hooks if it cannot. It writes the rule and the time line, and when destroyed it writes the whole
 * entry and records the log's name. audit_log wraps one entry so that errno is the same before and
 * after.
 */
#include "base/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/fixed_text.h"
#include "base/hooks.h"

message_stream::~message_stream() = default;

const char* message_text(message_stream& stream) {
  return stream_text(stream.text, stream, message_stream::max_text);
}

int show_message(message_stream& stream, const char* keys, int bell) {
  return message_box(keys, message_text(stream), bell);
}

namespace {
void free_idle_descriptors() {
  // Idle ISAM files hold descriptors the log may need.
  ct_free_descriptor();
  ct_free_descriptor();
}

// The logs this process has appended a whole entry to.
std::vector<std::string>& logs_written() {
  static std::vector<std::string> names;
  return names;
}

// ctime_r's text ends in a newline, which strcspn cuts off; a failing call leaves an empty stamp,
// so the line then starts with nothing.
std::string entry_time_line() {
  std::time_t now = clock_now();
  char stamp[64] = {};
  if (ctime_r(&now, stamp) == nullptr) stamp[0] = '\0';
  stamp[std::strcspn(stamp, "\n")] = '\0';
  std::string line = stamp;
  if (isatty(STDIN_FILENO)) {
    free_idle_descriptors();
    const char* name = ttyname(STDIN_FILENO);
    line += " Terminal: ";
    line += name ? name : "UNKNOWN";
  }
  return line;
}
}  // namespace

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    // Any error but EINTR gives false, and part of the data may already be written.
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A short write resumes with the rest: of 100 bytes, 60 written leaves 40 for the next call.
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

AuditStream::AuditStream(const char* filename) : filename_(filename) {
  free_idle_descriptors();
  // With O_APPEND each write lands at the file's end, however many writers share it.
  fd_ = open_regular_for_writing(filename, O_APPEND | O_NOFOLLOW);
  if (fd_ < 0) {
    const int error = errno;
    // A name refused by the rules for shared folders is told with why.
    if (const std::string refused = refused_link_text(error); !refused.empty()) {
      fatal_message(1, "Unable to open audit file %s: %s", filename, refused.c_str());
    }
    // errno is set back to the open's failure for fatal_message_errno, since refused_link_text's
    // calls may have changed it.
    errno = error;
    fatal_message_errno(1, "Unable to open audit file %s", filename);
  }
  *this << std::string(79, '-') << '\n' << entry_time_line() << '\n';
}

AuditStream::~AuditStream() {
  *this << '\n';
  const bool written = write_all(fd_, str());
  // The name is recorded only when the write and the close both succeed, and only once, so the
  // list holds no duplicates.
  if (::close(fd_) == 0 && written && !audit_entry_written(filename_)) logs_written().push_back(filename_);
}

bool audit_entry_written(std::string_view filename) {
  const auto& names = logs_written();
  return std::find(names.begin(), names.end(), filename) != names.end();
}

void audit_log(const char* filename, const char* text) {
  // A failure is logged on the way to its report: errno stays the
  // failure's, whatever the entry's own calls leave (isatty's ENOTTY).
  const int error = errno;
  {
    AuditStream log(filename);
    log << text;
  }
  errno = error;
}

// For size 3, index 5 gives 0 with no warning and -1 gives 0 with a warning; with size 0 every
// index gives 0.
int array_index(int index, int size) {
  if (index >= 0 && index < size) return index;
  if (index < 0) {
    message_stream m;
    m << "WARNING: element " << index << " of " << size << " element array accessed";
    show_message(m, "", 1);
  }
  return 0;
}
