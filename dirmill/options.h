// dirmill's command line and parameters file.
//
//   -d --directory  root of the release data (parent of the book directories)
//   -q --quarter    book code, three letters (e.g. ndj)
//   -y --year       the book's year, four digits
//   -x --xml        delta repository; default <book directory>deltas/
//   -f --config     parameters file: year, book, (ignored), root, one a line;
//                   its values replace -y, -q and -d
//   -s --sleeptest  test aid: sleep this many seconds once parameters are known
//   -e --exittest   test aid: end with this status once parameters are known
//   -v --verbose    keep release_log (any value)
//
// Everything here is checked before the program touches a single file.
#pragma once

#include <string>
#include <vector>

#include "delta/repository.h"

struct Cdirmill_options {
  std::string root;        // -d, then the book directory (step "final root")
  std::string book;        // -q
  std::string year_text;   // -y
  int year = 0;            // year_text as a number once checked
  std::string repository;  // -x, then its default
  std::string config_file; // -f
  int sleep_seconds = 0;   // -s
  int exit_status = 0;     // -e
  bool verbose = false;    // -v / --verbose seen: keep release_log
  bool build_verbose = false;  // some argument begins with "-v": keep build_log
  std::vector<std::string> non_options;
};

// Outcome of the command-line phase: go on with the build, or end now with
// `status` (usage errors, the exit test).
struct Coptions_result {
  bool proceed = true;
  int status = 0;
};

// Reads argv with getopt_long (restarting its scan, so it may be called more
// than once in a process), applies the parameters file, chooses the two log
// streams, writes the parameter report, runs the sleep and exit tests and
// checks the values. Messages go to standard output (unknown options),
// release_log and the standard error stream exactly as the program prints
// them. Does not touch any file besides reading the parameters file.
Coptions_result parse_command_line(int argc, char** argv, Cdirmill_options& options);

// Reads the parameters file (base/run_parameters.h) into year, book and root,
// a missing line emptying its value; false, said on the error stream with
// why and how to go on, when it cannot be opened.
bool read_parameters_file(const std::string& file, Cdirmill_options& options);

// The book and year checks (valid_book, valid_year) are the delta
// repository's: feedpull makes the same paths from them.

// Messages of this phase, in one place.
namespace dirmill_text {
inline constexpr const char* usage_lines[] = {
    "Options -d -q and -y are required. -x optional",
    "Example:",
    "./dirmill -d /home/somewhere/qnldata -q ndj -y 2011",
};
// --help and -h: the options, on standard output.
inline constexpr char help[] =
    "Usage: dirmill -d ROOT -q BOOK -y YEAR [-x REPOSITORY] [-v 1]\n"
    "       dirmill -f PARAMETERS [-x REPOSITORY] [-v 1]\n"
    "Builds the directory of one book in the working directory, from the release\n"
    "in ROOT/<YEAR><BOOK>/ and the deltas downloaded since.\n"
    "  -d, --directory ROOT    the folder holding the book folders of the release\n"
    "  -q, --quarter BOOK      the book code, three letters (ndj)\n"
    "  -y, --year YEAR         the book's year, four digits\n"
    "  -x, --xml REPOSITORY    the delta repository (default ROOT/<YEAR><BOOK>/deltas/)\n"
    "  -f, --config FILE       a parameters file: year, book, (unused), root, one a line\n"
    "  -v, --verbose ANY       write the release log on standard output\n"
    "  -h, --help              this text\n";
inline constexpr const char* bad_book = bad_book_message;
inline constexpr const char* bad_year = bad_year_message;
}  // namespace dirmill_text
