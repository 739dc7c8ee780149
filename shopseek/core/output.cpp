#include "shopseek/core/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "base/coded_fields.h"
#include "base/hooks.h"
#include "base/stop_signals.h"
#include "base/streams.h"
#include "base/text_utils.h"
#include "dirfiles/records.h"
#include "isam/isam.h"
#include "shopseek/core/eproduct.h"
#include "shopseek/core/options.h"
#include "shopseek/core/wireserv.h"

namespace {

constexpr int message_size = 512;
constexpr char error_prefix[] = "Error: ";

// Whether this run has put anything into the result file: a run that fails
// without doing so must not leave a previous run's answer for the caller.
bool result_written = false;

// " os errno=%d %s" behind the text, inside the same 512 bytes.
void append_errno(char* buffer, int saved_errno) {
  std::size_t n = std::strlen(buffer);
  if (n + 1 < message_size) {
    std::snprintf(buffer + n, message_size - n, " os errno=%d %s", saved_errno, os_error_text(saved_errno));
  }
}

// The result file could not be opened (opening) or written: said on the
// error stream, after the error line it was to take (untold: "" for an
// answer), which would be lost otherwise; then why ("Unable to open NAME
// os errno=..."), with a link the open refused. Every way a run writes
// the result file tells its failure here.
void tell_result_file_failure(bool opening, const std::string& name, int saved_errno, std::string_view untold) {
  char text[message_size];
  std::snprintf(text, sizeof text, "%s %s", opening ? "Unable to open" : "Unable to write", name.c_str());
  append_errno(text, saved_errno);
  if (!untold.empty()) std::cerr << error_prefix << untold << std::endl;
  std::cerr << error_prefix << text << std::endl;
  if (const std::string link = opening ? refused_link_text(saved_errno) : std::string(); !link.empty()) {
    std::cerr << link << std::endl;
  }
}

[[noreturn]] void unable_to_open(const std::string& name, int saved_errno, std::string_view untold) {
  tell_result_file_failure(true, name, saved_errno, untold);
  result_written = true;  // nothing more can be written there
  program_exit(1);
}

// The result file: opened (and emptied) at once, the answer composed in
// memory and written whole. Only a regular file (or a new one) is taken:
// a FIFO without a reader would hold the run up for ever, and a device
// would take the answer somewhere the caller never reads.
class result_file {
 public:
  // error_line: the error this file is opened to take, "" for an answer.
  explicit result_file(std::string_view error_line = {}) : error_line_(error_line) {
    errno = 0;
    fd_ = open_regular_for_writing(options.output_filename.c_str(), O_TRUNC);
    if (fd_ < 0) unable_to_open(options.output_filename, errno, error_line);
    result_written = true;
  }
  result_file(const result_file&) = delete;
  result_file& operator=(const result_file&) = delete;
  ~result_file() {
    if (fd_ >= 0) ::close(fd_);
  }

  std::ostream& out() { return text_; }

  // Writes what was composed. A failed write of an answer or error line:
  // the caller would read a partial file, so say so on the error stream
  // (the error line first), with the reason of the write or the close that
  // failed, and end with status 1.
  void write() {
    int error = write_all(fd_, text_.str()) ? 0 : errno;
    if (::close(fd_) != 0 && error == 0) error = errno;
    fd_ = -1;
    if (error != 0) {
      tell_result_file_failure(false, options.output_filename, error, error_line_);
      program_exit(1);
    }
  }

 private:
  std::string error_line_;
  int fd_ = -1;
  std::ostringstream text_;
};

void vformat(char* buffer, const char* format, va_list ap) {
  std::vsnprintf(buffer, message_size, format, ap);
}

// The point-of-sale program reads the result file by line number, and a
// damaged record's text may hold a line feed or another control byte: every
// such byte of a value goes out as a blank, so it cannot move the lines
// after it. A clean record holds none.
std::string blanked_controls(std::string_view value) {
  std::string text(value);
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = ' ';
  }
  return text;
}

void text_line(std::ostream& out, std::string_view value) { out << blanked_controls(value) << "\n"; }

// A fixed text field without its trailing blanks.
void trimmed_line(std::ostream& out, cbuf_handle value) {
  const std::string text = blanked_controls(value.view());
  out << trimmed << cbuf_handle(text.data(), static_cast<int>(text.size())) << "\n";
}

// A telephone number in its display form.
void phone_line(std::ostream& out, const cphone& phone) {
  std::ostringstream shown;
  shown << phone;
  text_line(out, shown.str());
}

}  // namespace

const char* os_error_text() { return os_error_text(errno); }

void program_exit(int status) {
  // Whatever ends the run, the terminal is given back first.
  screen_end();
  if (stop_signal() != 0) {
    // A stop request that came while the run was busy, not waiting for a
    // key, ends it here as one at a key wait does: the error line and
    // status 1, never an answer the caller stopped waiting for.
    if (status == 0) fatal_message(1, "%s", stop_signal_text());
    // The directory files closed as at a normal end: their locks go with
    // them. Once only: closing may itself end in a report.
    static bool closing = false;
    if (!closing) {
      closing = true;
      LCKISAM(ISAM_LOCK_FREE);
      CLISAM();
    }
  }
  // A failed run leaves an error line rather than a stale answer. It sends
  // the reader to the ISAM error log only when this run's report is there:
  // a failure that was reported on the terminal alone (the screen engine's
  // start, a lost terminal) wrote no entry.
  if (status != 0 && !result_written && !options.output_filename.empty()) {
    char text[message_size];
    const int n = std::snprintf(text, sizeof text, "Directory lookup failed (status %d)", status);
    if (audit_entry_written(ct_error_log)) std::snprintf(text + n, sizeof text - n, "; see %s", ct_error_log);
    result_written = true;
    const int fd = open_regular_for_writing(options.output_filename.c_str(), O_TRUNC);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
      if (!write_all(fd, std::string(error_prefix) + text + "\n")) error = errno;
      if (::close(fd) != 0 && error == 0) error = errno;
    }
    if (error != 0) tell_result_file_failure(fd < 0, options.output_filename, error, text);
  }
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::exit(status);
}

// The fatal reports close the screen before they say anything: a report on
// the error stream must not land in a raw terminal, and the program ends
// right after it.
void fatal_message(int code, const char* format, ...) {
  screen_end();
  char text[message_size];
  va_list ap;
  va_start(ap, format);
  vformat(text, format, ap);
  va_end(ap);
  shopseek_output_errors(text);
  program_exit(code);
}

void fatal_message_errno(int code, const char* format, ...) {
  const int saved = errno;
  screen_end();
  char text[message_size];
  va_list ap;
  va_start(ap, format);
  vformat(text, format, ap);
  va_end(ap);
  append_errno(text, saved);
  shopseek_output_errors(text);
  program_exit(code);
}

// The stream argument is not used: the report always goes to standard error.
void print_os_errno(FILE*) { write_os_errno(stderr); }

void shopseek_output_errors(const std::string& message) {
  if (options.output_filename.empty()) {
    std::cerr << error_prefix << message << "\n";
    std::cerr.flush();
    return;
  }
  result_file file(message);
  file.out() << error_prefix << message << "\n";
  file.write();
}

// Runs in the signal handler: the opening makes only calls a handler may
// make, and takes only a regular file (opened without waiting, a FIFO
// without a reader fails at once) and no link another user planted. Nothing
// is said when that fails: there is no one left to tell.
void shopseek_stop_error_line(const char* text) {
  const char* name = options.output_filename.c_str();
  if (*name == '\0') return;
  const int fd = open_regular_for_writing(name, O_TRUNC);
  if (fd < 0) return;
  [[maybe_unused]] ssize_t n = ::write(fd, error_prefix, sizeof error_prefix - 1);
  n = ::write(fd, text, std::strlen(text));
  n = ::write(fd, "\n", 1);
  ::close(fd);
}

void shopseek_output_results(cbuf_handle city, cbuf_handle state, cbuf_handle third, const Dflorist& florist) {
  result_file file;
  std::ostream& out = file.out();
  char code[16];
  const int code_length = florist.customer.tostr(code);
  out << "\n" << current_wireserv() << "\n";
  text_line(out, std::string_view(code, static_cast<std::size_t>(code_length)));
  trimmed_line(out, city);
  trimmed_line(out, state);
  trimmed_line(out, third);
  trimmed_line(out, florist.city);
  trimmed_line(out, florist.state);
  trimmed_line(out, florist.postal_code);
  trimmed_line(out, florist.names);
  phone_line(out, florist.phone1);
  phone_line(out, florist.phone2);
  phone_line(out, florist.fax_phone);
  out << ((florist.flags & florist_flag_canadian) ? "CANADA" : "USA") << "\n";
  if (florist.flags & florist_flag_mirt) {
    out << "MIRT";
  } else if (florist.flags & florist_flag_mercury) {
    out << "MERCURY";
  }
  out << "\n";
  file.write();
}

void shopseek_output_facility_results(const Dfacility& facility) {
  result_file file;
  std::ostream& out = file.out();
  out << "\n" << facility.facility_number << "\n";
  text_line(out, std::string_view(&facility.type, 1));
  trimmed_line(out, facility.name);
  trimmed_line(out, cbuf_handle(facility.address));
  trimmed_line(out, facility.postal_code);
  trimmed_line(out, facility.city);
  trimmed_line(out, facility.state);
  phone_line(out, facility.phone);
  phone_line(out, facility.tollfree_phone);
  phone_line(out, facility.fax_phone);
  file.write();
}

// A write that fails is reported like the other answers': the caller must
// not take a cut list for the products chosen.
void shopseek_output_product_results(const std::vector<std::uint16_t>& chosen) {
  result_file file;
  std::ostream& out = file.out();
  out << "\n";
  for (std::uint16_t index : chosen) {
    const Dproduct& p = products.at(index);
    trimmed_line(out, p.item_number);
    trimmed_line(out, p.description);
  }
  file.write();
}
