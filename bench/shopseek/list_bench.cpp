// The clerk's wait after F10 in the interactive florist search: the real
// shopseek_interactive, with the options of a FloristByZip request for the
// zip with the most served-by entries of a directory (that zip's city and
// state), run on the engine's fake backend in the directory.
//
//   list_bench DIRECTORY [runs [terminal]]
//                                   (default 100; the directory holds a
//                                    built book, its notes files,
//                                    dir_scr.scr and panelp.cnf)
//   list_bench DIRECTORY --place    prints that zip, city and state,
//                                    tab-separated, for a script
//
// The keys: F10, Escape out of the florist list, repeated; then Escape to
// leave the search panel. A run is timed from the moment the backend hands
// F10 out to the next waiting read: the engine puts the virtual screen on
// the backend before it waits, so that read is the list drawn and waiting
// for the clerk's first key. Every key is typed only when the program waits
// for one (a poll finds none), so no key is read ahead during a draw. Each
// run checks the list is on the fake's grid, and each F10 that the search
// panel was.
//
// With `terminal` the engine draws through its curses backend, as shopseek
// does, onto a pseudo-terminal (80 by 25, TERM=xterm) whose other end a
// thread of the bench reads as a terminal emulator would; the keys are
// typed into that end as the terminal's own sequences. The stopwatch then
// stops when the engine asks the backend for the key after F10: the driver
// has brought the terminal up to date by then, and the list must be in
// ncurses' copy of what the terminal shows.
//
// Prints the median, 90th percentile, minimum and maximum, the first run
// apart (a point-of-sale lookup is one search in a fresh process), and the
// page faults taken between F10 and the list: a count the machine's load does
// not change, where the times do.
// The engine's headers come before curses.h, whose KEY_ macros would
// otherwise replace the engine's key names.
#include "bench/shopseek/busiest_zip.h"
#include "dirfiles/directory_files.h"
#include "forms/testing/fake_backend.h"
#include "isam/isam.h"
#include "shopseek/core/country.h"
#include "shopseek/core/lookup.h"
#include "shopseek/core/options.h"

#include <curses.h>
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

// Pages the process has touched for the first time so far: on this kind of
// machine a fault costs more than the search's own work.
long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// The thread's CPU time: what the search and the drawing cost the program,
// whatever else the shared machine runs meanwhile.
double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// From F10 handed out to the next waiting read, run by run.
struct stopwatch {
  std::vector<double> list_ms, list_cpu_ms;
  std::vector<long> list_faults;
  bool running = false;

  void start() {
    running = true;
    faults_ = minor_faults();
    cpu_ = thread_cpu_ms();
    at_ = clock_type::now();
  }
  void stop() {
    const auto drawn = clock_type::now();
    list_ms.push_back(std::chrono::duration<double, std::milli>(drawn - at_).count());
    list_cpu_ms.push_back(thread_cpu_ms() - cpu_);
    list_faults.push_back(minor_faults() - faults_);
    running = false;
  }

 private:
  clock_type::time_point at_;
  double cpu_ = 0;
  long faults_ = 0;
};

constexpr int key_f10 = PA_LIB_KEY_F1 + 9;
constexpr int key_escape = 27;
const char* const list_title = "Florist Lookup";
const char* const panel_title = "Florist Search";

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "list_bench: %s\n", what.c_str());
  std::exit(1);
}

std::string trimmed(const char* data, int length) {
  std::string s(data, static_cast<std::size_t>(std::max(length, 0)));
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// The fake backend with a clerk who types each key only once the program
// waits for it, and a stopwatch between F10 and the next waiting read.
class clerk_backend : public pa_fake_backend {
 public:
  std::deque<int> keys;
  stopwatch watch;

  int get_key(bool wait) override {
    if (!wait) return PA_LIB_ERR;
    if (watch.running) {
      watch.stop();
      if (!shows(list_title))
        fail("run " + std::to_string(watch.list_ms.size()) + ": no florist list after F10\n" + grid());
    }
    if (keys.empty()) return PA_LIB_ERR;
    const int k = keys.front();
    keys.pop_front();
    if (k == key_f10) {
      if (!shows(panel_title)) fail("no search panel before F10\n" + grid());
      watch.start();
    }
    return k;
  }

  bool shows(const char* text) const {
    for (int r = 0; r < rows_shown; ++r)
      if (row_text(r).find(text) != std::string::npos) return true;
    return false;
  }

  std::string grid() const {
    std::string s;
    for (int r = 0; r < rows_shown; ++r) s += row_text(r) + '\n';
    return s;
  }

 private:
  static constexpr int rows_shown = 25;
};

// The curses backend on a pseudo-terminal, with the same clerk and
// stopwatch: every call goes to the curses backend; a waiting read first
// types the next key into the terminal's end of the pair.
class terminal_clerk : public pa_backend {
 public:
  std::deque<int> keys;
  stopwatch watch;
  int master = -1;

  bool is_terminal() override { return real_.is_terminal(); }
  void line_raw() override { real_.line_raw(); }
  void line_restore() override { real_.line_restore(); }
  bool start() override { return real_.start(); }
  void stop() override { real_.stop(); }
  int cols() override { return real_.cols(); }
  int rows() override { return real_.rows(); }
  void resize(int r, int c) override { real_.resize(r, c); }
  bool window_size(int& c, int& r) override { return real_.window_size(c, r); }
  bool has_colors() override { return real_.has_colors(); }
  bool start_color() override { return real_.start_color(); }
  void assume_default_colors(int fg, int bg) override { real_.assume_default_colors(fg, bg); }
  void init_pair(int pair, int fg, int bg) override { real_.init_pair(pair, fg, bg); }
  void clear() override { real_.clear(); }
  void move(int col, int row) override { real_.move(col, row); }
  void set_attr(pa_vattr a) override { real_.set_attr(a); }
  void put_cell(int glyph, bool echo) override { real_.put_cell(glyph, echo); }
  void refresh() override { real_.refresh(); }
  void cursor_shape(int shape) override { real_.cursor_shape(shape); }
  void beep() override { real_.beep(); }
  bool mouse_position(int& col, int& row) override { return real_.mouse_position(col, row); }
  int extended_key(pa_extkey which) override { return real_.extended_key(which); }
  int key_number(const char* capability) override { return real_.key_number(capability); }
  bool utf8_keys() override { return real_.utf8_keys(); }
  bool hung_up() override { return real_.hung_up(); }
  int get_key_within(int milliseconds) override { return real_.get_key_within(milliseconds); }
  bool last_key_typed_ahead() override { return real_.last_key_typed_ahead(); }

  int get_key(bool wait) override {
    if (!wait) return real_.get_key(false);
    if (watch.running) {
      watch.stop();
      if (!shows(list_title))
        fail("run " + std::to_string(watch.list_ms.size()) + ": no florist list on the terminal after F10");
    }
    if (keys.empty()) return PA_LIB_ERR;
    const int k = keys.front();
    keys.pop_front();
    if (k == key_f10 && !shows(panel_title)) fail("no search panel on the terminal before F10");
    type(k);
    const int got = real_.get_key(true);
    if (got != k) fail("the terminal gave key " + std::to_string(got) + " for " + std::to_string(k));
    if (k == key_f10) watch.start();
    return got;
  }

 private:
  pa_backend& real_ = pa_curses_backend();

  // The bytes the terminal sends for a key.
  void type(int k) {
    std::string bytes(1, static_cast<char>(k));
    if (k == key_f10) {
      const char* s = tigetstr("kf10");
      if (!s || s == reinterpret_cast<char*>(-1)) fail("the terminal has no F10");
      bytes = s;
    }
    if (write(master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) fail("cannot type a key");
  }

  // Looks in ncurses' copy of the terminal, putting its cursor back after:
  // that cursor is where ncurses believes the terminal's to be.
  static bool shows(const char* text) {
    int y = 0, x = 0;
    getyx(curscr, y, x);
    bool found = false;
    for (int r = 0; r < LINES && !found; ++r) {
      std::string row(static_cast<std::size_t>(COLS), ' ');
      for (int c = 0; c < COLS; ++c) row[c] = static_cast<char>(mvwinch(curscr, r, c) & A_CHARTEXT);
      found = row.find(text) != std::string::npos;
    }
    wmove(curscr, y, x);
    return found;
  }
};

// A pseudo-terminal of 80 by 25 on standard input and output, and a thread
// that reads everything written to it (counting the bytes) as the terminal
// emulator would, so that the program's writes never wait for a reader.
struct terminal_pair {
  int master = -1, slave = -1, saved_in = -1, saved_out = -1;
  std::atomic<long> bytes{0};
  std::thread reader;
  terminal_pair() {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) fail("no pseudo-terminal");
    std::fflush(stdout);
    saved_in = dup(STDIN_FILENO);
    saved_out = dup(STDOUT_FILENO);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    setenv("TERM", "xterm", 1);
    unsetenv("LINES");
    unsetenv("COLUMNS");
    reader = std::thread([this] {
      char buffer[65536];
      for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        bytes += n;
      }
    });
  }
  ~terminal_pair() { finish(); }
  // Standard input and output back; every byte written has been read when
  // this returns, the reader's read ending once no slave descriptor is left.
  long finish() {
    if (master < 0) return bytes;
    std::fflush(stdout);
    dup2(saved_in, STDIN_FILENO);
    dup2(saved_out, STDOUT_FILENO);
    close(saved_in);
    close(saved_out);
    close(slave);
    reader.join();
    close(master);
    master = -1;
    return bytes;
  }
};

// The zip with the most served-by entries, its city and state.
struct place {
  std::string zip, city, state;
  int servedbys = 0;
};

place busiest_place() {
  if (INTISAM(12, 135, 4) != 0 || OPNIFIL(&zip_dat_ifil) != 0) fail("cannot open the zip file");
  const std::unique_ptr<Dzip> zip = busiest_zip();
  CLIFIL(&zip_dat_ifil);
  CLISAM();
  return {trimmed(zip->code.data(), zip->code.rlen()), trimmed(zip->city.data(), 30), trimmed(zip->state.data(), 2),
          zip->servedby_count};
}

// The screen modes want a terminal on standard input; a pseudo-terminal
// stands in while the fake backend does the drawing.
struct terminal_stdin {
  int master = -1, slave = -1, saved = -1;
  terminal_stdin() {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) fail("no pseudo-terminal");
    saved = dup(STDIN_FILENO);
    dup2(slave, STDIN_FILENO);
  }
  ~terminal_stdin() {
    dup2(saved, STDIN_FILENO);
    close(saved);
    close(slave);
    close(master);
  }
};

struct search_figures {
  stopwatch watch;
  long bytes = 0;
};

// F10 and Escape `runs` times, then Escape, through the interactive search
// with the clerk's backend installed and `terminal` on standard input.
template <class terminal_type, class clerk_type>
search_figures run_searches(clerk_type& clerk, int runs) {
  for (int i = 0; i < runs; ++i) {
    clerk.keys.push_back(key_f10);
    clerk.keys.push_back(key_escape);
  }
  clerk.keys.push_back(key_escape);
  std::srand(1);
  search_figures figures;
  {
    terminal_type terminal;
    if constexpr (std::is_same_v<terminal_type, terminal_pair>) clerk.master = terminal.master;
    pa_set_backend(&clerk);
    // As shopseek's main runs the search.
    if (INTISAM(12, 135, 4) != 0) fail("INTISAM");
    country_mode();
    shopseek_interactive();
    CLISAM();
    pa_set_backend(nullptr);
    if constexpr (std::is_same_v<terminal_type, terminal_pair>) figures.bytes = terminal.finish();
  }
  if (!clerk.keys.empty()) fail("the search ended with keys left");
  if (static_cast<int>(clerk.watch.list_ms.size()) != runs) fail("not every F10 drew a list");
  figures.watch = clerk.watch;
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || ::chdir(argv[1]) != 0) {
    std::fprintf(stderr, "usage: list_bench DIRECTORY [runs]\n");
    return 2;
  }
  const place busiest = busiest_place();
  if (argc > 2 && std::string(argv[2]) == "--place") {
    std::printf("%s\t%s\t%s\n", busiest.zip.c_str(), busiest.city.c_str(), busiest.state.c_str());
    return 0;
  }
  const int runs = argc > 2 ? std::atoi(argv[2]) : 100;
  if (runs < 1) fail("at least one run");

  // The request the point-of-sale program makes for that place.
  std::vector<std::string> request = {"shopseek",
                                      "--search_type=FloristByZip",
                                      "--postcd=" + busiest.zip,
                                      "--city=" + busiest.city,
                                      "--state=" + busiest.state,
                                      "--output_filename=list_bench.result"};
  std::vector<char*> args;
  for (std::string& a : request) args.push_back(a.data());
  args.push_back(nullptr);
  read_options(options, static_cast<int>(request.size()), args.data());
  std::remove(options.output_filename.c_str());

  const bool on_terminal = argc > 3 && std::string(argv[3]) == "terminal";
  clerk_backend fake;
  terminal_clerk real;
  const search_figures figures = on_terminal ? run_searches<terminal_pair>(real, runs) : run_searches<terminal_stdin>(fake, runs);
  if (std::FILE* f = std::fopen(options.output_filename.c_str(), "r")) {
    std::fclose(f);
    fail("a result was written though every list was left with Escape");
  }

  const stopwatch& watch = figures.watch;
  std::vector<double> ms = watch.list_ms;
  std::sort(ms.begin(), ms.end());
  std::printf("busiest zip %s (%s, %s): %d served-by entries\n", busiest.zip.c_str(), busiest.city.c_str(),
              busiest.state.c_str(), busiest.servedbys);
  std::printf("F10 to the florist list drawn, %d runs (%s):\n", runs,
              on_terminal ? "curses backend, pseudo-terminal" : "fake backend, virtual screen");
  const std::size_t n = ms.size();
  const double median = n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
  std::printf("  median %8.2f ms   p90 %8.2f ms   min %8.2f ms   max %8.2f ms   (goal: median under 20 ms)\n",
              median, ms[(n * 9 + 9) / 10 - 1], ms.front(), ms.back());
  std::vector<double> cpu = watch.list_cpu_ms;
  std::sort(cpu.begin(), cpu.end());
  std::printf("  CPU time: median %.2f ms, first run %.2f ms\n", n % 2 ? cpu[n / 2] : (cpu[n / 2 - 1] + cpu[n / 2]) / 2,
              watch.list_cpu_ms.front());
  std::vector<long> faults = watch.list_faults;
  std::sort(faults.begin(), faults.end());
  std::printf("  first run %.2f ms; page faults: first run %ld, median %ld\n", watch.list_ms.front(),
              watch.list_faults.front(), faults[n / 2]);
  if (on_terminal) std::printf("  bytes to the terminal, whole session: %ld\n", figures.bytes);
  return 0;
}
