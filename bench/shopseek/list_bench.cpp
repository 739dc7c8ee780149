// The clerk's wait after F10 in the interactive florist search: the real
// shopseek_interactive, with the options of a FloristByZip request for the
// zip with the most served-by entries of a directory (that zip's city and
// state), run on the engine's fake backend in the directory.
//
//   list_bench DIRECTORY [runs]     (default 100; the directory holds a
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
// Prints the median, 90th percentile, minimum and maximum, the first run
// apart (a point-of-sale lookup is one search in a fresh process), and the
// page faults taken between F10 and the list: a count the machine's load does
// not change, where the times do.
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "bench/shopseek/busiest_zip.h"
#include "dirmill/files/directory_files.h"
#include "forms/testing/fake_backend.h"
#include "isam/isam.h"
#include "shopseek/lookup.h"
#include "shopseek/options.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Pages the process has touched for the first time so far: on this kind of
// machine a fault costs more than the search's own work.
long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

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
  std::vector<double> list_ms;
  std::vector<long> list_faults;

  int get_key(bool wait) override {
    if (!wait) return PA_LIB_ERR;
    if (f10_taken_) {
      const auto drawn = clock_type::now();
      list_ms.push_back(std::chrono::duration<double, std::milli>(drawn - f10_at_).count());
      list_faults.push_back(minor_faults() - f10_faults_);
      f10_taken_ = false;
      if (!shows(list_title)) fail("run " + std::to_string(list_ms.size()) + ": no florist list after F10\n" + grid());
    }
    if (keys.empty()) return PA_LIB_ERR;
    const int k = keys.front();
    keys.pop_front();
    if (k == key_f10) {
      if (!shows(panel_title)) fail("no search panel before F10\n" + grid());
      f10_taken_ = true;
      f10_faults_ = minor_faults();
      f10_at_ = clock_type::now();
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
  bool f10_taken_ = false;
  clock_type::time_point f10_at_;
  long f10_faults_ = 0;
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

  clerk_backend clerk;
  for (int i = 0; i < runs; ++i) {
    clerk.keys.push_back(key_f10);
    clerk.keys.push_back(key_escape);
  }
  clerk.keys.push_back(key_escape);
  std::srand(1);
  {
    terminal_stdin terminal;
    pa_set_backend(&clerk);
    // As shopseek's main runs the search.
    if (INTISAM(12, 135, 4) != 0) fail("INTISAM");
    country_mode();
    shopseek_interactive();
    CLISAM();
    pa_set_backend(nullptr);
  }
  if (!clerk.keys.empty()) fail("the search ended with keys left");
  if (static_cast<int>(clerk.list_ms.size()) != runs) fail("not every F10 drew a list");
  if (std::FILE* f = std::fopen(options.output_filename.c_str(), "r")) {
    std::fclose(f);
    fail("a result was written though every list was left with Escape");
  }

  std::vector<double> ms = clerk.list_ms;
  std::sort(ms.begin(), ms.end());
  std::printf("busiest zip %s (%s, %s): %d served-by entries\n", busiest.zip.c_str(), busiest.city.c_str(),
              busiest.state.c_str(), busiest.servedbys);
  std::printf("F10 to the florist list drawn, %d runs (fake backend, virtual screen):\n", runs);
  const std::size_t n = ms.size();
  const double median = n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
  std::printf("  median %8.2f ms   p90 %8.2f ms   min %8.2f ms   max %8.2f ms   (goal: median under 20 ms)\n",
              median, ms[(n * 9 + 9) / 10 - 1], ms.front(), ms.back());
  std::vector<long> faults = clerk.list_faults;
  std::sort(faults.begin(), faults.end());
  std::printf("  first run %.2f ms; page faults: first run %ld, median %ld\n", clerk.list_ms.front(),
              clerk.list_faults.front(), faults[n / 2]);
  return 0;
}
