#include "base/run_parameters.h"

#include <cerrno>
#include <sstream>

#include "base/streams.h"

bool read_run_parameters(const std::string& file, run_parameters& values, missing_lines rule,
                         std::ostream& log, std::ostream& failures) {
  log << run_parameters_text::opening << file << run_parameters_text::opening_purpose << '\n';
  // Read whole through a descriptor opened without waiting: a FIFO named
  // here would otherwise hold the program up for ever.
  std::string contents;
  if (!read_regular_file(file.c_str(), contents)) {
    const int error = errno;
    failures << unable_to_open_file << file << '\n';
    if (error == EINVAL || error == EISDIR) failures << file << not_a_regular_file << '\n';
    failures.flush();
    return false;
  }
  std::istringstream in(contents);
  // getline empties its string only while the stream is still good: once
  // the end of the file is reached, a read leaves the string as it was.
  std::string unused;
  for (std::string* line : {&values.year_text, &values.book, &unused, &values.root}) {
    if (std::getline(in, *line))
      strip_line_end(*line);
    else if (rule == missing_lines::empty_all)
      line->clear();
  }
  if (values.root.empty()) log << run_parameters_text::root_missing << file << '\n';
  return true;
}

void log_run_parameters(std::ostream& log, const std::string& year, const char* book_label,
                        const std::string& book, const std::string& root) {
  log << run_parameters_text::report_heading << '\n'
      << run_parameters_text::report_year << year << '\n'
      << book_label << book << '\n'
      << run_parameters_text::report_root << root << '\n';
}

int run_start_tests(int sleep_seconds, int exit_status, const std::function<void(int)>& sleep,
                    std::ostream& log) {
  if (sleep_seconds != 0)
    log << "Sleep test with value " << sleep_seconds << " seconds will be performed" << '\n';
  if (exit_status != 0) log << "Exit test with value " << exit_status << " will be performed" << '\n';
  if (sleep_seconds != 0) {
    log << "Sleeping now.... " << std::endl;
    sleep(sleep_seconds);
  }
  if (exit_status != 0) {
    log << "Exiting now." << std::endl;
    return exit_status;
  }
  return 0;
}
