// The fatal reports of a program without a screen: the console hooks and the
// tests' recording hooks both end a program this way.
#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "base/hooks.h"
#include "base/text_utils.h"

void fatal_message(int code, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  write_fatal_report(format, ap);
  va_end(ap);
  program_exit(code);
}

void fatal_message_errno(int code, const char* format, ...) {
  int saved = errno;
  va_list ap;
  va_start(ap, format);
  write_fatal_report(format, ap);
  va_end(ap);
  errno = saved;
  print_os_errno(stderr);
  program_exit(code);
}

void print_os_errno(FILE* stream) { write_os_errno(stream); }
