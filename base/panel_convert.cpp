/*
 * Moves text between screen field records and strings: field_of reduces a panfcb or an ifcb to a
 * field_ref, and each routine then works on that one view of the field's data, line width, line
 * count and justification. Writers fill the first line to width - 1 characters and end it with a
 * NUL. Readers take the first line up to its terminator. split_lines and join_lines convert
 * between a field's several lines and one text with a carriage return between lines.
 */
#include "base/panel_convert.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/check.h"
#include "base/fixed_text.h"
#include "base/text_utils.h"

field_ref field_of(const panfcb* f) {
  TNZ_ASSERT(f != nullptr);
  // put passes !rightjust as leftjust, so a field without FLD_RIGHTJUST is filled from the left.
  return {f->data, f->datawidth, f->dataheight, (f->flags & FLD_RIGHTJUST) != 0, f->type, f->xa};
}

field_ref field_of(const ifcb* f) {
  TNZ_ASSERT(f != nullptr);
  return {f->ldata, f->ldw, f->ldh, (f->lflags & FLD_RIGHTJUST) != 0, f->ltype, f->lxa};
}

std::string field_text(const field_ref& f) {
  // A width of 1 or less leaves no room for a character; strnlen stops at width - 1 even when the
  // line has no terminator.
  if (f.data == nullptr || f.width <= 1) return {};
  return std::string(f.data, strnlen(f.data, static_cast<std::size_t>(f.width - 1)));
}

// Text longer than n - 1 characters is not cut but shown as n - 1 asterisks: n = 5 with "12345"
// gives "****". n of 0 or less writes nothing.
void fld_put(char* dst, int n, const char* text, int leftjust) {
  if (n <= 0) return;
  int w = n - 1;
  int len = static_cast<int>(std::strlen(text));
  if (len > w) {
    std::memset(dst, '*', w);
  } else if (leftjust) {
    std::memcpy(dst, text, len);
    std::memset(dst + len, ' ', w - len);
  } else {
    std::memset(dst, ' ', w - len);
    std::memcpy(dst + (w - len), text, len);
  }
  dst[w] = '\0';
}

namespace {

void put(const field_ref& f, const char* text) { fld_put(f.data, f.width, text, !f.rightjust); }

void putnum(const field_ref& f, long value) {
  char text[72];
  // 72 characters hold any long in base 10 with its sign and NUL.
  ltoa(value, text, 10);
  put(f, text);
}

void putchar_field(const field_ref& f, char ch) {
  // A one-byte field holds only its terminator and is left as it is.
  if (f.width <= 1) return;
  f.data[0] = ch;
  std::memset(f.data + 1, ' ', f.width - 2);
  f.data[f.width - 1] = '\0';
}

bool isblank_field(const field_ref& f) {
  // Every line must be blank; a field of height 0 counts as blank.
  for (int k = 0; k < f.height; ++k) {
    if (!allblank(f.data + k * f.width, f.width - 1)) return false;
  }
  return true;
}

int rlen_field(const field_ref& f) {
  std::string t = field_text(f);
  return rlen(t.data(), static_cast<int>(t.size()));
}

}  // namespace

// Unlike fld_put, text too long keeps its first width - 1 characters, and a string_view need not
// be NUL-terminated, since only len characters are copied.
void fld_puttrunc(const field_ref& f, std::string_view t) {
  const char* text = t.data();
  int len = static_cast<int>(t.size());
  if (f.width <= 0) return;
  int w = f.width - 1;
  if (len >= w) {
    std::memcpy(f.data, text, w);
  } else if (f.rightjust) {
    std::memset(f.data, ' ', w - len);
    std::memcpy(f.data + (w - len), text, len);
  } else {
    std::memcpy(f.data, text, len);
    std::memset(f.data + len, ' ', w - len);
  }
  f.data[w] = '\0';
}

void fld_put(panfcb* f, const char* text) { put(field_of(f), text); }
void fld_put(ifcb* f, const char* text) { put(field_of(f), text); }
void fld_putnum(panfcb* f, long value) { putnum(field_of(f), value); }
void fld_putnum(ifcb* f, long value) { putnum(field_of(f), value); }
void fld_putnum(panfcb* f, int value) { putnum(field_of(f), value); }
void fld_putnum(ifcb* f, int value) { putnum(field_of(f), value); }
void fld_putchar(panfcb* f, char ch) { putchar_field(field_of(f), ch); }
void fld_putchar(ifcb* f, char ch) { putchar_field(field_of(f), ch); }
void fld_puttrunc(panfcb* f, const char* text) { fld_puttrunc(field_of(f), text); }
void fld_puttrunc(ifcb* f, const char* text) { fld_puttrunc(field_of(f), text); }
void fld_puttrunc(panfcb* f, const std::string& text) { fld_puttrunc(field_of(f), text); }
void fld_puttrunc(ifcb* f, const std::string& text) { fld_puttrunc(field_of(f), text); }
int fld_atoi(const panfcb* f) { return std::atoi(field_text(field_of(f)).c_str()); }
int fld_atoi(const ifcb* f) { return std::atoi(field_text(field_of(f)).c_str()); }
bool fld_isyes(const char* text) { return text != nullptr && text[0] == 'Y'; }
bool fld_isyes(const panfcb* f) { return fld_isyes(field_text(field_of(f)).c_str()); }
bool fld_isyes(const ifcb* f) { return fld_isyes(field_text(field_of(f)).c_str()); }
int fld_rlen(const panfcb* f) { return rlen_field(field_of(f)); }
int fld_rlen(const ifcb* f) { return rlen_field(field_of(f)); }
bool fld_isblank(const panfcb* f) { return isblank_field(field_of(f)); }
bool fld_isblank(const ifcb* f) { return isblank_field(field_of(f)); }

void fld_getstring(std::string& out, const panfcb* f) {
  out = field_text(field_of(f));
  // The string is cut to the length rlen gives for it.
  out.resize(rlen(out.data(), static_cast<int>(out.size())));
}
void fld_getstring(std::string& out, const ifcb* f) {
  out = field_text(field_of(f));
  out.resize(rlen(out.data(), static_cast<int>(out.size())));
}

int fld_gettext(char* buf, int size, const panfcb* f) {
  return join_lines(buf, size, f->data, f->dataheight, f->datawidth);
}

int fld_gettext(std::string& out, const panfcb* f) {
  // Joined text of dataheight lines of datawidth - 1 characters, with carriage returns between
  // them, is shorter than dataheight * datawidth, so this buffer never cuts it.
  std::vector<char> scratch(static_cast<std::size_t>(f->dataheight) * f->datawidth * 2 + 1);
  int len = fld_gettext(scratch.data(), static_cast<int>(scratch.size()), f);
  out.assign(scratch.data(), len > 0 ? len : 0);
  return len;
}

void fld_settext(panfcb* f, const char* text, int len) {
  split_lines(f->data, f->datawidth, f->dataheight, text, len);
}

void split_lines(char* buf, int linesize, int count, const char* text, int textlen) {
  // Every one of the count lines is written, blank-filled once the text runs out; text left after
  // the last line is dropped.
  if (linesize <= 0 || count <= 0) return;
  int w = linesize - 1;
  int pos = 0;  // next character of text
  auto more = [&] { return pos < textlen && text[pos] != '\0'; };
  for (int k = 0; k < count; ++k) {
    char* line = buf + k * linesize;
    int used = 0;
    while (more()) {
      char c = text[pos];
      // The carriage return is consumed and ends the line; any other control character, a newline
      // included, is copied.
      if (c == '\r') {
        ++pos;
        break;
      }
      // With w = 3, "abc\rde" gives "abc" and "de " rather than "abc", a blank line and "de".
      if (used == w) {
        // A full line ends; a carriage return right after it belongs to it.
        if (text[pos] == '\r') ++pos;
        break;
      }
      line[used++] = c;
      ++pos;
    }
    std::memset(line + used, ' ', w - used);
    line[w] = '\0';
  }
}

namespace {
// The number of lines up to the last that is not blank.
int text_lines(const char* lines, int count, int linesize) {
  int last = count;
  while (last > 0 && allblank(lines + (last - 1) * linesize, linesize - 1)) --last;
  return last;
}
}  // namespace

int joined_length(const char* lines, int count, int linesize) {
  const int last = text_lines(lines, count, linesize);
  // One carriage return between each pair of the kept lines.
  int len = last > 0 ? last - 1 : 0;
  for (int k = 0; k < last; ++k) len += rlen(lines + k * linesize, linesize - 1);
  return len;
}

int join_lines(char* out, int size, const char* lines, int count, int linesize) {
  if (size <= 0) return 0;
  int w = linesize - 1;
  int last = text_lines(lines, count, linesize);
  int len = 0;
  int limit = size - 1;
  for (int k = 0; k < last; ++k) {
    const char* line = lines + k * linesize;
    int n = rlen(line, w);
    // The line that overflows is copied only as far as room allows, then joining stops. With size
    // 5 and lines "ab", "cd": limit 4, so the result is "ab\rc" and 4 is returned.
    if (len + n > limit) {
      n = limit - len;
      std::memcpy(out + len, line, n);
      len += n;
      break;
    }
    std::memcpy(out + len, line, n);
    len += n;
    if (k + 1 < last) {
      // No carriage return is written when it would leave no room for any of the next line.
      if (len >= limit) break;
      out[len++] = '\r';
    }
  }
  out[len] = '\0';
  return len;
}
