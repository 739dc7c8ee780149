/*
 * Checks the card-number code: the Luhn check, the type a number's start and length pick, the
 * 19-character grouped display in buffers, fields and streams, validation messages and boxes, and
 * the type and key letter tables.
 */
#include "base/card.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "base/key_letters.h"
#include "base/testing/fake_hooks.h"
#include "base/tests/test_fields.h"

namespace {

// A number with its Luhn check digit appended.
std::string with_check_digit(const std::string& body) {
  // Keeps the first last digit that passes the Luhn check, or returns the body unchanged if none
  // does.
  for (char c = '0'; c <= '9'; ++c) {
    if (luhn_check((body + c).c_str())) return body + c;
  }
  return body;
}

// Changing one digit always breaks a Luhn check, so this yields a failing number; 9 wraps to 0.
std::string bump_last(std::string s) {
  s.back() = s.back() == '9' ? '0' : static_cast<char>(s.back() + 1);
  return s;
}

TEST(Card, LuhnAndTypes) {
  std::string visa = with_check_digit("411111111111111");
  EXPECT_TRUE(luhn_check(visa.c_str()));
  EXPECT_FALSE(luhn_check(bump_last(visa).c_str()));
  EXPECT_TRUE(luhn_check("4111-1111-1111-1111"));
  // An empty string passes here; validate refuses it instead, with CARD # REQUIRED.
  EXPECT_TRUE(luhn_check(""));
  struct row {
    std::string number;
    int type;
  } rows[] = {
      {visa, CARD_VISA},
      {"4222222222222", CARD_VISA},
      {"36000000000000", CARD_DINERS},
      {"371449635398431", CARD_AMEX},
      {"341111111111111", CARD_AMEX},
      {"5555555555554444", CARD_MASTER},
      {"6011111111111117", CARD_DISCOVER},
      {with_check_digit("353011111111111"), CARD_JCB},
      {with_check_digit("358911111111111"), CARD_JCB},
      {with_check_digit("359011111111111"), CARD_UNKNOWN},
      {"1234", CARD_UNKNOWN},
      {"4111111111111111   ", CARD_VISA},
  };
  // Dashes and trailing blanks do not change the type; 3530 and 3589 starts are JCB, while 3590 is
  // not.
  for (const auto& r : rows) EXPECT_EQ(ccard::type_of(r.number.c_str()), r.type) << r.number;
}

TEST(Card, DisplayForms) {
  struct row {
    const char* typed;
    int digits;
    const char* shown;
  } rows[] = {
      {"4222222222222", 13, "4222 222 222 222   "},
      {"371449635398431", 15, "3714 496353 98431  "},
      {"4111-1111-1111-1111", 16, "4111 1111 1111 1111"},
      {"", 0, "                   "},
  };
  // The display is always 19 characters: 13 digits group 4-3-3-3, 15 group 4-6-5, 16 group
  // 4-4-4-4, and the rest is blank.
  for (const auto& r : rows) {
    ccard c;
    EXPECT_EQ(c.from(r.typed), 0);
    EXPECT_EQ(c.digit_count(), r.digits) << r.typed;
    char buf[20];
    EXPECT_EQ(c.tostr(buf), 19);
    EXPECT_STREQ(buf, r.shown) << r.typed;
  }
  ccard c;
  c.from("4111-1111-1111-1111");
  // data() keeps only the digits, NUL-padded to 18 bytes.
  EXPECT_EQ(std::string(c.data(), 18), std::string("4111111111111111\0\0", 18));
  test_field f(20);
  c.to(&f.pf);
  EXPECT_EQ(f.text(), "4111 1111 1111 1111");
  std::ostringstream o;
  o << c;
  EXPECT_EQ(o.str(), "4111 1111 1111 1111");
  // to() dies unless the field's data width equals its 20-byte buffer.
  test_field wrong(19);
  EXPECT_DEATH(c.to(&wrong.pf), "f->datawidth == strbuflen");
}

TEST(Card, Validate) {
  std::string visa = with_check_digit("411111111111111");
  struct row {
    std::string text;
    int type;
    int optional;
    int result;
    const char* message;
  } rows[] = {
      {"    ", CARD_VISA, 1, 0, ""},
      {"", CARD_VISA, 0, 1, "CARD # REQUIRED"},
      {"  " + visa, CARD_VISA, 0, 0, ""},
      {bump_last(visa), CARD_VISA, 0, 1, "WRONG DIGITS"},
      {visa, CARD_MASTER, 0, 1, "BAD START OR LENGTH"},
      {visa, CARD_UNKNOWN, 0, 0, ""},
      {with_check_digit("12345678"), CARD_UNKNOWN, 0, 1, "UNKNOWN CARD TYPE"},
  };
  for (const auto& r : rows) {
    fake_hooks::reset();
    ccard c;
    std::ostringstream out;
    // With the fifth argument 1, each failure shows one box. Blank text passes only when optional
    // is set, and an expected CARD_UNKNOWN accepts any known type.
    EXPECT_EQ(ccard::validate(c, r.text.c_str(), r.type, r.optional, 1, out), r.result) << r.text;
    EXPECT_EQ(out.str(), r.message) << r.text;
    EXPECT_EQ(fake_hooks::boxes().size(), r.result ? 1u : 0u) << r.text;
  }
  fake_hooks::reset();
  ccard c;
  std::ostringstream out;
  // With the fifth argument 0, the failure is still returned but no box is shown.
  EXPECT_EQ(ccard::validate(c, "", CARD_VISA, 0, 0, out), 1);
  EXPECT_TRUE(fake_hooks::boxes().empty());
}

TEST(Card, TypeLettersAndNames) {
  EXPECT_EQ(make_card_type(CARD_VISA).letter, '2');
  EXPECT_EQ(make_card_type(CARD_VISA).number, 2);
  EXPECT_EQ(make_card_type(CARD_UNKNOWN).letter, '\0');
  EXPECT_STREQ(card_type_name(4), "Diner's/CrtBlnc");
  EXPECT_STREQ(card_type_name(7), "Unknown Card");
}

TEST(KeyLetters, SetAndLookUp) {
  char letter = 0;
  // Positions count from 1: value 3 is the third letter. A letter not in the set gives 0 and '?'.
  EXPECT_EQ(key_settoval("123456", 3, letter), 3);
  EXPECT_EQ(letter, '3');
  char out = 0;
  EXPECT_EQ(key_valtoset("123456", '3', out), 3);
  EXPECT_EQ(out, '3');
  EXPECT_EQ(key_valtoset("123456", 'X', out), 0);
  EXPECT_EQ(out, '?');
  EXPECT_DEATH(key_settoval("123456", 0, letter), "enum_val >= 1");
  const char* names[] = {"One", "Two", "Three"};
  // 0 reads as Unknown, and a value past the count reads as ERR followed by the number.
  EXPECT_EQ(std::string(enum_name(2, names, 3).view()), "Two");
  EXPECT_EQ(std::string(enum_name(0, names, 3).view()), "Unknown");
  EXPECT_EQ(std::string(enum_name(7, names, 3).view()), "ERR 7");
}

}  // namespace
