// Help line, help box and pop-up placement.
#include "forms/editing/help.h"

#include <gtest/gtest.h>

#include <string>

#include "forms/editing/editor.h"
#include "forms/tests/editing_fixture.h"

namespace {

using editing_test::ch;
using editing_test::EngineTest;
using editing_test::test_field;

ifcb block(int col, int row, int sl, int rows, PP16 flags = 0) {
  ifcb b{};
  b.lcol = static_cast<PP16>(col);
  b.lrow = static_cast<PP16>(row);
  b.lsl = static_cast<PP16>(sl);
  b.lrows = static_cast<PP16>(rows);
  b.lflags = flags;
  return b;
}

TEST(PopupPlace, BesideTheField) {
  struct row {
    const char* name;
    ifcb field;
    int box_col, box_row;  // given position (0, 0: place it)
    int col, row;          // inner area of the placed box
  } rows[] = {
      {"below, left edges aligned", block(10, 5, 10, 1), 0, 0, 11, 7},
      {"above", block(10, 22, 10, 1), 0, 0, 11, 19},
      {"below, right edges aligned", block(75, 5, 4, 1), 0, 0, 70, 7},
      {"left of a tall field", block(30, 1, 10, 23), 0, 0, 21, 2},
      {"right of a tall field", block(2, 1, 10, 23), 0, 0, 13, 2},
      {"centred", block(0, 0, 80, 25), 0, 0, 36, 11},
      {"framed field counts its frame", block(10, 5, 10, 1, FLD_BORDER), 0, 0, 10, 8},
      {"a given position stays", block(10, 5, 10, 1), 4, 10, 4, 10},
  };
  for (const auto& r : rows) {
    ifcb box = block(r.box_col, r.box_row, 8, 2);
    pa_popup_place(&box, &r.field, 80, 25, 0);
    EXPECT_EQ(box.lcol, r.col) << r.name;
    EXPECT_EQ(box.lrow, r.row) << r.name;
  }
}

TEST(NextWord, SkipsBlanks) {
  const char* text = " 7/03/26 09:05A";
  const char* p = text;
  EXPECT_EQ(pa_next_word(&p), 7);
  EXPECT_EQ(p, text + 1);
  p += 7;
  EXPECT_EQ(pa_next_word(&p), 6);
  p += 6;
  EXPECT_EQ(pa_next_word(&p), 0);
}

class HelpTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    rh_->helprow = 24;
  }
};

TEST_F(HelpTest, HelpLineShownWhileTheFieldIsEdited) {
  test_field t;
  t.at(10, 5);
  t.set_xa(XA_HELP, "Enter the shop name");
  keys({ch('a'), KEY_ACCEPT});
  pa_field_edit(rh_, &t.f, EDIT_HELP_LINE);
  EXPECT_EQ(screen_at_key(0)[24].substr(0, 20), "Enter the shop name ");
  EXPECT_EQ(screen()[24].substr(0, 20), std::string(20, ' '));
  EXPECT_EQ(rh_->helpstate, 0);
}

TEST_F(HelpTest, F1BoxAtItsGivenPositionUntilTheNextKey) {
  test_field t;
  t.at(10, 5);
  t.set_xa(XA_HELP2, "\r4\r10\rTwenty characters ok\rTwelve chars\r");
  keys({KEY_F1, ch('x'), KEY_ACCEPT});
  pa_field_edit(rh_, &t.f, EDIT_HELP_LINE);
  const auto& shown = screen_at_key(1);
  // Inner area at column 4, row 10: frame one further out, the title on
  // the top side after one horizontal, each line one column in.
  EXPECT_EQ(shown[9].substr(5, 6), " Help ");
  EXPECT_EQ(shown[10].substr(5, 20), "Twenty characters ok");
  EXPECT_EQ(shown[11].substr(5, 12), "Twelve chars");
  EXPECT_EQ(shown[10][4], ' ');
  EXPECT_EQ(shown[10][25], ' ');
  // The next key removed it and was typed as usual.
  const auto& after = screen_at_key(2);
  for (int r = 8; r <= 13; ++r) EXPECT_EQ(after[r], screen_at_key(0)[r]) << "row " << r;
  EXPECT_EQ(t.row(), "x_________");
}

// Escape on the help box closes the box and nothing else: the field goes on
// (the key after it is typed); with no box up, Escape ends the edit.
TEST_F(HelpTest, EscapeClosesTheBoxAlone) {
  test_field t;
  t.at(10, 5);
  t.set_xa(XA_HELP2, "\r4\r10\rTwenty characters ok\rTwelve chars\r");
  keys({KEY_F1, KEY_ESCAPE, ch('x'), KEY_ESCAPE, ch('y')});
  EXPECT_EQ(pa_field_edit(rh_, &t.f, EDIT_HELP_LINE), KEY_ESCAPE);
  EXPECT_EQ(screen_at_key(1)[10].substr(5, 20), "Twenty characters ok");
  for (int r = 8; r <= 13; ++r) EXPECT_EQ(screen_at_key(2)[r], screen_at_key(0)[r]) << "row " << r;
  EXPECT_EQ(t.row(), "x_________");
  EXPECT_EQ(keys_left(), 1u);
}

// A field's help box closes nothing: the keys typed on after the one that
// removed it, typed ahead as they may be, are the field's.
TEST_F(HelpTest, KeysTypedOnAfterTheBoxAreTheFields) {
  test_field t;
  t.at(10, 5);
  t.set_xa(XA_HELP2, "\r4\r10\rTwenty characters ok\rTwelve chars\r");
  rh_->keysrc->keyfeed = nullptr;
  for (int k : {PA_LIB_KEY_F1, int{'x'}, int{'y'}, int{'\r'}, pa_fake_backend::gap, 27}) fake_.push_key(k);
  pa_field_edit(rh_, &t.f, EDIT_HELP_LINE);
  EXPECT_EQ(t.row(), "xy________");
}

TEST_F(HelpTest, BoxTitleAndPlacementBelowTheField) {
  test_field t;
  t.at(10, 5);
  t.set_xa(XA_HELP2, "/0/0/***Codes/A  first/B  second/");
  keys({KEY_F1, KEY_ESCAPE});
  pa_field_edit(rh_, &t.f, EDIT_HELP_LINE);
  const auto& shown = screen_at_key(1);
  // Below the field (row 5): the inner area starts on row 7, column 11.
  EXPECT_EQ(shown[6].substr(12, 7), " Codes ");
  EXPECT_EQ(shown[7].substr(12, 8), "A  first");
  EXPECT_EQ(shown[8].substr(12, 9), "B  second");
}

TEST_F(HelpTest, TooFewValuesShowNoBox) {
  test_field t;
  t.at(10, 5);
  t.set_xa(XA_HELP2, "/0/0/");
  ifcb f{};
  pa_ifcb_from_panfcb(rh_, &f, &t.f);
  EXPECT_EQ(pa_help_show(rh_, &f, HELP_BOX), 0);
  EXPECT_EQ(rh_->helpstate, 0);
}

}  // namespace
