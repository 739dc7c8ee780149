/*
 * Keeps dates as day numbers in a 365.25-day count, and also as month ends, month/day pairs and
 * seconds since midnight; it converts each to and from slash- and colon-separated text, panel
 * fields and streams. day_number and split_day_number are inverse halves of the arithmetic, so a
 * date stored through one reads back through the other. Two-digit years pass through full_year.
 * today and now read clock_now, so an installed clock source decides both.
 */
#include "base/dates.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/check.h"
#include "base/clock.h"
#include "base/panel_convert.h"
#include "base/text_utils.h"

namespace {
// Index 0 is unused so months index directly; February is always 28 here.
constexpr int days_in_month[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr const char* month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* weekday_names[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
// Day number of 1 March of year 0 in the 365.25-day count.
constexpr long epoch_offset = 621049;

// text into the field's first line, cut to its width, blank-filled, NUL.
void text_into(const field_ref& f, const char* text) {
  if (f.width <= 0) return;
  int w = f.width - 1;
  int n = static_cast<int>(strnlen(text, w));
  std::memcpy(f.data, text, n);
  std::memset(f.data + n, ' ', w - n);
  f.data[w] = '\0';
}

// printf into a scratch buffer, then exactly n characters and a NUL into buf.
template <typename... Args>
int format_into(char* buf, int n, const char* format, Args... args) {
  char scratch[64];
  std::snprintf(scratch, sizeof scratch, format, args...);
  std::string t(scratch);
  t.resize(n, ' ');
  // Exactly n characters, cut or blank-padded, and a NUL, so buf needs n + 1 bytes.
  std::memcpy(buf, t.c_str(), n + 1);
  return n;
}

// The number in the first two characters of text.
int two_digits(const char* text) { return static_cast<int>(atol_n(text, 2)); }
}  // namespace

bool leap_year(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int month_length(int year, int month) {
  if (month < 1 || month > 12) return 0;
  return month == 2 && leap_year(year) ? 29 : days_in_month[month];
}

int full_year(int year) {
  // Values 80 to 100 map into the 1900s and lower values into the 2000s: 99 is 1999, 79 is 2079.
  if (year <= 100) return year >= 80 ? 1900 + year : 2000 + year;
  return year;
}

long day_number(int year, int month, int day) {
  if (month < 1 || month > 12) return 0;
  // Only the upper day bound is checked here; February 29 passes in a leap year.
  if (day > days_in_month[month] && !(month == 2 && day == 29 && leap_year(year))) return 0;
  long y = month <= 2 ? year - 1 : year;
  long m = month <= 2 ? month + 13 : month + 1;
  // January and February count as months 14 and 15 of the year before, so the leap day ends a
  // counted year. For 1 January 1980, 1979 * 36525 / 100 is 722829 and 14 * 306 / 10 is 428, so
  // 722829 + 428 + 1 - 621049 gives 102209, whose remainder by 7, which is 2, names Tuesday.
  return y * 36525 / 100 + m * 306 / 10 + day - epoch_offset;
}

void split_day_number(long n, int& year, int& month, int& day, int& weekday) {
  weekday = static_cast<int>(((n % 7) + 7) % 7);
  // Undoes day_number: for 102209, b is 723258 and y is 1980, but b - d is only 63, so the else
  // branch recounts from the start of year 1979; its 429 days give m 14, day 1 and month 1, that
  // is 1 January 1980.
  long b = n + epoch_offset;
  long y = b * 100 / 36525;
  long d = y * 36525 / 100;
  long m = (b - d) * 10 / 306;
  long dd;
  long mm;
  if (m > 3) {
    dd = (b - d) - m * 306 / 10;
    mm = m - 1;
  } else {
    long h = (y * 36525 - 36525) / 100;
    m = (b - h) * 10 / 306;
    dd = (b - h) - m * 306 / 10;
    mm = m - 13;
  }
  if (mm <= 0) {
    mm += 12;
    y -= 1;
  }
  // Day 0 means the last day of the month before.
  if (dd == 0) {
    mm -= 1;
    if (mm == 0) {
      mm = 12;
      y -= 1;
    }
    dd = month_length(static_cast<int>(y), static_cast<int>(mm));
  }
  // Out-of-range parts are clamped to two digits and the year to 0.
  if (dd < 0 || dd > 99) dd = 99;
  if (mm < 0 || mm > 99) mm = 99;
  if (y < 0) y = 0;
  year = static_cast<int>(y);
  month = static_cast<int>(mm);
  day = static_cast<int>(dd);
}

// --- ctdate ----------------------------------------------------------------

void ctdate::full_ymd(int& year, int& month, int& day) const {
  int wd;
  split_day_number(v_, year, month, day, wd);
}

int ctdate::tostr(char* buf) const {
  if (v_ == 0) {
    // Day number 0 is no date and shows as zeros.
    std::strcpy(buf, "00/00/00");
    return 8;
  }
  int y, m, d;
  full_ymd(y, m, d);
  return format_into(buf, 8, "%02d/%02d/%02d", m % 100, d % 100, y % 100);
}

namespace {
void date_into(const field_ref& f, const ctdate& v) {
  char text[9];
  v.tostr(text);
  std::memcpy(f.data, text, 8);
  // Blank the rest of the line but keep its terminator.
  if (f.width > 9) std::memset(f.data + 8, ' ', f.width - 9);
  f.data[f.width - 1] = '\0';
}
}  // namespace

void ctdate::to(panfcb* f) const {
  TNZ_ASSERT(f->datawidth > 8);
  date_into(field_of(f), *this);
}
void ctdate::to(ifcb* f) const {
  TNZ_ASSERT(f->ldw > 8);
  date_into(field_of(f), *this);
}

void ctdate::from(const char* text) {
  v_ = 0;
  // Only the full MM/DD/YY form with slashes at 2 and 5 is read; anything else leaves 0.
  if (strnlen(text, 8) < 8 || text[2] != '/' || text[5] != '/') return;
  int month = two_digits(text);
  int day = two_digits(text + 3);
  int year = two_digits(text + 6);
  set(year, month, day);
}
void ctdate::from(const panfcb* f) { from(field_text(field_of(f)).c_str()); }
void ctdate::from(const ifcb* f) { from(field_text(field_of(f)).c_str()); }

fld_parse::parseval ctdate::parsestring(char* text, int) {
  from(text);
  return fld_parse::accepted;
}

int ctdate::validchar(char ch) { return ch == ' ' || std::isdigit(static_cast<unsigned char>(ch)); }

int ctdate::set(int year, int month, int day) {
  // Day 0 would count as the previous month's last day: not a date typed.
  long n = day >= 1 ? day_number(full_year(year), month, day) : 0;
  v_ = static_cast<std::int32_t>(n);
  // Returns 1 when the date was refused, which also stores 0.
  return n == 0;
}

void ctdate::ymd(int& yy, int& mm, int& dd) const {
  int y;
  full_ymd(y, mm, dd);
  yy = y % 100;
}

int ctdate::century() const {
  int y, m, d;
  full_ymd(y, m, d);
  return y / 100;
}

// The weekday comes straight from the day number, as in split_day_number.
cbuf_handle ctdate::weekday_name() const { return cbuf_handle(weekday_names[((v_ % 7) + 7) % 7]); }

cbuf_handle ctdate::month_name() const {
  int y, m, d;
  full_ymd(y, m, d);
  return cbuf_handle(m >= 1 && m <= 12 ? month_names[m - 1] : "???");
}

csdt ctdate::to_csdt() const {
  int y, m, d;
  full_ymd(y, m, d);
  csdt s;
  // set_value stores month * 100 + day without set's checks.
  s.set_value(m * 100 + d);
  return s;
}

cfx<8, 6> ctdate::text6() const {
  char text[16];
  if (v_ == 0) {
    std::strcpy(text, " 00000");
  } else {
    int y, m, d;
    full_ymd(y, m, d);
    // The month is blank-padded, not zero-filled: 1 March 2024 gives " 30124".
    std::snprintf(text, sizeof text, "%2d%02d%02d", m % 100, d % 100, y % 100);
  }
  cfx<8, 6> t;
  t.from(text);
  return t;
}

std::time_t ctdate::to_calendar_time(const cttime& at) const {
  int y, m, d;
  full_ymd(y, m, d);
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = m - 1;
  t.tm_mday = d;
  long s = at.get();
  t.tm_hour = static_cast<int>(s / 3600);
  t.tm_min = static_cast<int>(s % 3600 / 60);
  t.tm_sec = static_cast<int>(s % 60);
  t.tm_isdst = 0;
  // tm_isdst 0 has mktime take the fields as standard local time.
  return std::mktime(&t);
}

std::time_t ctdate::to_calendar_time() const {
  cttime midnight;
  midnight.blank();
  return to_calendar_time(midnight);
}

int ctdate::outside_window(const ctdate& base) const {
  // Returns 1 when this date is before base or more than 14631 days after it.
  return (v_ < base.v_ || v_ - base.v_ > 14631) ? 1 : 0;
}

ctdate ctdate::today() {
  std::time_t now = clock_now();
  std::tm t{};
  localtime_r(&now, &t);
  int year = t.tm_year + 1900;
  // A clock reading before 1980 is moved a century forward.
  if (year < 1980) year += 100;
  ctdate d;
  d.set(static_cast<long>(day_number(year, t.tm_mon + 1, t.tm_mday)));
  return d;
}

std::ostream& operator<<(std::ostream& os, const ctdate& v) {
  char buf[9];
  v.tostr(buf);
  return os << buf;
}

std::istream& operator>>(std::istream& is, ctdate& v) {
  int month = 0, day = 0, year = 0;
  char sep1 = 0, sep2 = 0;
  // Any single non-blank characters separate the parts; on failure v keeps its value.
  if (is >> month >> sep1 >> day >> sep2 >> year) v.set(year, month, day);
  return is;
}

// --- cxdt ------------------------------------------------------------------

int cxdt::set(int year, int month) {
  v_ = 0;
  if (month < 1 || month > 12) return 1;
  int y = full_year(year);
  // The month's last day is the day before the next month's first, so February 2024 stores 29
  // February; December rolls into January of the next year.
  long next = month == 12 ? day_number(y + 1, 1, 1) : day_number(y, month + 1, 1);
  if (next == 0) return 1;
  v_ = static_cast<std::int32_t>(next - 1);
  return 0;
}

int cxdt::tostr(char* buf) const {
  if (v_ == 0) {
    std::strcpy(buf, " 0/00");
    return 5;
  }
  int y, m, d, wd;
  split_day_number(v_, y, m, d, wd);
  return format_into(buf, 5, "%2d/%02d", m % 100, y % 100);
}

void cxdt::to(panfcb* f) const {
  TNZ_ASSERT(f->datawidth == 6);
  tostr(f->data);
}
void cxdt::to(ifcb* f) const {
  char text[6];
  tostr(text);
  text_into(field_of(f), text);
}

void cxdt::from(const char* text) {
  int month = two_digits(text);
  // The year is read from position 3 on when text has at least 3 characters: "02/24" gives month
  // 2, year 24.
  int year = strnlen(text, 3) == 3 ? std::atoi(text + 3) : 0;
  set(year, month);
}

void cxdt::year_month(int& yy, int& mm) const {
  int y, d, wd;
  split_day_number(v_, y, mm, d, wd);
  yy = y % 100;
}

std::ostream& operator<<(std::ostream& os, const cxdt& v) {
  char buf[6];
  v.tostr(buf);
  return os << buf;
}

// --- csdt ------------------------------------------------------------------

int csdt::set(int month, int day) {
  // There is no year, so February 29 is refused; a refusal returns 1 and keeps v_.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month[month]) return 1;
  v_ = static_cast<std::int16_t>(month * 100 + day);
  return 0;
}

int csdt::tostr(char* buf) const {
  return format_into(buf, 5, "%2d/%02d", (v_ / 100) % 100, std::abs(v_ % 100));
}

void csdt::to(panfcb* f) const {
  TNZ_ASSERT(f->datawidth == 6);
  tostr(f->data);
}
void csdt::to(ifcb* f) const {
  char text[6];
  tostr(text);
  text_into(field_of(f), text);
}

cfx<6, 4> csdt::text4() const {
  char text[8];
  std::snprintf(text, sizeof text, "%2d%02d", (v_ / 100) % 100, std::abs(v_ % 100));
  cfx<6, 4> t;
  t.from(text);
  return t;
}

void csdt::month_day(int& mm, int& dd) const {
  mm = v_ / 100;
  dd = v_ % 100;
}

void csdt::from(const char* text) {
  int month = two_digits(text);
  int day = strnlen(text, 3) == 3 ? std::atoi(text + 3) : 0;
  set(month, day);
}

long csdt::days_from(const ctdate& date) const {
  int yy, mm, dd;
  date.ymd(yy, mm, dd);
  long diff = day_number(full_year(yy), v_ / 100, v_ % 100) - date.get();
  // This month and day are placed in date's year and the difference is folded by 365 days: for 30
  // Dec 2023 and 01/05, 5 Jan 2023 is 359 days before, so 6 is returned.
  if (diff > 300) diff -= 365;
  if (diff < -300) diff += 365;
  return diff;
}

std::ostream& operator<<(std::ostream& os, const csdt& v) {
  char buf[6];
  v.tostr(buf);
  return os << buf;
}

// --- cttime ----------------------------------------------------------------

void timeout(unsigned long seconds, int& h, int& m, int& s) {
  h = static_cast<int>(seconds / 3600);
  m = static_cast<int>(seconds % 3600 / 60);
  s = static_cast<int>(seconds % 60);
}

int cttime::tostr(char* buf) const {
  long r = v_ % 3600;
  return format_into(buf, 8, "%02d:%02d:%02d", static_cast<int>(v_ / 3600 % 100),
                     static_cast<int>(r / 60), static_cast<int>(r % 60));
}

int cttime::tostr12(char* buf) const {
  int h = static_cast<int>(v_ / 3600);
  int m = static_cast<int>(v_ % 3600 / 60);
  // Noon stays 12 with P and midnight shows as 00 with A; 13:05 gives "01:05P".
  char half = h < 12 ? 'A' : 'P';
  if (h > 12) h -= 12;
  return format_into(buf, 6, "%02d:%02d%c", h % 100, m, half);
}

cstr<7> cttime::text12() const {
  char text[8];
  tostr12(text);
  cstr<7> t;
  t.from(text);
  return t;
}

void cttime::to_fcb(PP8* buf, int datawidth) const {
  // Fields of nine or more bytes get HH:MM:SS, narrower ones the 6-character 12-hour form.
  if (datawidth >= 9) {
    tostr(buf);
  } else {
    TNZ_ASSERT(datawidth > 6);
    tostr12(buf);
  }
}

void cttime::to(panfcb* f) const { to_fcb(f->data, f->datawidth); }
void cttime::to(ifcb* f) const { to_fcb(f->ldata, f->ldw); }

void cttime::from(const char* text) {
  char* end = nullptr;
  long h = std::strtol(text, &end, 10);
  long m = 0;
  long s = 0;
  if (*end == ':') {
    m = std::strtol(end + 1, &end, 10);
    if (*end == ':') s = std::strtol(end + 1, &end, 10);
  }
  // An A after the digits turns 12 into 0, and a P adds 12 below noon: "1:30P" stores 48600
  // seconds.
  if (std::strchr(end, 'A') && h == 12) h = 0;
  if (std::strchr(end, 'P') && h >= 0 && h < 12) h += 12;
  v_ = static_cast<std::int32_t>(h * 3600 + m * 60 + s);
}
void cttime::from(const panfcb* f) { from(field_text(field_of(f)).c_str()); }
void cttime::from(const ifcb* f) { from(field_text(field_of(f)).c_str()); }

fld_parse::parseval cttime::parsestring(char* text, int) {
  from(text);
  return fld_parse::accepted;
}

int cttime::validchar(char ch) { return ch == ' ' || std::isdigit(static_cast<unsigned char>(ch)); }

int cttime::set(int h, int m, int s) {
  v_ = static_cast<std::int32_t>(h * 3600L + m * 60L + s);
  // Returns 1 exactly when the total is 0 seconds.
  return v_ == 0;
}

cttime cttime::now() {
  std::time_t now = clock_now();
  std::tm t{};
  localtime_r(&now, &t);
  cttime c;
  c.set(t.tm_hour, t.tm_min, t.tm_sec);
  return c;
}

std::ostream& operator<<(std::ostream& os, const cttime& v) {
  char buf[16];
  v.tostr(buf);
  return os << buf;
}

std::istream& operator>>(std::istream& is, cttime& v) {
  int h = 0, m = 0, s = 0;
  char sep1 = 0, sep2 = 0;
  if (is >> h >> sep1 >> m >> sep2 >> s) v.set(h, m, s);
  return is;
}
