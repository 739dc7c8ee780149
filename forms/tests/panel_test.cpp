// The panel class on the fake backend: user field numbers, the start field
// of a change, display and clearing with a group range in force.
#include <gtest/gtest.h>

#include <cstring>

#include "forms/screen_layer/panel.h"
#include "forms/screen_layer/screen.h"
#include "forms/testing/fake_engine.h"

namespace {

// User numbers 1, 2, 3 map to list positions 1, 3, 5.
class mapped_panel : public pnl_base {
 public:
  using pnl_base::pnl_base;
  // Three user field numbers, against the default of one.
  int maxfldno() const override { return 3; }
  const std::uint8_t* fldmap() const override {
    static const std::uint8_t map[] = {1, 3, 5};
    return map;
  }
};

// Five one-row input fields sit on row 2 at columns 0, 10, ..., 40, all in group 1. The 7-slot
// list keeps slot 0 and slot 6 null around list positions 1 to 5.
struct PanelClass : testing::Test {
  fake_engine eng;
  char data[5][8] = {};
  panfcb blocks[5] = {};
  panfcb* list[7] = {};
  void SetUp() override {
    ASSERT_EQ(eng.init_result, 0);
    // The panel and screen code read the engine through g_rhps, so it is set before
    // screen_configure and cleared in TearDown.
    g_rhps = eng.rhp;
    screen_configure();
    for (int i = 0; i < 5; ++i) {
      panfcb& f = blocks[i];
      f.col = static_cast<std::uint8_t>(10 * i);
      f.row = 2;
      f.sl = 6;
      f.rows = 1;
      f.fill = '_';
      f.group = 1;
      f.flags = FLD_INPUT | FLD_DIRECT_ECHO;  // shown with its text, not as fill
      f.att = 230;
      f.datawidth = 7;
      f.dataheight = 1;
      // Seven bytes copy "val1  " with its terminator. Byte 3 is then numbered per field, so field
      // 5 holds "val5  ".
      std::memcpy(data[i], "val1  ", 7);
      data[i][3] = static_cast<char>('1' + i);
      f.data = data[i];
      list[i + 1] = &f;
    }
  }
  void TearDown() override { g_rhps = nullptr; }
};

// start_field_for maps the user number to its list position (answer 2 maps to position 3). It
// keeps that position if it is selectable, else it tries the later positions, then the earlier
// ones going back, and falls back to the position itself when none is selectable.
TEST_F(PanelClass, StartFieldOfAChange) {
  mapped_panel panel(list, 7);
  struct row {
    const char* name;
    std::uint8_t disabled[5];  // 1: not selectable
    int answer;
    int start;
  } rows[] = {
      {"own field", {0, 0, 0, 0, 0}, 2, 3},
      {"next positions first", {0, 0, 1, 0, 0}, 2, 4},
      {"then the one after", {0, 0, 1, 1, 0}, 2, 5},
      {"then back", {0, 0, 1, 1, 1}, 2, 2},
      {"then the first", {0, 1, 1, 1, 1}, 2, 1},
      {"none: its own", {1, 1, 1, 1, 1}, 2, 3},
      {"last number looks back", {0, 0, 0, 1, 1}, 3, 3},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // A field is made unselectable by moving it to group 5, outside the active groups.
    for (int i = 0; i < 5; ++i) blocks[i].group = r.disabled[i] ? 5 : 1;
    EXPECT_EQ(panel.start_field_for(r.answer), r.start);
  }
}

TEST_F(PanelClass, DefaultTablesAndSelectable) {
  pnl_base panel(list, 7);
  EXPECT_EQ(panel.minfldno(), 1);
  EXPECT_EQ(panel.maxfldno(), 1);
  EXPECT_EQ(panel.userfldmap(1), 1);
  EXPECT_EQ(panel.list_length(), 7);
  EXPECT_EQ(panel.field(2), &blocks[1]);
  // userfldmap asserts its argument is in range, so the second number of a one-number panel
  // aborts.
  EXPECT_DEATH(panel.userfldmap(2), "userfldno >= minfldno");
  blocks[0].group = 3;
  EXPECT_FALSE(field_selectable(&blocks[0]));
  blocks[0].flags = FLD_DIRECT_ECHO;
  blocks[0].group = 1;
  EXPECT_FALSE(field_selectable(&blocks[0]));
  EXPECT_EQ(panel.start_field_for(1), 1) << "nothing selectable: the field itself";
}

TEST_F(PanelClass, DisplayAndClearWithinAGroupRange) {
  pnl_base panel(list, 7);
  blocks[4].group = 3;
  // With no group range given, the active 0..1 applies, so the group-3 field at column 40 is not
  // drawn.
  panel.display(0, 6, -1, -1);
  EXPECT_EQ(eng.row(2).substr(0, 6), "val1  ");
  EXPECT_EQ(eng.row(2).substr(40, 6), "      ") << "group 3 lies outside 0..1";
  // clear_all with the range 3..3 fills only the group-3 field's data with '_', and afterwards
  // restores grouplo and grouphi.
  panel.clear_all(0, 2, 3, 3);
  EXPECT_STREQ(data[4], "______");
  EXPECT_STREQ(data[0], "val1  ") << "only group 3 was cleared";
  EXPECT_EQ(g_rhps->grouplo, 0);
  EXPECT_EQ(g_rhps->grouphi, 1) << "the range is back";
  panel.display(0, 6, 3, 3);
  EXPECT_EQ(eng.row(2).substr(40, 6), "______");
}

}  // namespace
