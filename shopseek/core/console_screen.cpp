// The screen hooks while shopseek has no full-screen dialogue: nothing is
// ever drawn, so there is no screen to close and a message goes to the
// standard error stream.
#include <cstdio>

#include "base/hooks.h"
#include "base/value_list.h"

void screen_end() {}

int message_box(const char*, const char* text, int bell) {
  if (bell) std::fputc('\a', stderr);
  std::fprintf(stderr, "%s\n", text ? text : "");
  return '\r';
}

int pa_parse_xa(PANXASS& xas) { return parse_value_list(xas); }

int escape_pending() { return 0; }

int ask_abort_print(int) { return 0; }
