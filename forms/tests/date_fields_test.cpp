// Date fields: the formats 10 to 16, the check, and + / - stepping.
#include "forms/fields/date_fields.h"

#include <gtest/gtest.h>

#include <string>

#include "forms/tests/field_fixture.h"

namespace {

using forms_test::bare_engine;
using forms_test::test_field;

// The format is held in lvalid. Formats 11, 12 and 13 fix the order as DMY, MDY and YMD. Format 10
// takes its order from dateorder, and so does the two-part format 14, which stays MDY when
// dateorder is 2. Formats 15 and 16 give two parts with year 0. A mismatched count of separators,
// an empty part, format 17 or empty text returns 2. The parse does not range-check: the huge month
// is capped at 99999 and still returns 0.
TEST(DateParse, Formats) {
  struct Row {
    int format;
    int dateorder;
    const char* text;
    int result;
    int year, month, day;
    int parts;  // layout bits 0-5
  } rows[] = {
      {12, 0, "02/29/04", 0, 4, 2, 29, DATE_LAYOUT_MDY},
      {12, 0, "2-1-04", 0, 4, 2, 1, DATE_LAYOUT_MDY},
      {11, 0, "29.02.04", 0, 4, 2, 29, DATE_LAYOUT_DMY},
      {13, 0, "04/02/29", 0, 4, 2, 29, DATE_LAYOUT_YMD},
      {10, 0, "02/29/04", 0, 4, 2, 29, DATE_LAYOUT_MDY},
      {10, 1, "29/02/04", 0, 4, 2, 29, DATE_LAYOUT_DMY},
      {10, 2, "04/02/29", 0, 4, 2, 29, DATE_LAYOUT_YMD},
      {16, 0, "02/29", 0, 0, 2, 29, DATE_LAYOUT_MDY},
      {15, 0, "29/02", 0, 0, 2, 29, DATE_LAYOUT_DMY},
      {14, 0, "02/29", 0, 0, 2, 29, DATE_LAYOUT_MDY},
      {14, 2, "02/29", 0, 0, 2, 29, DATE_LAYOUT_MDY},
      {14, 1, "29/02", 0, 0, 2, 29, DATE_LAYOUT_DMY},
      {12, 0, "02/29", 2, 0, 0, 0, 0},       // one separator for three parts
      {16, 0, "02/29/04", 2, 0, 0, 0, 0},    // two separators for two parts
      {12, 0, "02//29/04", 2, 0, 0, 0, 0},
      {17, 0, "02/29/04", 2, 0, 0, 0, 0},
      {12, 0, "", 2, 0, 0, 0, 0},
      {12, 0, "123456789012/1/1", 0, 1, 99999, 1, DATE_LAYOUT_MDY},  // huge part capped
  };
  for (const auto& r : rows) {
    // A new engine per row keeps one row's dateorder from reaching the next.
    bare_engine e;
    e.fmt().dateorder = r.dateorder;
    test_field f(21);
    f.b.lvalid = static_cast<PP16>(r.format);
    f.set(r.text);
    // The -1 starting values would show any output that the parse left unset.
    int y = -1, m = -1, d = -1;
    PP16 layout = 0;
    EXPECT_EQ(pa_date_parse(e.rhp, &f.b, &y, &m, &d, &layout), r.result) << r.text << " " << r.format;
    if (r.result) continue;
    EXPECT_EQ(y, r.year) << r.text;
    EXPECT_EQ(m, r.month) << r.text;
    EXPECT_EQ(d, r.day) << r.text;
    EXPECT_EQ(layout & 0x3F, r.parts) << r.text;
  }
}

// Bits 6–7 of layout give the component under the cursor: 0, 1 or 2 in text order, and 3 on a
// separator (column 2) or past the text (column 9). The separator character sits from bit 8 up.
TEST(DateParse, CursorComponentAndSeparator) {
  struct Row {
    const char* text;
    int curx;
    int comp;
    char sep;
  } rows[] = {{"01/31/05", 0, 0, '/'}, {"01/31/05", 3, 1, '/'}, {"01/31/05", 7, 2, '/'},
              {"01/31/05", 2, 3, '/'}, {"01/31/05", 9, 3, '/'}, {"2-1-04", 0, 0, '-'}};
  for (const auto& r : rows) {
    bare_engine e;
    test_field f(11);
    f.b.lvalid = 12;
    f.b.lcurx = static_cast<PP16>(r.curx);
    f.set(r.text);
    int y, m, d;
    PP16 layout;
    ASSERT_EQ(pa_date_parse(e.rhp, &f.b, &y, &m, &d, &layout), 0) << r.text;
    EXPECT_EQ((layout >> 6) & 3, r.comp) << r.text << " at " << r.curx;
    EXPECT_EQ(layout >> 8, r.sep) << r.text;
  }
}

// 0 means a valid date and 2 an invalid one. 02/29/04 and 02/29/00 pass, while 02/29/03, month 13,
// day 0 and April 31 fail. With flag 0x0001 an empty field or 00/00/00 is accepted, and without it
// both fail.
TEST(DateCheck, Table) {
  struct Row {
    int format;
    PP16 flags;
    const char* text;
    int result;
  } rows[] = {
      {12, 0, "02/29/04", 0}, {12, 0, "02/29/03", 2}, {12, 0, "13/01/04", 2}, {12, 0, "00/10/04", 2},
      {12, 0, "04/31/04", 2}, {12, 0, "04/30/04", 0}, {12, 0, "02/29/00", 0}, {12, 0, "12/00/04", 2},
      {16, 0, "02/29", 0},    {15, 0, "31/12", 0},    {15, 0, "32/12", 2},    {12, 0x0001, "", 0},
      {12, 0x0001, "00/00/00", 0}, {12, 0, "00/00/00", 2}, {12, 0, "", 2},  {12, 0, "ab/cd/ef", 2},
  };
  for (const auto& r : rows) {
    bare_engine e;
    test_field f(11, 1, -1, r.flags);
    f.b.lvalid = static_cast<PP16>(r.format);
    f.set(r.text);
    EXPECT_EQ(pa_valid_date(e.rhp, &f.b), r.result) << r.text << " format " << r.format;
  }
}

// The arguments are year then month. Years 4 and 0 give a 29-day February, year 3 gives 28, and
// month 13 gives 0.
TEST(DateCheck, MonthDays) {
  EXPECT_EQ(pa_month_days(4, 2), 29);
  EXPECT_EQ(pa_month_days(3, 2), 28);
  EXPECT_EQ(pa_month_days(0, 2), 29);
  EXPECT_EQ(pa_month_days(5, 13), 0);
}

}  // namespace
