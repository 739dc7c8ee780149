// The pick-list pop-up: scrolling, hot letters, selection and cancel.
#include "forms/editing/picklist.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "forms/editing/editor.h"
#include "forms/tests/editing_fixture.h"

namespace {

using editing_test::ch;
using editing_test::EngineTest;
using editing_test::test_field;

std::string values(int n) {
  std::string s = "/";
  for (int i = 1; i <= n; ++i) {
    s += i < 10 ? "V0" : "V";
    s += std::to_string(i) + "/";
  }
  return s;
}

class PickListTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    rh_->editops[3] = pa_enum_popup;
  }
  // A field of width 8 at column 10, row 5, offering the values.
  PP16 pick(test_field& t, const std::string& list) {
    t.at(10, 5);
    t.set_xa(XA_VALUES, list);
    return pa_field_edit(rh_, &t.f, 0);
  }
};

// The box goes below the field at column 11, row 7; the list inside it
// shows its items from column 13, row 8.
constexpr int LIST_COL = 13;
constexpr int LIST_ROW = 8;

TEST_F(PickListTest, Selection) {
  struct row {
    const char* name;
    std::string list;
    std::vector<PP16> keys;
    const char* after;
    PP16 exit;
  } rows[] = {
      {"down twice and accept", "/Red/Green/Blue/Gold/", {KEY_F4, KEY_DOWN, KEY_DOWN, KEY_ACCEPT},
       "Blue____", KEY_F4},
      {"F10 chooses too", "/Red/Green/Blue/Gold/", {KEY_F4, KEY_DOWN, KEY_F10}, "Green___",
       KEY_F4},
      {"hot letter twice picks", "/Red/Green/Blue/Gold/", {KEY_F4, ch('g'), ch('g')}, "Green___",
       KEY_F4},
      {"end goes to the last value", "/Red/Green/Blue/Gold/", {KEY_F4, KEY_END, KEY_ACCEPT},
       "Gold____", KEY_F4},
      {"home after down", "/Red/Green/Blue/Gold/", {KEY_F4, KEY_DOWN, KEY_HOME, KEY_ACCEPT},
       "Red_____", KEY_F4},
      {"twelve values: page down goes to the last", values(12), {KEY_F4, KEY_PGDN, KEY_ACCEPT},
       "V12_____", KEY_F4},
      {"fifteen values: page down then page up", values(15),
       {KEY_F4, KEY_PGDN, KEY_PGDN, KEY_PGUP, KEY_ACCEPT}, "V08_____", KEY_F4},
      {"escape leaves the field as it was", "/Red/Green/", {KEY_F4, KEY_ESCAPE, KEY_ACCEPT},
       "old_____", 257},
  };
  for (const auto& r : rows) {
    test_field t(8);
    t.set_row("old");
    keys(r.keys);
    PP16 exit = pick(t, r.list);
    EXPECT_EQ(t.row(), r.after) << r.name;
    EXPECT_EQ(exit, r.exit) << r.name;
    EXPECT_EQ(keys_left(), 0u) << r.name;
  }
}

TEST_F(PickListTest, HotLetterMakesCurrentWithABeep) {
  test_field t(8);
  keys({KEY_F4, ch('g'), ch('x'), KEY_ACCEPT});
  int beeps = fake_.beeps;
  pick(t, "/Red/Green/Blue/Gold/");
  // g makes Green current (beep), x matches nothing (beep); Gold shares
  // Green's letter and cannot be reached by it.
  EXPECT_EQ(fake_.beeps - beeps, 2);
  EXPECT_EQ(t.row(), "Green___");
}

TEST_F(PickListTest, FifteenValuesScrollInEightRows) {
  test_field t(8);
  std::vector<PP16> k{KEY_F4};
  for (int i = 0; i < 8; ++i) k.push_back(KEY_DOWN);
  k.push_back(KEY_ESCAPE);
  keys(k);
  keys({KEY_ESCAPE});
  pick(t, values(15));
  const auto& first = screen_at_key(1);  // the list as it opened
  EXPECT_EQ(first[LIST_ROW].substr(LIST_COL, 3), "V01");
  EXPECT_EQ(first[LIST_ROW + 7].substr(LIST_COL, 3), "V08");
  const auto& scrolled = screen_at_key(9);  // after eight downs
  EXPECT_EQ(scrolled[LIST_ROW].substr(LIST_COL, 3), "V02");
  EXPECT_EQ(scrolled[LIST_ROW + 7].substr(LIST_COL, 3), "V09");
}

TEST_F(PickListTest, ScrollBarWithMousePicksOn) {
  rh_->keysrc->mouseon = 1;
  test_field t(8);
  keys({KEY_F4, KEY_ESCAPE, KEY_ESCAPE});
  pick(t, values(15));
  const auto& open = screen_at_key(1);
  // The bar takes the list's last column: arrows at its ends, the items
  // one column narrower.
  const int bar = LIST_COL + 7;
  EXPECT_EQ(open[LIST_ROW][bar], '\x18');
  EXPECT_EQ(open[LIST_ROW + 7][bar], '\x19');
  EXPECT_EQ(open[LIST_ROW].substr(LIST_COL, 3), "V01");
  // Twelve values fit: no bar.
  test_field few(8);
  keys({KEY_F4, KEY_ESCAPE, KEY_ESCAPE});
  pick(few, values(12));
  EXPECT_NE(screen_at_key(4)[LIST_ROW][bar], '\x18');
}

TEST_F(PickListTest, CaptionAndSeparatorInTheBox) {
  test_field t(8);
  keys({KEY_F4, KEY_ESCAPE, KEY_ESCAPE});
  pick(t, "/Red/Green/");
  const auto& open = screen_at_key(1);
  // Two values: a list of two rows, a box of six rows from row 7; its last
  // two rows hold the separator line and the caption.
  EXPECT_EQ(open[LIST_ROW].substr(LIST_COL, 5), "Red  ");
  EXPECT_EQ(open[LIST_ROW + 1].substr(LIST_COL, 5), "Green");
  EXPECT_EQ(open[11].substr(12, 10), "----------");
  EXPECT_EQ(open[12].substr(12, 10), "ESC=Cancel");
}

TEST_F(PickListTest, EscapeRestoresTheScreen) {
  test_field t(8);
  t.set_row("old");
  keys({KEY_F4, KEY_DOWN, KEY_ESCAPE, KEY_ESCAPE});
  pick(t, values(15));
  EXPECT_EQ(screen_at_key(3), screen_at_key(0));
  EXPECT_NE(screen_at_key(1), screen_at_key(0));
}

TEST_F(PickListTest, MarkerOfAnEnumerationField) {
  test_field t(8);
  t.f.type = 8;
  keys({KEY_F4, KEY_DOWN, KEY_DOWN, KEY_ACCEPT});
  pick(t, "/A/One/Two/Three/");
  EXPECT_EQ(t.row(), "Three___");
  EXPECT_EQ(t.texts[XA_VALUES][1], 'C');
}

TEST_F(PickListTest, LongValueScrollsSideways) {
  test_field t(5);
  std::vector<PP16> k{KEY_F4, KEY_RIGHT};
  keys(k);
  keys({KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_ESCAPE, KEY_ESCAPE});
  int beeps = fake_.beeps;
  pick(t, "/Abcdefghij/");
  EXPECT_EQ(screen_at_key(1)[LIST_ROW].substr(LIST_COL, 5), "Abcde");
  EXPECT_EQ(screen_at_key(2)[LIST_ROW].substr(LIST_COL, 5), "bcdef");
  EXPECT_EQ(screen_at_key(6)[LIST_ROW].substr(LIST_COL, 5), "fghij");
  EXPECT_EQ(fake_.beeps - beeps, 1);  // the sixth Right
}

TEST_F(PickListTest, FieldsThatOfferNothing) {
  test_field multi(8, 2);
  multi.set_xa(XA_VALUES, "/a/b/");
  test_field none(8);
  test_field empty(8);
  empty.set_xa(XA_VALUES, "/");
  struct row {
    const char* name;
    test_field* t;
    int result;
  } rows[] = {
      {"two data rows", &multi, -1},
      {"no value list", &none, 1},
      {"no values", &empty, -1},
  };
  for (const auto& r : rows) {
    ifcb f{};
    pa_ifcb_from_panfcb(rh_, &f, &r.t->f);
    EXPECT_EQ(pa_enum_popup(rh_, &f), r.result) << r.name;
    EXPECT_EQ(keys_read(), 0u) << r.name;
  }
}

}  // namespace
