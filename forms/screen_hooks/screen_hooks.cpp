// The screen versions of the program hooks that the screen layer answers:
// a program with a screen links this set (with its own fatal reports and
// program_exit). Without an open screen the message box falls back to the
// error stream and nothing waits for a key.
#include <cstdio>

#include "base/hooks.h"
#include "base/value_list.h"
#include "forms/screen_layer/prompts.h"
#include "forms/screen_layer/screen.h"

void screen_end() { screen_stop(); }

int message_box(const char* keys, const char* text, int bell) {
  if (!g_rhps) {
    std::fprintf(stderr, "%s\n", text ? text : "");
    std::fflush(stderr);
    return 0;
  }
  return screen_message_box(keys, text, bell);
}

int escape_pending() { return g_rhps ? screen_escape_pending() : 0; }

int ask_abort_print(int row) { return g_rhps ? screen_ask_abort_print(row) : 0; }

int pa_parse_xa(PANXASS& xas) { return parse_value_list(xas); }
