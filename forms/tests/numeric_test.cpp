// Numeric fields: reading, checking and writing numbers in their display
// forms, by kind, punctuation and attribute.
#include "forms/fields/numeric.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "base/testing/fake_hooks.h"
#include "forms/fields/field_handlers.h"
#include "forms/tests/field_fixture.h"

namespace {

using forms_test::bare_engine;
using forms_test::test_field;
using forms_test::value_list;

// The field's kind comes from these two flag bits: both set give the money form with a currency
// sign and thousands grouping, FLD_NUMERIC alone a plain decimal, and FLD_NUMERIC_PUNCT alone an
// integer.
constexpr PP16 LOCALE = FLD_NUMERIC | FLD_NUMERIC_PUNCT;
constexpr PP16 DECIMAL = FLD_NUMERIC;
constexpr PP16 INTEGER = FLD_NUMERIC_PUNCT;

// The seven attribute values of a numeric field.
std::string attrs(const std::string& min, const std::string& max, const std::string& decimals = "",
                  const std::string& digits = "", const std::string& options = "",
                  const std::string& negative = "") {
  // The leading slot is always left empty. The trailing parameters default to empty, so a caller
  // names only the positions up to the last one it sets.
  return value_list({"", min, max, decimals, digits, options, negative});
}

// Each row builds a fresh field, types text into it, runs pa_num_check and compares three things
// afterwards: the result, the row as shown, and lcatt. A refused text stays as typed. An accepted
// one is rewritten in display form, rounded half up to the field's decimals unless option T
// truncates. For example, 9.995 carries into a new digit as 10.00, a "%8.1f" decimals attribute
// gives one decimal (2.55 becomes 2.6), and a digits attribute of 3 pads the integer part to
// 005.00.
TEST(NumericCheck, TypedTextToDisplayForm) {
  struct Row {
    const char* name;
    PP16 flags;
    // The shown row holds one character fewer than this width, so 9 gives an 8-character row and 4
    // gives 3.
    int ldw;
    // An empty string leaves XA_KEYVALUES unset, so the field's default attributes apply.
    std::string attr5;
    const char* typed;
    // 0 means accepted, 1 means text that is not a number or does not fit, 2 means exponent form
    // kept under option E, 3 means beyond 64 bits, and 4 means outside the minimum or maximum.
    int result;
    const char* shown;  // the usable row afterwards
    // The negative style's number lands here only for a negative value, and even in a plain kind
    // that draws no parentheses: P9 with -12 shows "-12.00" yet gives 9. A positive value gives 0.
    int catt;
  } rows[] = {
      {"integer right-justified", INTEGER | FLD_RIGHTJUST, 4, "", "7", 0, "  7", 0},
      {"decimal rounds up", DECIMAL, 9, "", "1.236", 0, "1.24    ", 0},
      {"decimal rounds down", DECIMAL, 9, "", "1.2345", 0, "1.23    ", 0},
      {"decimal truncates", DECIMAL, 9, attrs("", "", "", "", "T"), "1.236", 0, "1.23    ", 0},
      {"carry into a new digit", DECIMAL, 9, "", "9.995", 0, "10.00   ", 0},
      {"three decimals by digit", DECIMAL, 9, attrs("", "", "3"), "2.5", 0, "2.500   ", 0},
      {"decimals from a format", DECIMAL, 9, attrs("", "", "%8.1f"), "2.55", 0, "2.6     ", 0},
      {"integer digits padded", DECIMAL, 9, attrs("", "", "", "3"), "5", 0, "005.00  ", 0},
      {"locale grouping", LOCALE, 17, "", "1234567.5", 0, "$1,234,567.50   ", 0},
      {"locale negative", LOCALE, 17, "", "-12", 0, "-$12.00         ", 0},
      {"locale parentheses", LOCALE, 17, attrs("", "", "", "", "", "P7"), "-12", 0, "($12.00)        ", 7},
      {"locale parentheses positive", LOCALE, 17, attrs("", "", "", "", "", "P7"), "12", 0, "$12.00          ", 0},
      {"locale CR", LOCALE, 17, attrs("", "", "", "", "", "C"), "-12", 0, "$12.00 CR       ", 0},
      {"locale no sign", LOCALE, 17, attrs("", "", "", "", "", "N"), "-12", 0, "$12.00          ", 0},
      {"plain kinds ignore the style", DECIMAL, 17, attrs("", "", "", "", "", "P9"), "-12", 0, "-12.00          ", 9},
      {"locale reads its display form", LOCALE, 17, "", "$1,234.50", 0, "$1,234.50       ", 0},
      {"parentheses read back", LOCALE, 17, "", "($12.00)", 0, "-$12.00         ", 0},
      {"CR reads back", LOCALE, 17, "", "$12.00 CR", 0, "-$12.00         ", 0},
      {"minimum", DECIMAL, 9, attrs("10", "99", "0"), "5", 4, "5       ", 0},
      {"maximum", DECIMAL, 9, attrs("10", "99", "0"), "100", 4, "100     ", 0},
      {"inside the limits", DECIMAL, 9, attrs("10", "99", "0"), "50", 0, "50      ", 0},
      {"second point", DECIMAL, 9, "", "1.2.3", 1, "1.2.3   ", 0},
      {"letter", DECIMAL, 9, "", "12a", 1, "12a     ", 0},
      {"two signs", DECIMAL, 9, "", "--5", 1, "--5     ", 0},
      {"blank inside the number", DECIMAL, 9, "", "12 34", 1, "12 34   ", 0},
      {"sign alone", DECIMAL, 9, "", "-", 1, "-       ", 0},
      {"currency in a plain field", DECIMAL, 9, "", "$45.00", 1, "$45.00  ", 0},
      {"does not fit", DECIMAL, 5, "", "123.4", 1, "123.", 0},
      {"beyond 64 bits", INTEGER, 25, "", "99999999999999999999", 3, "99999999999999999999    ", 0},
      {"beyond 64 bits, negative", INTEGER, 25, "", "-9223372036854775809", 3, "-9223372036854775809    ", 0},
      {"exponent form kept", DECIMAL, 9, attrs("", "", "", "", "E"), "1e5", 2, "1e5     ", 0},
      {"empty reads zero", DECIMAL, 9, "", "", 0, "0.00    ", 0},
  };
  // Each row gets a new engine and field so that no format or attribute carries over from the row
  // before.
  for (const auto& r : rows) {
    bare_engine e;
    test_field f(r.ldw, 1, -1, r.flags);
    if (!r.attr5.empty()) f.attr(XA_KEYVALUES, r.attr5);
    f.set(r.typed);
    EXPECT_EQ(pa_num_check(e.rhp, &f.b, 0), r.result) << r.name;
    EXPECT_EQ(f.row(), r.shown) << r.name;
    EXPECT_EQ(f.b.lcatt, r.catt) << r.name;
  }
}

// pa_valid_default uses its own scale: 1 means accepted, including an empty field, and 2 means
// refused.
TEST(NumericCheck, DefaultValidatorRefusesWhatTheCheckRefuses) {
  struct Row {
    const char* typed;
    int result;
  } rows[] = {{"12.5", 1}, {"1.2.3", 2}, {"abc", 2}, {"", 1}};
  for (const auto& r : rows) {
    bare_engine e;
    test_field f(9, 1, -1, DECIMAL);
    f.set(r.typed);
    EXPECT_EQ(pa_valid_default(e.rhp, &f.b), r.result) << r.typed;
  }
}

// A refused number says on the message line why and what the field takes,
// in the field's own words: its help box's first line, else its help line.
TEST(NumericCheck, RefusalSaysWhatTheFieldTakes) {
  // In a help box, the line after the title marked by *** is the one a refusal quotes. A box with
  // no title quotes its first line.
  const std::string box = "|0|0|***Minimum order|The order's total in dollars: 45.00.|Blank: any.|";
  const std::string untitled = "|0|0|Up to 99.|";
  struct Row {
    const char* name;
    PP16 flags;
    int ldw;
    std::string help, help_box, attr5;
    const char* typed;
    const char* told;   // null: nothing said
  } rows[] = {
      {"zip and four digits", LOCALE, 11, "The lowest order", box, "", "15123-4567",
       "Refused. The order's total in dollars: 45.00."},
      {"too many digits", LOCALE, 11, "The lowest order", box, "", "1234567.89",
       "Refused. The order's total in dollars: 45.00."},
      {"a box without a title", DECIMAL, 9, "", untitled, "", "abc", "Refused. Up to 99."},
      {"the help line without a box", DECIMAL, 9, "Dollars and cents", "", "", "1.2.3",
       "Refused. Dollars and cents"},
      {"outside the limits", DECIMAL, 9, "", "", attrs("10", "99", "0"), "100", "Out of range."},
      {"no help at all", DECIMAL, 9, "", "", "", "12a", "Refused. Not a number the field takes."},
      {"a number taken says nothing", LOCALE, 11, "The lowest order", box, "", "45", nullptr},
  };
  // Hooks are reset so that message boxes raised by the previous row are not counted.
  for (const auto& r : rows) {
    bare_engine e;
    fake_hooks::reset();
    test_field f(r.ldw, 1, -1, r.flags);
    if (!r.help.empty()) f.attr(XA_HELP, r.help);
    if (!r.help_box.empty()) f.attr(XA_HELP2, r.help_box);
    if (!r.attr5.empty()) f.attr(XA_KEYVALUES, r.attr5);
    f.set(r.typed);
    // The validator's result is ignored here. Only the message it raises is checked.
    pa_valid_default(e.rhp, &f.b);
    if (r.told == nullptr) {
      EXPECT_TRUE(fake_hooks::boxes().empty()) << r.name;
      continue;
    }
    // This is asserted, not expected, so that indexing [0] never runs on an empty list.
    ASSERT_EQ(fake_hooks::boxes().size(), 1u) << r.name;
    EXPECT_EQ(fake_hooks::boxes()[0].text, r.told) << r.name;
  }
}

TEST(NumericCheck, OptionalFieldClearsZero) {
  bare_engine e;
  // With 0x0001 added to the kind and '_' as fill, a zero passes the check and leaves the row as
  // fill characters instead of "0.00".
  test_field f(9, 1, -1, DECIMAL | 0x0001, '_');
  f.set("0.00");
  EXPECT_EQ(pa_num_check(e.rhp, &f.b, 0), 0);
  EXPECT_EQ(f.row(), "________");
}

// How "$45.00" reads in each kind of field and each currency position.
TEST(NumericRead, FortyFiveDollarsByMoneyStyle) {
  // Plain decimal and integer fields refuse the currency sign with 1. A money field reads "$45.00"
  // in every currency position, and positions 2 and 3 also read their own spaced forms.
  struct Row {
    const char* name;
    PP16 flags;
    int position;
    const char* text;
    int result;
    std::int64_t value;
  } rows[] = {
      {"locale, before", LOCALE, 0, "$45.00", 0, 4500},
      {"locale, after", LOCALE, 1, "$45.00", 0, 4500},
      {"locale, before with blank", LOCALE, 2, "$45.00", 0, 4500},
      {"locale, after with blank", LOCALE, 3, "$45.00", 0, 4500},
      {"locale, position 2 form", LOCALE, 2, "$ 45.00", 0, 4500},
      {"locale, position 3 form", LOCALE, 3, "45.00 $", 0, 4500},
      {"decimal", DECIMAL, 0, "$45.00", 1, 0},
      {"integer", INTEGER, 0, "$45.00", 1, 0},
      {"integer, plain text", INTEGER, 0, "45.00", 0, 45},
      {"decimal, plain text", DECIMAL, 0, "45.00", 0, 4500},
  };
  for (const auto& r : rows) {
    bare_engine e;
    e.fmt().currencypos = r.position;
    test_field f(12, 1, -1, r.flags);
    f.set(r.text);
    // -1 is a sentinel. The value is compared only when the read succeeds.
    std::int64_t v = -1;
    // LOCALE includes FLD_NUMERIC, so money and decimal fields are scaled by two decimals (45.00
    // reads as 4500), while an integer field reads it as 45.
    const int decimals = (r.flags & FLD_NUMERIC) ? 2 : 0;
    EXPECT_EQ(pa_num_get(e.rhp, &f.b, &v, decimals, 1), r.result) << r.name;
    if (r.result == 0) {
      EXPECT_EQ(v, r.value) << r.name;
    }
  }
}

// Positions 0 and 1 put the sign before or after the number, and 2 and 3 do the same with a blank
// between. Width 11 gives a 10-character row.
TEST(NumericFormat, CurrencyPositions) {
  struct Row {
    int position;
    const char* shown;
  } rows[] = {{0, "$12.00    "}, {1, "12.00$    "}, {2, "$ 12.00   "}, {3, "12.00 $   "}};
  for (const auto& r : rows) {
    bare_engine e;
    e.fmt().currencypos = r.position;
    test_field f(11, 1, -1, LOCALE);
    f.set("12");
    EXPECT_EQ(pa_num_check(e.rhp, &f.b, 0), 0) << r.position;
    EXPECT_EQ(f.row(), r.shown) << r.position;
    // The display form reads back as the same value.
    std::int64_t v = 0;
    // Reading the display form back with two decimals must give 1200 in every position.
    EXPECT_EQ(pa_num_get(e.rhp, &f.b, &v, 2, 1), 0) << r.position;
    EXPECT_EQ(v, 1200) << r.position;
  }
}

TEST(NumericFormat, SecondFormatRecordByOptionA) {
  bare_engine e;
  // Option A switches to the second format record. Only the first character of its separators is
  // set, so 1234 shows with '.' grouping, ',' point and three decimals.
  auto* fmt2 = static_cast<pa_numfmt*>(e.rhp->numfmt2);
  fmt2->thousands[0] = '.';
  fmt2->point[0] = ',';
  fmt2->decimals = 3;
  test_field f(17, 1, -1, LOCALE);
  f.attr(XA_KEYVALUES, attrs("", "", "", "", "A"));
  f.set("1234");
  EXPECT_EQ(pa_num_check(e.rhp, &f.b, 0), 0);
  EXPECT_EQ(f.row(), "$1.234,000      ");
}

TEST(NumericAttrs, LimitsAndOptions) {
  bare_engine e;
  test_field f(9, 1, -1, DECIMAL);
  // The seven slots are: the first value, min, max, decimals, digits, options and negative style.
  f.attr(XA_KEYVALUES, value_list({"42", "", "", "20", "20", "etA", "7"}));
  int digits = -1, decimals = -1, options = -1;
  // pa_num_attrs returns the first slot's value, here 42. Digits and decimals of 20 come back
  // capped at 16, and each option letter, in either case, adds its flag.
  EXPECT_EQ(pa_num_attrs(e.rhp, &f.b, &digits, &decimals, &options), 42);
  EXPECT_EQ(digits, 16);
  EXPECT_EQ(decimals, 16);
  EXPECT_EQ(options, NUMOPT_EXP | NUMOPT_TRUNC | NUMOPT_ALT);

  test_field plain(9, 1, -1, DECIMAL);
  // With no attributes it returns -1, two decimals and no options.
  EXPECT_EQ(pa_num_attrs(e.rhp, &plain.b, &digits, &decimals, &options), -1);
  EXPECT_EQ(decimals, 2);
  EXPECT_EQ(options, 0);
}

// pa_num_scale turns text into an integer scaled by 10^decimals. Rounding 1 rounds half away from
// zero (-1.235 gives -124), and rounding 0 truncates (1.236 gives 123). It returns 2 for ten
// decimals, and 3 for overflow or a stray character: 92233720368547758.08 scaled by 100 is one
// past INT64_MAX. Empty text and -0.004 both give 0.
TEST(NumericScale, Table) {
  struct Row {
    const char* text;
    int decimals;
    int rounding;
    int result;
    std::int64_t value;
  } rows[] = {
      {"1.236", 2, 1, 0, 124},
      {"1.236", 2, 0, 0, 123},
      {"-1.235", 2, 1, 0, -124},
      {"9.995", 2, 1, 0, 1000},
      {"-9.995", 2, 1, 0, -1000},
      {"12", 0, 1, 0, 12},
      {"", 2, 1, 0, 0},
      {"-0.004", 2, 1, 0, 0},
      {"1", 10, 1, 2, 0},
      {"9223372036854775807", 0, 0, 0, INT64_MAX},
      {"9223372036854775808", 0, 0, 3, 0},
      {"-9223372036854775808", 0, 0, 0, INT64_MIN},
      {"92233720368547758.08", 2, 0, 3, 0},
      {"1a", 0, 0, 3, 0},
      {"00012", 0, 0, 0, 12},
  };
  for (const auto& r : rows) {
    std::int64_t v = 0;
    EXPECT_EQ(pa_num_scale(&v, r.decimals, r.rounding, r.text), r.result) << r.text;
    // On failure v is not compared, since the table gives no value for it.
    if (r.result == 0) {
      EXPECT_EQ(v, r.value) << r.text;
    }
  }
}

TEST(NumericText, IntegerHelpers) {
  char buf[40];
  // The width counts digits only, so the sign comes before the zeros: -42 at width 5 is "-00042".
  EXPECT_STREQ((pa_ltoa_pad(-42, buf, 5), buf), "-00042");
  // The return points just past the last digit written, so 7 at width 0 ends one byte in.
  EXPECT_EQ(pa_ltoa_pad(7, buf, 0) - buf, 1);
  EXPECT_STREQ((pa_ltoa_pad(INT64_MIN, buf, 0), buf), "-9223372036854775808");
  EXPECT_STREQ((pa_ltoa_pad(3, buf, 40), buf), "0000000000000000000000000000003");  // at most 31

  // pa_atol skips leading blanks, stops at the first non-digit, and saturates at the int64 limits
  // instead of overflowing.
  EXPECT_EQ(pa_atol("  -17x"), -17);
  EXPECT_EQ(pa_atol("99999999999999999999"), INT64_MAX);
  EXPECT_EQ(pa_atol("-99999999999999999999"), INT64_MIN);

  struct Row {
    const char* text;
    int ok;
    long value;
  } rows[] = {{"  12", 1, 12},  {"   ", 1, 99},  {"1-2", 1, -12}, {"12 ", 1, 12},
              {"12x", 0, 99},   {"12 3", 0, 99}, {"99999999999999999999", 0, 99}};
  // v starts at 99 so that rows which leave it untouched show it. A blank-only text succeeds
  // without writing, while a letter, an inner blank or overflow fails and writes nothing.
  for (const auto& r : rows) {
    long v = 99;
    EXPECT_EQ(pa_parse_int(r.text, &v), r.ok) << r.text;
    EXPECT_EQ(v, r.value) << r.text;
  }
}

TEST(NumericText, ExtractionResetsTheCursor) {
  bare_engine e;
  test_field f(40, 1, -1, DECIMAL);
  char buf[44];
  // The 40-wide field's text is not extracted into this buffer, and the result is 2.
  EXPECT_EQ(pa_num_text(e.rhp, &f.b, buf, sizeof buf), 2);  // 39 usable positions
  test_field g(9, 1, -1, DECIMAL);
  g.b.lcurx = 3;
  g.b.lhoff = 1;
  // The leading blank is dropped from the extracted text, and extraction resets lcurx and lhoff to
  // 0 from the 3 and 1 set above.
  g.set(" -1.5");
  EXPECT_EQ(pa_num_text(e.rhp, &g.b, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "-1.5");
  EXPECT_EQ(g.b.lcurx, 0);
  EXPECT_EQ(g.b.lhoff, 0);
  EXPECT_EQ(pa_num_text(e.rhp, &g.b, buf, 4), 3);  // "-1.5" needs 5 bytes
}

}  // namespace
