/*
 * Tests the integer field types ctint2, ctint2u, ctint4 and ctint4u, the cents-based ctmoney, and
 * the fixed-point helpers behind percentages. Each type is checked for text output and input, the
 * characters it accepts, in-place parsestring rewriting of typed text, and sort keys from makekey;
 * money adds rounding, range limits and byte order. fake_hooks records the message boxes makekey
 * raises for the signed types, and it is reset before each case so the count belongs to that case
 * alone.
 */
#include "base/numeric_fields.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "base/testing/fake_hooks.h"
#include "base/tests/test_fields.h"

namespace {

// tostrbuf fits the text to width characters: too long text is cut from the right, as -1234 to
// -12, and shorter text is padded on the left unless leftjust is set.
TEST(IntegerFields, TostrbufCutsOrJustifies) {
  struct row {
    int value;
    int width;
    int leftjust;
    const char* expected;
  } rows[] = {
      {-1234, 3, 0, "-12"}, {7, 3, 0, "  7"}, {7, 3, 1, "7  "},
      {-32768, 6, 0, "-32768"}, {12, 8, 1, "12      "},
  };
  for (const auto& r : rows) {
    ctint2 v;
    v = r.value;
    char buf[16];
    v.tostrbuf(buf, r.width, r.leftjust);
    EXPECT_STREQ(buf, r.expected) << "value " << r.value << " width " << r.width;
  }
}

TEST(IntegerFields, TextForms) {
  char buf[32];
  ctint2 a;
  a = 70000;  // low 16 bits kept
  a.tostr(buf);
  // 70000 - 65536 = 4464.
  EXPECT_STREQ(buf, "4464");
  ctint2u b;
  b.from("-1");  // strtoul wraps
  // strtoul turns -1 into the largest unsigned long, whose low 16 bits are 65535.
  EXPECT_EQ(b.get(), 65535u);
  ctint4 c;
  c.from("-123456789");
  c.tostr(buf);
  EXPECT_STREQ(buf, "-123456789");
  ctint4u d;
  d.from("4294967295");
  d.tostr(buf);
  EXPECT_STREQ(buf, "4294967295");
  // 4294967295 has all 32 bits set, which read as signed is -1, so d <= -1 holds.
  EXPECT_TRUE(d <= -1);  // signed 32-bit comparison
  ctint4u e(5);
  EXPECT_TRUE(e > 4);
  EXPECT_TRUE(e != d);
}

// Unsigned types refuse a minus sign, integers refuse a decimal point, blanks are accepted, and
// money accepts both point and sign but refuses NUL.
TEST(IntegerFields, ValidChar) {
  EXPECT_TRUE(ctint2::validchar('-'));
  EXPECT_FALSE(ctint2u::validchar('-'));
  EXPECT_TRUE(ctint4u::validchar(' '));
  EXPECT_FALSE(ctint4::validchar('.'));
  EXPECT_TRUE(ctmoney::validchar('.'));
  EXPECT_TRUE(ctmoney::validchar('-'));
  EXPECT_FALSE(ctmoney::validchar('\0'));
}

// parsestring leaves already right-aligned digits alone and reports accepted; otherwise it
// rewrites the text right-aligned to the width and reports rewritten, with unreadable text
// becoming 0.
TEST(IntegerFields, ParsestringRightAligns) {
  struct row {
    const char* typed;
    const char* expected;
    fld_parse::parseval result;
  } rows[] = {
      {"  42", "  42", fld_parse::accepted},
      {"42  ", "  42", fld_parse::rewritten},
      {"abc ", "   0", fld_parse::rewritten},
  };
  for (const auto& r : rows) {
    char text[8];
    std::strcpy(text, r.typed);
    ctint2 v;
    EXPECT_EQ(v.parsestring(text, 4), r.result) << r.typed;
    EXPECT_STREQ(text, r.expected) << r.typed;
  }
}

TEST(IntegerFields, ParsestringHonoursALongField) {
  // The field is wider than the type's own text: the rewrite must stay
  // within the field, not within the type's text limit.
  char text[32] = "7";
  ctint2u v;
  EXPECT_EQ(v.parsestring(text, 20), fld_parse::rewritten);
  // 19 blanks and the digit fill the 20-character width exactly.
  EXPECT_EQ(std::string(text), std::string(19, ' ') + "7");
}

TEST(IntegerFieldsDeath, ParsestringRejectsALongText) {
  char text[] = "1234567";
  ctint2 v;
  // A 7-character text is too long for ctint2, so parsestring stops with an assertion naming
  // itself.
  EXPECT_DEATH(v.parsestring(text, 7), "ctint2::parsestring\\(char\\*, int\\)");
}

// Unsigned keys are the value's bytes most significant first. Signed keys do the same with the
// sign bit flipped, so -1 gives 7F FF FF FF and 1 gives 80 00 00 01, and byte order of the keys
// follows numeric order. Each signed call raises one warning box with no keys and the bell set.
TEST(IntegerFields, MakekeyBytesAndWarnings) {
  struct row {
    const char* what;
    std::string (*key)();
    std::string expected;
    const char* warning;
  } rows[] = {
      {"ctint4u 01020304", [] { ctint4u v(0x01020304u); unsigned char k[4]; v.makekey(k); return std::string(reinterpret_cast<char*>(k), 4); },
       std::string("\x01\x02\x03\x04", 4), nullptr},
      {"ctint4 -1", [] { ctint4 v; v = -1L; unsigned char k[4]; v.makekey(k); return std::string(reinterpret_cast<char*>(k), 4); },
       std::string("\x7F\xFF\xFF\xFF", 4), "Warning - ctint4::makekey called"},
      {"ctint4 1", [] { ctint4 v; v = 1L; unsigned char k[4]; v.makekey(k); return std::string(reinterpret_cast<char*>(k), 4); },
       std::string("\x80\x00\x00\x01", 4), "Warning - ctint4::makekey called"},
      {"ctint2 -2", [] { ctint2 v; v = -2; unsigned char k[2]; v.makekey(k); return std::string(reinterpret_cast<char*>(k), 2); },
       std::string("\x7F\xFE", 2), "Warning - ctint2::makekey called"},
      {"ctint2u 258", [] { ctint2u v; v = 258; unsigned char k[2]; v.makekey(k); return std::string(reinterpret_cast<char*>(k), 2); },
       std::string("\x01\x02", 2), nullptr},
  };
  for (const auto& r : rows) {
    fake_hooks::reset();
    EXPECT_EQ(r.key(), r.expected) << r.what;
    if (r.warning) {
      ASSERT_EQ(fake_hooks::boxes().size(), 1u) << r.what;
      EXPECT_EQ(fake_hooks::boxes()[0].text, r.warning);
      EXPECT_EQ(fake_hooks::boxes()[0].keys, "");
      EXPECT_EQ(fake_hooks::boxes()[0].bell, 1);
    } else {
      EXPECT_TRUE(fake_hooks::boxes().empty()) << r.what;
    }
  }
}

// tostr writes dollars with exactly two decimals and returns the length; an amount under a dollar
// keeps its sign, as -5 cents giving -0.05, and stream output gives the same text.
TEST(Money, Text) {
  struct row {
    long cents;
    const char* expected;
  } rows[] = {{0, "0.00"}, {-5, "-0.05"}, {123456, "1234.56"}, {-50, "-0.50"},
              {-150, "-1.50"}, {5, "0.05"}};
  for (const auto& r : rows) {
    ctmoney m;
    m.set(r.cents);
    char buf[32];
    EXPECT_EQ(m.tostr(buf), static_cast<int>(std::strlen(r.expected))) << r.cents;
    EXPECT_STREQ(buf, r.expected) << r.cents;
    std::ostringstream o;
    o << m;
    EXPECT_EQ(o.str(), r.expected) << r.cents;
  }
}

// from drops digits past the second decimal, so 12.345 gives 1234, reads unreadable text as 0, and
// holds amounts beyond the 32-bit range at the nearest limit. try_from agrees where the amount
// fits but otherwise returns false and keeps the old value, the 77 set before each call.
TEST(Money, FromText) {
  struct row {
    const char* text;
    long cents;
    bool fits;  // try_from takes it
  } rows[] = {{"12.345", 1234, true}, {"12", 1200, true}, {"   .5", 50, true}, {"7.", 700, true},
              {"-5", -500, true}, {" -1.25", -125, true}, {"abc", 0, true},
              {"21474836.47", 2147483647, true}, {"-21474836.48", -2147483648L, true},
              // Beyond 32-bit cents: held at the limit, never wrapped.
              {"21474836.48", 2147483647, false}, {"30000000.00", 2147483647, false},
              {"-30000000.00", -2147483648L, false}, {"99999999999999999999", 2147483647, false}};
  for (const auto& r : rows) {
    ctmoney m;
    m.from(r.text);
    EXPECT_EQ(m.get(), r.cents) << r.text;
    ctmoney t;
    t.set(77);
    EXPECT_EQ(t.try_from(r.text), r.fits) << r.text;
    EXPECT_EQ(t.get(), r.fits ? r.cents : 77) << r.text;
  }
}

// parsestring reports rewritten even when the text already matches, and writes the amount
// right-aligned with two decimals, so -5 becomes -5.00 in 7 places.
TEST(Money, ParsestringAlwaysRewrites) {
  char text[] = "  12.50";
  ctmoney m;
  EXPECT_EQ(m.parsestring(text, 7), fld_parse::rewritten);
  EXPECT_STREQ(text, "  12.50");
  char neg[] = "-5     ";
  m.parsestring(neg, 7);
  EXPECT_STREQ(neg, "  -5.00");
}

TEST(Money, FieldFormsAndArithmetic) {
  // A right-justified width-9 field holds 8 characters, so 19.99 is preceded by three blanks.
  test_field f(9, 1, true);
  ctmoney m;
  m.set(1999);
  m.to(&f.pf);
  EXPECT_EQ(f.text(), "   19.99");
  ctmoney back;
  back.from(&f.inf);
  EXPECT_EQ(back.get(), 1999);
  struct row {
    long cents;
    long dollars;
  } rows[] = {{150, 2}, {149, 1}, {-150, -1}};
  for (const auto& r : rows) {
    m.set(r.cents);
    EXPECT_EQ(m.dollars(), r.dollars) << r.cents;
  }
  // From a double the amount is rounded, giving 1235, where the text 12.345 gave 1234.
  m.from(12.345);
  EXPECT_EQ(m.get(), 1235);
  m.set(0x01020304);
  // to_big_endian reorders the stored bytes so memory holds the most significant byte first;
  // from_big_endian puts them back.
  m.to_big_endian();
  unsigned char b[4];
  std::memcpy(b, &m, 4);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[3], 4);
  m.from_big_endian();
  EXPECT_EQ(m.get(), 0x01020304);
}

// Each read replaces the -1 set before it. Input stops at the first character that cannot belong
// to an amount, so 0.99x gives 99, and a minus sign works with no digit before the point.
TEST(Money, StreamInput) {
  struct row {
    const char* text;
    long cents;
  } rows[] = {{"12.5", 1250}, {"-3.07", -307}, {" 4", 400}, {"-.5", -50}, {"0.99x", 99}};
  for (const auto& r : rows) {
    std::istringstream in(r.text);
    ctmoney m;
    m.set(-1);
    in >> m;
    EXPECT_EQ(m.get(), r.cents) << r.text;
  }
}

TEST(FixedPoint, MultiplyAndPercentage) {
  // With 2 places 725 stands for 7.25 percent, and 7.25 percent of 10000 cents is 725 cents.
  EXPECT_EQ(cpctg_support::pctg(2, 725, [] { ctmoney m; m.set(10000); return m; }()).get(), 725);
  EXPECT_EQ(cfix_point_support::multiply(150, 3, 3).get(), 45);
  // A negative product rounds down like a positive one: -3.0 stays -3.
  EXPECT_EQ(cfix_point_support::multiply(-300, 3, 10).get(), -300);
  EXPECT_EQ(cfix_point_support::multiply(-23, 3, 1).get(), -3);
  char buf[32];
  // The last argument is the number of decimal places, so 12345 with 3 places is 12.345, and 1.5
  // read with 3 places is 1500.
  cfix_point_support::tostr(buf, 12345, 3);
  EXPECT_STREQ(buf, "12.345");
  EXPECT_EQ(cfix_point_support::from("1.5", 3), 1500);
  // tostrbuf right-justifies the 6 characters in a width of 8.
  cfix_point_support::tostrbuf(buf, 8, 0, 12345, 3);
  EXPECT_STREQ(buf, "  12.345");
  EXPECT_DOUBLE_EQ(cfix_point_support::to_double(12345, 3), 12.345);
}

TEST(FixedPointDeath, PlacesOutOfRange) {
  ctmoney m;
  m.set(1);
  // multiply needs at least 2 places, so 1 stops with an assertion; the pctg call stops on its own
  // places check.
  EXPECT_DEATH(cfix_point_support::multiply(1, 1, 1), "nplaces >= 2");
  EXPECT_DEATH(cpctg_support::pctg(5, 1, m), "nplaces >= 0");
}

}  // namespace
