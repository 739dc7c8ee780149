// The run parameters file that dirmill and feedpull take with -f, and the
// start-up test aids (-s, -e) both programs share.
//
// The file holds one value a line; a line may end in LF or CR LF:
//   line  value
//   1     the book's year, four digits (2026)
//   2     the book code, three letters (ndj)
//   3     not read
//   4     root of the release data: the parent of the book directories
//
// Both programs report on their log stream in the same words, which the
// shop's operators know (the text names dirmill in feedpull's log too).
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "base/text_utils.h"

struct run_parameters {
  std::string year_text;  // line 1
  std::string book;       // line 2
  std::string root;       // line 4
};

// What a line missing at the end of the file does to its value. dirmill
// empties every missing value; feedpull reads as the stream reading of its
// first release did: the first missing line empties its value and the ones
// after it leave theirs as the command line set them.
enum class missing_lines { empty_all, empty_first };

// The texts of the parameters phase, in one place.
namespace run_parameters_text {
inline constexpr char opening[] = "Opening file ";
inline constexpr char opening_purpose[] = " to retrieve dirmill parameters";
inline constexpr char root_missing[] =
    "The parent directory of the source Quarnelle data files must be specified in file ";
inline constexpr char report_heading[] = "Parameters for dirmill for this run are: ";
inline constexpr char report_year[] = "Year:  ";
inline constexpr char report_root[] = "Root source file directory: ";
inline constexpr char unrecognized_option[] = "Unrecognized command option char %c\n";
inline constexpr char non_options[] = "non-option ARGV-elements: ";
}  // namespace run_parameters_text

// Logs the opening of `file` and reads it into `values`. A file that cannot
// be opened or read is reported on `failures` (unable_to_open_file, the name;
// not_a_regular_file for what is none), then on `refusal` with the failing
// call's own reason, what stands there and whose, and how to go on ("The
// parameters file F could not be opened (No such file or directory); name
// a readable file ..."), and gives false; a file without a root is logged,
// and gives true: the caller's checks refuse the run.
bool read_run_parameters(const std::string& file, run_parameters& values, missing_lines rule,
                         std::ostream& log, std::ostream& failures, std::ostream& refusal);

// The parameter report: heading, year, book (after book_label, which each
// program words its own way) and root.
void log_run_parameters(std::ostream& log, const std::string& year, const char* book_label,
                        const std::string& book, const std::string& root);

// The sleep test (-s) and the exit test (-e), run once the parameters are
// known so that a test can catch the program there. Both are announced
// before either runs; `sleep` is called for a non-zero sleep value. Returns
// the exit-test status when the program is to end now, else 0.
int run_start_tests(int sleep_seconds, int exit_status, const std::function<void(int)>& sleep,
                    std::ostream& log);
