/*
 * Checks fit_lines and wrap_lines on fixed-width, blank-filled texts: the lines they write, and
 * the overflow text and its length when the lines run out. The overflow begins with the given name
 * and "(cont):", followed by the words that did not fit.
 */
#include "base/word_wrap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Packs each text into a blank-filled slot of slot_size bytes, one after another; n() is the
// number of slots.
struct texts {
  int size;
  std::vector<char> slots;
  texts(int slot_size, std::initializer_list<const char*> list) : size(slot_size) {
    slots.assign(static_cast<std::size_t>(slot_size) * list.size(), '\0');
    int k = 0;
    for (const char* t : list) {
      std::string s(t);
      s.resize(slot_size, ' ');  // fixed slots, blank-filled
      std::copy(s.begin(), s.end(), slots.begin() + k++ * slot_size);
    }
  }
  int n() const { return static_cast<int>(slots.size()) / size; }
};

// Reads each line from its start up to a NUL, so every written line must be NUL-terminated within
// linesize.
std::vector<std::string> lines_of(const std::vector<char>& lines, int linesize) {
  std::vector<std::string> out;
  for (std::size_t k = 0; k * linesize < lines.size(); ++k) out.emplace_back(lines.data() + k * linesize);
  return out;
}

TEST(WordWrap, Cases) {
  struct row {
    const char* what;
    texts in;
    int linesize;
    int count;
    bool fit;  // fit_lines, else wrap_lines
    std::vector<std::string> lines;
    std::string overflow;
  } rows[] = {
      {"one text per line", texts(20, {"A", "", "B"}), 11, 4, true, {"A", "B", "", ""}, ""},
      {"wrap into two", texts(30, {"the quick brown fox"}), 10, 2, false, {"the quick", "brown fox"}, ""},
      {"continuation", texts(30, {"the quick brown fox"}), 10, 1, false, {"the quick"},
       "*name(cont):brown fox"},
      {"long word", texts(30, {"abcdefghijklmno"}), 11, 2, false, {"abcdefghij", "klmno"}, ""},
      {"punctuation joins", texts(30, {"A-B, C"}), 11, 1, false, {"A-B, C"}, ""},
      {"later texts continue", texts(12, {"one two", "three", "", "four"}), 8, 1, true, {"one two"},
       "*name(cont):three four"},
      {"bars become blanks", texts(12, {"a|b"}), 8, 1, true, {"a b"}, ""},
  };
  for (auto& r : rows) {
    // The lines start filled with x, so every expected line must actually be written, empty ones
    // included.
    std::vector<char> lines(static_cast<std::size_t>(r.linesize) * r.count, 'x');
    char overflow[64] = {};
    int result = r.fit ? fit_lines(lines.data(), r.linesize, r.count, r.in.slots.data(), r.in.size,
                                   r.in.n(), overflow, sizeof overflow, "name")
                       : wrap_lines(lines.data(), r.linesize, r.count, r.in.slots.data(), r.in.size,
                                    r.in.n(), overflow, sizeof overflow, "name");
    EXPECT_EQ(lines_of(lines, r.linesize), r.lines) << r.what;
    // The result is the length of the whole overflow, and 0 when everything fit.
    EXPECT_EQ(result, static_cast<int>(r.overflow.size())) << r.what;
    if (result) {
      EXPECT_EQ(std::string(overflow), r.overflow) << r.what;
    }
  }
}

TEST(WordWrap, OverflowIsBounded) {
  texts in(40, {"aaaa bbbb cccc dddd eeee ffff gggg"});
  std::vector<char> lines(5, '\0');
  char overflow[8];
  // An 8-byte area keeps 7 characters and a NUL, yet the result counts the whole overflow. A null
  // area returns the same count.
  int n = wrap_lines(lines.data(), 5, 1, in.slots.data(), in.size, in.n(), overflow, sizeof overflow, "n");
  EXPECT_GT(n, 7);
  EXPECT_EQ(std::string(overflow), "*n(cont");
  EXPECT_EQ(wrap_lines(lines.data(), 5, 1, in.slots.data(), in.size, in.n(), nullptr, 0, "n"), n);
}

}  // namespace
