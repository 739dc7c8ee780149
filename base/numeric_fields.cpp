/*
 * Converts signed and unsigned integer fields, money held in cents and fixed-point values between
 * their stored binary form, text, form fields, streams and keys. Each value is first turned into a
 * std::string, which justify_into then pads or cuts into caller buffers or field lines. Parsing
 * reads the typed text into the value and writes it back right-justified. The powers_of_10 table
 * scales fixed places, and the assertions keep every index inside its seven entries.
 */
#include "base/numeric_fields.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/byte_order.h"
#include "base/check.h"
#include "base/hooks.h"
#include "base/panel_convert.h"
#include "base/text_utils.h"

const std::int64_t powers_of_10[7] = {1, 10, 100, 1000, 10000, 100000, 1000000};

// Writes width characters plus a NUL at buf[width], so buf needs width + 1 bytes; longer text is
// cut to its first width characters. Example: "42" at width 5, right-justified, gives three blanks
// and then "42".
void justify_into(char* buf, int width, int leftjust, std::string_view text) {
  if (width < 0) width = 0;
  int len = static_cast<int>(text.size());
  if (len >= width) {
    std::memcpy(buf, text.data(), width);
  } else if (leftjust) {
    std::memcpy(buf, text.data(), len);
    std::memset(buf + len, ' ', width - len);
  } else {
    std::memset(buf, ' ', width - len);
    std::memcpy(buf + (width - len), text.data(), len);
  }
  buf[width] = '\0';
}

namespace {

std::string number_text(long long v) { return std::to_string(v); }

void to_field(const field_ref& f, std::string_view text) {
  if (f.width <= 0) return;
  // The field's width counts its NUL; the field's right-justify flag chooses the side.
  justify_into(f.data, f.width - 1, !f.rightjust, text);
}

int copy_text(char* buf, const std::string& s) {
  std::memcpy(buf, s.c_str(), s.size() + 1);
  return static_cast<int>(s.size());
}

// The text right-justified at width len; rewrites text and reports whether
// that changed it. The scratch text is as long as the field, whatever the
// value's own text.
fld_parse::parseval rewrite_right(char* text, int len, const std::string& value) {
  if (len <= 0) return fld_parse::accepted;
  // The extra byte holds the NUL that justify_into writes at scratch[len], keeping it off the
  // caller's text.
  std::string scratch(static_cast<std::size_t>(len) + 1, '\0');
  justify_into(scratch.data(), len, 0, value);
  bool same = std::memcmp(scratch.data(), text, len) == 0;
  std::memcpy(text, scratch.data(), len);
  // Reports rewritten only when justifying changed the typed characters.
  return same ? fld_parse::accepted : fld_parse::rewritten;
}

int digit_or(char ch, const char* extra) {
  // The NUL check keeps strchr from matching the terminator of the extra set.
  return std::isdigit(static_cast<unsigned char>(ch)) || (ch != '\0' && std::strchr(extra, ch));
}

std::uint32_t unsigned_from(const char* text) {
  return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
}

}  // namespace

// --- ctint2, ctint2u, ctint4, ctint4u ---------------------------------------

namespace {

// The name a field type's reports give it.
template <class Stored>
constexpr const char* field_name() {
  if constexpr (std::is_same_v<Stored, std::int16_t>) return "ctint2";
  if constexpr (std::is_same_v<Stored, std::uint16_t>) return "ctint2u";
  if constexpr (std::is_same_v<Stored, std::int32_t>) return "ctint4";
  return "ctint4u";
}

}  // namespace

template <class Stored, class Value, std::size_t TextLimit>
int ctint_field<Stored, Value, TextLimit>::tostr(char* buf) const {
  return copy_text(buf, number_text(v_));
}
template <class Stored, class Value, std::size_t TextLimit>
void ctint_field<Stored, Value, TextLimit>::tostrbuf(char* buf, int width, int leftjust) const {
  justify_into(buf, width, leftjust, number_text(v_));
}
template <class Stored, class Value, std::size_t TextLimit>
void ctint_field<Stored, Value, TextLimit>::to(panfcb* f) const {
  to_field(field_of(f), number_text(v_));
}
template <class Stored, class Value, std::size_t TextLimit>
void ctint_field<Stored, Value, TextLimit>::to(ifcb* f) const {
  to_field(field_of(f), number_text(v_));
}
// Signed text keeps the low bits of its number as stored; unsigned text
// is read as an unsigned number first.
template <class Stored, class Value, std::size_t TextLimit>
void ctint_field<Stored, Value, TextLimit>::from(const char* text) {
  if constexpr (std::is_signed_v<Stored>) {
    // Example: ctint2 reading "70000" keeps 70000 - 65536 = 4464.
    v_ = static_cast<Stored>(static_cast<std::make_unsigned_t<Stored>>(std::atol(text)));
  } else {
    v_ = static_cast<Stored>(unsigned_from(text));
  }
}
template <class Stored, class Value, std::size_t TextLimit>
void ctint_field<Stored, Value, TextLimit>::from(const panfcb* f) {
  from(field_text(field_of(f)).c_str());
}
template <class Stored, class Value, std::size_t TextLimit>
void ctint_field<Stored, Value, TextLimit>::from(const ifcb* f) {
  from(field_text(field_of(f)).c_str());
}
template <class Stored, class Value, std::size_t TextLimit>
fld_parse::parseval ctint_field<Stored, Value, TextLimit>::parsestring(char* text, int len) {
  from(text);
  // The text is converted before its length is checked against TextLimit; an overlong text is
  // reported through the assertion handler.
  if (std::strlen(text) > TextLimit) {
    const std::string function =
        std::string("fld_parse::parseval ") + field_name<Stored>() + "::parsestring(char*, int)";
    tnz_assert_fail("slen_without_zerobyte < strbuflen", __FILE__, __LINE__, function.c_str());
  }
  return rewrite_right(text, len, number_text(v_));
}
template <class Stored, class Value, std::size_t TextLimit>
int ctint_field<Stored, Value, TextLimit>::validchar(char ch) {
  // Blanks are always valid; a minus sign only for the signed types.
  return digit_or(ch, std::is_signed_v<Stored> ? " -" : " ");
}
// A signed key has its sign bit flipped so that keys order as the numbers
// do; no index of the system is keyed on one, hence the warning.
template <class Stored, class Value, std::size_t TextLimit>
unsigned char* ctint_field<Stored, Value, TextLimit>::makekey(unsigned char* key) const {
  constexpr int width = static_cast<int>(sizeof(Stored));
  unsigned char* end = put_big_endian(key, static_cast<std::make_unsigned_t<Stored>>(v_), width);
  if constexpr (std::is_signed_v<Stored>) {
    // Example: int16 -1 is FF FF and becomes 7F FF, while 1 is 00 01 and becomes 80 01, so -1
    // sorts first.
    key[0] ^= 0x80;
    const std::string warning = std::string("Warning - ") + field_name<Stored>() + "::makekey called";
    message_box("", warning.c_str(), 1);
  }
  return end;
}

// TextLimit is the longest text of the 16-bit ranges and of the signed 32-bit range: 6 for -32768,
// 5 for 65535 and 11 for -2147483648.
template class ctint_field<std::int16_t, int, 6>;
template class ctint_field<std::uint16_t, unsigned, 5>;
template class ctint_field<std::int32_t, long, 11>;
template class ctint_field<std::uint32_t, unsigned long, 11>;

// --- ctmoney ---------------------------------------------------------------

namespace {
std::string money_text(long v) {
  char buf[32];
  long whole = v / 100;
  long cents = std::labs(v % 100);
  // The sign is written by hand when the whole part is 0, because -0 prints as 0: -5 cents gives
  // "-0.05", while -105 gets its sign from the whole part as "-1.05".
  std::snprintf(buf, sizeof buf, "%s%ld.%02ld", (whole == 0 && v < 0) ? "-" : "", whole, cents);
  return buf;
}
}  // namespace

int ctmoney::tostr(char* buf) const { return copy_text(buf, money_text(v_)); }
void ctmoney::tostrbuf(char* buf, int width, int leftjust) const {
  justify_into(buf, width, leftjust, money_text(v_));
}
void ctmoney::to(panfcb* f) const { to_field(field_of(f), money_text(v_)); }
void ctmoney::to(ifcb* f) const { to_field(field_of(f), money_text(v_)); }
void ctmoney::from(const char* text) {
  // Out-of-range text saturates at the 32-bit limits instead of wrapping.
  v_ = static_cast<std::int32_t>(std::clamp<long>(atofix_signed(text, 2), INT32_MIN, INT32_MAX));
}
bool ctmoney::try_from(const char* text) {
  const long cents = atofix_signed(text, 2);
  // Unlike from, out-of-range text leaves the stored value unchanged and reports false.
  if (cents < INT32_MIN || cents > INT32_MAX) return false;
  v_ = static_cast<std::int32_t>(cents);
  return true;
}
void ctmoney::from(const panfcb* f) { from(field_text(field_of(f)).c_str()); }
void ctmoney::from(const ifcb* f) { from(field_text(field_of(f)).c_str()); }
// Rounds half up to whole cents: 1.006 gives 100.6 + 0.5, floored to 101.
void ctmoney::from(double x) { v_ = static_cast<std::int32_t>(std::floor(100 * x + 0.5)); }
fld_parse::parseval ctmoney::parsestring(char* text, int len) {
  from(text);
  tostrbuf(text, len, 0);
  // The text is always reformatted right-justified and reported as rewritten, even when nothing
  // changed.
  return fld_parse::rewritten;
}
int ctmoney::validchar(char ch) { return digit_or(ch, " -."); }
// Rounds the cents half up: 1250 gives 12 + 1 = 13 and 1249 gives 12.
long ctmoney::dollars() const { return v_ / 100 + (v_ % 100 >= 50 ? 1 : 0); }
void ctmoney::to_big_endian() {
  unsigned char b[4];
  put_big_endian(b, static_cast<std::uint32_t>(v_), 4);
  // Afterwards v_ holds the big-endian bytes; read as a number it equals the value only on a
  // big-endian host.
  std::memcpy(&v_, b, 4);
}

std::ostream& operator<<(std::ostream& os, const ctmoney& v) { return os << money_text(v.get()); }

std::istream& operator>>(std::istream& is, ctmoney& v) {
  char c = 0;
  // The first non-blank character decides the sign; any other character is put back.
  if (!(is >> c)) return is;
  bool negative = c == '-';
  if (!negative) is.putback(c);
  long whole = 0;
  // Only a sign or a digit starts a whole part. Text starting with '.' goes straight to the cents,
  // and anything else yields 0 with that character left in the stream.
  if (negative || std::isdigit(static_cast<unsigned char>(c))) {
    is >> whole;
    // A '-' or '.' with no whole part is not a failed read.
    if (!is.eof() && (is.fail() || is.bad())) is.clear();
  }
  long cents = 0;
  int next = is.peek();
  if (next == '.') {
    is.get();
    int digits = 0;
    // At most two cent digits are read; further digits stay in the stream.
    while (digits < 2 && std::isdigit(is.peek())) {
      cents = cents * 10 + (is.get() - '0');
      ++digits;
    }
    // One digit means tenths: "-.5" gives 50 cents, stored as -50.
    if (digits == 1) cents *= 10;
  }
  long value = whole * 100 + cents;
  v.set(negative ? -value : value);
  return is;
}

// --- fixed point -----------------------------------------------------------

ctmoney cfix_point_support::multiply(int a, int nplaces, int b) {
  // The assertion keeps nplaces - 2 a valid index of powers_of_10, so nplaces runs from 2 to 6.
  // Example: a = 3, nplaces = 3 and b = -7 give -21 / 10 = -2.1, floored to -3.
  TNZ_ASSERT_MSG(
      (nplaces >= 2) && ((unsigned)nplaces < ((int)(sizeof(powers_of_10) / sizeof(powers_of_10[0])))),
      "(nplaces >= 2) && ((unsigned)nplaces < ((int)(sizeof(powers_of_10)/sizeof(powers_of_10[0]))))");
  // Floor on both sides of zero: a negative product is not pulled toward 0.
  double x = std::floor(static_cast<double>(a) * b / static_cast<double>(powers_of_10[nplaces - 2]));
  ctmoney m;
  m.set(static_cast<long>(x));
  return m;
}

double cfix_point_support::to_double(long value, int places) {
  return static_cast<double>(value) / static_cast<double>(powers_of_10[places]);
}

namespace {
std::string fix_text(long value, int places) {
  char buf[48];
  long scale = static_cast<long>(powers_of_10[places]);
  // The fraction is zero-padded to the given number of places: 12345 with 3 places gives "12.345".
  std::snprintf(buf, sizeof buf, "%ld.%0*ld", value / scale, places, std::labs(value % scale));
  return buf;
}
}  // namespace

int cfix_point_support::tostr(char* buf, long value, int places) {
  return copy_text(buf, fix_text(value, places));
}
long cfix_point_support::from(const char* text, int places) { return atofix_signed(text, places); }
void cfix_point_support::tostrbuf(char* buf, int width, int leftjust, long value, int places) {
  justify_into(buf, width, leftjust, fix_text(value, places));
}
std::ostream& cfix_point_support::write(std::ostream& os, long value, int places) {
  return os << fix_text(value, places);
}

ctmoney cpctg_support::pctg(int nplaces, int rate, ctmoney amount) {
  // nplaces + 2 must index powers_of_10, so nplaces runs from 0 to 4.
  TNZ_ASSERT_MSG(
      (nplaces >= 0) &&
          (((unsigned)nplaces + 2) < ((int)(sizeof(powers_of_10) / sizeof(powers_of_10[0])))),
      "(nplaces >= 0) && (((unsigned)nplaces +2 )< ((int)(sizeof(powers_of_10)/sizeof(powers_of_10[0]))))");
  // The rate has nplaces + 2 decimals: with nplaces 1, rate 75 is 0.075, and an amount of 2000
  // cents gives 150.
  double r = static_cast<double>(rate) / static_cast<double>(powers_of_10[nplaces + 2]);
  ctmoney m;
  // Rounded half up to whole cents.
  m.set(static_cast<long>(std::floor(amount.get() * r + 0.5)));
  return m;
}
