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

void fatal_message(int code, const char* format, ...) {
  screen_end();
  va_list ap;
  va_start(ap, format);
  write_fatal_report(format, ap);
  va_end(ap);
  program_exit(code);
}

void fatal_message_errno(int code, const char* format, ...) {
  int saved = errno;
  screen_end();
  va_list ap;
  va_start(ap, format);
  write_fatal_report(format, ap);
  va_end(ap);
  errno = saved;
  print_os_errno(stderr);
  program_exit(code);
}

void print_os_errno(FILE* stream) { write_os_errno(stream); }
