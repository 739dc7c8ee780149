/*
 * Converts each coded value between its compact stored form and the text of panfcb and ifcb
 * fields, plain strings and streams. The to and from pairs for the two field kinds mostly meet in
 * one helper through field_of. parsestring takes typed text and returns accepted, or rewritten
 * when it has put the stored form back into the text. cphone, czipcd and cflstcd keep punctuation
 * out of storage and add it on output, while the other types hold integers. Cpanel_enum parses the
 * field's value list from its extended attributes on every conversion, and maps list text to an
 * index and back.
 */
#include "base/coded_fields.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <string>

#include "base/check.h"
#include "base/hooks.h"
#include "base/panel_convert.h"
#include "base/streams.h"
#include "base/text_utils.h"

namespace {

// The longest word the stream input operators take.
constexpr int max_input_word = 100;

// Fills a field of width bytes with at most width - 1 characters, blanks after them and a NUL
// last: width 6 and "42" give "42", three blanks and the NUL. A width of 0 or less leaves the
// field untouched.
void text_to_field(const field_ref& f, const char* text, int len) {
  if (f.width <= 0) return;
  int w = f.width - 1;
  int n = len < w ? len : w;
  std::memcpy(f.data, text, n);
  std::memset(f.data + n, ' ', w - n);
  f.data[w] = '\0';
}

// Fill the blank positions [0, n) of dst from def; a default that holds no
// text (NUL bytes) leaves blanks.
void fill_front(char* dst, int n, const char* def) {
  for (int i = 0; i < n; ++i) dst[i] = def[i] != '\0' ? def[i] : ' ';
}

}  // namespace

// --- cphone ----------------------------------------------------------------

void cphone::to(char* buf, int slen_including_null) const {
  // The size picks the layout: with buf_ "5551234567", 13 gives "555-123-4567", 14 gives
  // "(555)123-4567" and 15 gives "(555) 123-4567". out holds the longest with its NUL, and blanks
  // stored for unknown digits print as blanks, so the punctuation keeps its columns.
  TNZ_ASSERT(slen_including_null >= 13 && slen_including_null <= 15);
  const char* p = buf_;
  bool none = empty();
  char out[16];
  switch (slen_including_null) {
    case 13:
      if (none) {
        std::snprintf(out, sizeof out, "   -   -    ");
      } else {
        std::snprintf(out, sizeof out, "%.3s-%.3s-%.4s", p, p + 3, p + 6);
      }
      break;
    case 14:
      // An empty number keeps the parentheses and the dash, among blanks.
      std::snprintf(out, sizeof out, "(%-3.3s)%-3.3s-%-4.4s", none ? "" : p, none ? "" : p + 3,
                    none ? "" : p + 6);
      break;
    default:
      if (none) {
        std::snprintf(out, sizeof out, "(   )    -    ");
      } else {
        std::snprintf(out, sizeof out, "(%.3s) %.3s-%.4s", p, p + 3, p + 6);
      }
      break;
  }
  std::memcpy(buf, out, slen_including_null);
}

void cphone::to(panfcb* f) const { to(f->data, f->datawidth); }
void cphone::to(ifcb* f) const { to(f->ldata, f->ldw); }

void cphone::from(const char* text, int slen_including_null) {
  TNZ_ASSERT(slen_including_null >= 13 && slen_including_null <= 15);
  // The dashed parts sit at fixed positions 0, 4 and 8; short text is blank-padded first so the
  // copies never read past its end.
  if (slen_including_null == 13) {
    std::string t(text, strnlen(text, 12));
    t.resize(12, ' ');
    std::memcpy(buf_, t.data(), 3);
    std::memcpy(buf_ + 3, t.data() + 4, 3);
    std::memcpy(buf_ + 6, t.data() + 8, 4);
    buf_[10] = buf_[11] = '\0';
  } else {
    parse(text);
  }
}

void cphone::from(const panfcb* f) {
  from(field_text(field_of(f)).c_str(), f->datawidth);
}
void cphone::from(const ifcb* f) { from(field_text(field_of(f)).c_str(), f->ldw); }

void cphone::parse(const char* text) {
  // Text of 13 or 14 characters is taken as "(AAA)PPP-NNNN" or "(AAA) PPP-NNNN" and copied by
  // position, with the punctuation unchecked; any other length is scanned for digits.
  std::size_t len = std::strlen(text);
  if (len == 13) {
    std::memcpy(buf_, text + 1, 3);
    std::memcpy(buf_ + 3, text + 5, 3);
    std::memcpy(buf_ + 6, text + 9, 4);
  } else if (len == 14) {
    std::memcpy(buf_, text + 1, 3);
    std::memcpy(buf_ + 3, text + 6, 3);
    std::memcpy(buf_ + 6, text + 10, 4);
  } else {
    char digits[10];
    int n = 0;
    // At most ten digits are kept, right-aligned behind blanks: "555-1234" stores three blanks and
    // "5551234".
    for (const char* p = text; *p && n < 10; ++p) {
      if (std::isdigit(static_cast<unsigned char>(*p))) digits[n++] = *p;
    }
    std::memset(buf_, ' ', 10 - n);
    std::memcpy(buf_ + (10 - n), digits, n);
  }
  buf_[10] = buf_[11] = '\0';
}

int cphone::from_with_default(const cphone& def, const char* text) {
  // The parse stays in the buffer even when 0 is returned.
  parse(text);
  int lead = 0;
  while (lead < 10 && buf_[lead] == ' ') ++lead;
  int digits = ::rlen(buf_, 10) - lead;
  // No leading blank means all ten positions are filled; fewer than four digits are refused. For
  // "555-1234" lead is 3, so def's first three characters fill the area-code positions.
  if (lead == 0 || digits < 4 || digits > 9) return 0;
  fill_front(buf_, lead, def.buf_);
  return 1;
}

fld_parse::parseval cphone::parsestring(char* text, int slen_without_zerobyte) {
  // Only the 14-character "(AAA) PPP-NNNN" form comes here, and it is accepted whatever parse made
  // of it.
  TNZ_ASSERT(slen_without_zerobyte == 14);
  parse(text);
  return fld_parse::accepted;
}

cfx<14, 12> cphone::dashed() const {
  char out[13];
  to(out, 13);
  cfx<14, 12> d;
  d.from(out);
  return d;
}

std::ostream& operator<<(std::ostream& os, const cphone& v) {
  char out[15];
  v.to(out, 15);
  return os << out;
}

std::istream& operator>>(std::istream& is, cphone& v) {
  char word[max_input_word + 1] = {};
  // setw bounds the read to the word buffer. One blank-delimited word is read, so "(555) 123-4567"
  // gives only "(555)", stored as seven blanks and "555"; on failure v is unchanged.
  if (is >> std::setw(sizeof word) >> word) v.parse(word);
  return is;
}

// --- cext ----------------------------------------------------------------

namespace {
// The extension without leading blanks, at most 4 characters.
std::string ext_text(const char* buf) {
  const char* p = buf;
  while (*p == ' ') ++p;
  std::string t(p, strnlen(p, 4));
  return t;
}
}  // namespace

int cext::tostr(char* buf) const {
  justify_into(buf, 4, 1, ext_text(buf_));
  return 4;
}

void cext::to(panfcb* f) const {
  std::string t = ext_text(buf_);
  text_to_field(field_of(f), t.data(), static_cast<int>(t.size()));
}
void cext::to(ifcb* f) const {
  std::string t = ext_text(buf_);
  text_to_field(field_of(f), t.data(), static_cast<int>(t.size()));
}

void cext::from(const char* text) {
  // Zero keeps the blanks cstr_blank set; otherwise "%4ld" right-aligns the number in four
  // columns, so 42 gives "  42".
  long value = atol_digits(text);
  cstr_blank(buf_, 6);
  // The field holds 5 characters: a longer number keeps its first 5 digits.
  if (value != 0) std::snprintf(buf_, 6, "%4ld", value);
  buf_[5] = '\0';
  // A shorter snprintf result leaves a gap before the NUL at 5, which is blanked: "  42" ends as "
  // 42 ".
  std::size_t n = std::strlen(buf_);
  if (n < 5) std::memset(buf_ + n, ' ', 5 - n);
}

fld_parse::parseval cext::parsestring(char* text, int slen_without_zerobyte) {
  TNZ_ASSERT(slen_without_zerobyte <= 4);
  from(text);
  std::string t = ext_text(buf_);
  // justify_into writes into width + 1 scratch bytes and only width bytes go back, so the caller's
  // text keeps its own terminator; rewritten tells the caller the text changed.
  std::string scratch(static_cast<std::size_t>(slen_without_zerobyte) + 1, '\0');
  justify_into(scratch.data(), slen_without_zerobyte, 1, t);
  std::memcpy(text, scratch.data(), slen_without_zerobyte);
  return fld_parse::rewritten;
}

int cext::validchar(char ch) { return ch == ' ' || std::isdigit(static_cast<unsigned char>(ch)); }

std::ostream& operator<<(std::ostream& os, const cext& v) {
  char out[5];
  v.tostr(out);
  return os << out;
}

// --- czipcd --------------------------------------------------------------

int czipcd::tostr(char* buf) const {
  // A NUL first byte means no code and shows ten blanks. Otherwise the dash appears only when the
  // extension is not all blank: stored "123456789" shows "12345-6789", while a code without
  // extension shows a blank there.
  if (buf_[0] == '\0') {
    std::memset(buf, ' ', 10);
  } else {
    std::memcpy(buf, buf_, 5);
    buf[5] = ::allblank(buf_ + 5, 4) ? ' ' : '-';
    std::memcpy(buf + 6, buf_ + 5, 4);
  }
  buf[10] = '\0';
  return 10;
}

namespace {
void zip_to_field(const field_ref& f, const czipcd& z) {
  char out[11];
  z.tostr(out);
  // Panel fields always show the dash at position 5, even with no extension, once width - 1
  // exceeds 5, so that position is text and not the terminator.
  text_to_field(f, out, 10);
  if (f.width > 6) f.data[5] = '-';
}
}  // namespace

void czipcd::to(panfcb* f) const { zip_to_field(field_of(f), *this); }
void czipcd::to(ifcb* f) const { zip_to_field(field_of(f), *this); }

void czipcd::from(const char* text) {
  int len = static_cast<int>(std::strlen(text));
  char code[10];
  std::memset(code, ' ', 9);
  code[9] = '\0';
  std::memcpy(code, text, len < 5 ? len : 5);
  // Text of 10 or more characters is taken to carry a separator at position 5, so "12345-6789" and
  // "123456789" both store extension "6789". At most four extension characters are kept.
  int ext = len >= 10 ? 6 : 5;
  if (len > ext) {
    int n = len - ext < 4 ? len - ext : 4;
    std::memcpy(code + 5, text + ext, n);
  }
  std::memcpy(buf_, code, 10);
}

void czipcd::from(const panfcb* f) { from(field_text(field_of(f)).c_str()); }
void czipcd::from(const ifcb* f) { from(field_text(field_of(f)).c_str()); }

int czipcd::from_with_default(const czipcd& def, const char* text) {
  from(text);
  int n = ::rlen(buf_, 5);
  if (n > 4) return 0;
  // The n code characters move to the right end and def fills the 5 - n front positions: with n 3,
  // positions 2 to 4 hold the code and positions 0 and 1 come from def.
  std::memmove(buf_ + (5 - n), buf_, n);
  fill_front(buf_, 5 - n, def.buf_);
  return 1;
}

fld_parse::parseval czipcd::parsestring(char* text, int slen_without_zerobyte) {
  // The display form: 5 characters, the separator and 4 more.
  constexpr int strbuflen = 11;
  TNZ_ASSERT(slen_without_zerobyte == (strbuflen - 1));
  from(text);
  return fld_parse::accepted;
}

std::ostream& operator<<(std::ostream& os, const czipcd& v) {
  char out[11];
  v.tostr(out);
  return os << out;
}

std::istream& operator>>(std::istream& is, czipcd& v) {
  char word[max_input_word + 1] = {};
  if (is >> std::setw(sizeof word) >> word) v.from(word);
  return is;
}

// --- cflstcd -------------------------------------------------------------

int cflstcd::tostr(char* buf) const {
  std::memcpy(buf, buf_, 2);
  buf[2] = '-';
  std::memcpy(buf + 3, buf_ + 2, 6);
  buf[9] = '\0';
  return 9;
}

void cflstcd::to(panfcb* f) const {
  TNZ_ASSERT(f->datawidth == strbuflen);
  tostr(f->data);
}
void cflstcd::to(ifcb* f) const {
  TNZ_ASSERT(f->ldw == strbuflen);
  tostr(f->ldata);
}

void cflstcd::from(const char* text, int len) {
  // A dash at position 2 of text longer than 8 marks the display form, copied around the dash
  // ("12-345678" stores "12345678"); other text goes to fixed_from as the undashed form.
  if (len > 8 && text[2] == '-') {
    std::memcpy(buf_, text, 2);
    std::memcpy(buf_ + 2, text + 3, 6);
  } else {
    fixed_from(buf_, 10, 8, text, len);
  }
  buf_[8] = buf_[9] = '\0';
}

void cflstcd::from(const char* text) { from(text, static_cast<int>(std::strlen(text))); }
void cflstcd::from(const panfcb* f) {
  std::string t = field_text(field_of(f));
  from(t.c_str(), static_cast<int>(t.size()));
}
void cflstcd::from(const ifcb* f) {
  std::string t = field_text(field_of(f));
  from(t.c_str(), static_cast<int>(t.size()));
}

cfx<4, 2> cflstcd::prefix() const {
  cfx<4, 2> p;
  fixed_from(p.data(), 4, 2, buf_, 2);
  return p;
}

cfx<6, 4> cflstcd::middle() const {
  cfx<6, 4> m;
  fixed_from(m.data(), 6, 4, buf_ + 2, 4);
  return m;
}

std::ostream& operator<<(std::ostream& os, const cflstcd& v) {
  char out[10];
  v.tostr(out);
  return os << out;
}

// --- cyesno --------------------------------------------------------------

int cyesno::tostr(char* buf) const {
  std::strcpy(buf, v_ ? "Yes" : "No");
  return v_ ? 3 : 2;
}

void cyesno::tostrbuf(char* buf, int size) const {
  // A 4-byte field gets "Yes" or "No ", three columns either way; any other size gets just Y or N,
  // with no terminator written.
  if (size == 4) {
    std::strcpy(buf, v_ ? "Yes" : "No ");
  } else {
    buf[0] = v_ ? 'Y' : 'N';
  }
}

void cyesno::to(panfcb* f) const { tostrbuf(f->data, f->datawidth); }
void cyesno::to(ifcb* f) const { tostrbuf(f->ldata, f->ldw); }
// Only an uppercase Y first counts as yes; "yes" or empty text store 0.
void cyesno::from(const char* text) { v_ = text[0] == 'Y' ? 1 : 0; }
void cyesno::from(const panfcb* f) { from(field_text(field_of(f)).c_str()); }
void cyesno::from(const ifcb* f) { from(field_text(field_of(f)).c_str()); }
fld_parse::parseval cyesno::parsestring(char* text, int) {
  from(text);
  return fld_parse::accepted;
}

std::ostream& operator<<(std::ostream& os, const cyesno& v) {
  return os << (v.get() ? "Yes" : "No");
}

// --- cticket and carrcd --------------------------------------------------

void cticket::tostrbuf(char* buf, int slen_without_zerobyte, int leftjust) const {
  TNZ_ASSERT(slen_without_zerobyte >= 6);
  // Zero shows as an all-blank field; other values are zero-filled to at least six digits (42
  // gives "000042"), and larger values give more digits.
  if (v_ == 0) {
    justify_into(buf, slen_without_zerobyte, leftjust, "");
    return;
  }
  char digits[16];
  std::snprintf(digits, sizeof digits, "%06u", static_cast<unsigned>(v_));
  justify_into(buf, slen_without_zerobyte, leftjust, digits);
}

int cticket::tostr(char* buf) const {
  tostrbuf(buf, 6, 0);
  return 6;
}

void cticket::to(panfcb* f) const {
  // The terminator is left out of the width; the text goes left unless the field has
  // FLD_RIGHTJUST.
  tostrbuf(f->data, f->datawidth - 1, !(f->flags & FLD_RIGHTJUST));
}
void cticket::to(ifcb* f) const { tostrbuf(f->ldata, f->ldw - 1, !(f->lflags & FLD_RIGHTJUST)); }

cfx<8, 6> cticket::text() const {
  // Here zero is "000000", unlike tostrbuf's blank field.
  char digits[16];
  std::snprintf(digits, sizeof digits, "%06u", static_cast<unsigned>(v_));
  cfx<8, 6> t;
  t.from(digits);
  return t;
}

std::ostream& operator<<(std::ostream& os, const cticket& v) { return os << v.text(); }

void carrcd::tostrbuf(char* buf, int slen_without_zerobyte, int leftjust) const {
  TNZ_ASSERT(slen_without_zerobyte >= 3);
  if (v_ == 0) {
    justify_into(buf, slen_without_zerobyte, leftjust, "");
    return;
  }
  // Hundreds, tens and units, so 7 shows as "007".
  char digits[3] = {static_cast<char>('0' + v_ / 100), static_cast<char>('0' + (v_ % 100) / 10),
                    static_cast<char>('0' + v_ % 10)};
  justify_into(buf, slen_without_zerobyte, leftjust, std::string_view(digits, 3));
}

int carrcd::tostr(char* buf) const {
  tostrbuf(buf, 3, 1);
  return 3;
}

void carrcd::to(panfcb* f) const {
  tostrbuf(f->data, f->datawidth - 1, !(f->flags & FLD_RIGHTJUST));
}
void carrcd::to(ifcb* f) const { tostrbuf(f->ldata, f->ldw - 1, !(f->lflags & FLD_RIGHTJUST)); }

std::ostream& operator<<(std::ostream& os, const carrcd& v) {
  char out[4];
  v.tostr(out);
  return os << out;
}

// --- Cpanel_enum ---------------------------------------------------------

int Cpanel_enum::parse_xa(panxa* xa, PANXASS& pss, char* buf) {
  TNZ_ASSERT((xa) && (xa->xbits & (1 << 2)));
  // pss is reset and pointed at the caller's buffer and the XA_VALUES text; pa_parse_xa then fills
  // its values and the count xasn.
  pss = PANXASS{};
  pss.buf = buf;
  pss.bufsize = xa_buffer_size;
  pss.text = xa->xattr[XA_VALUES];
  return pa_parse_xa(pss);
}

void Cpanel_enum::common_from(PP8* text, int len, panxa* xa, int fieldtype) {
  char buf[xa_buffer_size];
  PANXASS pss;
  parse_xa(xa, pss, buf);
  TNZ_ASSERT(pss.xasn > 0);
  // The field's text is at most len - 1 bytes, cut at a NUL and then by rlen before matching.
  int n = len > 1 ? static_cast<int>(strnlen(text, len - 1)) : 0;
  n = ::rlen(text, n);
  // FLD_TYPE_SKIP_FIRST lists never match entry 0 and store positions counted from entry 1: with
  // values "-", "Red", "Blue", text "Blue" matches entry 2 and stores 1. Text with no exact
  // length-and-bytes match leaves 0.
  int first = fieldtype == FLD_TYPE_SKIP_FIRST ? 1 : 0;
  v_ = 0;
  for (int i = first; i < pss.xasn; ++i) {
    if (std::strlen(pss.values[i]) == static_cast<std::size_t>(n) &&
        std::memcmp(pss.values[i], text, n) == 0) {
      v_ = static_cast<std::int16_t>(i - first);
      return;
    }
  }
}

void Cpanel_enum::from(const panfcb* f) { common_from(f->data, f->datawidth, f->xa, f->type); }
void Cpanel_enum::from(const ifcb* f) { common_from(f->ldata, f->ldw, f->lxa, f->ltype); }

namespace {
void enum_to_field(const field_ref& f, int value) {
  char buf[Cpanel_enum::xa_buffer_size];
  PANXASS pss;
  Cpanel_enum::parse_xa(f.xa, pss, buf);
  int index = value + (f.type == FLD_TYPE_SKIP_FIRST ? 1 : 0);
  // The bound is checked on the list position actually shown, so the
  // skipped first entry of type 8 lists cannot push it past the end.
  if (value < 0 || index >= pss.xasn) {
    message_stream m;
    m << "Warning: Bad data for " << (f.xa->xattr[XA_VALUES] ? f.xa->xattr[XA_VALUES] : "");
    show_message(m, "", 1);
    index = f.type == FLD_TYPE_SKIP_FIRST ? 1 : 0;
  }
  // The fallback can itself be past the end, as with a skip-first list of one entry, and then
  // empty text is written.
  const char* text = index < pss.xasn ? pss.values[index] : "";
  fld_puttrunc(f, text);
}
}  // namespace

void Cpanel_enum::to(panfcb* f) const { enum_to_field(field_of(f), v_); }
void Cpanel_enum::to(ifcb* f) const { enum_to_field(field_of(f), v_); }
