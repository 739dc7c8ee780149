#include "base/streams.h"

#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>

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

AuditStream::AuditStream(const char* filename) {
  free_idle_descriptors();
  open(filename, std::ios::out | std::ios::app);
  if (!is_open()) {
    clear();
    open(filename, std::ios::out | std::ios::trunc);
    if (!is_open()) fatal_message_errno(1, "Unable to open audit file %s", filename);
  }
  *this << std::string(79, '-') << '\n' << entry_time_line() << '\n';
}

AuditStream::~AuditStream() {
  *this << '\n';
  flush();
  setstate(std::ios::badbit);
  close();
}

void audit_log(const char* filename, const char* text) {
  AuditStream log(filename);
  log << text;
}

int array_index(int index, int size) {
  if (index >= 0 && index < size) return index;
  if (index < 0) {
    message_stream m;
    m << "WARNING: element " << index << " of " << size << " element array accessed";
    show_message(m, "", 1);
  }
  return 0;
}
