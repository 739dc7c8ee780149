/*
 * Turns the command line, and a parameters file when -f names one, into Cdirmill_options and
 * decides whether the build goes on. parse_command_line first chooses which logs are kept, then
 * scans the options and reads the parameters file, whose year, book and root replace the ones
 * given. It then reports the values and runs the sleep and exit tests, and only after that checks
 * the values and adds the book directory to the root. Because the checks come after the parameters
 * file, its values are the ones checked, and a nonzero status from the tests ends the run before
 * any value is checked.
 */
#include "dirmill/options.h"

#include <getopt.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "base/run_parameters.h"
#include "delta/repository.h"
#include "dirmill/logs.h"

namespace {

const option long_options[] = {
    {"xml", required_argument, nullptr, 'x'},
    {"quarter", required_argument, nullptr, 'q'},
    {"year", required_argument, nullptr, 'y'},
    {"directory", required_argument, nullptr, 'd'},
    {"config", required_argument, nullptr, 'f'},
    {"sleeptest", required_argument, nullptr, 's'},
    {"exittest", required_argument, nullptr, 'e'},
    {"verbose", required_argument, nullptr, 'v'},
    {nullptr, 0, nullptr, 0},
};

// Looks at the raw arguments, not getopt's result: "-v1", "-vx" or a lone "-v" count, but
// "--verbose" does not, since its second character is '-'.
bool any_argument_starts_with_v(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] == '-' && argv[i][1] == 'v') return true;
  return false;
}

void print_usage() {
  for (const char* line : dirmill_text::usage_lines) std::cerr << line << '\n';
}

}  // namespace

bool read_parameters_file(const std::string& file, Cdirmill_options& options) {
  run_parameters values;
  if (!read_run_parameters(file, values, missing_lines::empty_all, release_log, std::cerr, std::cerr)) return false;
  // The file is read with missing_lines::empty_all, and year, book and root are copied even when
  // empty, so an empty value is refused later by the required-values check.
  options.year_text = values.year_text;
  options.book = values.book;
  options.root = values.root;
  return true;
}

Coptions_result parse_command_line(int argc, char** argv, Cdirmill_options& options) {
  options.build_verbose = any_argument_starts_with_v(argc, argv);
  if (!options.build_verbose) discard_log(build_log);

  optind = 0;  // a full restart of getopt's scan
  for (;;) {
    int index = 0;
    int c = getopt_long(argc, argv, "x:q:y:d:f:s:e:v:", long_options, &index);
    if (c == -1) break;
    switch (c) {
      case 'x': options.repository = optarg; break;
      case 'q': options.book = optarg; break;
      case 'y': options.year_text = optarg; break;
      case 'd': options.root = optarg; break;
      case 'f': options.config_file = optarg; break;
      case 's': options.sleep_seconds = std::atoi(optarg); break;
      case 'e': options.exit_status = std::atoi(optarg); break;
      case 'v': options.verbose = true; break;
      // getopt_long returns '?' here for an unknown option or one lacking its value.
      default: std::printf(run_parameters_text::unrecognized_option, c); break;
    }
  }
  // Non-option arguments are printed and otherwise ignored.
  if (optind < argc) {
    std::printf("%s", run_parameters_text::non_options);
    while (optind < argc) std::printf("%s ", argv[optind++]);
    std::printf("\n");
  }
  std::fflush(stdout);

  if (!options.verbose) discard_log(release_log);

  if (!options.config_file.empty() && !read_parameters_file(options.config_file, options))
    return {false, 1};

  log_run_parameters(release_log, options.year_text, "Month: ", options.book, options.root);
  // A negative sleep value is announced but not slept.
  const auto sleep_seconds = [](int seconds) {
    if (seconds > 0) ::sleep(static_cast<unsigned>(seconds));
  };
  if (int status = run_start_tests(options.sleep_seconds, options.exit_status, sleep_seconds, release_log))
    return {false, status};

  if (options.root.empty() || options.book.empty() || options.year_text.empty()) {
    print_usage();
    return {false, 1};
  }
  if (!valid_book(options.book)) {
    std::cerr << dirmill_text::bad_book << options.book << std::endl;
    print_usage();
    return {false, 1};
  }
  if (!valid_year(options.year_text)) {
    std::cerr << dirmill_text::bad_year << options.year_text << std::endl;
    print_usage();
    return {false, 1};
  }
  options.year = std::atoi(options.year_text.c_str());

  // Relative paths stay relative to the working folder: the release and the
  // deltas are read from that folder itself (read_in_working_folder),
  // never through a path made of its path, which whoever may write the
  // folder above can give another folder while dirmill runs.
  options.root += "/" + options.year_text + options.book + "/";
  // The root now ends in the book directory: -d /data -q ndj -y 2011 gives /data/2011ndj/, and
  // with no -x the repository becomes /data/2011ndj/deltas/.
  release_log << "Final Full Root source: " << options.root << '\n';
  if (options.repository.empty()) options.repository = options.root + "deltas/";
  release_log.flush();
  return {true, 0};
}
