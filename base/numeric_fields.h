// Integer and money field types.
//
// Each type holds exactly its value (no other member, no virtual function)
// so that records made of them have a fixed byte layout. Default
// constructors leave the value unset until the owner sets it.
//
// | type    | value            | text   | keystrokes      | parsestring limit |
// |---------|------------------|--------|-----------------|-------------------|
// | ctint2  | signed 16-bit    | %hd    | blank - 0-9     | 6 characters      |
// | ctint2u | unsigned 16-bit  | %hu    | blank 0-9       | 5 characters      |
// | ctint4  | signed 32-bit    | %d     | blank - 0-9     | 11 characters     |
// | ctint4u | unsigned 32-bit  | %u     | blank 0-9       | 11 characters     |
// | ctmoney | signed 32 cents  | %ld.%02ld | blank - . 0-9 | none             |
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string_view>
#include <type_traits>

#include "base/panel_records.h"

struct fld_parse {
  // Result of parsestring: the text was accepted as typed, or rewritten.
  enum parseval { accepted = 0, rewritten = 2 };
};

extern const std::int64_t powers_of_10[7];

// text into buf at exactly width characters (cut to its first width, else
// blank-filled after it when leftjust, before it otherwise), NUL at buf[width].
void justify_into(char* buf, int width, int leftjust, std::string_view text);

// The four integer fields: Stored is the value as the record holds it,
// Value what get() gives, TextLimit the characters parsestring takes.
template <class Stored, class Value, std::size_t TextLimit>
class ctint_field {
 public:
  ctint_field() = default;
  ctint_field(unsigned v)
    requires std::same_as<Stored, std::uint32_t>
      : v_(v) {}
  int tostr(char* buf) const;
  void tostrbuf(char* buf, int width, int leftjust) const;
  void to(panfcb* f) const;
  void to(ifcb* f) const;
  void from(const char* text);
  void from(const panfcb* f);
  void from(const ifcb* f);
  fld_parse::parseval parsestring(char* text, int len);
  static int validchar(char ch);
  unsigned char* makekey(unsigned char* key) const;
  Value get() const { return v_; }
  // From any integer: the low bits of the stored width are kept.
  template <std::integral T>
  ctint_field& operator=(T v) {
    v_ = static_cast<Stored>(v);
    return *this;
  }
  void blank()
    requires std::same_as<Stored, std::uint32_t>
  {
    v_ = 0;
  }
  ctint_field& operator++()
    requires std::same_as<Stored, std::int16_t>
  {
    ++v_;
    return *this;
  }
  ctint_field operator++(int)
    requires std::same_as<Stored, std::uint16_t>
  {
    ctint_field old = *this;
    ++v_;
    return old;
  }
  bool operator==(const ctint_field& o) const
    requires std::same_as<Stored, std::uint32_t>
  {
    return v_ == o.v_;
  }
  // Signed 32-bit comparisons for ctint4u, as the callers count on.
  bool operator>(const int& v) const
    requires std::same_as<Stored, std::int16_t> || std::same_as<Stored, std::uint32_t>
  {
    return static_cast<std::make_signed_t<Stored>>(v_) > v;
  }
  bool operator<=(const int& v) const
    requires std::same_as<Stored, std::uint32_t>
  {
    return static_cast<std::int32_t>(v_) <= v;
  }

 private:
  Stored v_;
};

using ctint2 = ctint_field<std::int16_t, int, 6>;
using ctint2u = ctint_field<std::uint16_t, unsigned, 5>;
using ctint4 = ctint_field<std::int32_t, long, 11>;
using ctint4u = ctint_field<std::uint32_t, unsigned long, 11>;

extern template class ctint_field<std::int16_t, int, 6>;
extern template class ctint_field<std::uint16_t, unsigned, 5>;
extern template class ctint_field<std::int32_t, long, 11>;
extern template class ctint_field<std::uint32_t, unsigned long, 11>;

class ctmoney {
 public:
  int tostr(char* buf) const;
  void tostrbuf(char* buf, int width, int leftjust) const;
  void to(panfcb* f) const;
  void to(ifcb* f) const;
  // Decimal text with two places; a '-' before the digits makes it negative.
  // An amount beyond 32-bit cents is held at the nearest one that fits.
  void from(const char* text);
  // As from(text); false, and the value unchanged, when the amount does not
  // fit in 32-bit cents.
  bool try_from(const char* text);
  void from(const panfcb* f);
  void from(const ifcb* f);
  void from(double x);
  fld_parse::parseval parsestring(char* text, int len);
  static int validchar(char ch);
  long dollars() const;
  double to_double() const { return v_ / 100.0; }
  void to_big_endian();
  void from_big_endian() { to_big_endian(); }
  void blank() { v_ = 0; }
  bool operator!() const { return v_ == 0; }
  long get() const { return v_; }
  void set(long cents) { v_ = static_cast<std::int32_t>(cents); }
  bool operator==(const ctmoney& o) const { return v_ == o.v_; }

 private:
  std::int32_t v_;
};

static_assert(sizeof(ctint2) == 2 && sizeof(ctint2u) == 2);
static_assert(sizeof(ctint4) == 4 && sizeof(ctint4u) == 4 && sizeof(ctmoney) == 4);

template <class Stored, class Value, std::size_t TextLimit>
std::ostream& operator<<(std::ostream& os, const ctint_field<Stored, Value, TextLimit>& v) {
  return os << v.get();
}
std::ostream& operator<<(std::ostream& os, const ctmoney& v);
std::istream& operator>>(std::istream& is, ctmoney& v);

// Fixed-point arithmetic on ints with `places` implied decimals.
struct cfix_point_support {
  static ctmoney multiply(int a, int nplaces, int b);
  static double to_double(long value, int places);
  static int tostr(char* buf, long value, int places);
  static long from(const char* text, int places);
  static void tostrbuf(char* buf, int width, int leftjust, long value, int places);
  static std::ostream& write(std::ostream& os, long value, int places);
};

struct cpctg_support {
  // rate is a percentage with nplaces decimals (725, 2 places = 7.25 %).
  static ctmoney pctg(int nplaces, int rate, ctmoney amount);
};
