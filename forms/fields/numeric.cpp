/*
 * Turns a numeric field's text into a scaled integer and back into its display form. Each public
 * routine calls read_attrs for itself, taking the kind from the field flags and the rest from the
 * field's extension value list and the RHPS format records. Nothing is kept between calls.
 * pa_num_check scales the limits, then reads through pa_num_get, which takes pa_num_text's plain
 * digits and scales them with pa_num_scale. It then writes the value back through pa_num_put and
 * pa_num_format. The panel-field overloads run the same routines on a temporary ifcb that is
 * copied back afterwards.
 */
#include "forms/fields/numeric.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <string>

#include "base/hooks.h"
#include "forms/fields/field_text.h"
#include "forms/startup.h"

namespace {

// A numeric field reads at most this many usable positions.
constexpr int NUM_TEXT_MAX = 32;
// The attribute list is split in a buffer of this size.
constexpr int NUM_ATTR_BUF = 40;
// Caps the decimals and the minimum digit count taken from the attribute list, so "%8.30f" gives
// 16 decimals.
constexpr int NUM_LIMIT = 16;
// pa_num_get's buffer for the plain number text.
constexpr int NUM_GET_BUF = 44;

// Chosen by kind_of from the two numeric flags; a field with neither flag, or with
// FLD_NUMERIC_PUNCT alone, counts as KIND_INTEGER.
enum num_kind { KIND_LOCALE, KIND_DECIMAL, KIND_INTEGER };

// The defaults here stand whenever the field has no value list or leaves a value blank: value1 -1,
// no limits, no sign style, the default format record.
struct num_attrs {
  num_kind kind = KIND_DECIMAL;
  int value1 = -1;
  int decimals = 2;
  int mindigits = 0;
  int options = 0;
  const char* min = nullptr;  // point into buf
  const char* max = nullptr;
  char negstyle = 0;          // 'P', 'C', 'N' or 0
  int negatt = 0;
  const pa_numfmt* fmt = &PA_NUMFMT_DEFAULT;
  char buf[NUM_ATTR_BUF] = {};
};

// A null value counts as blank, so a value the list did not supply is treated like one left empty.
bool blank_text(const char* t) {
  if (t == nullptr) return true;
  while (*t == ' ') ++t;
  return *t == '\0';
}

num_kind kind_of(const ifcb* ifp) {
  const bool d = ifp->lflags & FLD_NUMERIC;
  const bool p = ifp->lflags & FLD_NUMERIC_PUNCT;
  return d && p ? KIND_LOCALE : d ? KIND_DECIMAL : KIND_INTEGER;
}

// A format record left unset in RHPS falls back to PA_NUMFMT_DEFAULT.
const pa_numfmt* format_record(RHPS* rhp, bool second) {
  const void* f = second ? rhp->numfmt2 : rhp->numfmt;
  return f ? static_cast<const pa_numfmt*>(f) : &PA_NUMFMT_DEFAULT;
}

// Decimals of attribute value 4: a digit string, or the digits after the
// '.' that follows a '%' in a format text; -1 when it says nothing.
int decimals_of(const char* v) {
  // Example "%8.2f": pct points at '%', the first '.' after it is followed by '2', and
  // pa_atol("2f") stops at 'f', giving 2. "%8f" gives -1, and "30" gives 16.
  if (v == nullptr) return -1;
  if (std::isdigit(static_cast<unsigned char>(*v))) return static_cast<int>(std::min<std::int64_t>(pa_atol(v), NUM_LIMIT));
  const char* pct = std::strchr(v, '%');
  if (pct == nullptr) return -1;
  const char* dot = std::strchr(pct, '.');
  if (dot == nullptr || !std::isdigit(static_cast<unsigned char>(dot[1]))) return -1;
  return static_cast<int>(std::min<std::int64_t>(pa_atol(dot + 1), NUM_LIMIT));
}

// Only the first seven values of the parsed list are used; pa_parse_xa's count limits how many are
// set, and the rest stay null.
void read_attrs(RHPS* rhp, const ifcb* ifp, num_attrs& a) {
  a.kind = kind_of(ifp);
  const char* values[7] = {};
  if (ifp->lxa && (ifp->lxa->xbits & (1 << XA_KEYVALUES)) && ifp->lxa->xattr[XA_KEYVALUES]) {
    PANXASS xas{};
    xas.text = ifp->lxa->xattr[XA_KEYVALUES];
    xas.buf = a.buf;
    xas.bufsize = sizeof a.buf;
    const int n = pa_parse_xa(xas);
    for (int i = 0; i < n && i < 7; ++i) values[i] = xas.values[i];
  }
  if (values[0] && !blank_text(values[0])) a.value1 = static_cast<int>(pa_atol(values[0]));
  if (!blank_text(values[1])) a.min = values[1];
  if (!blank_text(values[2])) a.max = values[2];
  // The letters are case-insensitive and any other letter is skipped. A sets NUMOPT_ALT_FIRST only
  // when no earlier E, T, L, F or A was seen. So "AT" sets it and "TA" does not.
  bool alt_first = false;
  if (values[5]) {
    for (const char* p = values[5]; *p; ++p) {
      const int c = std::toupper(static_cast<unsigned char>(*p));
      if (c == 'E') a.options |= NUMOPT_EXP;
      if (c == 'A') {
        if (!(a.options & (NUMOPT_EXP | NUMOPT_TRUNC | NUMOPT_L | NUMOPT_F | NUMOPT_ALT)))
          alt_first = true;
        a.options |= NUMOPT_ALT;
      }
      if (c == 'T') a.options |= NUMOPT_TRUNC;
      if (c == 'L') a.options |= NUMOPT_L;
      if (c == 'F') a.options |= NUMOPT_F;
    }
  }
  if (alt_first) a.options |= NUMOPT_ALT_FIRST;
  // Punctuation uses numfmt2 whenever A appears, but the default decimals of a locale field follow
  // numfmt2 only when A came first. So "TA" mixes numfmt2 punctuation with numfmt decimals.
  a.fmt = format_record(rhp, a.options & NUMOPT_ALT);
  switch (a.kind) {
    case KIND_LOCALE:
      a.decimals = format_record(rhp, alt_first)->decimals;
      break;
    case KIND_DECIMAL:
      a.decimals = 2;
      break;
    case KIND_INTEGER:
      a.decimals = 0;
      break;
  }
  // An integer field keeps 0 decimals whatever value 4 says.
  if (a.kind != KIND_INTEGER) {
    const int d = decimals_of(values[3]);
    if (d >= 0) a.decimals = d;
  }
  a.decimals = std::clamp(a.decimals, 0, NUM_LIMIT);
  long w = 0;
  // A blank value 5 leaves w at 0. A value pa_parse_int refuses, such as "3x", leaves mindigits at
  // 0.
  if (values[4] && pa_parse_int(values[4], &w)) a.mindigits = static_cast<int>(std::clamp<long>(w, 0, NUM_LIMIT));
  // Example "P112": negstyle becomes 'P' and the rest reads as 112. A minus sign on the number is
  // dropped. The attribute is kept only when ldh is at most 1 and the number is below 256.
  if (const char* v = values[6]) {
    const int c = std::toupper(static_cast<unsigned char>(*v));
    if (c == 'P' || c == 'C' || c == 'N') a.negstyle = static_cast<char>(c), ++v;
    std::int64_t att = pa_atol(v);
    if (att < 0) att = -att;
    if (ifp->ldh <= 1 && att < 256) a.negatt = static_cast<int>(att);
  }
}

// The decimal digits of a magnitude, zero-padded to at least mindigits.
std::string digits_of(std::uint64_t mag, int mindigits) {
  // 24 bytes hold the 20 digits of any 64-bit magnitude. Digits come out lowest first and are
  // reversed after the zero padding, so mag 7 with mindigits 3 gives "007". The padding never
  // exceeds 31 digits.
  char tmp[24];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + mag % 10);
    mag /= 10;
  } while (mag != 0);
  std::string s(std::max(0, std::min(mindigits, 31) - n), '0');
  while (n > 0) s += tmp[--n];
  return s;
}

// An empty prefix never matches, so a format record without a currency text never skips
// characters.
bool starts_with(const char* t, const char* prefix) {
  return *prefix != '\0' && std::strncmp(t, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

int pa_num_attrs(RHPS* rhp, ifcb* ifp, int* mindigits, int* decimals, int* options) {
  num_attrs a;
  read_attrs(rhp, ifp, a);
  if (mindigits) *mindigits = a.mindigits;
  if (decimals) *decimals = a.decimals;
  if (options) *options = a.options;
  return a.value1;
}

// A negative text may reach 2^63, so "-9223372036854775808" reads exactly. Reading stops at the
// first non-digit: "12ab" gives 12.
std::int64_t pa_atol(const char* text) {
  while (*text == ' ') ++text;
  const bool negative = *text == '-';
  if (negative) ++text;
  const std::uint64_t limit =
      negative ? std::uint64_t{1} << 63 : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t v = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    const unsigned d = *text - '0';
    // Saturate: a value beyond 64 bits then fails to read back.
    v = (v > (limit - d) / 10) ? limit : v * 10 + d;
  }
  if (negative) return v == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(v);
  return static_cast<std::int64_t>(v);
}

// The magnitude is taken by unsigned negation, so INT64_MIN needs no special case. buf must hold a
// sign, up to 31 padded digits and the NUL.
char* pa_ltoa_pad(std::int64_t value, char* buf, int mindigits) {
  const std::uint64_t mag = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  char* p = buf;
  if (value < 0) *p++ = '-';
  const std::string d = digits_of(mag, mindigits);
  std::memcpy(p, d.data(), d.size());
  p += d.size();
  *p = '\0';
  return p;
}

// A '-' anywhere before the first blank makes the result negative, so "1-2" reads as -12.
int pa_parse_int(const char* text, long* value) {
  while (*text == ' ') ++text;
  if (*text == '\0') return 1;
  bool negative = false;
  long v = 0;
  for (; *text && *text != ' '; ++text) {
    if (*text == '-') {
      negative = true;
    } else if (*text >= '0' && *text <= '9') {
      // An integer beyond a long is no integer: refuse it rather than wrap.
      if (v > (std::numeric_limits<long>::max() - (*text - '0')) / 10) return 0;
      v = v * 10 + (*text - '0');
    } else {
      return 0;
    }
  }
  while (*text == ' ') ++text;
  if (*text != '\0') return 0;
  *value = negative ? -v : v;
  return 1;
}

// Example "45.678" with 2 decimals and rounding: the point is removed, the string is cut to 2+2+1
// digits ("45678"), and 5 is added at the last digit ("45683"). Dropping that digit gives 4568.
// Without rounding it becomes "4567".
int pa_num_scale(std::int64_t* value, int decimals, int rounding, const char* text) {
  if (decimals > 9 || decimals < 0) return NUM_INVALID;
  // Only the first 32 characters of the text count.
  std::string s(text, std::min<std::size_t>(std::strlen(text), NUM_TEXT_MAX));
  const auto dot = s.rfind('.');
  std::size_t p = s.size();
  if (dot != std::string::npos) {
    s.erase(dot, 1);
    p = dot;
  }
  s.resize(p + decimals + (rounding ? 1 : 0), '0');
  if (rounding && !s.empty()) {
    int i = static_cast<int>(s.size()) - 1;
    int carry = 5;
    for (; i >= 0 && carry; --i) {
      if (s[i] < '0' || s[i] > '9') break;
      const int d = s[i] - '0' + carry;
      s[i] = static_cast<char>('0' + d % 10);
      carry = d / 10;
    }
    // A carry out of the top digit adds a new leading 1, after any '-'. Example "99.96" with 1
    // decimal: "9996" plus 5 becomes "0001" with a carry, then "10001", and dropping the last
    // digit gives 1000.
    if (carry && (i < 0 || s[i] == '-')) s.insert(static_cast<std::size_t>(i + 1), 1, '1');
    s.pop_back();
  }
  const std::int64_t v = pa_atol(s.c_str());
  const char* digits = s.c_str();
  const bool negative = *digits == '-';
  if (negative) ++digits;
  // The parsed value must print back as the same digits. This catches stray characters ("12x"
  // reads 12), saturation past 64 bits, and text such as "abc" that reads as 0.
  if (v == 0) {
    // Nothing but zeros may read as zero.
    for (const char* q = digits; *q; ++q)
      if (*q != '0') return NUM_UNREADABLE;
  } else {
    char back[40];
    pa_ltoa_pad(v, back, 0);
    const char* b = back;
    if ((*b == '-') != negative) return NUM_UNREADABLE;
    if (*b == '-') ++b;
    while (*digits == '0') ++digits;
    if (std::strcmp(b, digits) != 0) return NUM_UNREADABLE;
  }
  *value = v;
  return NUM_OK;
}

// The cursor column and horizontal offset are reset before the read. Blanks, NULs and the fill
// character are trimmed from both ends of the usable width.
int pa_num_text(RHPS* rhp, ifcb* ifp, char* buf, int size) {
  const int usable = pa_ifield_usable(ifp);
  if (usable > NUM_TEXT_MAX) return NUM_INVALID;
  ifp->lcurx = 0;
  ifp->lhoff = 0;
  num_attrs a;
  read_attrs(rhp, ifp, a);
  const PP8* row = pa_ifield_row(ifp);
  auto pad = [&](char c) { return c == ' ' || c == '\0' || static_cast<unsigned char>(c) == ifp->lfill; };
  int start = 0, end = usable;
  while (start < end && pad(row[start])) ++start;
  while (end > start && pad(row[end - 1])) --end;
  const std::string t(row + start, row + end);
  // Exponent form is copied exactly as typed, with no check of its characters.
  if (a.options & NUMOPT_EXP) {
    if (a.kind == KIND_LOCALE) return NUM_INVALID;
    if (static_cast<int>(t.size()) >= size) return NUM_UNREADABLE;
    std::memcpy(buf, t.c_str(), t.size() + 1);
    return NUM_OK;
  }
  const bool locale = a.kind == KIND_LOCALE;
  const char* thousands = locale ? a.fmt->thousands : "";
  const char point = locale ? a.fmt->point[0] : '.';
  const char* currency = locale ? a.fmt->currency : "";
  const int position = locale ? a.fmt->currencypos : 0;

  std::string digits;
  bool negative = false, signed_ = false, paren = false, point_seen = false;
  const std::size_t n = t.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = t[i];
    if (c == ' ') {
      // With currency position 3 the blank before the currency text is skipped. A locale field may
      // also end in " CR", which marks the value negative.
      if (locale && position == 3 && starts_with(t.c_str() + i + 1, currency)) {
        i += 1 + std::strlen(currency);
        continue;
      }
      if (locale && t.compare(i + 1, std::string::npos, "CR") == 0) {
        if (signed_) return NUM_NO_FIT;
        negative = signed_ = true;
        i = n;
        break;
      }
      // A blank ends the number; anything after it makes the text no number.
      return NUM_NO_FIT;
    }
    if (c >= '0' && c <= '9') {
      digits += c;
    } else if (c == point) {
      if (point_seen) return NUM_NO_FIT;
      point_seen = true;
      digits += '.';
    } else if (locale && *currency && c == currency[0]) {
      if (!starts_with(t.c_str() + i, currency)) return NUM_NO_FIT;
      i += std::strlen(currency);
      if (position == 2 && i < n && t[i] == ' ') ++i;
      continue;
    } else if (locale && *thousands && c == thousands[0]) {
      // Group separators carry no value.
    } else if (c == '-' || (locale && c == '(')) {
      if (signed_) return NUM_NO_FIT;
      negative = signed_ = true;
      paren = c == '(';
    } else if (locale && c == ')' && paren && i == n - 1) {
      // The closing parenthesis of a negative amount.
    } else {
      return NUM_NO_FIT;
    }
    ++i;
  }
  // A sign, point or currency alone is no number (an empty field is 0).
  if (!t.empty() && digits.find_first_of("0123456789") == std::string::npos) return NUM_NO_FIT;
  const std::string out = (negative ? "-" : "") + digits;
  if (static_cast<int>(out.size()) >= size) return NUM_UNREADABLE;
  std::memcpy(buf, out.c_str(), out.size() + 1);
  return NUM_OK;
}

// A field without FLD_NUMERIC can only be read with 0 decimals. An empty field yields "" here,
// which pa_num_scale reads as 0.
int pa_num_get(RHPS* rhp, ifcb* ifp, std::int64_t* value, int decimals, int rounding) {
  num_attrs a;
  read_attrs(rhp, ifp, a);
  if (a.options & NUMOPT_EXP) return NUM_INVALID;
  if (!(ifp->lflags & FLD_NUMERIC) && decimals != 0) return NUM_INVALID;
  char buf[NUM_GET_BUF];
  const int r = pa_num_text(rhp, ifp, buf, sizeof buf);
  if (r != NUM_OK) return r;
  return pa_num_scale(value, decimals, rounding, buf);
}

int pa_num_put(RHPS* rhp, ifcb* ifp, std::int64_t value, int decimals) {
  num_attrs a;
  read_attrs(rhp, ifp, a);
  if (!(ifp->lflags & FLD_NUMERIC) && decimals != 0) return NUM_INVALID;
  if (decimals < 0 || decimals > 18) return NUM_INVALID;
  // With bit 0x0001 of lflags set, zero is written as an empty field.
  if (value == 0 && (ifp->lflags & 0x0001)) return pa_num_format(rhp, ifp, "");
  const bool negative = value < 0;
  std::uint64_t mag = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  // f is the field's decimals, while decimals is the scale of the value passed in. Example 12345
  // at 3 decimals into a 2-decimal field: half is 5, giving 12350. That becomes "12350", then
  // "1235", then "12.35"; with T it becomes "12.34".
  const int f = a.decimals;
  if (decimals > f && !(a.options & NUMOPT_TRUNC)) {
    std::uint64_t half = 5;
    for (int k = decimals - f - 1; k > 0; --k) half *= 10;
    mag += half;
  }
  // Padding to mindigits+decimals and then adding or dropping digits to reach f leaves mindigits
  // integer digits. For example, 45 at 0 decimals becomes "4500" and then "45.00".
  std::string d = digits_of(mag, a.mindigits + decimals);
  for (int k = decimals; k < f; ++k) d += '0';
  for (int k = decimals; k > f && !d.empty(); --k) d.pop_back();
  if (f > 0) {
    while (static_cast<int>(d.size()) <= f) d.insert(d.begin(), '0');
    d.insert(d.size() - f, 1, '.');
  }
  // A value that rounds to zero shows no sign.
  if (negative && d.find_first_of("123456789") != std::string::npos) d.insert(d.begin(), '-');
  return pa_num_format(rhp, ifp, d.c_str());
}

int pa_num_format(RHPS* rhp, ifcb* ifp, const char* text) {
  while (*text == ' ') ++text;
  // The attribute is cleared first, so it stays set only while the written value is negative.
  ifp->lcatt = 0;
  if (*text == '\0') return pa_ifield_put_text(ifp, "");
  num_attrs a;
  read_attrs(rhp, ifp, a);
  if (a.options & NUMOPT_EXP) return pa_ifield_put_text(ifp, text);
  const bool negative = *text == '-';
  const char* p = text + (negative ? 1 : 0);
  while (*p == ' ') ++p;
  const bool locale = a.kind == KIND_LOCALE;
  const char* thousands = locale ? a.fmt->thousands : "";
  const char* point = locale ? a.fmt->point : ".";
  const char* currency = locale ? a.fmt->currency : "";
  const int position = locale ? a.fmt->currencypos : 0;
  const char style = locale ? a.negstyle : 0;

  const char* dot = std::strchr(p, '.');
  const std::string whole(p, dot ? dot : p + std::strlen(p));
  std::string number;
  // Separators go before each group of three from the right, so "1234567" becomes "1,234,567" in a
  // locale field.
  for (std::size_t k = 0; k < whole.size(); ++k) {
    if (k > 0 && *thousands && (whole.size() - k) % 3 == 0) number += thousands;
    number += whole[k];
  }
  if (dot) {
    number += point;
    number += dot + 1;
  }

  std::string out;
  // Only locale fields use a sign style; the other kinds always get a leading '-'. A positive
  // value gets a blank for 'P' and three blanks for 'C', so signed and unsigned values line up.
  // Example: -1234.5 with the default record and no style gives "-$1,234.5".
  if (negative && style == 'P') out += '(';
  if (negative && style != 'P' && style != 'C' && style != 'N') out += '-';
  if (position == 0 || position == 2) {
    out += currency;
    if (position == 2 && *currency) out += ' ';
  }
  out += number;
  if (position == 1 || position == 3) {
    if (position == 3 && *currency) out += ' ';
    out += currency;
  }
  if (style == 'P') out += negative ? ")" : " ";
  if (style == 'C') out += negative ? " CR" : "   ";
  if (negative && a.negatt) ifp->lcatt = static_cast<PP16>(a.negatt);
  return pa_ifield_put_text(ifp, out.c_str());
}

// The mode argument is ignored. The limits are scaled with the field's decimals and rounding.
// Example: minimum "10" with 2 decimals gives 1000, so "9.99" (999) returns NUM_RANGE. On success
// the result is that of rewriting through pa_num_put.
int pa_num_check(RHPS* rhp, ifcb* ifp, int) {
  num_attrs a;
  read_attrs(rhp, ifp, a);
  const int rounding = !(a.options & NUMOPT_TRUNC);
  std::int64_t lo = 0, hi = 0;
  // A limit that does not read as a number limits nothing.
  const bool has_lo = a.min && pa_num_scale(&lo, a.decimals, rounding, a.min) == NUM_OK;
  const bool has_hi = a.max && pa_num_scale(&hi, a.decimals, rounding, a.max) == NUM_OK;
  std::int64_t v = 0;
  const int r = pa_num_get(rhp, ifp, &v, a.decimals, rounding);
  if (r != NUM_OK) return r;
  if ((has_lo && v < lo) || (has_hi && v > hi)) return NUM_RANGE;
  return pa_num_put(rhp, ifp, v, a.decimals);
}

namespace {
// The field is copied back even when run fails, so changes such as the cursor reset in pa_num_text
// reach the panel field.
template <typename F>
int on_panel_field(RHPS* rhp, panfcb* f, F&& run) {
  ifcb b{};
  pa_ifcb_from_panfcb(rhp, &b, f);
  const int r = run(&b);
  pa_panfcb_from_ifcb(f, &b);
  return r;
}
}  // namespace

int pa_num_get(RHPS* rhp, panfcb* f, std::int64_t* value, int decimals, int rounding) {
  return on_panel_field(rhp, f, [&](ifcb* b) { return pa_num_get(rhp, b, value, decimals, rounding); });
}

int pa_num_put(RHPS* rhp, panfcb* f, std::int64_t value, int decimals) {
  return on_panel_field(rhp, f, [&](ifcb* b) { return pa_num_put(rhp, b, value, decimals); });
}

// The static_casts pick the ifcb or panfcb overload of pa_num_get and pa_num_put for each slot.
void pa_install_default_handlers(RHPS* rhp) {
  rhp->hooks[0] = reinterpret_cast<pa_hook_routine>(static_cast<pa_numget_hook>(&pa_num_get));
  rhp->hooks[1] = reinterpret_cast<pa_hook_routine>(static_cast<pa_numput_hook>(&pa_num_put));
  rhp->hooks[2] = reinterpret_cast<pa_hook_routine>(static_cast<pa_fnumget_hook>(&pa_num_get));
  rhp->hooks[3] = reinterpret_cast<pa_hook_routine>(static_cast<pa_fnumput_hook>(&pa_num_put));
  rhp->hooks[PA_HOOK_NUMCHECK] = reinterpret_cast<pa_hook_routine>(static_cast<pa_numcheck_hook>(&pa_num_check));
  pa_size_tables(rhp, 16, 0);
}
