/*
 * Checks how a value list splits on its own first character, how many values it keeps, when a
 * buffer is allocated and how a small buffer cuts the list.
 */
#include "base/value_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/hooks.h"

namespace {

std::vector<std::string> values_of(const PANXASS& x) {
  std::vector<std::string> v;
  for (int i = 0; i < x.xasn; ++i) v.emplace_back(x.values[i]);
  return v;
}

// Builds "|v0|v1|...|" with n values.
std::string closed_list(int n) {
  std::string s = "|";
  for (int i = 0; i < n; ++i) s.append("v").append(std::to_string(i)).append("|");
  return s;
}

// A last value without a closing separator is dropped, and a lone separator holds no values.
TEST(ValueList, SplitsOnTheFirstCharacter) {
  std::string forty = closed_list(40);
  struct row {
    const char* list;
    int count;
    std::vector<std::string> values;
  } rows[] = {
      {"|A|B|C|", 3, {"A", "B", "C"}},
      {"|A|B|C", 2, {"A", "B"}},
      {"/Yes/No/", 2, {"Yes", "No"}},
      {"/Yes/No", 1, {"Yes"}},
      {"", 0, {}},
      {"/", 0, {}},
      {"/ /Yes/No/", 3, {" ", "Yes", "No"}},
  };
  for (const auto& r : rows) {
    char buf[100];
    PANXASS x{};
    x.text = r.list;
    x.buf = buf;
    x.bufsize = sizeof buf;
    EXPECT_EQ(pa_parse_xa(x), r.count) << r.list;
    EXPECT_EQ(x.xasn, r.count) << r.list;
    EXPECT_EQ(values_of(x), r.values) << r.list;
  }
  PANXASS x{};
  x.text = forty.c_str();
  // Only 32 of the 40 values are kept. With no buffer given, one is allocated, and the test frees
  // it.
  EXPECT_EQ(parse_value_list(x), 32);
  EXPECT_STREQ(x.values[31], "v31");
  std::free(x.buf);
}

TEST(ValueList, AllocatesWhenNoBufferIsGiven) {
  PANXASS x{};
  x.text = "/a/bb/";
  ASSERT_EQ(parse_value_list(x), 2);
  ASSERT_NE(x.buf, nullptr);
  EXPECT_STREQ(x.values[1], "bb");
  std::free(x.buf);
}

TEST(ValueList, ASmallBufferCutsTheList) {
  char buf[6];
  PANXASS x{};
  x.text = "/ab/cd/ef/";
  x.buf = buf;
  x.bufsize = sizeof buf;
  // Six bytes keep only the first value.
  EXPECT_EQ(parse_value_list(x), 1);
  EXPECT_STREQ(x.values[0], "ab");
}

}  // namespace
