/*
 * Implements reading of the release's fixed-column files. Cflatfile opens a regular file and reads
 * it one line at a time, ending the build on lines that are too long or hold a stray carriage
 * return, and blanking control bytes. read_flatfile drives that reader and copies each line over a
 * buffer prepared by the layout. It passes the buffer to the caller's callback, tallies the
 * verdicts, and ends the build on short lines or on a required file with nothing usable. The
 * remaining functions turn columns into integers, trimmed text, florist numbers, cents and
 * coordinates. Fatal faults go to std::cerr before end_build(1), and problems the build can get
 * past go to release_log.
 */
#include "dirmill/reading/flatfile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "base/text_utils.h"
#include "dirmill/logs.h"
#include "dirmill/messages.h"

namespace {

// atoi-style: white space, an optional sign, digits up to the first
// non-digit. Without a digit, p is left where it was and 0 returned. The
// value saturates instead of overflowing.
long long leading_integer(const char*& p) {
  const char* start = p;
  const char* q = p;
  while (std::isspace(static_cast<unsigned char>(*q))) ++q;
  bool negative = false;
  // The sign is consumed before the digit check; when no digit follows, p is reset to start, so
  // the sign counts as unread too.
  if (*q == '+' || *q == '-') negative = *q++ == '-';
  if (!std::isdigit(static_cast<unsigned char>(*q))) {
    p = start;
    return 0;
  }
  long long value = 0;
  for (; std::isdigit(static_cast<unsigned char>(*q)); ++q)
    if (value < 100000000000000LL) value = value * 10 + (*q - '0');
  p = q;
  return negative ? -value : value;
}

// Without a point the integer is multiplied by without_point. With a point the digits after it are
// read as a whole integer and added to first * 100: "12.50" gives 1250, but "12.5" gives 1205. A
// zero amount under a code starting with "RDC" becomes 999900.
long long amount_cents(const char* code, const char* text, long long without_point) {
  const char* p = text;
  long long first = leading_integer(p);
  long long result = first * without_point;
  if (*p == '.') {
    ++p;
    long long second = leading_integer(p);
    result = first * 100 + second;
  }
  if (result == 0 && std::strncmp(code, "RDC", 3) == 0) result = 999900;
  return result;
}

int clamp_int(long long value) {
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

}  // namespace

// No separator goes between root and directory, so root must end with '/': "rel/", "dav" and
// "citymaster.txt" give "rel/dav/citymaster.txt".
std::string release_path(const std::string& root, std::string_view directory, std::string_view file) {
  std::string path = root;
  path += directory;
  path += '/';
  path += file;
  return path;
}

// When the status query itself fails, 0 is returned and the opening makes the report. Otherwise,
// any type but regular gives EISDIR for a directory and EINVAL for the rest.
int release_file_kind_error(const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error || status.type() == std::filesystem::file_type::regular) return 0;
  return status.type() == std::filesystem::file_type::directory ? EISDIR : EINVAL;
}

std::string open_failure_text(const std::string& path, int error) {
  return unable_to_open_file + path + "\n" + "errno = " + std::to_string(error) + ": " + std::strerror(error) + "\n";
}

void Cflatfile::open(const std::string& path, unsigned max_record_length) {
  path_ = path;
  max_record_length_ = max_record_length;
  int e = release_file_kind_error(path);
  if (e == 0) {
    in_.open(path, std::ios::in | std::ios::binary);
    // errno is taken right after the open attempt so the failure text names its cause.
    e = errno;
  }
  if (!in_.is_open()) {
    std::cerr << open_failure_text(path, e) << "Execution terminated\n";
    end_build(1);
  }
  release_log << "File " << path << " opened successfully.\n";
  line_number_ = 0;
  // Room for getline's limit of max + 9, which takes up to max + 8 characters and the terminating
  // NUL.
  line_.assign(max_record_length + 10, '\0');
}

std::istream& Cflatfile::read_record() {
  // gcount counts the line feed when it was taken. A line too long for the limit sets failbit and
  // fills the buffer.
  in_.getline(line_.data(), static_cast<std::streamsize>(max_record_length_) + 9);
  count_ = static_cast<std::size_t>(in_.gcount());
  ++line_number_;
  const bool line_feed_taken = !in_.eof() && !in_.fail();
  std::size_t stored = line_feed_taken ? count_ - 1 : count_;
  // With max 121, a 122-character line with its LF gives count 123 and passes, and read_flatfile
  // cuts it. A 123-character line gives 124 and ends the build, and so does an overfilled buffer
  // at max + 8.
  if (count_ >= max_record_length_ + 3) {
    // record_ is filled here only so that context() can show the offending line.
    record_.assign(line_.data(), std::min<std::size_t>(stored, max_record_length_ + 8));
    std::cerr << "Data line is too long \n" << context() << "\n";
    end_build(1);
  }
  // Only the CR of a CR LF ending is dropped.
  if (line_feed_taken && stored > 0 && line_[stored - 1] == '\r') --stored;
  // After a failed read, such as end of file with nothing left, record_ keeps the previous line.
  if (!in_.fail() && count_ > 0) record_.assign(line_.data(), stored);
  // A file cut right after the CR of its last CR LF is not a CR file.
  const std::size_t cr = in_.fail() ? std::string::npos : record_.find('\r');
  // A CR left inside a line that had its LF, or one not in the last position, is fatal. A lone CR
  // as the final byte of an unterminated last line is allowed.
  if (cr != std::string::npos && (line_feed_taken || cr + 1 < record_.size())) {
    std::cerr << "Data line holds a carriage return before its end \n" << context() << "\n";
    end_build(1);
  }
  // A NUL or other control byte inside a field would go on into the records
  // and the lookup's result file, where a C-string reader stops at a NUL:
  // each reads as a blank.
  auto is_control = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  };
  if (std::any_of(record_.begin(), record_.end(), is_control)) {
    std::replace_if(record_.begin(), record_.end(), is_control, ' ');
    release_log << "Data line holds control characters; they are read as blanks\n" << context();
  }
  return in_;
}

std::string Cflatfile::context() const {
  // With max 121 the line is cut to 120 characters; a max of 0 shows nothing.
  std::size_t shown = std::min<std::size_t>(max_record_length_ > 0 ? max_record_length_ - 1 : 0, 160);
  return "File: " + path_ + " Line: " + std::to_string(line_number_) + "\n" +
         record_.substr(0, shown) + "\n";
}

void Cflatfile::rewind() {
  in_.clear();
  in_.seekg(0);
  // A failed seek is only reported. The flags are cleared again so the next read tries from where
  // the stream is.
  if (in_.fail()) {
    std::cerr << "Exception rewinding file" << path_ << "\n";
    in_.clear();
  }
  line_number_ = 0;
  record_.clear();
}

namespace {

// An empty line counts as blank.
bool is_blank_line(const std::string& line) {
  return line.find_first_not_of(' ') == std::string::npos;
}

// After a blank line: true when every line left is blank too, which makes
// the file one without records rather than one with a short line.
bool only_blank_lines_left(Cflatfile& file) {
  // Consumes the lines it checks and stops at the first non-blank line it reads successfully.
  while (file.good()) {
    file.read_record();
    if (file.good() && !is_blank_line(file.record())) return false;
  }
  return true;
}

}  // namespace

void read_flatfile(const std::string& path, const Cflatfile_layout& layout,
                   const std::function<Crecord_verdict(const Cflat_record&)>& on_record) {
  Cflatfile file;
  file.open(path, layout.max_record_length);
  std::string buf(layout.max_record_length, '\0');
  std::size_t records = 0;
  std::size_t taken = 0;
  std::size_t rejected = 0;
  int first_rejected_line = 0;
  std::string first_reason;
  while (file.good()) {
    file.read_record();
    // count includes a taken LF, so with minimum_count 9 a terminated line needs at least 9
    // characters to be a record.
    if (file.count() > layout.minimum_count && is_blank_line(file.record())) {
      // A line of blanks is no record: passed over, whatever the file.
      continue;
    }
    if (file.count() > layout.minimum_count) {
      // The buffer is reset for every line, so no byte of a longer earlier line survives under a
      // shorter one.
      std::fill(buf.begin(), buf.begin() + std::min(layout.blank_columns, buf.size()), ' ');
      std::fill(buf.begin() + std::min(layout.blank_columns, buf.size()), buf.end(), '\0');
      const std::string& line = file.record();
      if (line.size() > buf.size())
        release_log << "Data line is longer than " << buf.size()
                    << " characters; the characters after them are not read\n"
                    << file.context();
      std::copy_n(line.begin(), std::min(line.size(), buf.size()), buf.begin());
      ++records;
      // Skipped records count only toward records, never toward taken or rejected.
      const Crecord_verdict verdict = on_record(Cflat_record{buf.data(), buf.size(), file});
      if (verdict.taken()) {
        ++taken;
      } else if (verdict.rejected() && rejected++ == 0) {
        first_rejected_line = file.line_number();
        first_reason = verdict.reason();
      }
    } else if (file.good()) {
      // Context is taken before only_blank_lines_left reads on, so the report shows the short line
      // itself.
      const std::string context = file.context();
      // A required file holding nothing but blank lines breaks out here and is reported below as
      // holding no records.
      if (layout.required && records == 0 && is_blank_line(file.record()) && only_blank_lines_left(file)) break;
      std::cerr << context << "\n" << "is too short: " << "\n";
      end_build(1);
    }
  }
  // All records skipped, with none rejected, counts as acceptable; a required file with no records
  // at all does not.
  if (!layout.required || taken > 0 || (records > 0 && rejected == 0)) return;
  if (records == 0) {
    std::cerr << dirmill_text::release_file << path << dirmill_text::holds_no_records << std::endl;
  } else {
    std::cerr << dirmill_text::release_file << path << dirmill_text::holds_no_usable_record
              << dirmill_text::no_usable_record_reason(records, rejected, first_rejected_line, first_reason)
              << std::endl;
  }
  end_build(1);
}

void stop_at_line(const Cflatfile& file, std::string_view text) {
  std::cerr << text << file.context();
  end_build(1);
}

// Widths above 48 are fatal, so the field and its NUL fit in the 50-byte copy. The copy keeps
// leading_integer from reading past the field: "  -12x" gives -12.
int Tatoi(const char* field, unsigned width) {
  if (width > 48) {
    std::cerr << "Tatoi called on buffer larger than 50 bytes\n";
    end_build(1);
  }
  char text[50];
  std::memcpy(text, field, width);
  text[width] = '\0';
  const char* p = text;
  return clamp_int(leading_integer(p));
}

// Inner blanks fail ("12 34"), and so does an all-blank field.
bool is_key_number_field(const char* field, int width) {
  std::string_view text(field, width > 0 ? static_cast<std::size_t>(width) : 0);
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  return std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

// Only trailing blanks and NULs are cut; leading blanks stay.
std::string_view fixed_view(const char* field, int width) {
  std::size_t n = width > 0 ? static_cast<std::size_t>(width) : 0;
  while (n > 0 && (field[n - 1] == ' ' || field[n - 1] == '\0')) --n;
  return std::string_view(field, n);
}

std::string fixed_field(const char* field, int width) { return std::string(fixed_view(field, width)); }

std::string florist_number(const char* field, int width) {
  // Eight-column numbers come back verbatim, blanks and dashes included. Other widths are trimmed
  // on both sides and lose every '-': " 12-3456" gives "123456".
  if (width == 8) return std::string(field, 8);
  std::string text = fixed_field(field, width);
  text.erase(0, text.find_first_not_of(' ') == std::string::npos ? text.size()
                                                                  : text.find_first_not_of(' '));
  std::erase(text, '-');
  return text;
}

// A plain "25" is 25 cents here, while the delta reader below makes it 2500.
int minimum_amount_cents(const char* code, const char* text) {
  return clamp_int(amount_cents(code, text, 1));
}

long delta_minimum_amount_cents(const char* code, const char* text) {
  long long cents = amount_cents(code, text, 100);
  return static_cast<long>(std::clamp<long long>(cents, LONG_MIN, LONG_MAX));
}

bool coordinate_field(const char* field, int width, double limit, double& value) {
  // The copy bounds strtod to width characters. strtod skips leading white space, and trailing
  // blanks are accepted by the loop below.
  std::string text(field, static_cast<std::size_t>(width));
  const char* start = text.c_str();
  char* end = nullptr;
  const double number = std::strtod(start, &end);
  if (end == start) return false;
  while (*end == ' ') ++end;
  if (*end != '\0' || !std::isfinite(number) || std::fabs(number) > limit) return false;
  value = number;
  return true;
}
