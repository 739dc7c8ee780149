// Coded text field types: compact stored forms with punctuated display
// forms.
//
// | type        | storage     | stored form                          | display form      |
// |-------------|-------------|--------------------------------------|-------------------|
// | cphone      | cfx<12,10>  | area, exchange, number; blanks for   | (AAA) PPP-NNNN,   |
// |             |             | unknown digits; NUL first = none     | (AAA)PPP-NNNN or  |
// |             |             |                                      | AAA-PPP-NNNN      |
// | cext        | cstr<6>     | "%4d", all blank for none            | 4 chars, left     |
// | czipcd      | cstr<10>    | 5-char code, 4-char extension        | 12345-6789        |
// | cflstcd     | cfx<10,8>   | 2-char prefix, 6-char shop part      | NN-NNNNNN         |
// | cyesno      | signed 16   | nonzero = yes                        | Yes / No          |
// | cticket     | unsigned 32 | 0 = none                             | 6 digits, 0-filled|
// | carrcd      | unsigned 16 | 0 = none                             | 3 digits          |
// | Cpanel_enum | signed 16   | index into the field's value list    | the value's text  |
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>

#include "base/fixed_text.h"
#include "base/numeric_fields.h"
#include "base/panel_records.h"

class cphone : public cfx<12, 10> {
 public:
  cphone() = default;
  // size counts the terminator: 13 AAA-PPP-NNNN, 14 (AAA)PPP-NNNN,
  // 15 (AAA) PPP-NNNN.
  void to(char* buf, int slen_including_null) const;
  void to(panfcb* f) const;
  void to(ifcb* f) const;
  void from(const char* text, int slen_including_null);
  void from(const panfcb* f);
  void from(const ifcb* f);
  void parse(const char* text);
  // Parse text; a number of 4 to 9 digits gets its missing leading digits
  // from def. Returns 1 when it was completed, else 0.
  int from_with_default(const cphone& def, const char* text);
  fld_parse::parseval parsestring(char* text, int slen_without_zerobyte);
  cfx<14, 12> dashed() const;
  // True when the value holds no number (NUL first byte).
  bool empty() const { return buf_[0] == '\0'; }
};

class cext : public cstr<6> {
 public:
  cext() = default;
  int tostr(char* buf) const;
  void to(panfcb* f) const;
  void to(ifcb* f) const;
  void from(const char* text);
  fld_parse::parseval parsestring(char* text, int slen_without_zerobyte);
  static int validchar(char ch);
};

class czipcd : public cstr<10> {
 public:
  czipcd() = default;
  int tostr(char* buf) const;
  void to(panfcb* f) const;
  void to(ifcb* f) const;
  void from(const char* text);
  void from(const panfcb* f);
  void from(const ifcb* f);
  // from(text); a code part of 4 or fewer characters is right-aligned and
  // its front taken from def. Returns 1 then, else 0.
  int from_with_default(const czipcd& def, const char* text);
  fld_parse::parseval parsestring(char* text, int slen_without_zerobyte);
};

class cflstcd : public cfx<10, 8> {
 public:
  cflstcd() = default;
  int tostr(char* buf) const;
  void to(panfcb* f) const;
  void to(ifcb* f) const;
  void from(const char* text, int len);
  void from(const char* text);
  void from(const panfcb* f);
  void from(const ifcb* f);
  cfx<4, 2> prefix() const;
  cfx<6, 4> middle() const;
};

class cyesno {
 public:
  cyesno() = default;
  int tostr(char* buf) const;
  void tostrbuf(char* buf, int size) const;
  void to(panfcb* f) const;
  void to(ifcb* f) const;
  void from(const char* text);
  void from(const panfcb* f);
  void from(const ifcb* f);
  fld_parse::parseval parsestring(char* text, int len);
  int get() const { return v_; }
  cyesno& operator=(int v) {
    v_ = static_cast<std::int16_t>(v);
    return *this;
  }

 private:
  std::int16_t v_;
};

class cticket {
 public:
  cticket() = default;
  void tostrbuf(char* buf, int slen_without_zerobyte, int leftjust) const;
  int tostr(char* buf) const;
  void to(panfcb* f) const;
  void to(ifcb* f) const;
  cfx<8, 6> text() const;
  unsigned long get() const { return v_; }
  cticket& operator=(unsigned long v) {
    v_ = static_cast<std::uint32_t>(v);
    return *this;
  }

 private:
  std::uint32_t v_;
};

class carrcd {
 public:
  carrcd() = default;
  void tostrbuf(char* buf, int slen_without_zerobyte, int leftjust) const;
  int tostr(char* buf) const;
  void to(panfcb* f) const;
  void to(ifcb* f) const;
  unsigned get() const { return v_; }
  carrcd& operator=(unsigned v) {
    v_ = static_cast<std::uint16_t>(v);
    return *this;
  }

 private:
  std::uint16_t v_;
};

class Cpanel_enum {
 public:
  // Size of the work buffer that value lists are parsed into.
  static constexpr int xa_buffer_size = 500;

  Cpanel_enum() = default;
  static int parse_xa(panxa* xa, PANXASS& pss, char* buf);
  void common_from(PP8* text, int len, panxa* xa, int fieldtype);
  void from(const panfcb* f);
  void from(const ifcb* f);
  void to(panfcb* f) const;
  void to(ifcb* f) const;
  int get() const { return v_; }
  Cpanel_enum& operator=(int v) {
    v_ = static_cast<std::int16_t>(v);
    return *this;
  }

 private:
  std::int16_t v_;
};

static_assert(sizeof(cphone) == 12 && sizeof(cext) == 6 && sizeof(czipcd) == 10);
static_assert(sizeof(cflstcd) == 10 && sizeof(cyesno) == 2 && sizeof(cticket) == 4);
static_assert(sizeof(carrcd) == 2 && sizeof(Cpanel_enum) == 2);

std::ostream& operator<<(std::ostream& os, const cphone& v);
std::istream& operator>>(std::istream& is, cphone& v);
std::ostream& operator<<(std::ostream& os, const cext& v);
std::ostream& operator<<(std::ostream& os, const czipcd& v);
std::istream& operator>>(std::istream& is, czipcd& v);
std::ostream& operator<<(std::ostream& os, const cflstcd& v);
std::ostream& operator<<(std::ostream& os, const cyesno& v);
std::ostream& operator<<(std::ostream& os, const cticket& v);
std::ostream& operator<<(std::ostream& os, const carrcd& v);
