// The run modes with the full-screen dialogue: the facility lookup and the
// product browser (the interactive florist search is interactive.cpp).
#include <unistd.h>

#include "base/hooks.h"
#include "forms/screen.h"
#include "shopseek/lookup.h"

void open_lookup_screen() {
  if (!::isatty(STDIN_FILENO)) {
    fatal_message(1, "%s", "The screen modes need a terminal: standard input is not a terminal");
  }
  screen_open();
}

int facility_mode() {
  open_lookup_screen();
  screen_close();
  fatal_message(1, "%s", "The facility lookup is not part of this build");
}

int product_mode() {
  open_lookup_screen();
  screen_close();
  fatal_message(1, "%s", "The product browser is not part of this build");
}
