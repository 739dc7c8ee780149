/*
 * Tests the day-count routines and the date and time value types built on them. day_number and
 * split_day_number convert between a civil date and a day number, with 0 standing for no date.
 * ctdate holds a full date, cxdt an expiry month, csdt a month and day, and cttime seconds since
 * midnight. Each type is checked for parsing text, writing text and field bytes, and refusing
 * impossible input. The clock test installs a fixed source through set_clock_source and must clear
 * it afterwards so later tests read the real clock.
 */
#include "base/dates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

#include "base/clock.h"
#include "base/tests/test_fields.h"

namespace {

namespace chr = std::chrono;

// Every day the day count is exact for, against the civil calendar.
TEST(Dates, RoundTripEveryDayAgainstTheCivilCalendar) {
  // The range starts after February 1900 and ends before 29 February 2100 would fall, so it holds
  // no century February; across it the day number must rise by exactly one per day.
  chr::sys_days first = chr::year{1900} / chr::March / 1;
  chr::sys_days last = chr::year{2100} / chr::February / 28;
  long expected = day_number(1900, 3, 1);
  for (chr::sys_days d = first; d <= last; d += chr::days{1}, ++expected) {
    chr::year_month_day ymd{d};
    int y = static_cast<int>(ymd.year());
    // Month and day go through unsigned because chrono's month and day convert only to unsigned.
    int m = static_cast<int>(static_cast<unsigned>(ymd.month()));
    int dd = static_cast<int>(static_cast<unsigned>(ymd.day()));
    long n = day_number(y, m, dd);
    ASSERT_EQ(n, expected) << y << "-" << m << "-" << dd;
    int y2, m2, d2, wd;
    split_day_number(n, y2, m2, d2, wd);
    ASSERT_EQ(y2, y) << n;
    ASSERT_EQ(m2, m) << n;
    ASSERT_EQ(d2, dd) << n;
    // c_encoding counts 0 for Sunday up to 6 for Saturday, so split_day_number's weekday must use
    // the same numbering.
    ASSERT_EQ(static_cast<unsigned>(wd), chr::weekday{d}.c_encoding()) << y << "-" << m << "-" << dd;
  }
}

TEST(Dates, EveryDayFrom1900To2100RoundTrips) {
  // Outside the exact range the two routines still agree with each other.
  for (int y = 1900; y <= 2100; ++y) {
    for (int m = 1; m <= 12; ++m) {
      // month_length sets how many days each month is tried; a day it allows that day_number still
      // refuses comes back as 0 and is skipped below.
      for (int d = 1; d <= month_length(y, m); ++d) {
        long n = day_number(y, m, d);
        if (n == 0) continue;  // 29 February 1900 / 2100 in the 365.25 count
        int y2, m2, d2, wd;
        split_day_number(n, y2, m2, d2, wd);
        EXPECT_EQ(day_number(y2, m2, d2), n) << y << "-" << m << "-" << d;
      }
    }
  }
}

TEST(Dates, DayNumberRules) {
  // Day numbers stay consecutive across a year end, across the end of a non-leap February and
  // across 29 February of a leap year.
  EXPECT_EQ(day_number(2000, 1, 1) - day_number(1999, 12, 31), 1);
  EXPECT_EQ(day_number(2026, 3, 1) - day_number(2026, 2, 28), 1);
  EXPECT_EQ(day_number(2024, 2, 29) + 1, day_number(2024, 3, 1));
  // An impossible day or month yields 0, the no-date value.
  EXPECT_EQ(day_number(2026, 2, 29), 0);
  EXPECT_EQ(day_number(2026, 13, 1), 0);
  // Day 0 of a month is not refused: it counts back to the last day of the month before, so March
  // 0 equals February 28 in a non-leap year.
  EXPECT_EQ(day_number(2026, 3, 0), day_number(2026, 2, 28));
}

// ctdate::from takes only MM/DD/YY with two digits in each part. A year below 80 lands in the
// 2000s and 80 or above in the 1900s, as 79 giving 2079 and 80 giving 1980; anything else,
// including a one-digit month or empty text, leaves the date at 0.
TEST(Dates, CtdateFromText) {
  struct row {
    const char* text;
    int y, m, d;  // 0 = no date
  } rows[] = {
      {"02/29/00", 2000, 2, 29}, {"02/29/01", 0, 0, 0}, {"12/31/79", 2079, 12, 31},
      {"01/01/80", 1980, 1, 1},  {"1/1/80", 0, 0, 0},   {"13/01/80", 0, 0, 0},
      {"01/00/80", 0, 0, 0},     {"", 0, 0, 0},
  };
  for (const auto& r : rows) {
    ctdate d;
    d.from(r.text);
    EXPECT_EQ(d.get(), r.y ? day_number(r.y, r.m, r.d) : 0) << r.text;
  }
}

TEST(Dates, CtdateTexts) {
  ctdate d;
  d.set(static_cast<long>(day_number(1999, 12, 31)));
  char buf[16];
  // tostr returns the count of characters written, here the 8 of MM/DD/YY.
  EXPECT_EQ(d.tostr(buf), 8);
  EXPECT_STREQ(buf, "12/31/99");
  EXPECT_EQ(std::string(d.weekday_name().view()), "Friday");
  EXPECT_EQ(std::string(d.month_name().view()), "Dec");
  EXPECT_EQ(std::string(d.text6().view()), "123199");
  // ymd gives a two-digit year, so the packed value is 991231, with the century reported apart as
  // 19.
  EXPECT_EQ(d.century(), 19);
  int yy, mm, dd;
  d.ymd(yy, mm, dd);
  EXPECT_EQ(yy * 10000 + mm * 100 + dd, 991231);
  // to_csdt keeps month times 100 plus day and drops the year.
  EXPECT_EQ(d.to_csdt().get(), 1231);
  ctdate none;
  none.set(0L);
  none.tostr(buf);
  // The no-date value writes zero digits, and text6 puts a blank where the leading zero would be.
  EXPECT_STREQ(buf, "00/00/00");
  EXPECT_EQ(std::string(none.text6().view()), " 00000");
  std::ostringstream o;
  o << d;
  EXPECT_EQ(o.str(), "12/31/99");
  // Stream input, unlike from, accepts a one-digit month.
  std::istringstream in("2/29/24");
  in >> d;
  EXPECT_EQ(d.get(), day_number(2024, 2, 29));
  // set with an impossible day reports nonzero and clears the date to 0 instead of keeping the old
  // value.
  EXPECT_NE(d.set(26, 2, 30), 0);
  EXPECT_EQ(d.get(), 0);
}

// Each width must hold the 8 characters plus a terminator; extra bytes become blanks and the last
// byte is NUL. The 'x' fill shows any byte the write skips. A width of 8 leaves no room for the
// terminator, so both field forms stop with an assertion.
TEST(Dates, CtdateIntoAFieldStaysTerminated) {
  struct row {
    int width;
    std::string line;
  } rows[] = {
      {9, std::string("07/04/26\0", 9)},
      {10, std::string("07/04/26 \0", 10)},
      {12, std::string("07/04/26   \0", 12)},
  };
  ctdate d;
  d.set(26, 7, 4);
  for (const auto& r : rows) {
    test_field f(r.width);
    std::memset(f.data.data(), 'x', f.data.size());
    d.to(&f.pf);
    EXPECT_EQ(f.line(0), r.line) << r.width;
  }
  test_field narrow(8);
  EXPECT_DEATH(d.to(&narrow.pf), "f->datawidth > 8");
  EXPECT_DEATH(d.to(&narrow.inf), "f->ldw > 8");
}

// cxdt::set takes a two-digit year and a month and stores the last day of that month, so February
// follows the leap year; a month outside 1 to 12 returns 1 and leaves 0.
TEST(Dates, ExpiryMonths) {
  struct row {
    int year, month;
    long expected;
    int result;
  } rows[] = {
      {26, 2, day_number(2026, 2, 28), 0}, {24, 2, day_number(2024, 2, 29), 0},
      {26, 12, day_number(2026, 12, 31), 0}, {26, 13, 0, 1}, {26, 0, 0, 1},
  };
  for (const auto& r : rows) {
    cxdt x;
    EXPECT_EQ(x.set(r.year, r.month), r.result) << r.year << "/" << r.month;
    EXPECT_EQ(x.get(), r.expected) << r.year << "/" << r.month;
  }
  cxdt x;
  x.from("03/27");
  char buf[8];
  EXPECT_EQ(x.tostr(buf), 5);
  // The month is blank-padded to two places while the year keeps its leading zero.
  EXPECT_STREQ(buf, " 3/27");
  x.set(0, 13);
  x.tostr(buf);
  // After a refused set the text shows zeros in the same layout.
  EXPECT_STREQ(buf, " 0/00");
  test_field f(6);
  x.set(27, 11);
  x.to(&f.pf);
  EXPECT_EQ(f.text(), "11/27");
  test_field small(4);
  x.to(&small.inf);
  // A width-4 field keeps only 3 characters and the terminator, cutting off the year.
  EXPECT_EQ(small.line(0), std::string("11/\0", 4));
}

// csdt has no year, so 29 February is refused along with any day past a month's end; get packs
// month times 100 plus day.
TEST(Dates, MonthDays) {
  csdt s;
  EXPECT_EQ(s.set(2, 29), 1);
  EXPECT_EQ(s.set(4, 31), 1);
  EXPECT_EQ(s.set(7, 4), 0);
  char buf[8];
  s.tostr(buf);
  EXPECT_STREQ(buf, " 7/04");
  EXPECT_EQ(std::string(s.text4().view()), " 704");
  s.from("12/25");
  EXPECT_EQ(s.get(), 1225);
  ctdate d;
  d.set(26, 12, 20);
  // In these cases days_from takes the year that keeps the distance short: 25 December after 20
  // December is 5, 2 January lands in the next year for 13, and 30 December before 5 January lands
  // in the year before for -6.
  EXPECT_EQ(s.days_from(d), 5);
  s.set(1, 2);
  EXPECT_EQ(s.days_from(d), 13);  // just past the new year counts as near
  d.set(27, 1, 5);
  s.set(12, 30);
  EXPECT_EQ(s.days_from(d), -6);
}

// from accepts a trailing A or P for 12-hour text, with 12A as midnight and 12P as noon, and a
// bare hour; the value is seconds since midnight, as 1:30P giving 13*3600 + 30*60 = 48600.
TEST(Dates, Times) {
  struct row {
    const char* text;
    long seconds;
  } rows[] = {{"1:30P", 48600}, {"12:00A", 0}, {"23:59:59", 86399}, {"12:30P", 45000},
              {"7", 25200}, {"0:15", 900}};
  for (const auto& r : rows) {
    cttime t;
    t.from(r.text);
    EXPECT_EQ(t.get(), r.seconds) << r.text;
  }
  struct show_row {
    long seconds;
    const char* text;
    const char* text12;
  } shows[] = {{47100, "13:05:00", "01:05P"}, {45000, "12:30:00", "12:30P"},
               {900, "00:15:00", "00:15A"}};
  // tostr writes 24-hour HH:MM:SS, while tostr12 and text12 write HH:MM with A or P, and hour 0
  // shows as 00 rather than 12.
  for (const auto& r : shows) {
    cttime t;
    t.set_seconds(r.seconds);
    char buf[16];
    t.tostr(buf);
    EXPECT_STREQ(buf, r.text);
    t.tostr12(buf);
    EXPECT_STREQ(buf, r.text12);
    EXPECT_STREQ(t.text12().c_str(), r.text12);
  }
  cttime t;
  EXPECT_EQ(t.set(0, 0, 0), 1);
  char wide[16];
  t.set(9, 5, 1);
  // to_fcb writes the long form at width 9 and the short 12-hour form at width 7, and at width 6
  // it stops with an assertion.
  t.to_fcb(wide, 9);
  EXPECT_STREQ(wide, "09:05:01");
  t.to_fcb(wide, 7);
  EXPECT_STREQ(wide, "09:05A");
  EXPECT_DEATH(t.to_fcb(wide, 6), "datawidth > 6");
  int h, m, s;
  // 3725 seconds split into 1 hour, 2 minutes and 5 seconds, packed here as 10205.
  timeout(3725, h, m, s);
  EXPECT_EQ(h * 10000 + m * 100 + s, 10205);
}

// Builds a local time from broken-down fields: tm_year counts from 1900 and tm_mon from 0, and
// tm_isdst of -1 lets mktime work out daylight saving, so the result lands on the local day and
// time the next test expects.
std::time_t pinned() {
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = 6;
  t.tm_mday = 4;
  t.tm_hour = 13;
  t.tm_min = 5;
  t.tm_sec = 9;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

TEST(Dates, TodayAndNowReadTheClockSeam) {
  // While the source is set, today and now read it instead of the system clock; clearing it with
  // nullptr keeps the fixed time out of later tests.
  set_clock_source(pinned);
  EXPECT_EQ(ctdate::today().get(), day_number(2026, 7, 4));
  EXPECT_EQ(cttime::now().get(), 13 * 3600 + 5 * 60 + 9);
  set_clock_source(nullptr);
  ctdate d;
  ctdate base;
  base.set(26, 1, 1);
  d.set(26, 1, 1);
  // outside_window accepts the base date itself and rejects a date one day before it or 14632 days
  // after it.
  EXPECT_EQ(d.outside_window(base), 0);
  d.set(static_cast<long>(base.get() + 14632));
  EXPECT_EQ(d.outside_window(base), 1);
  d.set(static_cast<long>(base.get() - 1));
  EXPECT_EQ(d.outside_window(base), 1);
}

// The calendar time, read back through localtime_r, must fall on the same local day, with tm_mon
// counted from 0 and tm_year from 1900.
TEST(Dates, CalendarTime) {
  ctdate d;
  d.set(26, 7, 4);
  std::time_t t = d.to_calendar_time();
  std::tm local{};
  localtime_r(&t, &local);
  EXPECT_EQ(local.tm_mday, 4);
  EXPECT_EQ(local.tm_mon, 6);
  EXPECT_EQ(local.tm_year, 126);
}

}  // namespace
