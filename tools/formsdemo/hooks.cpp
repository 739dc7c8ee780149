// formsdemo's own end of the program: the screen goes first, so that the
// terminal is as it was found whatever the status.
#include <cstdio>
#include <cstdlib>

#include "base/hooks.h"

void program_exit(int status) {
  screen_end();
  std::fflush(nullptr);
  std::exit(status);
}
