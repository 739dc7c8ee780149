/*
 * Tests the fld_ helpers that move text between strings and panel or input fields. Writing checks
 * justification and overflow, and reading checks yes detection, trimmed length, string and integer
 * reads. The multi-line helpers split text at carriage returns into NUL-terminated lines and join
 * such lines back. Each field line holds width minus one characters and a terminator.
 */
#include "base/panel_convert.h"

#include <gtest/gtest.h>

#include <string>

#include "base/tests/test_fields.h"

namespace {

// Text that does not fit is not cut: fld_put fills the line with asterisks instead, as 12345 in 4
// places, and empty text gives blanks.
TEST(PanelConvert, Put) {
  struct row {
    const char* text;
    int width;
    bool right;
    std::string expected;
  } rows[] = {
      {"12345", 5, false, "****"}, {"1234", 5, false, "1234"}, {"12", 5, true, "  12"},
      {"12", 5, false, "12  "},    {"", 3, false, "  "},
  };
  for (const auto& r : rows) {
    test_field f(r.width, 1, r.right);
    fld_put(&f.pf, r.text);
    EXPECT_EQ(f.line(0), r.expected + '\0') << r.text;
    test_field g(r.width, 1, r.right);
    fld_put(&g.inf, r.text);
    EXPECT_EQ(g.line(0), r.expected + '\0') << r.text;
  }
  test_field n(4, 1, true);
  fld_putnum(&n.pf, -5L);
  EXPECT_EQ(n.text(), " -5");
  // 12345 needs 5 places but the field has 3, so it shows asterisks.
  fld_putnum(&n.inf, 12345);
  EXPECT_EQ(n.text(), "***");
}

TEST(PanelConvert, PutcharAndPuttrunc) {
  test_field f(4);
  fld_putchar(&f.pf, 'Y');
  EXPECT_EQ(f.line(0), std::string("Y  \0", 4));
  // fld_puttrunc cuts text that does not fit, where fld_put would write asterisks.
  fld_puttrunc(&f.pf, "ABCDEF");
  EXPECT_EQ(f.line(0), std::string("ABC\0", 4));
  test_field r(6, 1, true);
  fld_puttrunc(&r.inf, std::string("AB"));
  EXPECT_EQ(r.line(0), std::string("   AB\0", 6));
}

TEST(PanelConvert, Reading) {
  test_field f(8);
  f.set("Yes 42 ");
  EXPECT_TRUE(fld_isyes(&f.pf));
  // Lowercase yes is not accepted.
  EXPECT_FALSE(fld_isyes("yes"));
  // fld_rlen counts up to the last non-blank, so the trailing blank of Yes 42 is left out.
  EXPECT_EQ(fld_rlen(&f.inf), 6);
  std::string s;
  fld_getstring(s, &f.pf);
  EXPECT_EQ(s, "Yes 42");
  f.set("  42   ");
  EXPECT_EQ(fld_atoi(&f.pf), 42);
}

TEST(PanelConvert, Blankness) {
  test_field f(4, 3);
  std::memcpy(f.data.data(), "   \0   \0 x \0", 12);
  // Three lines of width 4; a single non-blank character in the last line makes the field
  // non-blank.
  EXPECT_FALSE(fld_isblank(&f.pf));
  std::memcpy(f.data.data(), "   \0   \0   \0", 12);
  EXPECT_TRUE(fld_allblank(&f.inf));
}

// split_lines starts a new line at each carriage return, pads lines with blanks and a NUL, and
// blanks unused lines. A line too long wraps to the next, characters past the last line are
// dropped, as the G of ABCDEFG, and a carriage return right after a full line adds no empty line.
TEST(PanelConvert, SplitLines) {
  struct row {
    std::string text;
    int linesize;
    int count;
    std::string expected;
  } rows[] = {
      {"AB\rCD", 4, 3, std::string("AB \0CD \0   \0", 12)},
      {"ABCDEFG", 4, 2, std::string("ABC\0DEF\0", 8)},
      {"ABC\rDEF", 4, 2, std::string("ABC\0DEF\0", 8)},
      {"", 3, 1, std::string("  \0", 3)},
  };
  for (const auto& r : rows) {
    std::string buf(r.expected.size(), 'x');
    split_lines(buf.data(), r.linesize, r.count, r.text.c_str(), static_cast<int>(r.text.size()));
    EXPECT_EQ(buf, r.expected) << r.text;
  }
}

TEST(PanelConvert, JoinLines) {
  std::string lines("AB \0   \0CD \0   \0", 16);
  char out[32];
  // Trailing blanks and trailing blank lines are dropped, while a blank line between text becomes
  // an empty line, giving AB, two carriage returns and CD: 6 characters.
  EXPECT_EQ(join_lines(out, sizeof out, lines.data(), 4, 4), 6);
  EXPECT_EQ(std::string(out), "AB\r\rCD");
  // With room for 4 bytes only 3 characters and the NUL fit.
  EXPECT_EQ(join_lines(out, 4, lines.data(), 4, 4), 3);
  EXPECT_EQ(std::string(out), "AB\r");
  std::string blank("   \0   \0", 8);
  EXPECT_EQ(join_lines(out, sizeof out, blank.data(), 2, 4), 0);
  EXPECT_STREQ(out, "");
  // The length the whole text takes, whatever out would hold.
  EXPECT_EQ(joined_length(lines.data(), 4, 4), 6);
  // Counting only the first line gives 2.
  EXPECT_EQ(joined_length(lines.data(), 1, 4), 2);
  EXPECT_EQ(joined_length(blank.data(), 2, 4), 0);
}

TEST(PanelConvert, FieldText) {
  test_field f(4, 3);
  fld_settext(&f.pf, "AB\rCD", 5);
  EXPECT_EQ(std::string(f.data.data(), 12), std::string("AB \0CD \0   \0", 12));
  char out[16];
  // fld_gettext joins the lines back with a carriage return and returns 5, the length of the text.
  EXPECT_EQ(fld_gettext(out, sizeof out, &f.pf), 5);
  EXPECT_STREQ(out, "AB\rCD");
  std::string s;
  EXPECT_EQ(fld_gettext(s, &f.pf), 5);
  EXPECT_EQ(s, "AB\rCD");
}

}  // namespace
