/*
 * Copies text into blank-padded fixed arrays, C strings and form field lines, measures trailing
 * blanks, and writes fixed text to output streams. Stream output keeps two values per stream in
 * iword slots: the manipulators below set an exact width or the trimmed marker, and write_fixed
 * uses them for the very next fixed text. It then clears them along with the stream width, so a
 * manipulator affects only the text written right after it.
 */
#include "base/fixed_text.h"

#include <algorithm>
#include <ios>
#include <string>

#include "base/panel_convert.h"

int cbuf_handle::rlen() const { return ::rlen(p_, len_); }

void fixed_from(char* dst, int bufsize, int maxcharlen, const char* src, int srclen) {
  // A negative length counts as empty, so the whole text area turns blank. Example: bufsize 8,
  // maxcharlen 6 and "abc" give "abc", three blanks and two NULs.
  if (srclen < 0) srclen = 0;
  if (srclen < maxcharlen) {
    std::memcpy(dst, src, srclen);
    std::memset(dst + srclen, ' ', maxcharlen - srclen);
  } else {
    std::memcpy(dst, src, maxcharlen);
  }
  // Bytes past the text are zeroed whichever branch ran.
  std::memset(dst + maxcharlen, '\0', bufsize - maxcharlen);
}

void fixed_from(char* dst, int bufsize, int maxcharlen, const char* src) {
  fixed_from(dst, bufsize, maxcharlen, src, static_cast<int>(std::strlen(src)));
}

void fixed_from(char* dst, int bufsize, int maxcharlen, const panfcb* f) {
  // The field's text goes through a std::string, so the copy is bounded by that text's own length.
  std::string t = field_text(field_of(f));
  fixed_from(dst, bufsize, maxcharlen, t.data(), static_cast<int>(t.size()));
}

void fixed_from(char* dst, int bufsize, int maxcharlen, const ifcb* f) {
  std::string t = field_text(field_of(f));
  fixed_from(dst, bufsize, maxcharlen, t.data(), static_cast<int>(t.size()));
}

void fixed_blank(char* dst, int bufsize, int maxcharlen) {
  std::memset(dst, ' ', maxcharlen);
  std::memset(dst + maxcharlen, '\0', bufsize - maxcharlen);
}

char* cstr_from(char* dst, int n, const char* src, int srclen) {
  // One byte is kept for the NUL: n = 5 with "abcdef" stores "abcd" and puts the NUL at dst[4],
  // the address returned.
  int w = n - 1;
  if (srclen < 0) srclen = 0;
  if (srclen < w) {
    std::memcpy(dst, src, srclen);
    std::memset(dst + srclen, ' ', w - srclen);
  } else {
    std::memcpy(dst, src, w);
  }
  dst[w] = '\0';
  return dst + w;
}

char* cstr_from(char* dst, int n, const char* src) {
  return cstr_from(dst, n, src, static_cast<int>(std::strlen(src)));
}

char* cstr_from(char* dst, int n, const panfcb* f) {
  std::string t = field_text(field_of(f));
  return cstr_from(dst, n, t.data(), static_cast<int>(t.size()));
}

char* cstr_from(char* dst, int n, const ifcb* f) {
  std::string t = field_text(field_of(f));
  return cstr_from(dst, n, t.data(), static_cast<int>(t.size()));
}

void cstr_blank(char* dst, int n) {
  std::memset(dst, ' ', n - 1);
  dst[n - 1] = '\0';
}

namespace {
void to_field(const field_ref& f, const char* src, int srclen) {
  // A field of width 0 or less is left untouched; otherwise width counts the NUL, so width - 1
  // characters are stored.
  if (f.width <= 0) return;
  int w = f.width - 1;
  if (srclen < w) {
    std::memcpy(f.data, src, srclen);
    std::memset(f.data + srclen, ' ', w - srclen);
  } else {
    std::memcpy(f.data, src, w);
  }
  f.data[w] = '\0';
}
}  // namespace

void fixed_to_fcb(panfcb* f, const char* src, int srclen) { to_field(field_of(f), src, srclen); }
void fixed_to_fcb(ifcb* f, const char* src, int srclen) { to_field(field_of(f), src, srclen); }

// Example: "ab  " with n = 4 gives 2; an all-blank or empty text gives 0.
int rlen(const char* p, int n) {
  while (n > 0 && p[n - 1] == ' ') --n;
  return n < 0 ? 0 : n;
}

bool allblank(const char* p, int n) {
  for (int i = 0; i < n; ++i) {
    if (p[i] != ' ') return false;
  }
  return true;
}

char* stream_text(char* buf, const std::ostringstream& stream, int n) {
  std::string s = stream.str();
  // A negative n copies nothing; buf needs room for n characters plus the NUL.
  std::size_t len = std::min<std::size_t>(s.size(), n < 0 ? 0 : static_cast<std::size_t>(n));
  std::memcpy(buf, s.data(), len);
  buf[len] = '\0';
  return buf;
}

cbuf_handle stream_text_fixed(char* area, const std::ostringstream& stream, int n) {
  std::string s = stream.str();
  // Bytes of the area past the copied length keep what they held; the handle's length says how
  // many are valid.
  std::size_t len = std::min<std::size_t>(s.size(), n < 0 ? 0 : static_cast<std::size_t>(n));
  std::memcpy(area, s.data(), len);
  return cbuf_handle(area, static_cast<int>(len));
}

int copy_with_nul(char* dst, const char* src, int len) {
  // src[len] must already be the terminator, since it is copied as is.
  std::memcpy(dst, src, len + 1);
  return len;
}

int copy_and_terminate(char* dst, const char* src, int len) {
  std::memcpy(dst, src, len);
  dst[len] = '\0';
  return len;
}

void fill_blank(char* dst, int len, const char* text) {
  // strnlen stops at the first NUL or after len bytes, so text that is len long or longer need not
  // be terminated.
  int n = static_cast<int>(strnlen(text, static_cast<std::size_t>(len)));
  std::memcpy(dst, text, n);
  std::memset(dst + n, ' ', len - n);
}

// --- stream output ---------------------------------------------------------

namespace {

// The two per-stream slots: exact width of the next fixed text, and the
// trimmed marker. Taken once, before the first fixed text is written.
int exact_width_slot() {
  // xalloc gives a fresh index on each call; the function-local static keeps one index per slot
  // for the whole process.
  static const int slot = std::ios_base::xalloc();
  return slot;
}
int trimmed_slot() {
  static const int slot = std::ios_base::xalloc();
  return slot;
}
// iword values start at 0, so a nonzero marker tells a stream set to trimmed from an untouched
// one.
constexpr long TRIMMED_ON = 9999;

// Take the slots at start-up so that nothing allocates them later.
[[maybe_unused]] const int slots_taken = (exact_width_slot(), trimmed_slot());

void write_fill(std::ostream& os, long n) {
  // A count of zero or less writes nothing.
  for (long i = 0; i < n; ++i) os.put(os.fill());
}

}  // namespace

std::ostream& write_fixed(std::ostream& os, const char* text, int maxlen) {
  long& exact = os.iword(exact_width_slot());
  long& trim = os.iword(trimmed_slot());
  std::ostream::sentry ok(os);
  if (ok) {
    long w = os.width();
    long e = exact;
    bool skip = false;
    // Trimmed output with no exact width takes the length without trailing blanks as the width:
    // "ab    " with maxlen 6 gives 2 and writes "ab". An all-blank text writes nothing.
    if (trim == TRIMMED_ON) {
      if (e == 0) e = rlen(text, maxlen);
      trim = 0;
      if (e == 0) skip = true;
    }
    if (!skip) {
      // A stream width larger than the exact width wins: the exact width is dropped and the padded
      // path below runs.
      if (w > e) e = 0;
      if (e != 0) {
        // An exact width e writes exactly e characters: the first e of the text, or all maxlen
        // characters followed by e - maxlen fill characters.
        if (e <= maxlen) {
          os.write(text, e);
        } else {
          os.write(text, maxlen);
          write_fill(os, e - maxlen);
        }
      } else {
        auto adjust = os.flags() & std::ios_base::adjustfield;
        // Padding goes before the text unless left or internal adjustment is set. With width 8 and
        // maxlen 6, right adjustment writes two fill characters and then the text.
        bool pad_first = !(adjust & (std::ios_base::left | std::ios_base::internal));
        if (pad_first) write_fill(os, w - maxlen);
        os.write(text, maxlen);
        if (!pad_first) write_fill(os, w - maxlen);
      }
    }
  }
  // The slots and the width are cleared even when the sentry fails, so no setting carries over to
  // a later write.
  exact = 0;
  trim = 0;
  os.width(0);
  return os;
}

void set_fixed_width(std::ostream& os, int n) { os.iword(exact_width_slot()) = n; }

void set_fixed_left(std::ostream& os, int n) {
  os.setf(std::ios_base::left, std::ios_base::adjustfield);
  // Sets a left-adjusted exact width but no stream width, so write_fixed takes the exact path.
  set_fixed_width(os, n);
}

void set_fixed_right(std::ostream& os, int n) {
  os.setf(std::ios_base::right, std::ios_base::adjustfield);
  set_fixed_width(os, n);
  os.width(n);
}

// Sets only the stream width and adjustment; write_fixed then pads the whole maxlen text to that
// width.
void set_left_width(std::ostream& os, int n) {
  os.setf(std::ios_base::left, std::ios_base::adjustfield);
  os.width(n);
}

void set_right_width(std::ostream& os, int n) {
  os.setf(std::ios_base::right, std::ios_base::adjustfield);
  os.width(n);
}

std::ostream& operator<<(std::ostream& os, fixleft m) {
  set_fixed_left(os, m.n);
  return os;
}
std::ostream& operator<<(std::ostream& os, setwleft m) {
  set_left_width(os, m.n);
  return os;
}
std::ostream& operator<<(std::ostream& os, setwright m) {
  set_right_width(os, m.n);
  return os;
}

std::ostream& trimmed(std::ostream& os) {
  os.iword(trimmed_slot()) = TRIMMED_ON;
  return os;
}

std::ostream& operator<<(std::ostream& os, const cbuf_handle& h) {
  return write_fixed(os, h.data(), h.length());
}
