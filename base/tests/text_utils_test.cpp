/*
 * Checks the text and number helpers against tables of inputs and expected results. It covers
 * state lookups and the states help text, number conversions that stop at LONG_MAX, case-blind
 * comparisons under two locales, the copy and case routines, fit_pair's layouts and the
 * release-file reading behind os_kind. The OsRelease fixture points the release path at a scratch
 * file and drops the cached kind before each reading. After each test it puts both back. Death
 * tests check memupr's assertion and the out-of-memory exit.
 */
#include "base/text_utils.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <clocale>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "base/testing/scratch_dir.h"

namespace {

// Codes match with case and on both characters, so "tx" gives 0. The blank code finds the first
// blank row, number 52. An unknown number gets the formatted text, and 0 or 102 give a null code.
TEST(TextUtils, States) {
  EXPECT_EQ(state_number("TX"), 43);
  EXPECT_EQ(state_number("NU"), 101);
  EXPECT_EQ(state_number("  "), 52);
  EXPECT_EQ(state_number("tx"), 0);
  EXPECT_EQ(state_number("ZZ"), 0);
  EXPECT_STREQ(state_name(99), "GST Exempt");
  EXPECT_STREQ(state_name(54), "Phillipine Islands");
  EXPECT_STREQ(state_name(47), "Washington D.C.");
  EXPECT_STREQ(state_name(150), "Unknown prov# 150");
  EXPECT_STREQ(state_code(57), "  ");
  EXPECT_STREQ(state_code(1), "AL");
  EXPECT_EQ(state_code(102), nullptr);
  EXPECT_EQ(state_code(0), nullptr);
}

TEST(TextUtils, StateHelpText) {
  char buf[2048];
  std::string t = state_help_text(buf);
  // The header fields are split by byte 1: 4 columns, then 22 less the row count (5 for 17 rows),
  // then the title and 71 blanks.
  std::string head = std::string("\x01") + "4\x01" + "5\x01" + "States, Territories & Provinces\x01" +
                     std::string(71, ' ') + "\x01";
  ASSERT_EQ(t.substr(0, head.size()), head);
  // Entries run down the columns, so the first line pairs the first listed row with the
  // eighteenth, Louisiana.
  std::string first = std::string("AL Alabama       \xB3") + "LA Louisiana     \xB3";
  EXPECT_EQ(t.substr(head.size(), first.size()), first);
  // 17 lines, each ended by the separator.
  EXPECT_EQ(std::count(t.begin() + head.size(), t.end(), '\x01'), 17);
}

TEST(TextUtils, Ltoa) {
  struct row {
    long value;
    int radix;
    const char* expected;
  } rows[] = {{-255, 10, "-255"}, {255, 16, "FF"}, {0, 2, "0"}, {35, 36, "Z"}, {5, 2, "101"}};
  // Only radix 10 writes a minus sign, and 0 still gives one digit.
  for (const auto& r : rows) {
    char buf[72];
    EXPECT_STREQ(ltoa(r.value, buf, r.radix), r.expected) << r.value << " radix " << r.radix;
  }
}

TEST(TextUtils, Atofix) {
  struct row {
    const char* text;
    int places;
    long expected;
  } rows[] = {{"  7", 2, 700}, {"7.", 2, 700}, {"abc", 2, 0}, {"12.5", 2, 1250},
              {"12.345", 2, 1234}, {"-5", 2, 0}, {"3.14159", 4, 31415},
              // Beyond a long: held at its largest value, never wrapped.
              {"99999999999999999999", 2, LONG_MAX}, {"92233720368547758.07", 2, LONG_MAX},
              {"92233720368547758.07", 1, 922337203685477580}};
  // Worked: "12.345" at 2 places reads 12, then 34 to make 1234, and drops the 5. "7." is scaled
  // by 100, and "-5" stops at the sign, giving 0.
  for (const auto& r : rows) EXPECT_EQ(atofix(r.text, r.places), r.expected) << r.text;
  EXPECT_EQ(atofix_signed(" -5", 2), -500);
}

TEST(TextUtils, NumbersFromText) {
  // Every digit is kept and everything else skipped, so the brackets and the blank vanish.
  EXPECT_EQ(atol_digits("(305) 555"), 305555);
  EXPECT_EQ(atol_digits("none"), 0);
  EXPECT_EQ(atol_n("12345", 3), 123);
  EXPECT_EQ(count_digits("a1b22"), 3);
}

TEST(TextUtils, Comparisons) {
  // Length 2 stops before the third letter, where the texts differ. With 9, the text that ends
  // first compares lower.
  EXPECT_EQ(compare_nocase_n("abc", "ABD", 2), 0);
  EXPECT_EQ(compare_nocase_n("abc", "ABD", 3), -1);
  EXPECT_EQ(compare_nocase_n("abcd", "ABC", 9), 1);
  EXPECT_EQ(compare_nocase_n("ab", "ABC", 9), -1);
  EXPECT_EQ(compare_nocase_n("ab", "AB", 9), 0);
  // The comparison runs past the NULs, so the last bytes decide.
  EXPECT_EQ(compare_nocase_bytes("aB\0x", "Ab\0y", 4), -1);
  EXPECT_EQ(compare_nocase("Miami", "MIAMI"), 0);
  EXPECT_EQ(center_offset(10, 4), 3);
  EXPECT_EQ(center_offset(3, 4), 0);
  EXPECT_EQ(strrlen("AB  "), 2);
  EXPECT_EQ(strrlen("   "), 0);
  EXPECT_TRUE(blank_text(""));
  EXPECT_FALSE(all_blanks(" x"));
}

// The one Latin-1 upper-case map, the same in every locale; the case-blind
// comparisons and upper_text go by it.
TEST(TextUtils, Latin1Upper) {
  const struct {
    int c, upper;
  } rows[] = {{'a', 'A'},   {'z', 'Z'},   {'A', 'A'},   {'1', '1'},   {0xE0, 0xC0}, {0xE9, 0xC9},
              {0xFE, 0xDE}, {0xF7, 0xF7}, {0xDF, 0xDF}, {0xFF, 0xFF}, {0xB5, 0xB5}, {0xC9, 0xC9},
              {0xAA, 0xAA}, {0x80, 0x80}, {0, 0}};
  const char* const locales[] = {"C", "C.UTF-8"};
  // LC_CTYPE is saved here and restored at the end, so later tests keep their locale. A locale the
  // system lacks is skipped rather than failed.
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  for (const char* locale : locales) {
    if (std::setlocale(LC_CTYPE, locale) == nullptr) continue;
    for (const auto& r : rows) EXPECT_EQ(latin1_upper(r.c), r.upper) << locale << " " << r.c;
    char name[] = "caf\xE9 \xE9lan \xFF";
    upper_text(name);
    EXPECT_STREQ(name, "CAF\xC9 \xC9LAN \xFF") << locale;
    EXPECT_EQ(compare_nocase_bytes("Montr\xE9" "al", "MONTR\xC9" "AL", 8), 0) << locale;
    EXPECT_EQ(compare_nocase_n("qu\xE9" "bec", "QU\xC9" "BEC", 9), 0) << locale;
  }
  std::setlocale(LC_CTYPE, before.c_str());
}

// The letters of the upper-case map: those it pairs, and the small letters
// without a capital; no sign, digit or control character.
TEST(TextUtils, Latin1Letter) {
  const struct {
    int c;
    bool letter;
  } rows[] = {{'a', true},  {'Z', true},  {0xC0, true},  {0xDE, true},  {0xE9, true},  {0xDF, true},
              {0xFF, true}, {0xB5, true}, {0xD8, true},  {0xF1, true},  {'1', false},  {'*', false},
              {0xD7, false}, {0xF7, false}, {0xAB, false}, {0xA0, false}, {0x80, false}, {0, false}};
  for (const auto& r : rows) EXPECT_EQ(latin1_letter(r.c), r.letter) << r.c;
}

TEST(TextUtils, CopiesAndCase) {
  char buf[16] = "hello";
  overlay_text(buf, "HI");
  EXPECT_STREQ(buf, "HI   ");
  char t[8];
  copy_trimmed(t, "ab  ");
  EXPECT_STREQ(t, "ab");
  char r[] = "abc";
  reverse_text(r);
  EXPECT_STREQ(r, "cba");
  // The conversion stops at the NUL, but the last byte is always converted: c and d stay small and
  // e becomes E.
  char m[6] = {'a', 'b', '\0', 'c', 'd', 'e'};
  memupr(m, 6);
  EXPECT_EQ(std::string(m, 6), std::string("AB\0cdE", 6));
  char u[] = "MiXed";
  lower_text(u);
  EXPECT_STREQ(u, "mixed");
  // A length of 0 trips the assertion, and the death test matches its text.
  EXPECT_DEATH(memupr(m, 0), "memlen > 0");
}

TEST(TextUtils, FitPair) {
  struct row {
    const char* left;
    const char* right;
    int width;
    int side;
    const char* expected;
  } rows[] = {
      {"MIAMI", "FL", 10, 0, "MIAMI/FL  "},
      {"MIAMI", "FL", 12, 1, "MIAMI  FL    "},
      {"MIAMI BEACH", "FLORIDA", 10, 0, "MIAMI /FLO"},
      {"", "FL", 5, 0, "/FL  "},
      {"MIAMI", "", 4, 0, "MIAM"},
  };
  // Worked: MIAMI BEACH and FLORIDA (11 + 7) are too long for 10, so they get 5 and 3 characters.
  // The left part then grows to 6, so the two parts and the slash fill 10.
  for (const auto& r : rows) {
    char out[32];
    fit_pair(r.left, static_cast<int>(std::strlen(r.left)), r.right,
             static_cast<int>(std::strlen(r.right)), r.width, out, r.side);
    // The expected text is cut to width, since the 12-wide side-by-side row is written as 13
    // characters.
    EXPECT_EQ(std::string(out), std::string(r.expected).substr(0, r.width)) << r.left << "/" << r.right;
  }
}

class OsRelease : public ::testing::Test {
 protected:
  // Restores the default path and forgets the cached kind, so no later test reads the scratch
  // file.
  void TearDown() override {
    set_os_release_path("/etc/redhat-release");
    reset_os_kind();
  }
  // Writes one release line, points os_release at it and drops the cached kind so the next os_kind
  // reads it.
  void write(const char* line) {
    std::ofstream(path_) << line << "\n";
    set_os_release_path(path_.c_str());
    reset_os_kind();
  }
  tnz_test::scratch_dir dir_{"os_release_test"};
  std::string path_ = dir_.file("redhat-release");
};

TEST_F(OsRelease, NamesAndVersions) {
  struct row {
    const char* line;
    const char* name;
    const char* version;
    int kind;
  } rows[] = {
      {"Fedora release 20 (Heisenbug)", "Fedora", "20", OS_FEDORA},
      {"Red Hat Enterprise Linux Server release 6.4 (Santiago)", "RHEnterprise", "6.4",
       OS_RHENTERPRISE},
      {"Red Hat Linux release 9 (Shrike)", "Redhat", "9", OS_REDHAT},
      {"Something else", "Redhat", "", OS_REDHAT},
  };
  // A line that matches no name still reads as Redhat. Without "release " the version stays empty.
  for (const auto& r : rows) {
    write(r.line);
    os_release_record rec{};
    EXPECT_EQ(os_release(&rec), 0);
    EXPECT_STREQ(rec.name, r.name) << r.line;
    EXPECT_STREQ(rec.version, r.version) << r.line;
    EXPECT_EQ(os_kind(), r.kind) << r.line;
  }
}

TEST_F(OsRelease, MissingFileIsUnknown) {
  set_os_release_path((path_ + ".missing").c_str());
  reset_os_kind();
  os_release_record rec{};
  // The record stays as it was when the file cannot be opened.
  std::strcpy(rec.name, "kept");
  EXPECT_EQ(os_release(&rec), -10);
  EXPECT_STREQ(rec.name, "kept");
  EXPECT_EQ(os_release(nullptr), -1);
  EXPECT_EQ(os_kind(), OS_UNKNOWN);
  EXPECT_STREQ(os_kind_name(os_kind()), "UNKNOWN");
  // The name only has to begin with a known name, with case ignored.
  EXPECT_EQ(os_kind_of("fedora core"), OS_FEDORA);
}

TEST(TextUtilsDeath, OutOfMemoryMessage) {
  // The handler must print the message and end the process with status 1.
  EXPECT_EXIT(out_of_memory(), ::testing::ExitedWithCode(1), "new\\(\\): Out of Memory");
}

}  // namespace
