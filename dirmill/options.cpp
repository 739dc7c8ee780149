#include "dirmill/options.h"

#include <getopt.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "base/text_utils.h"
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
  std::ifstream in(file);
  if (!in) return false;
  std::string lines[4];
  for (auto& line : lines) {
    if (!std::getline(in, line)) line.clear();
    strip_line_end(line);
  }
  options.year_text = lines[0];
  options.book = lines[1];
  options.root = lines[3];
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
      default: std::printf(dirmill_text::unrecognized_option, c); break;
    }
  }
  if (optind < argc) {
    std::printf("non-option ARGV-elements: ");
    while (optind < argc) std::printf("%s ", argv[optind++]);
    std::printf("\n");
  }
  std::fflush(stdout);

  if (!options.verbose) discard_log(release_log);

  if (!options.config_file.empty()) {
    release_log << "Opening file " << options.config_file << " to retrieve dirmill parameters" << '\n';
    if (!read_parameters_file(options.config_file, options)) {
      std::cerr << dirmill_text::unable_to_open << options.config_file << std::endl;
      return {false, 1};
    }
    if (options.root.empty())
      release_log << "The parent directory of the source Quarnelle data files must be specified in file "
                  << options.config_file << '\n';
  }

  release_log << "Parameters for dirmill for this run are: " << '\n'
              << "Year:  " << options.year_text << '\n'
              << "Month: " << options.book << '\n'
              << "Root source file directory: " << options.root << '\n';

  if (options.sleep_seconds != 0)
    release_log << "Sleep test with value " << options.sleep_seconds << " seconds will be performed" << '\n';
  if (options.exit_status != 0)
    release_log << "Exit test with value " << options.exit_status << " will be performed" << '\n';
  if (options.sleep_seconds != 0) {
    release_log << "Sleeping now.... " << std::endl;
    if (options.sleep_seconds > 0) ::sleep(static_cast<unsigned>(options.sleep_seconds));
  }
  if (options.exit_status != 0) {
    release_log << "Exiting now." << std::endl;
    return {false, options.exit_status};
  }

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

  // The build later works inside a staging folder, so relative paths are
  // anchored to the directory the program was started in.
  std::error_code ec;
  auto absolute_root = std::filesystem::absolute(options.root, ec);
  if (!ec) options.root = absolute_root.string();
  options.root += "/" + options.year_text + options.book + "/";
  release_log << "Final Full Root source: " << options.root << '\n';
  if (options.repository.empty()) {
    options.repository = options.root + "deltas/";
  } else {
    auto absolute_repository = std::filesystem::absolute(options.repository, ec);
    if (!ec) options.repository = absolute_repository.string();
  }
  release_log.flush();
  return {true, 0};
}
