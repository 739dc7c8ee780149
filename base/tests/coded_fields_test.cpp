/*
 * Checks the fixed-width coded values: phones, extensions, zips, florist codes, yes/no flags,
 * tickets, arrangement numbers and panel enumerations. Each is parsed from text, a field or a
 * stream into a byte buffer read through data(), and rendered by tostr, tostrbuf or to(). The
 * tables pin the stored bytes with their NUL tails and the exact display text. Phones and zips can
 * also be completed from a default value.
 */
#include "base/coded_fields.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "base/testing/fake_hooks.h"
#include "base/tests/test_fields.h"

namespace {

// Sets ten characters and the two NUL bytes that end the 12-byte buffer.
cphone phone(const char* ten) {
  cphone p;
  std::memcpy(p.data(), ten, 10);
  p.data()[10] = p.data()[11] = '\0';
  return p;
}

cphone no_phone() {
  cphone p;
  std::memset(p.data(), 0, 12);
  return p;
}

TEST(Phone, DisplayFormsBySize) {
  struct row {
    cphone value;
    int size;
    const char* expected;
  } rows[] = {
      {phone("3055551234"), 15, "(305) 555-1234"},
      {phone("3055551234"), 14, "(305)555-1234"},
      {phone("3055551234"), 13, "305-555-1234"},
      {no_phone(), 15, "(   )    -    "},
      {no_phone(), 14, "(   )   -    "},
      {no_phone(), 13, "   -   -    "},
  };
  // The size counts the NUL: 15 gives the spaced form, 14 drops the space and 13 uses dashes
  // alone. An empty phone keeps the punctuation with blanks for digits.
  for (const auto& r : rows) {
    char buf[16];
    r.value.to(buf, r.size);
    EXPECT_STREQ(buf, r.expected) << "size " << r.size;
  }
}

TEST(Phone, Parse) {
  struct row {
    const char* text;
    std::string stored;
  } rows[] = {
      {"555-1234", "   5551234"},
      {"(305) 555-    ", "305555    "},
      {"(305)555-1234", "3055551234"},
      {"305 555 1234 99", "3055551234"},
      {"", "          "},
  };
  // Seven digits alone fill the last seven places, a typed area code fills from the front, and
  // digits past the tenth are dropped.
  for (const auto& r : rows) {
    cphone p;
    p.parse(r.text);
    EXPECT_EQ(std::string(p.data(), 12), r.stored + std::string(2, '\0')) << r.text;
  }
}

TEST(Phone, CompletesShortNumbersFromTheDefault) {
  cphone def = phone("3055550000");
  struct row {
    const char* text;
    int completed;
    const char* stored;
  } rows[] = {
      {"555-1234", 1, "3055551234"},
      {"1234", 1, "3055551234"},
      {"123", 0, "       123"},
      {"(954) 555-1234", 0, "9545551234"},
      {"(   ) 555-1234", 1, "3055551234"},
  };
  // Returns 1 when the default is used. Seven digits or a blank area code take the default's area
  // code, four digits take its first six, three are too few, and a full number needs nothing.
  for (const auto& r : rows) {
    cphone p;
    EXPECT_EQ(p.from_with_default(def, r.text), r.completed) << r.text;
    EXPECT_EQ(std::string(p.data(), 10), r.stored) << r.text;
  }
  // An empty default (all NUL bytes) leaves the front blank.
  cphone p;
  EXPECT_EQ(p.from_with_default(no_phone(), "5551234"), 1);
  EXPECT_EQ(std::string(p.data(), 10), "   5551234");
}

TEST(Phone, FieldAndStreamForms) {
  // A 15-wide field gets the spaced form, and a 13-wide dashed field also reads back as ten
  // digits.
  test_field f(15);
  phone("3055551234").to(&f.pf);
  EXPECT_EQ(f.text(), "(305) 555-1234");
  cphone back;
  back.from(&f.pf);
  EXPECT_EQ(std::string(back.data(), 10), "3055551234");
  test_field dashed(13);
  dashed.set("954-555-0000");
  back.from(&dashed.inf);
  EXPECT_EQ(std::string(back.data(), 10), "9545550000");
  std::ostringstream o;
  // Streams use the 15-size form; the word after the number is not read into it.
  o << phone("3055551234") << '|' << no_phone();
  EXPECT_EQ(o.str(), "(305) 555-1234|(   )    -    ");
  std::istringstream in("(305)555-1234 rest");
  in >> back;
  EXPECT_EQ(std::string(back.data(), 10), "3055551234");
  EXPECT_EQ(std::string(phone("3055551234").dashed().data(), 12), "305-555-1234");
}

TEST(PhoneDeath, BadSizes) {
  cphone p = phone("3055551234");
  char buf[20];
  // Buffers under 13 bytes and a parse length of 16 both fail assertions.
  EXPECT_DEATH(p.to(buf, 12), "slen_including_null >= 13");
  EXPECT_DEATH(p.from("x", 16), "cphone::from\\(const char ?\\*, int\\)");
}

TEST(Extension, FromAndTostr) {
  struct row {
    const char* text;
    std::string stored;
    const char* shown;
  } rows[] = {
      {"x12", "  12 ", "12  "},
      {"1234", "1234 ", "1234"},
      {"", "     ", "    "},
      {"0", "     ", "    "},
  };
  // Five characters and a NUL; zero is stored as blanks, and tostr left-justifies the digits in
  // four places.
  for (const auto& r : rows) {
    cext e;
    e.from(r.text);
    EXPECT_EQ(std::string(e.data(), 6), r.stored + '\0') << r.text;
    char buf[8];
    EXPECT_EQ(e.tostr(buf), 4);
    EXPECT_STREQ(buf, r.shown) << r.text;
  }
  char text[] = "  7 ";
  cext e;
  // Returns rewritten after moving the digits to the front of the text in place.
  EXPECT_EQ(e.parsestring(text, 4), fld_parse::rewritten);
  EXPECT_STREQ(text, "7   ");
}

TEST(Zip, FromAndTostr) {
  struct row {
    const char* text;
    std::string stored;
    const char* shown;
  } rows[] = {
      {"12345-6789", "123456789", "12345-6789"},
      {"123456789", "123456789", "12345-6789"},
      {"12345", "12345    ", "12345     "},
      {"K1A 0B1", "K1A 0B1  ", "K1A 0-B1  "},
  };
  // Nine characters and a NUL; tostr puts a dash after the fifth character, except when the last
  // four are blank.
  for (const auto& r : rows) {
    czipcd z;
    z.from(r.text);
    EXPECT_EQ(std::string(z.data(), 10), r.stored + '\0') << r.text;
    char buf[12];
    EXPECT_EQ(z.tostr(buf), 10);
    EXPECT_STREQ(buf, r.shown) << r.text;
  }
  czipcd none;
  std::memset(none.data(), 0, 10);
  char buf[12];
  none.tostr(buf);
  EXPECT_STREQ(buf, "          ");
}

TEST(Zip, CompletesFromTheDefaultAndShowsInAField) {
  czipcd def;
  def.from("33100");
  struct row {
    const char* text;
    int completed;
    const char* stored;
  } rows[] = {{"55", 1, "33155    "}, {"33166", 0, "33166    "}, {"1234", 1, "31234    "}};
  // Typed digits replace the end of the default: 55 keeps 331, 1234 keeps 3, and five typed digits
  // return 0.
  for (const auto& r : rows) {
    czipcd z;
    EXPECT_EQ(z.from_with_default(def, r.text), r.completed) << r.text;
    EXPECT_EQ(std::string(z.data(), 9), r.stored) << r.text;
  }
  test_field f(11);
  czipcd z;
  z.from("12345");
  // Unlike tostr, the field keeps the dash even when the last four are blank.
  z.to(&f.inf);
  EXPECT_EQ(f.text(), "12345-    ");
}

TEST(FloristCode, FromAndShow) {
  struct row {
    const char* text;
    std::string stored;
  } rows[] = {{"12-345678", "12345678"}, {"12345678", "12345678"}, {"12", "12      "},
              {"12-3456789", "12345678"}};
  // Eight digits and two NULs: the dash is dropped, short codes are blank-padded, and a ninth
  // digit is lost.
  for (const auto& r : rows) {
    cflstcd c;
    c.from(r.text);
    EXPECT_EQ(std::string(c.data(), 10), r.stored + std::string(2, '\0')) << r.text;
  }
  cflstcd c;
  c.from("12345678");
  char buf[10];
  // Shown as two digits, a dash and six; prefix() and middle() give the first two and the next
  // four.
  EXPECT_EQ(c.tostr(buf), 9);
  EXPECT_STREQ(buf, "12-345678");
  std::ostringstream o;
  o << c;
  EXPECT_EQ(o.str(), "12-345678");
  EXPECT_EQ(std::string(c.prefix().data(), 2), "12");
  EXPECT_EQ(std::string(c.middle().data(), 4), "3456");
  test_field f(10);
  c.to(&f.pf);
  EXPECT_EQ(f.text(), "12-345678");
  cflstcd back;
  back.from(&f.pf);
  EXPECT_TRUE(back == c);
  // to() needs a field whose data width equals the 10-byte buffer.
  test_field wrong(9);
  EXPECT_DEATH(c.to(&wrong.pf), "f->datawidth == strbuflen");
}

TEST(YesNoTicketArrangement, Texts) {
  cyesno y;
  y = 1;
  char buf[16];
  EXPECT_EQ(y.tostr(buf), 3);
  EXPECT_STREQ(buf, "Yes");
  y.tostrbuf(buf, 4);
  EXPECT_STREQ(buf, "Yes");
  y = 0;
  y.tostrbuf(buf, 4);
  EXPECT_STREQ(buf, "No ");
  // Lowercase yes reads as 0, while Y reads as 1.
  y.from("yes");
  EXPECT_EQ(y.get(), 0);
  y.from("Y");
  EXPECT_EQ(y.get(), 1);

  struct ticket_row {
    unsigned long value;
    int width;
    int leftjust;
    const char* expected;
  } tickets[] = {{42, 8, 0, "  000042"}, {0, 8, 0, "        "}, {42, 8, 1, "000042  "},
                 {1234567, 6, 0, "123456"}};
  // Six zero-padded digits are justified in the width; zero shows blank, and 1234567 keeps its
  // first six.
  for (const auto& r : tickets) {
    cticket t;
    t = r.value;
    t.tostrbuf(buf, r.width, r.leftjust);
    EXPECT_STREQ(buf, r.expected) << r.value;
  }
  cticket zero;
  zero = 0ul;
  // text() gives the digits even for zero, where tostrbuf gives blanks.
  EXPECT_EQ(std::string(zero.text().data(), 6), "000000");

  struct arr_row {
    unsigned value;
    int width;
    int leftjust;
    const char* expected;
  } arrs[] = {{7, 3, 1, "007"}, {123, 5, 0, "  123"}, {0, 3, 1, "   "}, {45, 5, 1, "045  "}};
  // Arrangement numbers pad to three digits, blank out zero and justify like tickets.
  for (const auto& r : arrs) {
    carrcd a;
    a = r.value;
    a.tostrbuf(buf, r.width, r.leftjust);
    EXPECT_STREQ(buf, r.expected) << r.value;
  }
}

TEST(PanelEnum, FromMatchesTheValueList) {
  struct row {
    const char* list;
    int type;
    const char* text;
    int value;
  } rows[] = {
      {"/Yes/No/", 0, "No ", 1},
      {"/Yes/No/", 0, "Yes", 0},
      {"/ /Yes/No/", 8, "No ", 1},
      {"/ /Yes/No/", 8, "Yes", 0},
      {"/Yes/No/", 0, "Maybe", 0},
  };
  // Values are zero-based list positions. With type 8 the leading blank entry is not counted, and
  // unmatched text gives 0, not the 99 set before.
  for (const auto& r : rows) {
    test_field f(6, 1, false, r.list, r.type);
    f.set(r.text);
    Cpanel_enum e;
    e = 99;
    e.from(&f.pf);
    EXPECT_EQ(e.get(), r.value) << r.list << " " << r.text;
    e = 99;
    e.from(&f.inf);
    EXPECT_EQ(e.get(), r.value) << r.list << " " << r.text;
  }
}

TEST(PanelEnum, ToShowsTheValueOrWarns) {
  struct row {
    const char* list;
    int type;
    int value;
    const char* shown;
    bool warned;
  } rows[] = {
      {"/Yes/No/", 0, 1, "No   ", false},
      {"/ /Yes/No/", 8, 1, "No   ", false},
      {"/Yes/No/", 0, 2, "Yes  ", true},
      {"/ /Yes/No/", 8, 2, "Yes  ", true},
      {"/Yes/No/", 0, -1, "Yes  ", true},
  };
  // A value with no list entry shows the first entry and raises one warning box naming the list.
  for (const auto& r : rows) {
    fake_hooks::reset();
    test_field f(6, 1, false, r.list, r.type);
    Cpanel_enum e;
    e = r.value;
    e.to(&f.pf);
    EXPECT_EQ(f.text(), r.shown) << r.list << " " << r.value;
    ASSERT_EQ(fake_hooks::boxes().size(), r.warned ? 1u : 0u) << r.list << " " << r.value;
    if (r.warned) {
      EXPECT_EQ(fake_hooks::boxes()[0].text, std::string("Warning: Bad data for ") + r.list);
    }
  }
}

TEST(PanelEnumDeath, FieldWithoutValueList) {
  test_field f(6);
  Cpanel_enum e;
  // A field built without a value list fails the assertion in from().
  EXPECT_DEATH(e.from(&f.pf), "\\(xa\\) && \\(xa->xbits & \\(1 << 2\\)\\)");
}

}  // namespace
