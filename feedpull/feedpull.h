// feedpull: downloads the directory and product deltas of one book from the
// wire service's web service into the book's delta repository.
//
// The phases of the program, in the order main runs them. The clock, the
// sleep and the HTTP exchange come in through feedpull_seams so that the
// request loop can be driven by tests without a network or a real clock.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <utility>

// The whole budget of one run; requests stop when 30 seconds or fewer remain.
constexpr int feedpull_time_budget = 600;
constexpr int feedpull_last_seconds = 30;

struct feedpull_settings {
  std::string repository;  // -x; else built from root, year text and book
  bool repository_given = false;
  std::string year_text;   // -y, parameters line 1
  int year = 0;            // leading digits of year_text
  std::string book;        // -q, parameters line 2
  std::string root;        // -d, parameters line 4
  std::string parameters_file;  // -f
  int sleep_test = 0;      // -s
  int exit_test = 0;       // -e
  bool verbose = false;    // -v
  std::string non_options;  // arguments that are not options, each followed by a blank
};

// What one exchange with the web service brought back.
struct soap_reply {
  std::string response;  // "" when the exchange failed
  std::string failure;   // why, when it failed (libcurl's error text)
};

struct feedpull_seams {
  // Seconds on a monotonic clock, with fractions.
  std::function<double()> now;
  std::function<void(int seconds)> sleep;
  // Prepares a session for the kind, posts the request and releases the
  // session; `seconds` is the time left for the whole exchange.
  std::function<soap_reply(bool directory, const std::string& url, const std::string& request,
                           int seconds)>
      post;
};

// The real clock, sleep and libcurl exchange.
feedpull_seams system_seams();

// --help and -h: the options, on standard output.
inline constexpr char feedpull_help[] =
    "Usage: feedpull -d ROOT -q BOOK -y YEAR [-x REPOSITORY] [-v 1]\n"
    "       feedpull -f PARAMETERS [-x REPOSITORY] [-v 1]\n"
    "Downloads the directory and product deltas published since the last ones in\n"
    "the book's delta repository, from the wire service's web service.\n"
    "  -d, --directory ROOT    the folder holding the book folders of the release\n"
    "  -q BOOK                 the book code, three letters (ndj)\n"
    "  -y, --year YEAR         the book's year, four digits\n"
    "  -x REPOSITORY           the delta repository (default ROOT/<YEAR><BOOK>/deltas/)\n"
    "  -f, --config FILE       a parameters file: year, book, (unused), root, one a line\n"
    "  -v, --verbose ANY       write the log on standard output\n"
    "  -h, --help              this text\n";

// Options (getopt_long, "x:m:y:d:f:s:e:q:v:"). Unknown options and missing
// values are reported on standard output and parsing goes on.
feedpull_settings parse_command_line(int argc, char** argv);

// Points the delta feed's two logs at a discarding sink unless -v was given.
void choose_log(const feedpull_settings& settings);

// Lines 1, 2 and 4 of the parameters file (base/run_parameters.h) replace
// year text, book and root; the first missing line empties its value, the
// ones after it leave theirs. A file that cannot be opened is logged, told
// on the error stream with why and how to go on, and gives false: the run
// ends there.
bool read_parameters_file(feedpull_settings& settings, std::ostream& log);

// Logs the parameters, builds the repository path when -x was not given and
// creates the directory (one level, mode 0770). A book that is not three
// letters or a year that is not four digits is refused (a message on the
// error stream, false): both go into the paths of the files written.
bool prepare_repository(feedpull_settings& settings, std::ostream& log);

// The sleep and exit tests (base/run_parameters.h) on the seams' sleep.
// Returns the exit-test status when the program is to end here, else 0.
int run_start_tests(const feedpull_settings& settings, const feedpull_seams& seams, std::ostream& log);

// (highest directory sequence, highest product sequence) in the repository.
std::pair<std::int64_t, std::int64_t> scan_repository(const feedpull_settings& settings, std::ostream& log);

// Alternates directory and product requests until both kinds are finished or
// the budget ending at end_time is nearly used, installing every batch.
// Returns the exit status: 0, or 1 when a request got no response at all.
int request_deltas(const feedpull_settings& settings, std::pair<std::int64_t, std::int64_t> highest, double end_time,
                   const feedpull_seams& seams, std::ostream& log);

// Everything after option parsing; main is parse_command_line + this.
int run_feedpull(feedpull_settings settings, const feedpull_seams& seams);
