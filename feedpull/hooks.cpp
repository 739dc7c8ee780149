// feedpull's program hooks: a console program without a screen, so a fatal
// report is one message on the error stream and the exit status.
#include "base/hooks.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void fatal_message(int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  program_exit(code);
}

void fatal_message_errno(int code, const char* format, ...) {
  const int saved = errno;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fprintf(stderr, ": %s\n", std::strerror(saved));
  program_exit(code);
}

void program_exit(int status) {
  std::fflush(stdout);
  std::exit(status);
}

void print_os_errno(FILE* stream) { std::fprintf(stream, "errno %d: %s\n", errno, std::strerror(errno)); }

void screen_end() {}

int message_box(const char*, const char* text, int) {
  std::fprintf(stderr, "%s\n", text);
  return 0;
}

int pa_parse_xa(PANXASS&) { return 0; }
int escape_pending() { return 0; }
int ask_abort_print(int) { return 0; }
