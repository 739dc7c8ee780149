// Scrolling lists over a vector-backed element on the fake backend.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "forms/screen_layer/screen.h"
#include "forms/screen_layer/scroll.h"
#include "forms/terminal/keyboard.h"
#include "forms/testing/fake_engine.h"

namespace {

// Elements over a shared vector of texts; a position past the end is
// "nothing there". fail_at makes a positioning answer a data error.
struct source {
  std::vector<std::string> rows;
  int fail_with = 0;
};

class vec_element : public scroll_element {
 public:
  explicit vec_element(source* s) : src_(s) {}
  int set_to_first() override { return at(0); }
  int set_to_next(scroll_element* from) override { return at(static_cast<vec_element*>(from)->pos_ + 1); }
  int set_to_prior(scroll_element* from) override { return at(static_cast<vec_element*>(from)->pos_ - 1); }
  void copy_from(scroll_element* other) override { pos_ = static_cast<vec_element*>(other)->pos_; }
  void free_element(scroll_element* e) override { delete e; }
  scroll_element* new_element() override { return new vec_element(src_); }
  void output(std::ostream& out, int) override {
    // A source that shrank since the element was positioned shows nothing.
    if (pos_ >= 0 && pos_ < static_cast<int>(src_->rows.size())) out << src_->rows[static_cast<std::size_t>(pos_)];
  }
  int pos() const { return pos_; }

 private:
  int at(int p) {
    if (src_->fail_with) return src_->fail_with;
    if (p < 0 || p >= static_cast<int>(src_->rows.size())) return SCROLL_NONE;
    pos_ = p;
    return SCROLL_OK;
  }
  source* src_;
  int pos_ = -1;
};

source records(int n) {
  source s;
  for (int i = 0; i < n; ++i) s.rows.push_back("record " + std::to_string(i));
  return s;
}

struct ScrollList : testing::Test {
  fake_engine eng;
  panfcb box{};
  void SetUp() override {
    ASSERT_EQ(eng.init_result, 0);
    g_rhps = eng.rhp;
    screen_configure();
    box.col = 2;
    box.row = 3;
    box.sl = 20;
    box.rows = 10;
    box.att = 230;
  }
  void TearDown() override { g_rhps = nullptr; }
  void keys(std::initializer_list<int> ks) {
    for (int k : ks) {
      eng.fake.push_key(k);
      eng.fake.push_key(pa_fake_backend::gap);
    }
  }
  std::string line(int i) { return eng.row(box.row + i).substr(box.col, box.sl); }
};

std::string padded(const std::string& s, std::size_t n = 20) { return s + std::string(n - s.size(), ' '); }

TEST_F(ScrollList, EmptySourceRingsAndEscapes) {
  source s;
  vec_element proto(&s);
  panel_scroller list(&box, &proto, nullptr, nullptr, 0, 0);
  keys({'\r', 27});
  EXPECT_EQ(list.process(), 2);
  EXPECT_EQ(list.filled(), 0);
  EXPECT_EQ(list.at_end(), 1);
  EXPECT_EQ(eng.fake.beeps, 1);
  EXPECT_EQ(proto.pos(), -1);
}

TEST_F(ScrollList, SevenRecordsInTenLines) {
  source s = records(7);
  vec_element proto(&s);
  panel_scroller list(&box, &proto, nullptr, nullptr, 0, 0);
  // Down nine times stops on the seventh line; ENTER picks it.
  keys({PA_LIB_KEY_DOWN, PA_LIB_KEY_DOWN, PA_LIB_KEY_DOWN, PA_LIB_KEY_DOWN, PA_LIB_KEY_DOWN, PA_LIB_KEY_DOWN,
        PA_LIB_KEY_DOWN, PA_LIB_KEY_DOWN, PA_LIB_KEY_DOWN, '\r'});
  EXPECT_EQ(list.process(), 1);
  EXPECT_EQ(list.filled(), 7);
  EXPECT_EQ(list.at_end(), 1);
  EXPECT_EQ(list.current(), 6);
  EXPECT_EQ(proto.pos(), 6);
  EXPECT_EQ(line(6), padded("record 6"));
  EXPECT_EQ(line(7), padded(""));
  // Page Down moves the highlight to the last line.
  keys({PA_LIB_KEY_HOME, PA_LIB_KEY_NPAGE, '\r'});
  list.process();
  EXPECT_EQ(proto.pos(), 6);
}

TEST_F(ScrollList, ThirtyRecordsScrollOneByOne) {
  source s = records(30);
  vec_element proto(&s);
  panel_scroller list(&box, &proto, nullptr, nullptr, 0, 0);
  // Down 5 times reaches line 5; three more scroll while the highlight stays.
  keys({PA_LIB_KEY_DOWN, PA_LIB_KEY_DOWN, PA_LIB_KEY_DOWN, PA_LIB_KEY_DOWN, PA_LIB_KEY_DOWN, PA_LIB_KEY_DOWN,
        PA_LIB_KEY_DOWN, PA_LIB_KEY_DOWN, '\r'});
  EXPECT_EQ(list.process(), 1);
  EXPECT_EQ(list.current(), 5);
  EXPECT_EQ(proto.pos(), 8);
  EXPECT_EQ(line(0), padded("record 3"));
  EXPECT_EQ(line(9), padded("record 12"));
  // Up on the first line of the data keeps the highlight.
  keys({PA_LIB_KEY_HOME, PA_LIB_KEY_HOME, PA_LIB_KEY_UP, '\r'});
  list.process();
  EXPECT_EQ(proto.pos(), 0);
  EXPECT_EQ(list.at_top(), 1);
  // Page Down adds up to 8 records (n - 2) in a one-box list; Page Up goes back.
  keys({PA_LIB_KEY_NPAGE, '\r'});
  list.process();
  EXPECT_EQ(line(0), padded("record 8"));
  EXPECT_EQ(line(9), padded("record 17"));
  EXPECT_EQ(proto.pos(), 8);
  keys({PA_LIB_KEY_PPAGE, '\r'});
  list.process();
  EXPECT_EQ(line(0), padded("record 0"));
  // At the end of the data the highlight moves down to the last line.
  keys({PA_LIB_KEY_NPAGE, PA_LIB_KEY_NPAGE, PA_LIB_KEY_NPAGE, PA_LIB_KEY_NPAGE, '\r'});
  list.process();
  EXPECT_EQ(list.at_end(), 1);
  EXPECT_EQ(line(9), padded("record 29"));
  // Left and Right do nothing with one box; escape ends without a pick.
  keys({PA_LIB_KEY_LEFT, PA_LIB_KEY_RIGHT, 27});
  EXPECT_EQ(list.process(), 2);
}

TEST_F(ScrollList, NumberedLinesPickByDigit) {
  source s = records(30);
  vec_element proto(&s);
  numbered_scroller list(&box, &proto, nullptr, nullptr, 0, 0);
  keys({PA_LIB_KEY_DOWN, PA_LIB_KEY_DOWN, PA_LIB_KEY_DOWN, PA_LIB_KEY_DOWN, PA_LIB_KEY_DOWN, PA_LIB_KEY_DOWN,
        PA_LIB_KEY_DOWN, PA_LIB_KEY_DOWN, '3'});
  EXPECT_EQ(list.process(), 1);
  EXPECT_EQ(list.first_digit(), '3');
  EXPECT_EQ(line(0).substr(0, 10), "3 record 3");
  EXPECT_EQ(proto.pos(), 3) << "3 selects the first line";
  // A page moves the lines with their digits; every digit still names the
  // line it is shown on.
  keys({PA_LIB_KEY_NPAGE});
  keys({'7'});
  EXPECT_EQ(list.key_loop(), 1);
  int lines_with_7 = 0;
  for (int i = 0; i < 10; ++i) {
    std::string l = line(i);
    if (l[0] != '7') continue;
    ++lines_with_7;
    EXPECT_EQ(l.substr(2, 9), "record " + std::to_string(proto.pos()));
  }
  EXPECT_EQ(lines_with_7, 1);
  EXPECT_EQ(list.first_digit(), '1');
}

// A paste on a list picks nothing, also as the list fills (where a digit
// typed picks its line): it is dropped with one bell, and the keys typed
// after it act.
TEST_F(ScrollList, APasteOnAListPicksNothing) {
  const std::vector<int> start = {27, '[', '2', '0', '0', '~'}, end = {27, '[', '2', '0', '1', '~'};
  struct row {
    const char* name;
    bool numbered;
    std::string pasted;
    std::initializer_list<int> typed;
    int picked;
  } rows[] = {
      {"Enter and 3 pasted, then Down and Enter typed", false, "\r3", {PA_LIB_KEY_DOWN, '\r'}, 1},
      {"a digit pasted on a numbered list, then Enter typed", true, "3\r", {'\r'}, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    source s = records(r.numbered ? 30 : 7);
    vec_element proto(&s);
    std::unique_ptr<panel_scroller> list;
    if (r.numbered) {
      list = std::make_unique<numbered_scroller>(&box, &proto, nullptr, nullptr, 0, 0);
    } else {
      list = std::make_unique<panel_scroller>(&box, &proto, nullptr, nullptr, 0, 0);
    }
    for (int k : start) eng.fake.push_key(k);
    for (unsigned char c : r.pasted) eng.fake.push_key(c);
    for (int k : end) eng.fake.push_key(k);
    keys(r.typed);
    const int beeps = eng.fake.beeps;
    EXPECT_EQ(list->process(), 1);
    EXPECT_EQ(proto.pos(), r.picked);
    EXPECT_EQ(eng.fake.beeps - beeps, 1);
  }
}

TEST_F(ScrollList, SourceThatShrinksWhileShown) {
  source s = records(12);
  vec_element proto(&s);
  panel_scroller list(&box, &proto, nullptr, nullptr, 0, 0);
  keys({27});
  list.process();
  s.rows.resize(3);
  // The shown lines stay; moving past them finds nothing more to read.
  keys({PA_LIB_KEY_NPAGE, PA_LIB_KEY_NPAGE, PA_LIB_KEY_DOWN, PA_LIB_KEY_HOME, PA_LIB_KEY_HOME, '\r'});
  EXPECT_EQ(list.key_loop(), 1);
  EXPECT_EQ(list.filled(), 3);
  EXPECT_EQ(proto.pos(), 0);
}

TEST_F(ScrollList, DataErrorsEndTheProgram) {
  source s = records(30);
  vec_element proto(&s);
  panel_scroller list(&box, &proto, nullptr, nullptr, 0, 0);
  keys({27});
  list.process();
  s.fail_with = 9;
  EXPECT_EXIT(list.initflow(), testing::ExitedWithCode(1), "Error code forward filling intflow was 9");
  keys({PA_LIB_KEY_DOWN, PA_LIB_KEY_DOWN, PA_LIB_KEY_DOWN, PA_LIB_KEY_DOWN, PA_LIB_KEY_DOWN, PA_LIB_KEY_DOWN});
  EXPECT_EXIT(list.key_loop(), testing::ExitedWithCode(1), "database access error in set_to_next");
}

}  // namespace
