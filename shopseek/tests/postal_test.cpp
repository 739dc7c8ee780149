/*
 * Table tests of the postal helpers. extract_postal_code accepts five or nine US digits, with a
 * dash or dot before the last four, and six-character Canadian letter-digit codes in either case,
 * with one optional space; anything else gives the empty string. display_postal_code puts the
 * separators back, weekday maps 0 to 6 to names and -1 to blanks, and a 7 ends the process.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "shopseek/core/postal.h"

namespace {

struct postal_case {
  const char* typed;
  const char* normalised;
};

TEST(PostalCode, NormalisesTypedForms) {
  const postal_case cases[] = {
      {"12345", "12345"},     {"123456789", "123456789"}, {"12345-6789", "123456789"},
      {"12345.6789", "123456789"}, {"12345 6789", ""},    {"1234", ""},
      {"12345678901", ""},    {"1234A", ""},              {"k1a0b1", "K1A0B1"},
      {"K1A 0B1", "K1A0B1"},  {"K1A-0B1", ""},            {"1A1A1A", ""},
      {"A1A1A1X", ""},        {"02134", "02134"},         {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extract_postal_code(c.typed, static_cast<int>(std::strlen(c.typed))), c.normalised)
        << "typed " << c.typed;
  }
}

TEST(PostalCode, DisplayForms) {
  EXPECT_EQ(display_postal_code("K1A0B1"), "K1A 0B1");
  EXPECT_EQ(display_postal_code("123456789"), "12345-6789");
  EXPECT_EQ(display_postal_code("12345"), "12345");
}

TEST(PostalCode, WeekdayNames) {
  EXPECT_STREQ(weekday(0), "Sun");
  EXPECT_STREQ(weekday(6), "Sat");
  EXPECT_STREQ(weekday(-1), "   ");
  EXPECT_DEATH(weekday(7), "day");
}

}  // namespace
