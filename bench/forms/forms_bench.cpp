// The forms engine's drawing figure: opening the screen, showing the demo
// panel and 10,000 keys fed through the field editor on the fake backend
// (microseconds per key), next to the same keys through ncurses' own
// wgetch-and-waddch loop on a pseudo-terminal-less screen as the reference.
//
//   forms_bench DEMO_SCREEN [keys]      (DEMO_SCREEN without ".scr")
#include <curses.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/hooks.h"
#include "forms/display.h"
#include "forms/editor.h"
#include "forms/loader.h"
#include "forms/panel.h"
#include "forms/screen.h"
#include "forms/testing/fake_engine.h"
#include "forms/vscreen.h"

// The bench's own end of the program: the screen goes first.
void program_exit(int status) {
  screen_end();
  std::fflush(nullptr);
  std::exit(status);
}

namespace {

using clock_type = std::chrono::steady_clock;

double micros_since(clock_type::time_point start) {
  return std::chrono::duration<double, std::micro>(clock_type::now() - start).count();
}

// The keys: lines of 40 letters, each ended by ENTER, which leaves the field.
constexpr int line_length = 40;

// The engine: open, show the demo's panels, edit a 60-character field with
// the fed keys. Returns microseconds per key.
double engine_run(const char* screen_name, int keys, double& open_us, double& show_us) {
  auto t0 = clock_type::now();
  fake_engine eng;
  if (eng.init_result != 0) {
    std::fprintf(stderr, "the engine did not start (%d)\n", eng.init_result);
    std::exit(1);
  }
  g_rhps = eng.rhp;
  screen_configure();
  open_us = micros_since(t0);

  t0 = clock_type::now();
  plg_base screen(screen_name, 1);
  panfcb** first = screen.next_panel();
  my_pald(first, 0, 6, -1, -1);
  pa_update(g_rhps, 1);
  show_us = micros_since(t0);

  char data[61] = {};
  panfcb field{};
  field.col = 10;
  field.row = 22;
  field.sl = 60;
  field.rows = 1;
  field.fill = ' ';
  field.group = 1;
  field.flags = FLD_INPUT;
  field.att = 230;
  field.datawidth = 61;
  field.dataheight = 1;
  field.data = data;
  int fed = 0;
  for (int i = 0; i < keys; ++i) {
    eng.fake.push_key((i + 1) % (line_length + 1) == 0 ? '\r' : 'a' + i % 26);
    ++fed;
  }
  t0 = clock_type::now();
  int lines = keys / (line_length + 1);
  for (int l = 0; l < lines; ++l) pa_field_edit(g_rhps, &field, 0);
  double per_key = micros_since(t0) / (lines * (line_length + 1));
  // Every key must have gone through the editor: the field holds the last
  // line typed, and nothing of the fed keys is left over.
  std::string typed(data, line_length);
  std::string want;
  for (int i = (lines - 1) * (line_length + 1); i < lines * (line_length + 1) - 1; ++i) want += static_cast<char>('a' + i % 26);
  if (typed != want) {
    std::fprintf(stderr, "the editor did not take the keys: field holds [%s]\n", typed.c_str());
    std::exit(1);
  }
  g_rhps = nullptr;
  return per_key;
}

// ncurses alone: read each key with wgetch and echo it with waddch, the
// screen written to /dev/null, the keys read from a file.
double curses_run(int keys) {
  char name[] = "/tmp/forms_bench_keysXXXXXX";
  int fd = mkstemp(name);
  std::string text;
  for (int i = 0; i < keys; ++i) text += (i + 1) % (line_length + 1) == 0 ? '\r' : static_cast<char>('a' + i % 26);
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::exit(1);
  close(fd);
  std::FILE* in = std::fopen(name, "r");
  std::FILE* out = std::fopen("/dev/null", "w");
  SCREEN* s = newterm("xterm", out, in);
  set_term(s);
  cbreak();
  noecho();
  keypad(stdscr, TRUE);
  auto t0 = clock_type::now();
  int got = 0;
  for (int i = 0; i < keys; ++i) {
    int c = wgetch(stdscr);
    if (c == ERR) break;
    if (c == '\r') {
      wmove(stdscr, 22, 10);
    } else {
      waddch(stdscr, static_cast<chtype>(c));
    }
    ++got;
  }
  double per_key = micros_since(t0) / (got ? got : 1);
  endwin();
  delscreen(s);
  std::fclose(in);
  std::fclose(out);
  std::remove(name);
  return per_key;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: forms_bench DEMO_SCREEN [keys]\n");
    return 2;
  }
  int keys = argc > 2 ? std::atoi(argv[2]) : 10000;
  double open_us = 0, show_us = 0;
  double engine = engine_run(argv[1], keys, open_us, show_us);
  double reference = curses_run(keys);
  std::printf("open the screen        %10.1f us\n", open_us);
  std::printf("show the demo panel    %10.1f us\n", show_us);
  std::printf("editor, per key        %10.3f us  (%d keys, fake backend)\n", engine, keys);
  std::printf("wgetch+waddch, per key %10.3f us  (ncurses alone)\n", reference);
  std::printf("ratio                  %10.2f\n", engine / reference);
  return 0;
}
