/*
 * Lays texts from fixed-size slots into a grid of fixed-width, NUL-padded lines. fit_lines puts
 * one non-blank text per line when that fits, and otherwise falls back to wrap_lines, which packs
 * words greedily across slot boundaries. Both zero the grid first, so a line holding at most
 * linesize - 1 characters always stays NUL-terminated. When the lines run out, the remaining text
 * goes into the continuation string, and its full length is returned even if overflow truncates
 * it.
 */
#include "base/word_wrap.h"

#include <cstring>
#include <string>
#include <string_view>

#include "base/fixed_text.h"

namespace {

constexpr std::string_view break_chars = " .,;:-(!";

// A text of its slot without trailing blanks.
std::string_view slot_text(const char* texts, int textsize, int k) {
  const char* p = texts + static_cast<std::size_t>(k) * textsize;
  int len = static_cast<int>(strnlen(p, textsize));
  return {p, static_cast<std::size_t>(rlen(p, len))};
}

void clear_lines(char* lines, int linesize, int count) {
  std::memset(lines, 0, static_cast<std::size_t>(linesize) * count);
}

int write_overflow(char* overflow, int overflow_size, const std::string& text) {
  if (overflow != nullptr && overflow_size > 0) {
    std::size_t n = std::min<std::size_t>(text.size(), overflow_size - 1);
    std::memcpy(overflow, text.data(), n);
    overflow[n] = '\0';
  }
  return static_cast<int>(text.size());
}

}  // namespace

int wrap_lines(char* lines, int linesize, int count, const char* texts, int textsize, int n,
               char* overflow, int overflow_size, const char* name) {
  clear_lines(lines, linesize, count);
  const int width = linesize - 1;
  // With linesize 1 or no lines there is nothing to fill, and the function returns 0 without
  // writing any overflow.
  if (width <= 0 || count <= 0) return 0;
  int line = 0;
  int col = 0;
  bool wants_blank = false;
  for (int k = 0; k < n; ++k) {
    std::string_view t = slot_text(texts, textsize, k);
    std::size_t p = 0;
    while (true) {
      while (p < t.size() && t[p] == ' ') ++p;
      if (p >= t.size()) break;
      // Example: in "Hi, you" the word starting at 0 stops at ',', so q becomes 3 and the word is
      // "Hi,"; a blank ends a word without being part of it.
      std::size_t q = t.find_first_of(break_chars, p);
      if (q == std::string_view::npos) {
        q = t.size();
      } else if (t[q] != ' ') {
        ++q;  // punctuation belongs to the word before it
      }
      std::size_t len = q - p;
      // A word wider than a line is cut at width, and its remainder is taken as the next word,
      // joined on with no blank because none follows the cut.
      if (len > static_cast<std::size_t>(width)) len = width;
      std::size_t after = p + len;
      int blank = (col > 0 && wants_blank) ? 1 : 0;
      if (col + blank + static_cast<int>(len) > width) {
        if (++line >= count) {
          // Out of lines: the rest goes to the continuation text.
          std::string cont = "*";  // not "*" + a temporary: a false -Wrestrict of GCC 12 at -O3
          cont += name ? name : "";
          cont += "(cont):";
          std::string rest;
          rest.append(t.substr(p));
          rest += ' ';
          for (int j = k + 1; j < n; ++j) {
            std::string_view u = slot_text(texts, textsize, j);
            std::size_t s = u.find_first_not_of(' ');
            if (s == std::string_view::npos) continue;
            rest.append(u);
            rest += ' ';
          }
          // Drops the blank that was appended after the last text.
          rest.pop_back();
          return write_overflow(overflow, overflow_size, cont + rest);
        }
        col = 0;
        blank = 0;
      }
      char* dst = lines + static_cast<std::size_t>(line) * linesize;
      if (blank) dst[col++] = ' ';
      std::memcpy(dst + col, t.data() + p, len);
      col += static_cast<int>(len);
      // Only a blank in the source or the end of a slot puts a blank before the next word, so
      // "x-ray", split after '-', still prints as "x-ray".
      wants_blank = after >= t.size() || t[after] == ' ';
      p = after;
    }
  }
  return 0;
}

int fit_lines(char* lines, int linesize, int count, const char* texts, int textsize, int n,
              char* overflow, int overflow_size, const char* name) {
  clear_lines(lines, linesize, count);
  int nonblank = 0;
  int longest = 0;
  for (int k = 0; k < n; ++k) {
    std::string_view t = slot_text(texts, textsize, k);
    if (t.empty()) continue;
    ++nonblank;
    longest = std::max(longest, static_cast<int>(t.size()));
  }
  int result = 0;
  // The fast path needs enough lines for the non-blank texts and each one to fit whole; blank
  // slots are skipped rather than kept as empty lines.
  if (nonblank <= count && longest <= linesize - 1) {
    int line = 0;
    for (int k = 0; k < n; ++k) {
      std::string_view t = slot_text(texts, textsize, k);
      if (t.empty()) continue;
      std::memcpy(lines + static_cast<std::size_t>(line++) * linesize, t.data(), t.size());
    }
  } else {
    result = wrap_lines(lines, linesize, count, texts, textsize, n, overflow, overflow_size, name);
  }
  // '|' is replaced only after layout, so while wrapping it counts as an ordinary character that
  // never breaks a word.
  for (int i = 0; i < linesize * count; ++i) {
    if (lines[i] == '|') lines[i] = ' ';
  }
  if (result > 0 && overflow != nullptr) {
    for (char* p = overflow; *p; ++p) {
      if (*p == '|') *p = ' ';
    }
  }
  return result;
}
