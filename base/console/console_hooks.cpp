// Console versions of the program hooks, for a program without a screen.
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/console.h"
#include "base/hooks.h"
#include "base/terminal.h"
#include "base/text_utils.h"
#include "base/value_list.h"

namespace {
constexpr char exit_prompt[] = "\nRECORD ERRORS AND PRESS <ENTER> TO EXIT -->";
constexpr char abort_question[] = "Are you sure you want to Abort Y/N?";

// One line of standard input, at most size - 1 characters; false at end of
// input.
bool read_line(char* buf, int size) { return std::fgets(buf, size, stdin) != nullptr; }

}  // namespace

void program_exit(int status) {
  std::fputs(exit_prompt, stderr);
  std::fflush(stderr);
  // Only a person at a terminal can press ENTER; a pipe or file at its end
  // must not hold the exit up.
  if (isatty(STDIN_FILENO)) {
    tty_sane(0);
    char line[1000];
    read_line(line, sizeof line);
  }
  std::fflush(nullptr);
  std::exit(status);
}

void screen_end() {}

int message_box(const char*, const char* text, int bell) {
  if (bell) std::fputc(7, stdout);
  std::puts(("\n" + std::string(50, '-') + "\n").c_str());
  std::puts(text ? text : "");
  tty_sane(0);
  console_pause();
  return 1;
}

int console_pause() {
  std::fputs("\n\nPress <ENTER> to continue -->", stdout);
  std::fflush(stdout);
  char line[200];
  read_line(line, sizeof line);
  return 1;
}

int console_key_pending() { return tty_key_waiting(STDIN_FILENO); }

int console_read_byte() { return tty_read_byte(STDIN_FILENO); }

int escape_pending() {
  while (console_key_pending()) {
    // At end of input the descriptor stays ready with nothing to read.
    signed char c = 0;
    if (read(STDIN_FILENO, &c, 1) != 1) return 0;
    if (c == 27) return 1;
  }
  return 0;
}

int ask_abort_print(int) {
  std::puts(abort_question);
  std::fflush(stdout);
  char line[200];
  if (!read_line(line, sizeof line)) return 0;
  return line[0] == 'Y' || line[0] == 'y';
}

int pa_parse_xa(PANXASS& xas) { return parse_value_list(xas); }
