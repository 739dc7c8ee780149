/*
 * Tests the fixed-size text types: cfx<N, M> keeps up to M characters blank-padded in N bytes with
 * NULs after them, while cstr<N> keeps N-1 characters and one NUL. Values are filled from text or
 * a field, written to fields, measured with rlen and allblank, compared, indexed with a bounds
 * check and written to streams. Stream manipulators such as fixleft and trimmed shape only the
 * next value written. The free helpers for cbuf_handle, stream capture and blank-filled copies are
 * checked last.
 */
#include "base/fixed_text.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <string>

#include "base/tests/test_fields.h"

namespace {

std::string bytes(const char* p, int n) { return std::string(p, n); }

// Text longer than M is cut to M characters, shorter text, even empty, is blank-padded to M, and
// in every row the two bytes past M are NUL.
TEST(FixedText, FixedFromPadsWithBlanksThenNuls) {
  struct row {
    const char* text;
    std::string expected;
  } rows[] = {
      {"ABC", std::string("ABC     \0\0", 10)},
      {"ABCDEFGHIJK", std::string("ABCDEFGH\0\0", 10)},
      {"", std::string("        \0\0", 10)},
      {"ABCDEFGH", std::string("ABCDEFGH\0\0", 10)},
  };
  for (const auto& r : rows) {
    cfx<10, 8> v;
    // The 'x' fill shows that from writes each of the 10 bytes.
    std::memset(v.data(), 'x', 10);
    v.from(r.text);
    EXPECT_EQ(bytes(v.data(), 10), r.expected) << "text " << r.text;
  }
}

TEST(FixedText, CstrKeepsNineCharactersAndNul) {
  cstr<10> v;
  v.from("ABCDEFGHIJK");
  // Of the 10 bytes, 9 take characters, so the eleven-letter text loses its last two.
  EXPECT_EQ(bytes(v.data(), 10), std::string("ABCDEFGHI\0", 10));
  v.blank();
  EXPECT_EQ(bytes(v.data(), 10), std::string("         \0", 10));
}

// A width-21 field holds 20 characters, so the 30-character value is cut; a width-41 field pads it
// with 10 blanks to 40.
TEST(FixedText, ToFieldCutsOrPads) {
  cfx<32, 30> v;
  v.from("ABCDEFGHIJKLMNOPQRSTUVWXYZ1234");
  test_field small(21);
  v.to(&small.pf);
  EXPECT_EQ(small.text(), "ABCDEFGHIJKLMNOPQRST");
  test_field wide(41);
  v.to(&wide.inf);
  EXPECT_EQ(wide.text(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234          ");
}

TEST(FixedText, FromFieldReadsTheFieldText) {
  test_field f(6);
  // The field's trailing blanks do not count, AB fills both character places, and the bytes past
  // them are NUL.
  f.set("AB   ");
  cfx<4, 2> code;
  code.from(&f.pf);
  EXPECT_EQ(bytes(code.data(), 4), std::string("AB\0\0", 4));
}

TEST(FixedText, RlenAndAllblank) {
  EXPECT_EQ(rlen("    ", 4), 0);
  EXPECT_EQ(rlen("AB  ", 4), 2);
  EXPECT_TRUE(allblank("    ", 4));
  EXPECT_FALSE(allblank("  x ", 4));
  EXPECT_TRUE(allblank("", 0));
  cfx<10, 8> v;
  v.from("AB");
  EXPECT_EQ(v.rlen(), 2);
  EXPECT_FALSE(v.allblank());
  // c_str returns all M characters, padding included, while rlen counts only up to the last
  // non-blank.
  EXPECT_STREQ(v.c_str(), "AB      ");
}

TEST(FixedText, CompareAndEquality) {
  cfx<10, 8> a, b;
  a.from("ABC");
  b.from("ABD");
  // compare gives a negative result here because the first differing character, C, is lower than
  // D.
  EXPECT_LT(a.compare(b), 0);
  EXPECT_FALSE(a == b);
  b.from("ABC");
  EXPECT_TRUE(a == b);
}

TEST(FixedTextDeath, IndexOutOfRangeStops) {
  cfx<62, 60> v;
  v.blank();
  // Index 60 is one past the last of the 60 characters; both it and -1 stop with an assertion.
  EXPECT_DEATH((void)v[60], "\\(sub >= 0\\) && \\(sub < maxcharlen\\)");
  EXPECT_DEATH((void)v[-1], "operator\\[\\]");
}

// The name is 13 characters blank-padded to 30. Plain output writes all 30, fixleft cuts or pads
// to its width, trimmed drops the trailing blanks, setwright places the 30 characters at the right
// of 40, and setwleft pads them to 32. A std::setw after trimmed gives back the full 30
// characters.
TEST(FixedText, WriteFixedWidths) {
  cfx<32, 30> name;
  name.from("MIAMI FLORIST");
  cfx<32, 30> blank;
  blank.blank();
  struct row {
    const char* what;
    std::string (*write)(const cfx<32, 30>&);
    std::string expected;
  } rows[] = {
      {"plain", [](const cfx<32, 30>& v) { std::ostringstream o; o << v; return o.str(); },
       "MIAMI FLORIST                 "},
      {"fixleft 5", [](const cfx<32, 30>& v) { std::ostringstream o; o << fixleft(5) << v; return o.str(); },
       "MIAMI"},
      {"fixleft 40", [](const cfx<32, 30>& v) { std::ostringstream o; o << fixleft(40) << v; return o.str(); },
       "MIAMI FLORIST                           "},
      {"trimmed", [](const cfx<32, 30>& v) { std::ostringstream o; o << trimmed << v << '|'; return o.str(); },
       "MIAMI FLORIST|"},
      {"setwright 40", [](const cfx<32, 30>& v) { std::ostringstream o; o << setwright(40) << v; return o.str(); },
       "          MIAMI FLORIST                 "},
      {"setwleft 32", [](const cfx<32, 30>& v) { std::ostringstream o; o << setwleft(32) << v << '|'; return o.str(); },
       "MIAMI FLORIST                   |"},
      {"trimmed then width 10",
       [](const cfx<32, 30>& v) { std::ostringstream o; o << trimmed << std::setw(20) << v; return o.str(); },
       "MIAMI FLORIST                 "},
  };
  for (const auto& r : rows) EXPECT_EQ(r.write(name), r.expected) << r.what;

  // A trimmed all-blank text writes nothing and resets both width words.
  std::ostringstream o;
  o << trimmed << blank << name;
  EXPECT_EQ(o.str(), "MIAMI FLORIST                 ");
  std::ostringstream o2;
  // fixleft(5) covers only the first name; the second is written whole.
  o2 << fixleft(5) << name << name;
  EXPECT_EQ(o2.str(), "MIAMIMIAMI FLORIST                 ");
}

// length counts all 4 bytes while rlen stops at the last non-blank, and fixleft(3) cuts the text
// to AB and one blank.
TEST(FixedText, CbufHandle) {
  cbuf_handle h("AB  ");
  EXPECT_EQ(h.length(), 4);
  EXPECT_EQ(h.rlen(), 2);
  std::ostringstream o;
  o << fixleft(3) << h;
  EXPECT_EQ(o.str(), "AB ");
}

// stream_text copies the first 5 characters and adds a NUL, stream_text_fixed fills 4 bytes with
// no terminator, fill_blank pads or cuts to exactly 5 with no terminator, and copy_and_terminate
// copies 2 characters, adds a NUL and returns 2.
TEST(FixedText, StreamTextAndCopies) {
  std::ostringstream s;
  s << "hello world";
  char buf[8];
  EXPECT_STREQ(stream_text(buf, s, 5), "hello");
  char area[4];
  cbuf_handle h = stream_text_fixed(area, s, 4);
  EXPECT_EQ(std::string(h.data(), h.length()), "hell");
  char dst[6];
  fill_blank(dst, 5, "AB");
  EXPECT_EQ(std::string(dst, 5), "AB   ");
  fill_blank(dst, 5, "ABCDEFG");
  EXPECT_EQ(std::string(dst, 5), "ABCDE");
  EXPECT_EQ(copy_and_terminate(dst, "XYZW", 2), 2);
  EXPECT_STREQ(dst, "XY");
}

}  // namespace
