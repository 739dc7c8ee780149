// Field and panel display on the fake backend: frames and titles from box
// text as golden rows, pop-ups saved and restored, what each kind of field
// shows, the panel display, and the field tests that repaint (yes/no,
// enumeration, word wrap, date stepping).
#include "forms/fields/display.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <deque>

#include "forms/fields/date_fields.h"
#include "forms/fields/field_handlers.h"
#include "forms/fields/field_text.h"
#include "forms/fields/field_types.h"
#include "forms/terminal/keyboard.h"
#include "forms/terminal/save_slots.h"
#include "forms/terminal/vscreen.h"
#include "forms/testing/fake_engine.h"
#include "forms/tests/field_fixture.h"

namespace {

using forms_test::test_field;

// Line-drawing codes as they stand in the virtual screen.
constexpr char UL = 1, UR = 2, LL = 3, LR = 4, HZ = 5, VT = 6;

std::string rep(char c, int n) { return std::string(n, c); }

// The virtual screen stores rows of scrcols + 1 cells. On 80 columns, column 5 of row 4 is cell 4
// × 81 + 5 = 329.
int cell_att(RHPS* r, int col, int row) { return pa_cell_att(r->vscreen[row * (r->scrcols + 1) + col]); }

// A field of one row whose window is as wide as its usable row.
struct row_field : test_field {
  row_field(int col, int row, int width, const std::string& text, PP16 flags = 0, char fill = ' ')
      : test_field(width + 1, 1, width, flags, fill) {
    at(col, row);
    set(text);
  }
};

// eng is declared before rhp, so the engine has started when rhp is copied from it.
struct display : ::testing::Test {
  fake_engine eng;
  RHPS* rhp = eng.rhp;
  void SetUp() override { ASSERT_EQ(eng.init_result, 0); }
  std::string at(int row, int col, int n) { return eng.row(row).substr(col, n); }
};

// The dashes written under rows 4–6 show whether the data row was drawn: "frame only" and a box
// text starting with '-' leave them in the middle row. The field sits at column 5 of row 5, so its
// frame spans columns 4 to width + 5 on rows 4 and 6.
TEST_F(display, FramesAndTitlesFromBoxText) {
  struct Row {
    const char* name;
    std::string box;
    int width;
    PP16 mode;
    std::string top, middle, bottom;  // from column 4, rows 4 to 6
  } rows[] = {
      {"help box title", "/244/// Help /245//", 10, SHOW_FRAME,
       std::string(1, UL) + HZ + " Help " + rep(HZ, 3) + UR, std::string(1, VT) + "abcdefghij" + VT,
       std::string(1, LL) + rep(HZ, 10) + LR},
      {"centred title", "/2///+abc/3//", 9, SHOW_FRAME, std::string(1, UL) + rep(HZ, 3) + "abc" + rep(HZ, 3) + UR,
       std::string(1, VT) + "abcdefghi" + VT, std::string(1, LL) + rep(HZ, 9) + LR},
      {"title cut to the window", "/2///Title too long//", 6, SHOW_FRAME, std::string(1, UL) + HZ + "Title" + UR,
       std::string(1, VT) + "abcdef" + VT, std::string(1, LL) + rep(HZ, 6) + LR},
      {"own style", "///*///", 4, SHOW_FRAME, "******", "*abcd*", "******"},
      {"own style of six", "///abcdef///", 4, SHOW_FRAME, "aeeeeb", "fabcdf", "ceeeed"},
      {"blank style", "///B///", 4, SHOW_FRAME, "      ", " abcd ", "      "},
      {"style cut at X", "///*X+///", 4, SHOW_FRAME, "******", "*abcd*", "******"},
      {"double line by mode", "", 4, SHOW_FRAME_A, std::string(1, UL) + rep(HZ, 4) + UR,
       std::string(1, VT) + "abcd" + VT, std::string(1, LL) + rep(HZ, 4) + LR},
      {"frame only", "", 4, SHOW_FRAME_ONLY, std::string(1, UL) + rep(HZ, 4) + UR,
       std::string(1, VT) + "----" + VT, std::string(1, LL) + rep(HZ, 4) + LR},
      {"dash hides the rows", "/-2/////", 4, SHOW_FRAME, std::string(1, UL) + rep(HZ, 4) + UR,
       std::string(1, VT) + "----" + VT, std::string(1, LL) + rep(HZ, 4) + LR},
      {"blank frame", "/2//*/Title/3//", 4, SHOW_FRAME | SHOW_FRAME_BLANK, "      ", " abcd ", "      "},
  };
  for (const auto& r : rows) {
    pa_control(rhp, CTL_CLEAR);
    // Something under the field shows whether the rows were drawn.
    for (int row = 4; row <= 6; ++row) {
      pa_cursor_move(rhp, 4, row);
      pa_put_repeat(rhp, '-', 20);
    }
    row_field f(5, 5, r.width, "abcdefghijkl");
    if (!r.box.empty()) f.attr(XA_BOX, r.box);
    f.b.lmode = r.mode;
    ASSERT_EQ(pa_ifield_show(rhp, &f.b), 0) << r.name;
    // Two extra columns are needed for the left and right sides of the frame.
    const int w = r.width + 2;
    EXPECT_EQ(at(4, 4, w), r.top) << r.name;
    EXPECT_EQ(at(5, 4, w), r.middle) << r.name;
    EXPECT_EQ(at(6, 4, w), r.bottom) << r.name;
  }
}

TEST_F(display, FrameAttributes) {
  // The frame takes the first attribute, the title cells " Help " at columns 6–11 take the second,
  // and the data keeps the field's own attribute 2.
  row_field f(5, 5, 10, "abcdefghij");
  f.b.latt = 2;
  f.attr(XA_BOX, "/244/// Help /245//");
  f.b.lmode = SHOW_FRAME;
  ASSERT_EQ(pa_ifield_show(rhp, &f.b), 0);
  EXPECT_EQ(cell_att(rhp, 4, 4), 244);   // upper-left
  EXPECT_EQ(cell_att(rhp, 5, 4), 244);   // horizontal before the title
  for (int c = 6; c < 12; ++c) EXPECT_EQ(cell_att(rhp, c, 4), 245) << c;
  EXPECT_EQ(cell_att(rhp, 12, 4), 244);
  EXPECT_EQ(cell_att(rhp, 15, 4), 244);  // upper-right
  EXPECT_EQ(cell_att(rhp, 4, 5), 244);
  EXPECT_EQ(cell_att(rhp, 5, 5), 2);     // the data in the field's attribute
  EXPECT_EQ(cell_att(rhp, 15, 5), 244);
  EXPECT_EQ(cell_att(rhp, 10, 6), 244);

  // Second frame attribute on the right and bottom; line drawing adds 0x80.
  pa_control(rhp, CTL_CLEAR);
  row_field g(5, 5, 4, "abcd");
  g.attr(XA_BOX, "/3/5////");
  g.b.lmode = SHOW_FRAME;
  ASSERT_EQ(pa_ifield_show(rhp, &g.b), 0);
  EXPECT_EQ(cell_att(rhp, 4, 4), 3 | 0x80);
  EXPECT_EQ(cell_att(rhp, 9, 4), 5 | 0x80);
  EXPECT_EQ(cell_att(rhp, 4, 5), 3 | 0x80);
  EXPECT_EQ(cell_att(rhp, 9, 5), 5 | 0x80);
  EXPECT_EQ(cell_att(rhp, 6, 6), 5 | 0x80);
}

TEST_F(display, ShadowStyle) {
  // A two-row field of width 4 at column 5, row 5. Its shadow cells (char 7) fall at column 9 of
  // row 6 and at columns 6–9 of row 7.
  test_field f(5, 2, 4);
  f.at(5, 5).set("abcd", 0).set("efgh", 1);
  f.attr(XA_BOX, "/2//S///");
  f.b.lmode = SHOW_FRAME;
  for (int row = 4; row <= 7; ++row) {
    pa_cursor_move(rhp, 3, row);
    pa_put_repeat(rhp, '-', 8);
  }
  ASSERT_EQ(pa_ifield_show(rhp, &f.b), 0);
  EXPECT_EQ(at(4, 3, 8), "--------");  // nothing above
  EXPECT_EQ(at(5, 3, 8), "--abcd--");   // nothing left, no right side on the first row
  EXPECT_EQ(at(6, 3, 8), std::string("--efgh") + char(7) + "-");
  EXPECT_EQ(at(7, 3, 8), std::string("---") + rep(7, 4) + "-");  // one column right
}

// A bordered field at column 0, row 0, the last columns (75 + 5 = 80) or the last row 24 has no
// room for a frame. It is shown without one, and the cell to its left stays blank after the clear.
TEST_F(display, NoFrameAtTheScreenEdge) {
  struct Row {
    int col, row;
  } rows[] = {{0, 5}, {5, 0}, {75, 5}, {5, 24}};
  for (const auto& r : rows) {
    pa_control(rhp, CTL_CLEAR);
    row_field f(r.col, r.row, 5, "abcde", FLD_BORDER);
    ASSERT_EQ(pa_ifield_show(rhp, &f.b), 0);
    EXPECT_EQ(at(r.row, r.col, 5), "abcde") << r.col << "," << r.row;
    if (r.col > 0) {
      EXPECT_EQ(at(r.row, r.col - 1, 1), " ") << r.col << "," << r.row;
    }
  }
}

// A password field (type 2) shows '*' for each cell of its text, blanks included. Trailing fill
// characters count as empty, so "ab__" shows two stars followed by fill.
TEST_F(display, WhatEachFieldShows) {
  struct Row {
    const char* name;
    PP16 flags;
    int type;
    char fill;
    const char* text;
    const char* shown;
  } rows[] = {
      {"display-only text", 0, 0, '_', "ab", "ab___"},
      {"input without direct echo shows fill", FLD_INPUT, 0, '_', "ab", "_____"},
      {"input with direct echo", FLD_INPUT | FLD_DIRECT_ECHO, 0, '_', "ab", "ab___"},
      {"password", 0, 2, '_', "ab c", "****_"},
      {"password keeps fill", 0, 2, '_', "ab__", "**___"},
      {"latin-1 byte is one cell", 0, 0, ' ', "CAF\xC9!", "CAF\xC9!"},
  };
  for (const auto& r : rows) {
    row_field f(3, 2, 5, r.text, r.flags, r.fill);
    f.b.ltype = static_cast<PP16>(r.type);
    ASSERT_EQ(pa_ifield_show(rhp, &f.b), 0) << r.name;
    EXPECT_EQ(at(2, 3, 5), r.shown) << r.name;
  }
}

// lvalid 8 with ltype 0x20 makes a card field. Only the screen is masked: a number given without
// blanks shows its brand run straight into the digits. The field's data keeps every digit.
TEST_F(display, CardFieldShowsItsMaskedForm) {
  struct Row {
    const char* number;
    const char* shown;
  } rows[] = {
      {"4111 1111 1111 1111", "Visa XXXX XXXX 1111"},
      {"5500000000000004", "MstrXXXXXXXX0004   "},
      {"340000000000009", "AmexXXXXXXX0009    "},
  };
  for (const auto& r : rows) {
    row_field f(3, 2, 19, r.number, FLD_INPUT | FLD_DIRECT_ECHO);
    f.b.lvalid = 8;
    f.b.ltype = 0x20;
    ASSERT_EQ(pa_ifield_show(rhp, &f.b), 0) << r.number;
    EXPECT_EQ(at(2, 3, 19), r.shown) << r.number;
    EXPECT_EQ(f.row().substr(0, std::strlen(r.number)), r.number);  // the data stays
  }
}

TEST_F(display, LatinOneTextIsNeverAFrameCorner) {
  // E acute (0xC9) is the double upper-left corner of code page 437.
  row_field f(3, 2, 4, "\xC9t\xE9!");
  ASSERT_EQ(pa_ifield_show(rhp, &f.b), 0);
  EXPECT_EQ(at(2, 3, 4), "\xC9t\xE9!");
  // Bit 0x80 of the attribute is clear, so the cell is not marked as line drawing.
  EXPECT_EQ(cell_att(rhp, 3, 2) & 0x80, 0);
  // Painted, it is one cell and no line-drawing symbol.
  EXPECT_NE(eng.fake.at(3, 2).glyph, PA_G_ULCORNER);
  EXPECT_EQ(eng.fake.at(4, 2).glyph, 't');
}

// With showlimit 1, a field is saved when it is a pop-up or its group is above the limit, unless
// SHOW_NOSAVE is set. Saving sets 0x80 in lgroup, and hiding restores the '#' row, the group
// number and the slot count. After the loop, hiding a field that was never saved returns
// PA_NO_SLOT.
TEST_F(display, PopupSavesAndRestores) {
  struct Row {
    const char* name;
    int group;
    PP16 mode;
    bool saved;
  } rows[] = {
      {"pop-up in group 1", 1, SHOW_POPUP, true},
      {"pop-up in group 0", 0, SHOW_POPUP, true},
      {"group above the limit", 2, 0, true},
      {"group at the limit", 1, 0, false},
      {"never save", 2, SHOW_NOSAVE, false},
  };
  rhp->showlimit = 1;
  for (const auto& r : rows) {
    pa_control(rhp, CTL_CLEAR);
    pa_cursor_move(rhp, 0, 5);
    pa_put_repeat(rhp, '#', 20);
    row_field f(5, 5, 4, "abcd");
    f.b.lgroup = static_cast<PP16>(r.group);
    f.b.lmode = r.mode;
    ASSERT_EQ(pa_ifield_show(rhp, &f.b), 0) << r.name;
    // What is painted is the same whether or not the screen under the field was saved.
    EXPECT_EQ(at(5, 0, 12), "#####abcd###") << r.name;
    EXPECT_EQ((f.b.lgroup & 0x80) != 0, r.saved) << r.name;
    if (!r.saved) continue;
    // A second show does not save again.
    const int used = rhp->savedcount;
    ASSERT_EQ(pa_ifield_show(rhp, &f.b), 0) << r.name;
    EXPECT_EQ(rhp->savedcount, used) << r.name;
    ASSERT_EQ(pa_ifield_hide(rhp, &f.b), 0) << r.name;
    EXPECT_EQ(at(5, 0, 12), "############") << r.name;
    EXPECT_EQ(f.b.lgroup, r.group) << r.name;
    EXPECT_EQ(rhp->savedcount, 0) << r.name;
  }
  row_field f(5, 5, 4, "abcd");
  EXPECT_EQ(pa_ifield_hide(rhp, &f.b), PA_NO_SLOT);
}

// A panel field of group 0 is saved as a pop-up. Its group becomes a slot reference with 0x80, and
// pa_slot_group maps that reference back to 0.
TEST_F(display, PanelFieldPopupOfGroupZero) {
  pa_cursor_move(rhp, 0, 3);
  pa_put_repeat(rhp, '#', 10);
  char data[4] = "abc";
  panfcb f{};
  f.col = 2, f.row = 3, f.sl = 3, f.rows = 1, f.fill = ' ', f.group = 0, f.att = 1;
  f.datawidth = 4, f.dataheight = 1, f.data = data, f.flags = FLD_NO_CURSOR_STATE;
  ASSERT_EQ(pa_field_show(rhp, &f, SHOW_POPUP), 0);
  EXPECT_EQ(at(3, 0, 6), "##abc#");
  EXPECT_EQ(f.group & 0x80, 0x80);
  EXPECT_EQ(pa_slot_group(rhp, f.group), 0);
  ASSERT_EQ(pa_field_hide(rhp, &f, 0), 0);
  EXPECT_EQ(at(3, 0, 6), "######");
  EXPECT_EQ(f.group, 0);
  EXPECT_EQ(rhp->savedcount, 0);
}

// The frame row is part of the saved area, so hiding brings back the '#' in row 4 and leaves row 6
// blank.
TEST_F(display, PopupWithFrameSavesTheFrame) {
  pa_cursor_move(rhp, 0, 4);
  pa_put_repeat(rhp, '#', 20);
  row_field f(5, 5, 4, "abcd", FLD_BORDER);
  f.b.lmode = SHOW_POPUP;
  ASSERT_EQ(pa_ifield_show(rhp, &f.b), 0);
  EXPECT_EQ(at(4, 4, 6), std::string(1, UL) + rep(HZ, 4) + UR);
  ASSERT_EQ(pa_ifield_hide(rhp, &f.b), 0);
  EXPECT_EQ(at(4, 0, 12), "############");
  EXPECT_EQ(at(6, 4, 6), "      ");
}

// A deque keeps the earlier fields at fixed addresses as it grows, so the data pointers held in
// their blocks stay valid. Sixteen pop-ups use up the save slots, the seventeenth gets PA_NO_SLOT,
// and the slots are freed again at the end.
TEST_F(display, NoFreeSlot) {
  std::deque<row_field> fields;
  for (int i = 0; i < 16; ++i) fields.emplace_back(1, 1, 2, "ab");
  for (auto& f : fields) {
    f.b.lmode = SHOW_POPUP;
    ASSERT_EQ(pa_ifield_show(rhp, &f.b), 0);
  }
  row_field extra(1, 1, 2, "ab");
  extra.b.lmode = SHOW_POPUP;
  EXPECT_EQ(pa_ifield_show(rhp, &extra.b), PA_NO_SLOT);
  for (auto& f : fields) EXPECT_EQ(pa_ifield_unshow(rhp, &f.b, 0), 0);
}

// Painting starts at the cursor row (lcury 1), so row 0 keeps its old "aaaaa". The field's
// attribute 7 is used, outcol stays at its earlier value, and curatt ends at 0.
TEST_F(display, PaintRepaintsFromTheCursorRow) {
  test_field f(6, 3, 5);
  f.at(2, 2).b.latt = 7;
  f.set("aaaaa", 0).set("bbbbb", 1).set("ccccc", 2);
  ASSERT_EQ(pa_ifield_show(rhp, &f.b), 0);
  f.set("xxxxx", 0).set("yyyyy", 1).set("zzzzz", 2);
  f.b.lcury = 1;
  rhp->outcol = 9, rhp->outrow = 9;
  ASSERT_EQ(pa_ifield_paint(rhp, &f.b), 0);
  EXPECT_EQ(at(2, 2, 5), "aaaaa");
  EXPECT_EQ(at(3, 2, 5), "yyyyy");
  EXPECT_EQ(at(4, 2, 5), "zzzzz");
  EXPECT_EQ(cell_att(rhp, 2, 3), 7);
  EXPECT_EQ(rhp->outcol, 9);
  EXPECT_EQ(rhp->curatt, 0);
}

// The list has a null at both ends. lastfield ends at 5, the index of the closing null.
// APPLY_INPUT alone paints only the input fields, so "out" stays blank until APPLY_DISPLAY is
// added. The field of group 5 is not painted by either call.
TEST_F(display, PanelDisplayAndGroups) {
  char d1[6] = "in1  ", d2[6] = "out  ", d3[6] = "in2  ", d4[6] = "grp5 ";
  auto make = [](int col, char* data, PP16 flags, int group) {
    panfcb f{};
    f.col = static_cast<std::uint8_t>(col), f.row = 1, f.sl = 5, f.rows = 1, f.fill = ' ';
    f.flags = flags | FLD_DIRECT_ECHO | FLD_NO_CURSOR_STATE, f.datawidth = 6, f.dataheight = 1;
    f.data = data, f.group = static_cast<std::uint8_t>(group), f.att = 1;
    return f;
  };
  panfcb f1 = make(0, d1, FLD_INPUT, 1), f2 = make(10, d2, 0, 1), f3 = make(20, d3, FLD_INPUT, 0),
         f4 = make(30, d4, FLD_INPUT, 5);
  panfcb* list[] = {nullptr, &f1, &f2, &f3, &f4, nullptr};
  ASSERT_EQ(pald(rhp, list, 0, APPLY_INPUT), 0);
  EXPECT_EQ(at(1, 0, 35), "in1                 in2            ");
  EXPECT_EQ(rhp->lastfield, 5);
  EXPECT_EQ(rhp->curfield, 0);
  ASSERT_EQ(pald(rhp, list, 0, APPLY_INPUT | APPLY_DISPLAY), 0);
  EXPECT_EQ(at(1, 0, 35), "in1       out       in2            ");
}

TEST_F(display, MousePicks) {
  char d1[6] = "one  ", d2[6] = "two  ";
  panfcb f1{}, f2{};
  for (panfcb* f : {&f1, &f2}) {
    f->sl = 5, f->rows = 1, f->fill = ' ', f->flags = FLD_INPUT | FLD_DIRECT_ECHO;
    f->datawidth = 6, f->dataheight = 1, f->group = 1, f->att = 1;
  }
  f1.col = 2, f1.row = 3, f1.data = d1;
  f2.col = 12, f2.row = 3, f2.data = d2;
  panfcb* list[] = {nullptr, &f1, &f2, nullptr};
  pa_control(rhp, CTL_CLEAR);  // the full repaint numbers the cells' owners
  ASSERT_EQ(pald(rhp, list, 0, APPLY_INPUT), 0);
  keysrc* k = rhp->keysrc;
  k->mouseon = 1;
  k->mousecol = 14, k->mouserow = 3;
  // The mouse at column 14 of row 3 falls inside f2, which covers columns 12–16 of that row.
  EXPECT_EQ(pa_mouse_in_field(rhp, &f2), 1);
  EXPECT_EQ(pa_mouse_in_field(rhp, &f1), 0);
  ifcb b{};
  pa_ifcb_from_panfcb(rhp, &b, &f1);
  b.lexit = KEY_MOUSE_PICK;
  // A mouse pick made while f1 is current gives 2, and any other exit gives 0.
  EXPECT_EQ(pa_exit_mouse(rhp, &b), 2);
  b.lexit = KEY_ACCEPT;
  EXPECT_EQ(pa_exit_mouse(rhp, &b), 0);
  k->mouseon = 0;
  EXPECT_EQ(pa_mouse_in_field(rhp, &f2), 0);
}

TEST_F(display, GroupOfACoveredField) {
  // Groups 0 and 1 are active; anything outside that range counts as inactive.
  rhp->grouplo = 0, rhp->grouphi = 1;
  EXPECT_EQ(pa_group_inactive(rhp, 1), 0);
  EXPECT_EQ(pa_group_inactive(rhp, 2), 1);
  row_field f(1, 1, 2, "ab");
  f.b.lgroup = 3;
  f.b.lmode = SHOW_POPUP;
  ASSERT_EQ(pa_ifield_show(rhp, &f.b), 0);
  // A saved pop-up's group carries 0x80 with a slot, and pa_group_inactive follows the slot back
  // to group 3.
  EXPECT_EQ(pa_group_inactive(rhp, f.b.lgroup), 1);  // resolves to 3
  rhp->grouphi = 3;
  EXPECT_EQ(pa_group_inactive(rhp, f.b.lgroup), 0);
  EXPECT_EQ(pa_group_inactive(rhp, 0x80 | 40), 1);     // no such slot
  pa_ifield_hide(rhp, &f.b);
}

// --- field tests that repaint ------------------------------------------------

TEST_F(display, YesNoTakesTheValueOfItsFirstLetter) {
  // The key's first letter picks the matching value: 'Y' writes "Yes", puts the cursor at 0 and
  // asks for a repaint. An XA_VALUES list replaces the default words, so 'O' picks "Oui".
  row_field f(3, 3, 4, "", FLD_INPUT | FLD_DIRECT_ECHO);
  f.b.ltype = PA_TYPE_YESNO;
  f.b.lkey = f.b.lchar = 'Y';
  EXPECT_EQ(pa_keychk_yesno(rhp, &f.b), PA_KEY_CONSUMED | PA_KEY_REPAINT);
  EXPECT_EQ(f.row(), "Yes ");
  EXPECT_EQ(at(3, 3, 4), "Yes ");
  EXPECT_EQ(f.b.lcurx, 0);
  EXPECT_EQ(f.b.lkey, 'Y');
  f.b.lkey = 'N';
  EXPECT_EQ(pa_keychk_yesno(rhp, &f.b), PA_KEY_CONSUMED | PA_KEY_REPAINT);
  EXPECT_EQ(at(3, 3, 4), "No  ");
  f.attr(XA_VALUES, "/Oui/Non/");
  f.b.lkey = 'O';
  EXPECT_EQ(pa_keychk_yesno(rhp, &f.b), PA_KEY_CONSUMED | PA_KEY_REPAINT);
  EXPECT_EQ(f.row(), "Oui ");
}

TEST_F(display, EnumerationStepsThroughItsValues) {
  // The second character of the list marks the current value (A, B or C for the first, second or
  // third). Space and '+' step forward, wrapping from Blue back to Red, and '-' steps back. Any
  // other key returns 1 and leaves the field unchanged.
  std::string list = "/A/Red/Green/Blue/";
  struct Row {
    char key;
    int result;
    const char* shown;
    char marker;
  } rows[] = {{' ', 18, "Green ", 'B'}, {'+', 18, "Blue  ", 'C'}, {'+', 18, "Red   ", 'A'},
              {'-', 18, "Blue  ", 'C'}, {'x', 1, "Blue  ", 'C'}};
  row_field f(3, 3, 6, "Red", FLD_INPUT | FLD_DIRECT_ECHO);
  f.attr(XA_VALUES, list);
  f.b.ltype = PA_TYPE_ENUM;
  for (const auto& r : rows) {
    f.b.lkey = f.b.lchar = static_cast<unsigned char>(r.key);
    EXPECT_EQ(pa_keychk_enum(rhp, &f.b), r.result) << r.key;
    EXPECT_EQ(f.row(), r.shown) << r.key;
    EXPECT_EQ(f.texts[XA_VALUES][1], r.marker) << r.key;
  }
  EXPECT_EQ(at(3, 3, 6), "Blue  ");
}

TEST_F(display, WordWrapCarriesTheWordDown) {
  // When the row is full, the partial last word "twoo" moves to the next row. The cursor is placed
  // after it at column 4 and a repaint is asked for.
  test_field f(9, 3, 8, FLD_INPUT | FLD_DIRECT_ECHO);
  f.at(2, 2);
  f.b.ltype = PA_TYPE_WORDWRAP;
  f.set("one twoo", 0);
  f.b.lcury = 1;
  f.b.lkey = 'x';
  EXPECT_EQ(pa_keychk_wrap(rhp, &f.b), PA_KEY_REPAINT);
  EXPECT_EQ(f.row(0), "one     ");
  EXPECT_EQ(f.row(1), "twoo    ");
  EXPECT_EQ(f.b.lcurx, 4);
  EXPECT_EQ(at(2, 2, 8), "one     ");
  EXPECT_EQ(at(3, 2, 8), "twoo    ");
  // A word as wide as the window stays.
  test_field g(9, 3, 8);
  g.b.ltype = PA_TYPE_WORDWRAP;
  g.set("abcdefgh", 0);
  g.b.lcury = 1;
  g.b.lkey = 'x';
  EXPECT_EQ(pa_keychk_wrap(rhp, &g.b), PA_KEY_ACCEPT);
  // Nor does a word go down over text the row already holds.
  test_field h(9, 3, 8, FLD_INPUT | FLD_DIRECT_ECHO);
  h.b.ltype = PA_TYPE_WORDWRAP;
  h.set("one twoo", 0);
  h.set("kept", 1);
  h.b.lcury = 1;
  h.b.lkey = 'x';
  EXPECT_EQ(pa_keychk_wrap(rhp, &h.b), PA_KEY_ACCEPT);
  EXPECT_EQ(h.row(0), "one twoo");
  EXPECT_EQ(h.row(1), "kept    ");
}

// With format 12 (MM/DD/YY) and type 9, the part under the cursor is stepped. Days roll over month
// and year ends, including February 29 in year 04, and years wrap 99 ↔ 00. Stepping the month
// leaves the day as it is, so 02/31/05 can result, which pa_valid_date below rejects with 2. Type
// 10 steps the day wherever the cursor is, and 18 means stepped. The "1/15/05" row comes back with
// a blank in the field's eighth cell.
TEST_F(display, DateStepping) {
  struct Row {
    const char* before;
    int curx;
    int type;
    char key;
    int result;
    const char* after;
  } rows[] = {
      {"01/31/05", 3, 9, '+', 18, "02/01/05"},
      {"01/01/05", 3, 9, '-', 18, "12/31/04"},
      {"12/31/99", 3, 9, '+', 18, "01/01/00"},
      {"03/01/04", 3, 9, '-', 18, "02/29/04"},
      {"01/31/05", 0, 9, '+', 18, "02/31/05"},
      {"01/15/05", 6, 9, '-', 18, "01/15/04"},
      {"01/15/00", 6, 9, '-', 18, "01/15/99"},
      {"01/15/05", 0, 10, '+', 18, "01/16/05"},  // type 10 steps the day
      {"01/15/05", 2, 9, '+', 1, "01/15/05"},    // on a separator
      {"1/15/05", 7, 9, '+', 1, "1/15/05 "},     // outside the text
      {"xx/15/05", 3, 9, '+', 1, "xx/15/05"},
      {"13/15/05", 3, 9, '+', 1, "13/15/05"},    // no such month to step a day in
  };
  for (const auto& r : rows) {
    row_field f(3, 3, 8, r.before);
    f.b.lvalid = 12;
    f.b.ltype = static_cast<PP16>(r.type);
    f.b.lcurx = static_cast<PP16>(r.curx);
    // The key comes in as the exit code made by pa_char_key, not as lkey.
    f.b.lexit = pa_char_key(static_cast<unsigned char>(r.key));
    EXPECT_EQ(pa_keyfilt_date(rhp, &f.b), r.result) << r.before << " " << r.key;
    EXPECT_EQ(f.row(), r.after) << r.before << " " << r.key;
  }
  row_field f(3, 3, 8, "02/31/05");
  f.b.lvalid = 12;
  EXPECT_EQ(pa_valid_date(rhp, &f.b), 2);
}

TEST_F(display, DateSteppingTwoComponents) {
  // The two-part format 16 (MM/DD) has no year to carry into, so 12/31 plus one day becomes 01/01.
  row_field f(3, 3, 5, "12/31");
  f.b.lvalid = 16;
  f.b.ltype = 9;
  f.b.lcurx = 3;
  f.b.lexit = pa_char_key('+');
  EXPECT_EQ(pa_keyfilt_date(rhp, &f.b), 18);
  EXPECT_EQ(f.row(), "01/01");
}

}  // namespace
