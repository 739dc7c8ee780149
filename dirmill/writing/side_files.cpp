/*
 * Builds what the weights and control files hold, compares two files byte for byte, and writes a
 * whole file as the build's own. control_lines takes its title from control_title, which names the
 * book through book_period. The other functions stand alone.
 */
#include "dirmill/writing/side_files.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "base/streams.h"
#include "dirmill/directory_model.h"
#include "dirmill/logs.h"
#include "dirmill/writing/built_files.h"


Cweights_table build_weights(const std::map<std::string, Cdirectory_weight>& rows) {
  Cweights_table table{};
  for (const auto& [code, row] : rows) {
    int16_t weight = row.weight;
    // A negative index means the code has no slot in the table.
    int index = weight_index(code);
    if (index < 0) {
      release_log << "Directory weight code " << code << " has no place in the weights table: ignored" << '\n';
      continue;
    }
    table[static_cast<size_t>(index)] = weight;
  }
  return table;
}

std::string book_period(const std::string& book) {
  if (book == "fma" || book == "FMA") return "Feb-Apr";
  if (book == "mjj" || book == "MJJ") return "May-July";
  if (book == "aso" || book == "ASO") return "Aug-Oct";
  if (book == "ndj" || book == "NDJ") return "Nov-Jan";
  // Only known books are renamed: "ab" stays as it is, and "spring" becomes "Spring".
  if (book.size() < 3) return book;
  std::string shown = book;
  shown[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(shown[0])));
  return shown;
}

std::string control_title(const std::string& book, int year, const std::string& latest_delta_date) {
  // A delta date replaces both the period and the year; without one, book fma gives "Quarnelle
  // Feb-Apr" and then the year.
  if (!latest_delta_date.empty()) return "Quarnelle " + latest_delta_date;
  return "Quarnelle " + book_period(book) + " " + std::to_string(year);
}

Ccontrol_lines control_lines(const std::string& book, int year, const std::string& latest_delta_date) {
  return {control_title(book, year, latest_delta_date), "", ""};
}

// Each file is read whole through a descriptor opened without waiting: a
// FIFO in a file's place would hold the build up for ever.
bool files_identical(const std::string& a, const std::string& b, std::string& unreadable, std::string* a_bytes) {
  std::string text_a, text_b;
  unreadable.clear();
  int error = 0;
  if (!read_regular_file(a.c_str(), text_a)) {
    error = errno;
    unreadable = a;
  } else if (!read_regular_file(b.c_str(), text_b)) {
    error = errno;
    unreadable = b;
  }
  const bool same = unreadable.empty() && text_a == text_b;
  if (a_bytes != nullptr) *a_bytes = std::move(text_a);
  // errno is put back because the string moves above may have changed it.
  if (!unreadable.empty()) errno = error;  // the read's, not the copies'
  return same;
}

bool write_whole_file(const std::string& path, std::string_view bytes) {
  const int fd = create_built_file(path);
  if (fd < 0) return false;
  const bool written = write_all(fd, bytes);
  // Kept before the close, which can overwrite errno: a failed write reports its own error, and a
  // failed close alone reports the close's error.
  const int error = errno;
  const bool closed = ::close(fd) == 0;
  if (!written) errno = error;
  return written && closed;
}
