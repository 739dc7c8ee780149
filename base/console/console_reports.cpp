// The fatal reports of a program without the lookup's result file: the
// console hooks, the tests' recording hooks and formsdemo end a program this
// way. The screen, where one is open, is closed before the report is
// written: leaving the screen gives the terminal back the text it showed
// before, and a report written while the screen was up would go with it.
#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "base/hooks.h"
#include "base/text_utils.h"

namespace {

// The body both reports share: the screen closed, the report written and,
// with os_error, the system's reason for the errno the caller met (kept
// across the screen's closing).
void report_fatal(bool os_error, const char* format, va_list ap) {
  const int saved = errno;
  screen_end();
  write_fatal_report(format, ap);
  if (os_error) {
    errno = saved;
    print_os_errno(stderr);
  }
}

}  // namespace

void fatal_message(int code, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  report_fatal(false, format, ap);
  va_end(ap);
  program_exit(code);
}

void fatal_message_errno(int code, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  report_fatal(true, format, ap);
  va_end(ap);
  program_exit(code);
}

void print_os_errno(FILE* stream) { write_os_errno(stream); }
