// The screen dump (Ctrl+P).
#include "forms/terminal/print_screen.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/hooks.h"
#include "forms/terminal/vscreen.h"

void pa_print_screen(RHPS* rhp) {
  if (!rhp->vscreen) return;
  const char* cmd = std::getenv("PRINTSCREEN");
  if (!cmd || !*cmd) cmd = PA_PRINT_DEFAULT;
  // The command's output and error streams are the terminal the form is
  // drawn on: what it says there (a shell's "not found", a spooler's job
  // number) would be written over the form. The shell sends both to
  // /dev/null before it runs the command, whose own redirections still hold.
  const std::string command = std::string("exec >/dev/null 2>&1\n") + cmd;
  // A descriptor for the pipe: an idle ISAM file gives one back.
  ct_free_descriptor();
  std::FILE* pipe = popen(command.c_str(), "w");
  if (!pipe) {
    ct_free_descriptor();
    pipe = popen(command.c_str(), "w");
    if (!pipe) return;
  }
  // A command that could not run closes its end early; the write must then
  // fail quietly instead of ending the program with SIGPIPE.
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &old);
  int w = std::min(rhp->scrcols + 1, 80);
  std::vector<char> row(rhp->scrcols + 2);
  for (int r = 0; r <= rhp->scrrows; ++r) {
    pa_read_row(rhp, row.data(), r);
    std::fprintf(pipe, "%-*.*s\r\n", w, w, row.data());
  }
  std::fputc('\f', pipe);
  pclose(pipe);
  sigaction(SIGPIPE, &old, nullptr);
  // Whatever reached the terminal all the same (a command that writes to
  // /dev/tty) is painted over: the whole screen again, the cursor back where
  // it was.
  pa_update(rhp, UPD_CLEAR_ALL);
  pa_sync(rhp);
}
