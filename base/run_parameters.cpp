#include "base/run_parameters.h"

#include <fcntl.h>

#include <cerrno>
#include <sstream>

#include "base/streams.h"
#include "shared_folders/file_descriptor.h"
#include "shared_folders/shared_files.h"

namespace {

// error is the failing call's: the open's, or the read's once it was open.
std::string parameters_refusal(const std::string& file, bool opened, int error) {
  std::string text = "The parameters file " + file + (opened ? " could not be read (" : " could not be opened (") +
                     open_error_text(error) + ")";
  if (const std::string found = found_text(AT_FDCWD, file.c_str()); !found.empty())
    text += ": " + found + " stands there";
  return text +
         "; name a readable file of four lines with -f (the year, the book, a line not read, the release "
         "root), or give -y, -q and -d in its place";
}

}  // namespace

bool read_run_parameters(const std::string& file, run_parameters& values, missing_lines rule,
                         std::ostream& log, std::ostream& failures, std::ostream& refusal) {
  log << run_parameters_text::opening << file << run_parameters_text::opening_purpose << '\n';
  // Read whole through a descriptor opened without waiting: a FIFO named
  // here would otherwise hold the program up for ever.
  const file_descriptor fd(open_regular_for_reading(file.c_str()));
  const int open_error = errno;
  std::string contents;
  if (fd.get() < 0 || !read_to_end(fd.get(), contents)) {
    const int error = fd.get() < 0 ? open_error : errno;
    failures << unable_to_open_file << file << '\n';
    if (error == EINVAL || error == EISDIR) failures << file << not_a_regular_file << '\n';
    failures.flush();
    refusal << parameters_refusal(file, fd.get() >= 0, error) << std::endl;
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
