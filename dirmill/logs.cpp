/*
 * Defines the two shared log streams, both starting on standard output's buffer, and lets callers
 * point a log at a discarding buffer or at another stream's buffer; write failures are reported on
 * standard error.
 */
#include "dirmill/logs.h"

#include <cstring>
#include <iostream>
#include <streambuf>

#include "base/text_utils.h"

namespace {

class null_buffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

null_buffer discard_buffer;

}  // namespace

std::ostream release_log(std::cout.rdbuf());
std::ostream build_log(std::cout.rdbuf());

void discard_log(std::ostream& log) { log.rdbuf(&discard_buffer); }

void set_log_target(std::ostream& log, std::ostream& target) {
  log.rdbuf(target.rdbuf());
  // Clearing resets error flags left by writes made through the previous buffer, so the log writes
  // again.
  log.clear();
}

void tell_write_failure(std::string_view message, int os_errno) {
  std::cerr << message;
  if (os_errno != 0) {
    std::cerr << ": " << std::strerror(os_errno) << '\n';
    if (const char* cause = os_cause_text(os_errno)) std::cerr << cause;
  }
  std::cerr << std::endl;
}
