/*
 * Builds the contents of the side files: the weights table from directory weight rows, and the
 * edition title for the control file from the book and year or the newest delta date. It also
 * compares and copies whole files byte for byte.
 */
#include "dirmill/side_files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "dirmill/directory_model.h"
#include "dirmill/logs.h"


Cweights_table build_weights(const std::map<std::string, Cdirectory_weight>& rows) {
  // The table starts zeroed, so every slot that no row fills stays 0.
  Cweights_table table{};
  for (const auto& [code, row] : rows) {
    int16_t weight = row.weight;
    int index = weight_index(code);
    // A negative result from weight_index means the code has no slot.
    if (index < 0) {
      release_log << "Directory weight code " << code << " has no place in the weights table: ignored" << '\n';
      continue;
    }
    table[static_cast<size_t>(index)] = weight;
  }
  return table;
}

std::string book_period(const std::string& book) {
  // Only the all-lower and all-upper forms match, so "Fma" falls through and comes back unchanged;
  // "xmas" becomes "Xmas", and "ab" stays "ab".
  if (book == "fma" || book == "FMA") return "Feb-Apr";
  if (book == "mjj" || book == "MJJ") return "May-July";
  if (book == "aso" || book == "ASO") return "Aug-Oct";
  if (book == "ndj" || book == "NDJ") return "Nov-Jan";
  if (book.size() < 3) return book;
  std::string shown = book;
  shown[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(shown[0])));
  return shown;
}

std::string control_title(const std::string& book, int year, const std::string& latest_delta_date) {
  // A delta date replaces the period and year entirely. Without one, book fma and year 2024 give
  // the prefix followed by "Feb-Apr 2024".
  if (!latest_delta_date.empty()) return "Quarnelle " + latest_delta_date;
  return "Quarnelle " + book_period(book) + " " + std::to_string(year);
}

Ccontrol_lines control_lines(const std::string& book, int year, const std::string& latest_delta_date) {
  // The second and third lines are empty.
  return {control_title(book, year, latest_delta_date), "", ""};
}

bool files_identical(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  // A file that cannot be opened counts as different.
  if (!fa || !fb) return false;
  std::vector<char> va(65536), vb(65536);
  char* ba = va.data();
  char* bb = vb.data();
  for (;;) {
    fa.read(ba, static_cast<std::streamsize>(va.size()));
    fb.read(bb, static_cast<std::streamsize>(vb.size()));
    std::streamsize na = fa.gcount(), nb = fb.gcount();
    // Each pass reads up to 64 KiB from both files, and any difference in length or bytes ends
    // with false.
    if (na != nb || !std::equal(ba, ba + na, bb)) return false;
    // For two 70000-byte files, the first blocks of 65536 match; the second reads return 4464
    // bytes each and set eof on both, so the files are equal unless a read error occurred.
    if (na == 0 || fa.eof() || fb.eof()) return fa.eof() == fb.eof() && !fa.bad() && !fb.bad();
  }
}

bool copy_whole_file(const std::string& from, const std::string& to) {
  std::error_code ec;
  // The error_code overload reports failure instead of throwing, and overwrite_existing replaces
  // an existing target.
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  return !ec;
}
