// Dates and times.
//
// A date is stored as one day number so that dates compare and subtract as
// integers and sit in records as raw bytes:
//
// | type   | stored value                                 | none | text            |
// |--------|----------------------------------------------|------|-----------------|
// | ctdate | signed 32-bit day number                     | 0    | MM/DD/YY        |
// | cxdt   | signed 32-bit day number of the month's end  | 0    | MM/YY (" 0/00") |
// | csdt   | signed 16-bit month * 100 + day              |      | MM/DD           |
// | cttime | signed 32-bit seconds since midnight         | 0    | HH:MM:SS        |
//
// The day count uses 365.25-day years: it is exact, and the week day right,
// from 1 March 1900 to 28 February 2100.
#pragma once

#include <cstdint>
#include <ctime>
#include <istream>
#include <ostream>

#include "base/fixed_text.h"
#include "base/numeric_fields.h"
#include "base/panel_records.h"

// Day number of a four-digit year, month and day; 0 when the month is not
// 1-12 or the day is past the month's end (29 February only in leap years).
long day_number(int year, int month, int day);
// Year, month, day and week day (0 = Sunday) of a day number.
void split_day_number(long n, int& year, int& month, int& day, int& weekday);
// Two-digit years: 80-100 are 19yy, below 80 are 20yy; larger years stay.
int full_year(int year);
bool leap_year(int year);
int month_length(int year, int month);

class csdt;
class cttime;

class ctdate {
 public:
  ctdate() = default;
  int tostr(char* buf) const;
  void to(panfcb* f) const;
  void to(ifcb* f) const;
  void from(const char* text);
  void from(const panfcb* f);
  void from(const ifcb* f);
  fld_parse::parseval parsestring(char* text, int len);
  static int validchar(char ch);
  // Returns nonzero, storing 0, when the date is invalid.
  int set(int year, int month, int day);
  void set(long n) { v_ = static_cast<std::int32_t>(n); }
  long get() const { return v_; }
  void ymd(int& yy, int& mm, int& dd) const;
  int century() const;
  cbuf_handle weekday_name() const;
  cbuf_handle month_name() const;
  csdt to_csdt() const;
  cfx<8, 6> text6() const;
  std::time_t to_calendar_time() const;
  std::time_t to_calendar_time(const cttime& at) const;
  int outside_window(const ctdate& base) const;
  static ctdate today();
  long operator-(const ctdate& o) const { return static_cast<long>(v_) - o.v_; }
  bool operator!() const { return v_ == 0; }

 private:
  void full_ymd(int& year, int& month, int& day) const;
  std::int32_t v_;
};

class cxdt {
 public:
  cxdt() = default;
  int set(int year, int month);
  int tostr(char* buf) const;
  void to(panfcb* f) const;
  void to(ifcb* f) const;
  void from(const char* text);
  void year_month(int& yy, int& mm) const;
  long get() const { return v_; }
  void set_day_number(long n) { v_ = static_cast<std::int32_t>(n); }

 private:
  std::int32_t v_;
};

class csdt {
 public:
  csdt() = default;
  int set(int month, int day);
  int tostr(char* buf) const;
  void to(panfcb* f) const;
  void to(ifcb* f) const;
  cfx<6, 4> text4() const;
  void month_day(int& mm, int& dd) const;
  void from(const char* text);
  long days_from(const ctdate& date) const;
  int get() const { return v_; }
  // Month * 100 + day as it stands (29 February included).
  void set_value(int v) { v_ = static_cast<std::int16_t>(v); }

 private:
  std::int16_t v_;
};

class cttime {
 public:
  cttime() = default;
  int tostr(char* buf) const;
  int tostr12(char* buf) const;
  cstr<7> text12() const;
  void to_fcb(PP8* buf, int datawidth) const;
  void to(panfcb* f) const;
  void to(ifcb* f) const;
  void from(const char* text);
  void from(const panfcb* f);
  void from(const ifcb* f);
  fld_parse::parseval parsestring(char* text, int len);
  static int validchar(char ch);
  // Returns 1 when the time comes out as 0.
  int set(int h, int m, int s);
  static cttime now();
  long get() const { return v_; }
  void set_seconds(long s) { v_ = static_cast<std::int32_t>(s); }
  bool operator!() const { return v_ == 0; }
  void blank() { v_ = 0; }

 private:
  std::int32_t v_;
};

static_assert(sizeof(ctdate) == 4 && sizeof(cxdt) == 4 && sizeof(csdt) == 2 &&
              sizeof(cttime) == 4);

void timeout(unsigned long seconds, int& h, int& m, int& s);

std::ostream& operator<<(std::ostream& os, const ctdate& v);
std::istream& operator>>(std::istream& is, ctdate& v);
std::ostream& operator<<(std::ostream& os, const cxdt& v);
std::ostream& operator<<(std::ostream& os, const csdt& v);
std::ostream& operator<<(std::ostream& os, const cttime& v);
std::istream& operator>>(std::istream& is, cttime& v);
