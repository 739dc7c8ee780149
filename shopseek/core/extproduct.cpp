/*
 * Reads one product's extended entry from extproduct_fd at the offset and length its Dproduct
 * gives, decodes it into the product and its recipe lines, and ends the run with a message naming
 * the caller and position on a read or decode fault. It also word-wraps text into a grid of rows,
 * each blank-padded and ending in a terminator, for a panel field or any area.
 */
#include "shopseek/core/extproduct.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/check.h"
#include "base/hooks.h"
#include "base/panel_convert.h"

// read_entry seeks it to an absolute offset for each entry, so its position between calls does not
// matter.
int extproduct_fd = -1;

namespace {

constexpr std::size_t entry_limit = serial_buffer_size;  // an entry is below 20000 bytes

void read_entry(char* buf, const Dproduct& dp, const char* caller) {
  // Offset and length are the Dproduct fields reinterpreted as unsigned 32 and 16 bits.
  const auto offset = static_cast<std::uint32_t>(dp.extproduct_offset);
  const auto length = static_cast<std::uint16_t>(dp.ExtendedProduct_recsiz);
  if (::lseek(extproduct_fd, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(offset)) {
    fatal_message_errno(1, "In %s: Unable to seek to extproduct.qnl position %lx", caller,
                        static_cast<unsigned long>(offset));
  }
  // The buffer holds entry_limit bytes, so an entry may be at most entry_limit - 1 bytes.
  if (length >= entry_limit) {
    fatal_message(1, "In %s: entry of %u bytes at position %lx extproduct.qnl is longer than %zu", caller, length,
                  static_cast<unsigned long>(offset), entry_limit - 1);
  }
  std::size_t got = 0;
  // read may return fewer bytes than asked; each call asks for what is still missing.
  while (got < length) {
    const ssize_t n = ::read(extproduct_fd, buf + got, length - got);
    if (n < 0) {
      fatal_message_errno(1, "In %s: Unable to read %d bytes at extproduct.qnl position %lx", caller,
                          static_cast<int>(length), static_cast<unsigned long>(offset));
    }
    // The end of the file is no failed call: no errno of an earlier one.
    if (n == 0) {
      fatal_message(1, "In %s: Unable to read %d bytes at extproduct.qnl position %lx: the file ends before them",
                    caller, static_cast<int>(length), static_cast<unsigned long>(offset));
    }
    got += static_cast<std::size_t>(n);
  }
}

}  // namespace

void read_extproduct_and_recipes_or_terminate(CExtendedProduct& product, std::vector<CRecipeItem>& recipe,
                                              const Dproduct& dp, const char* caller) {
  std::unique_ptr<char[]> buf(new char[entry_limit]);
  read_entry(buf.get(), dp, caller);
  const auto length = static_cast<std::uint16_t>(dp.ExtendedProduct_recsiz);
  const auto offset = static_cast<unsigned long>(static_cast<std::uint32_t>(dp.extproduct_offset));
  // Decodes exactly the entry's length; each fault kind gets its own message with the caller and
  // the position.
  switch (read_extended_block({buf.get(), length}, product, recipe)) {
    case extended_block_fault::none:
      return;
    case extended_block_fault::product_texts:
      fatal_message(1, "In %s: Expected %d bytes at position %lx extproduct.qnl but got something else ", caller,
                    static_cast<int>(length), offset);
    case extended_block_fault::recipe_count:
      fatal_message(1, "In %s: recipe count at position %lx extproduct.qnl is 1000 or more or missing", caller,
                    offset);
    case extended_block_fault::recipe_lines:
      fatal_message(1, "In %s: recipe lines run past %d bytes at position %lx extproduct.qnl", caller,
                    static_cast<int>(length), offset);
    case extended_block_fault::trailing:
      fatal_message(1,
                    "In %s: Expected %d total bytes at position %lx extproduct.qnl but got something else after "
                    "reading all recipes ",
                    caller, static_cast<int>(length), offset);
  }
}

// --- word wrap -------------------------------------------------------------------

namespace {

struct wrapper {
  // Rows of area.width bytes one after another; each row's last byte is its terminator, leaving
  // width - 1 for text.
  wrap_area area;
  int row = 0;
  int column = 0;

  char* at(int r, int c) const { return area.data + static_cast<std::size_t>(r) * area.width + c; }

  // Blank-fills the row from the column up to the terminator, writes it, and moves to the start of
  // the next row.
  void clreol() {
    TNZ_ASSERT_MSG(row < area.height, "clreol below the last row");
    if (column < area.width - 1) std::memset(at(row, column), ' ', static_cast<std::size_t>(area.width - 1 - column));
    *at(row, area.width - 1) = '\0';
    ++row;
    column = 0;
  }

  void put_word(std::string_view word) {
    // Once every row is used, further words are dropped.
    if (row >= area.height) return;
    std::size_t w = word.size();
    // A trailing blank or carriage return is not written; a comma or semicolon stays part of the
    // word.
    if (w > 0 && (word.back() == ' ' || word.back() == '\r')) --w;
    const int free = area.width - column - 1;
    if (static_cast<int>(w) <= free) {
      std::memcpy(at(row, column), word.data(), w);
      column += static_cast<int>(w);
      // A row ends once text reaches column width - 2, or after a word ended by a carriage return;
      // otherwise a blank follows. With width 10, "flowers " ends at column 7, gets a blank and
      // leaves column 8.
      if (column >= area.width - 2 || (w < word.size() && word[w] == '\r')) {
        clreol();
      } else {
        *at(row, column) = ' ';
        ++column;
      }
    } else if (static_cast<int>(w) <= area.width - 1) {
      // Continuing the example, "red" at column 8 has one free place, so row 0 is closed and the
      // word retried on row 1.
      clreol();
      put_word(word);
    } else {
      // A word longer than a row goes in pieces of width - 3 characters, at least one: with width
      // 10, an 18-letter word goes as 7, 7 and 4.
      const auto piece = static_cast<std::size_t>(std::max(1, area.width - 3));
      while (word.size() > piece) {
        put_word(word.substr(0, piece));
        word.remove_prefix(piece);
      }
      put_word(word);
    }
  }
};

}  // namespace

void wrap_text_into_area(wrap_area area, std::string_view text) {
  // A row needs room for a character and its terminator.
  if (area.width < 2 || area.height <= 0) return;
  wrapper w{area};
  auto skip_blanks = [&] {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  };
  skip_blanks();
  for (;;) {
    // Each word keeps its separator; the blanks after it are skipped, so runs of blanks collapse.
    const std::size_t sep = text.find_first_of(" ,;\r");
    if (sep == std::string_view::npos) break;
    w.put_word(text.substr(0, sep + 1));
    text.remove_prefix(sep + 1);
    skip_blanks();
  }
  // The text after the last separator is placed, then every remaining row is blanked and
  // terminated.
  w.put_word(text);
  while (w.row < area.height) w.clreol();
}

void wrap_text_into_field(panfcb* field, std::string_view text) {
  const field_ref f = field_of(field);
  // The field's buffer is taken as a grid of its width and height.
  wrap_text_into_area({reinterpret_cast<char*>(f.data), f.width, f.height}, text);
}
