// The forms engine's drawing figure: 10,000 keys fed through the field
// editor on the engine's curses backend (microseconds per key), against the
// same keys through ncurses' own wgetch-and-waddch loop; the headline is
// the ratio of the two. The runs alternate, engine and ncurses, in pairs;
// each side's median and range over the pairs are printed.
//
//   forms_bench DEMO_SCREEN [keys [fake|bare|curses|PAIRS]]   (DEMO_SCREEN without ".scr";
//                                                            PAIRS a number, default 9)
//
// Naming one run does only that one and prints its figures (for a profiler
// or strace on a single run).
//
// Three runs, all with the keys already queued in memory so that no run
// pays a read(2) per key the others do not:
//  - the engine on the fake backend: the editor, the virtual screen and the
//    painter; cells land in the fake's grid, nothing reaches a terminal;
//  - ncurses alone: wgetch and waddch on a screen started with newterm, its
//    output to /dev/null, the keys pushed back with ungetch (this is the
//    reference the goal compares with), set up as fast as ncurses goes:
//    no typeahead look-ups, and one write per refresh;
//  - the engine on its curses backend, as a program runs it, on a
//    pseudo-terminal for standard input and /dev/null for the output, the
//    keys pushed with ungetch: what the engine costs on top of ncurses.
// The keys are lines of 40 letters, each ended by ENTER, typed into the
// demo panel's 40-column card message field (input, echoed).
// The engine's headers come before curses.h, whose KEY_ macros would
// otherwise replace the engine's key names.
#include "base/hooks.h"
#include "forms/forms.h"
#include "forms/testing/fake_backend.h"
#include "forms/testing/fake_engine.h"

#include <curses.h>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef TNZ_SOURCE_DIR
#error "TNZ_SOURCE_DIR names the repository"
#endif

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

// The keys are timed in the process's CPU time: the machine is shared, and
// the time other programs hold the core is neither side's. Nothing in the
// loops waits (the keys are queued, the output goes to /dev/null).
double cpu_micros() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "forms_bench: %s\n", what);
  std::exit(1);
}

constexpr int line_length = 40;
constexpr int line_keys = line_length + 1;
// The demo panel's card message field: row 14, 40 columns, input and echo.
constexpr int field_row = 14;
constexpr int field_col = 24;

// Key i of the run: letters, every 41st an ENTER that leaves the field.
int key_at(int i) { return (i + 1) % line_keys == 0 ? '\r' : 'a' + i % 26; }

// The letters of the last whole line of a run of `lines` lines.
std::string last_line(int lines) {
  std::string want;
  for (int i = (lines - 1) * line_keys; i < lines * line_keys - 1; ++i) want += static_cast<char>(key_at(i));
  return want;
}

// Pushes the keys of line l back onto the current ncurses screen, the last
// one first (ungetch is a stack).
void unget_line(int l) {
  for (int i = (l + 1) * line_keys - 1; i >= l * line_keys; --i)
    if (ungetch(key_at(i)) != OK) fail("ungetch refused a key");
}

struct figures {
  double open_us = 0, show_us = 0, per_key = 0;
};

// Shows the demo panel and returns its card message field.
panfcb* show_demo(const char* screen_name, plg_base& screen, double& show_us) {
  auto t0 = clock_type::now();
  panfcb** list = screen.next_panel();
  my_pald(list, 0, 6, -1, -1);
  pa_update(g_rhps, 1);
  show_us = micros_since(t0);
  for (int i = 1; list[i] != nullptr; ++i)
    if (list[i]->row == field_row && list[i]->col == field_col && (list[i]->flags & FLD_INPUT))
      return list[i];
  std::fprintf(stderr, "forms_bench: %s has no card message field\n", screen_name);
  std::exit(1);
}

// Every key must have gone through the editor: the field holds the last
// line typed, and so does the screen.
void check_typed(const panfcb* field, const std::string& shown, int lines) {
  std::string want = last_line(lines);
  std::string typed(field->data, line_length);
  if (typed != want) {
    std::fprintf(stderr, "forms_bench: the editor did not take the keys: field holds [%s]\n", typed.c_str());
    std::exit(1);
  }
  if (shown.compare(field_col, line_length, want) != 0) {
    std::fprintf(stderr, "forms_bench: the typed keys are not on the screen: [%s]\n", shown.c_str());
    std::exit(1);
  }
}

// The engine on the fake backend.
figures engine_fake(const char* screen_name, int lines) {
  figures f;
  std::string config = fake_engine::shipped_config();
  auto t0 = clock_type::now();
  fake_engine eng(config);
  if (eng.init_result != 0) fail("the engine did not start on the fake backend");
  g_rhps = eng.rhp;
  screen_configure();
  f.open_us = micros_since(t0);

  plg_base screen(screen_name, 1);
  panfcb* field = show_demo(screen_name, screen, f.show_us);
  for (int i = 0; i < lines * line_keys; ++i) eng.fake.push_key(key_at(i));
  const double c0 = cpu_micros();
  for (int l = 0; l < lines; ++l) pa_field_edit(g_rhps, field, 0);
  f.per_key = (cpu_micros() - c0) / (lines * line_keys);
  check_typed(field, eng.fake.row_text(field_row), lines);
  g_rhps = nullptr;
  return f;
}

// ncurses alone: wgetch reads each key back, waddch echoes it, ENTER goes
// back to the start of the line.
double curses_bare(int lines) {
  std::FILE* out = std::fopen("/dev/null", "w");
  std::FILE* in = std::fopen("/dev/null", "r");
  if (!out || !in) fail("cannot open /dev/null");
  SCREEN* s = newterm("xterm", out, in);
  if (!s) fail("newterm failed for xterm");
  set_term(s);
  // As the engine's backend starts ncurses: a screen ended and resumed once
  // sends a refresh in one write, not one per cursor movement.
  endwin();
  doupdate();
  typeahead(-1);
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  wmove(stdscr, field_row, field_col);
  wrefresh(stdscr);
  double total = 0;
  int got = 0;
  for (int l = 0; l < lines; ++l) {
    unget_line(l);
    const double c0 = cpu_micros();
    for (int i = 0; i < line_keys; ++i) {
      int c = wgetch(stdscr);
      if (c == ERR) fail("wgetch lost a key");
      if (c == '\r') {
        wmove(stdscr, field_row, field_col);
      } else {
        waddch(stdscr, static_cast<chtype>(c));
      }
      ++got;
    }
    total += cpu_micros() - c0;
  }
  std::string shown(line_length, ' ');
  for (int i = 0; i < line_length; ++i)
    shown[i] = static_cast<char>(mvwinch(stdscr, field_row, field_col + i) & A_CHARTEXT);
  endwin();
  delscreen(s);
  std::fclose(in);
  std::fclose(out);
  if (shown != last_line(lines)) fail("the bare loop did not echo the keys");
  return total / got;
}

// The engine as a program runs it: the curses backend wants a terminal on
// standard input, so a pseudo-terminal stands in; the output goes to
// /dev/null as in the bare loop. Standard input and output come back after.
figures engine_curses(const char* screen_name, int lines) {
  figures f;
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) fail("no pseudo-terminal");
  int null_fd = open("/dev/null", O_WRONLY);
  std::fflush(stdout);
  int saved_in = dup(STDIN_FILENO), saved_out = dup(STDOUT_FILENO);
  dup2(slave, STDIN_FILENO);
  dup2(null_fd, STDOUT_FILENO);
  setenv("TERM", "xterm", 1);
  setenv("LINES", "25", 1);
  setenv("COLUMNS", "80", 1);
  setenv("PPCONFIG", TNZ_SOURCE_DIR "/forms/panelp.cnf", 1);
  pa_set_backend(nullptr);

  auto t0 = clock_type::now();
  screen_open();
  f.open_us = micros_since(t0);

  std::string shown;
  {
    plg_base screen(screen_name, 1);
    panfcb* field = show_demo(screen_name, screen, f.show_us);
    double total = 0;
    for (int l = 0; l < lines; ++l) {
      unget_line(l);
      const double c0 = cpu_micros();
      pa_field_edit(g_rhps, field, 0);
      total += cpu_micros() - c0;
    }
    f.per_key = total / (lines * line_keys);
    // ncurses' copy of the terminal: what reached the output.
    shown.assign(static_cast<std::size_t>(COLS), ' ');
    for (int i = 0; i < COLS; ++i) shown[i] = static_cast<char>(mvwinch(curscr, field_row, i) & A_CHARTEXT);
    check_typed(field, shown, lines);
  }
  screen_close();

  std::fflush(stdout);
  dup2(saved_in, STDIN_FILENO);
  dup2(saved_out, STDOUT_FILENO);
  close(saved_in);
  close(saved_out);
  close(null_fd);
  close(slave);
  close(master);
  return f;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string spread(const std::vector<double>& v) {
  char text[80];
  std::snprintf(text, sizeof text, "%8.3f us  [%.3f - %.3f]", median(v), *std::min_element(v.begin(), v.end()),
                *std::max_element(v.begin(), v.end()));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: forms_bench DEMO_SCREEN [keys [fake|bare|curses|PAIRS]]\n");
    return 2;
  }
  int keys = argc > 2 ? std::atoi(argv[2]) : 10000;
  std::string only = argc > 3 ? argv[3] : "";
  int pairs = 9;
  if (!only.empty() && only.find_first_not_of("0123456789") == std::string::npos) {
    pairs = std::atoi(only.c_str());
    only.clear();
  }
  if (!only.empty() && only != "fake" && only != "bare" && only != "curses") fail("the run is fake, bare or curses");
  if (pairs < 1) fail("at least one pair");
  int lines = keys / line_keys;
  if (lines < 1) fail("at least 41 keys, one line and its ENTER");
  std::printf("keys fed                          %10d  (%d lines of %d letters and ENTER)\n", lines * line_keys,
              lines, line_length);
  if (!only.empty()) {
    if (only == "fake") {
      const figures fake = engine_fake(argv[1], lines);
      std::printf("open the screen, fake backend     %10.1f us\n", fake.open_us);
      std::printf("show the demo panel, fake backend %10.1f us\n", fake.show_us);
      std::printf("editor per key, fake backend      %10.3f us\n", fake.per_key);
    } else if (only == "bare") {
      std::printf("wgetch+waddch per key (reference) %10.3f us\n", curses_bare(lines));
    } else {
      const figures real = engine_curses(argv[1], lines);
      std::printf("open the screen, ncurses          %10.1f us\n", real.open_us);
      std::printf("show the demo panel, ncurses      %10.1f us\n", real.show_us);
      std::printf("editor per key, ncurses backend   %10.3f us\n", real.per_key);
    }
    return 0;
  }
  std::vector<double> bare, real, ratios;
  figures last;
  for (int p = 0; p < pairs; ++p) {
    bare.push_back(curses_bare(lines));
    last = engine_curses(argv[1], lines);
    real.push_back(last.per_key);
    ratios.push_back(real.back() / bare.back());
  }
  const figures fake = engine_fake(argv[1], lines);
  std::printf("pairs (ncurses, then the engine)  %10d  (per key: CPU time, median [range])\n", pairs);
  std::printf("open the screen, ncurses          %10.1f us  (last pair)\n", last.open_us);
  std::printf("show the demo panel, ncurses      %10.1f us  (last pair)\n", last.show_us);
  std::printf("wgetch+waddch per key (reference) %s\n", spread(bare).c_str());
  std::printf("editor per key, ncurses backend   %s\n", spread(real).c_str());
  std::printf("ratio engine / ncurses            %10.2f  [%.2f - %.2f] by pair  (goal: at most 1.5)\n",
              median(ratios), *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()));
  std::printf("editor per key, fake backend      %10.3f us  (the engine alone; no terminal)\n", fake.per_key);
  return 0;
}
