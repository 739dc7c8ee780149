// Field text access, value lists, entry positions and the default and
// value-list validators.
#include "forms/fields/field_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/hooks.h"
#include "forms/fields/field_handlers.h"
#include "forms/terminal/keyboard.h"
#include "forms/tests/field_fixture.h"

namespace {

using forms_test::bare_engine;
using forms_test::test_field;
using forms_test::value_list;

// The panel field's position is offset by the engine origin: col 2 + orgcol 5 gives lcol 7 and row
// 1 + orgrow 3 gives lrow 4. The conversion zeroes lkey, lexit and lmode, and the way back carries
// cursor, group, catt and status into the panel field.
TEST(FieldBlocks, FromPanelFieldAndBack) {
  bare_engine e;
  e.rhp->orgcol = 5;
  e.rhp->orgrow = 3;
  char data[8] = "abcdef";
  panfcb f{};
  f.col = 2, f.row = 1, f.sl = 6, f.rows = 1, f.fill = '_', f.group = 1;
  f.flags = FLD_INPUT, f.att = 4, f.catt = 0, f.datawidth = 7, f.dataheight = 1;
  f.data = data, f.type = 3, f.valid = 2;
  f.curx = 4, f.cury = 0, f.hoff = 1, f.voff = 0;
  ifcb b{};
  b.lstatus = 77;
  b.lkey = b.lexit = b.lmode = 9;
  pa_ifcb_from_panfcb(e.rhp, &b, &f);
  EXPECT_EQ(b.lcol, 7);
  EXPECT_EQ(b.lrow, 4);
  EXPECT_EQ(b.lcurx, 4);
  EXPECT_EQ(b.lhoff, 1);
  EXPECT_EQ(b.lstatus, 77);  // left as it was
  EXPECT_EQ(b.lkey + b.lexit + b.lmode, 0);
  b.lcurx = 2, b.lgroup = 0x85, b.lcatt = 9, b.lstatus = 5;
  pa_panfcb_from_ifcb(&f, &b);
  EXPECT_EQ(f.curx, 2);
  EXPECT_EQ(f.group, 0x85);
  EXPECT_EQ(f.catt, 9);
  EXPECT_EQ(f.status, 5);

  // Without saved cursor state the cursor bytes are neither read nor written.
  f.flags |= FLD_NO_CURSOR_STATE;
  // b.lcurx was 2 and lhoff 1 before this call and both read 0 after it, so the block's cursor is
  // reset rather than left or taken from f's curx 4.
  pa_ifcb_from_panfcb(e.rhp, &b, &f);
  EXPECT_EQ(b.lcurx, 0);
  EXPECT_EQ(b.lhoff, 0);
  b.lcurx = 3;
  pa_panfcb_from_ifcb(&f, &b);
  EXPECT_EQ(f.curx, 2);
}

// The cell is data + (lcury + lvoff) * ldw + (lcurx + lhoff): (1 + 1) * 5 + (1 + 2) = 13.
TEST(FieldText, CellUnderTheCursor) {
  test_field f(5, 3);
  f.b.lcury = 1, f.b.lvoff = 1, f.b.lcurx = 1, f.b.lhoff = 2;
  EXPECT_EQ(pa_ifield_cell(&f.b), f.data.data() + 2 * 5 + 3);
}

// row() compares only the usable ldw - 1 bytes. The right-justified row pads on the left with
// blanks, not the '_' fill. "ABCDE" into 3 usable bytes returns 1 though two characters are
// dropped, so the result marks a cut rather than counting it.
TEST(FieldText, PutAndGet) {
  struct Row {
    const char* name;
    int ldw;
    PP16 flags;
    char fill;
    const char* text;
    int cut;
    const char* row;
  } rows[] = {
      {"left with fill", 6, 0, '_', "AB", 0, "AB___"},
      {"right-justified", 7, FLD_RIGHTJUST, '_', "AB", 0, "    AB"},
      {"right-justified empty gets fill", 4, FLD_RIGHTJUST, '.', "", 0, "..."},
      {"cut", 4, 0, ' ', "ABCDE", 1, "ABC"},
      {"full width", 4, FLD_FULL_WIDTH, ' ', "ABCD", 0, "ABCD"},
  };
  for (const auto& r : rows) {
    test_field f(r.ldw, 1, -1, r.flags, r.fill);
    EXPECT_EQ(pa_ifield_put_text(&f.b, r.text), r.cut) << r.name;
    EXPECT_EQ(f.row(), r.row) << r.name;
  }

  // "A B__ _" lies in 7 usable bytes with fill '_'. With third argument 0 the call returns 3 and
  // drops the trailing fills and blank. With 5 it returns 0 and gives the four bytes "A B_".
  // Neither call moves lcurx.
  test_field f(8, 1, -1, 0, '_');
  f.set("A B__ _");
  f.b.lcurx = 3;
  char buf[8];
  EXPECT_EQ(pa_ifield_get_text(&f.b, buf, 0), 3);
  EXPECT_STREQ(buf, "A B");
  EXPECT_EQ(pa_ifield_get_text(&f.b, buf, 5), 0);
  EXPECT_STREQ(buf, "A B_");
  EXPECT_EQ(f.b.lcurx, 3);
}

// With no edit mask, -1 answers 0 and any column answers 1. Once a mask is set, -1 answers 1, a
// '^' column is an entry position, and the '-' at 3 and column 8 past the eight mask bytes are
// not.
TEST(FieldText, EntryPositions) {
  test_field f(9);
  EXPECT_EQ(pa_is_entry_pos(&f.b, -1), 0);
  EXPECT_EQ(pa_is_entry_pos(&f.b, 5), 1);
  f.attr(XA_EDITMASK, "^^^-^^^^");
  EXPECT_EQ(pa_is_entry_pos(&f.b, -1), 1);
  EXPECT_EQ(pa_is_entry_pos(&f.b, 2), 1);
  EXPECT_EQ(pa_is_entry_pos(&f.b, 3), 0);
  EXPECT_EQ(pa_is_entry_pos(&f.b, 8), 0);  // past the mask
  // A right-justified (or numeric) field has no mask in force.
  f.b.lflags = FLD_RIGHTJUST;
  EXPECT_EQ(pa_is_entry_pos(&f.b, -1), 0);
  EXPECT_EQ(pa_is_entry_pos(&f.b, 3), 1);
}

// Each value lies between two separators. A last piece with no closing '/' is not counted, and the
// empty value in "/a//b/" is counted. With a 40-byte caller buffer, 30 x's plus NUL take 31 bytes
// and the 28 y's would need 29 more, so only one value is kept.
TEST(ValueLists, Split) {
  struct Row {
    std::string text;
    int bufsize;
    int count;
    std::string last;
  } rows[] = {
      {"/red/green/blue/", 0, 3, "blue"},
      {"/red/green/blue", 0, 2, "green"},
      {"", 0, 0, ""},
      {"/a//b/", 0, 3, "b"},
      {"/" + std::string(30, 'x') + "/" + std::string(28, 'y') + "/", 40, 1, std::string(30, 'x')},
  };
  for (const auto& r : rows) {
    char buf[64];
    PANXASS x{};
    x.text = r.text.c_str();
    if (r.bufsize) x.buf = buf, x.bufsize = static_cast<PP16>(r.bufsize);
    EXPECT_EQ(pa_parse_xa(x), r.count) << r.text;
    EXPECT_EQ(x.xasn, r.count) << r.text;
    if (r.count) {
      EXPECT_EQ(x.values[r.count - 1], r.last) << r.text;
    }
    // Rows without a caller buffer leave the parser to allocate x.buf, which std::free releases.
    if (!r.bufsize) std::free(x.buf);
  }
}

// The window is 3 bytes with fill '_'. "NO_" matches NO once the trailing fill is ignored, but "NO
// " has a blank where the fill belongs and answers 2. Without a value list every row answers 2.
TEST(Validators, ValueList) {
  struct Row {
    const char* row;
    bool with_list;
    int result;
  } rows[] = {{"NO_", true, 0}, {"NO ", true, 2}, {"YES", true, 0}, {"MAY", true, 2}, {"NO_", false, 2}};
  for (const auto& r : rows) {
    bare_engine e;
    test_field f(4, 1, 3, 0, '_');
    if (r.with_list) f.attr(XA_VALUES, "/YES/NO/");
    f.set(r.row);
    EXPECT_EQ(pa_valid_list(e.rhp, &f.b), r.result) << r.row;
  }
}

// A result of 1 marks a field the validator rewrote: right-justified text moved right, or a blank
// before the fill turned into fill. An edit mask stops both rewrites.
TEST(Validators, DefaultTextField) {
  struct Row {
    const char* name;
    int ldw;
    PP16 flags;
    char fill;
    const char* mask;  // edit mask, null for none
    const char* before;
    int result;
    const char* after;
  } rows[] = {
      {"right-justified is moved right", 7, FLD_RIGHTJUST, ' ', nullptr, "AB    ", 1, "    AB"},
      {"right-justified already", 7, FLD_RIGHTJUST, ' ', nullptr, "    AB", 0, "    AB"},
      {"blank before fill becomes fill", 6, 0, '.', nullptr, "AB ..", 1, "AB..."},
      {"fill after text", 6, 0, '.', nullptr, "AB...", 0, "AB..."},
      {"blank fill is left", 6, 0, ' ', nullptr, "AB   ", 0, "AB   "},
      {"masked field is accepted", 6, 0, '.', "^^^^^", "AB ..", 0, "AB .."},
  };
  for (const auto& r : rows) {
    bare_engine e;
    test_field f(r.ldw, 1, -1, r.flags, r.fill);
    if (r.mask) f.attr(XA_EDITMASK, r.mask);
    f.set(r.before);
    EXPECT_EQ(pa_valid_default(e.rhp, &f.b), r.result) << r.name;
    EXPECT_EQ(f.row(), r.after) << r.name;
  }
}

// lexit carries the command key. With a mask, insert (9) and page up (12) answer 1 while left (4)
// answers 0. Page down (11) answers 1 only for the multi-row numeric field whose key list starts
// "/a" and not for the list "//".
TEST(KeyFilters, DefaultFilter) {
  struct Row {
    const char* name;
    PP16 flags;
    int ldh;
    const char* mask;
    const char* keylist;
    PP16 key;
    int result;
  } rows[] = {
      {"masked insert", 0, 1, "^^^", nullptr, 9, 1},
      {"masked page up", 0, 1, "^^^", nullptr, 12, 1},
      {"masked left", 0, 1, "^^^", nullptr, 4, 0},
      {"plain insert", 0, 1, nullptr, nullptr, 9, 0},
      {"multi-row numeric page down", FLD_NUMERIC, 3, nullptr, "/ab/", 11, 1},
      {"same first characters", FLD_NUMERIC, 3, nullptr, "//", 11, 0},
      {"single-row numeric", FLD_NUMERIC, 1, nullptr, "/ab/", 11, 0},
      {"character key", 0, 1, "^^^", nullptr, pa_char_key('a'), 0},
  };
  for (const auto& r : rows) {
    bare_engine e;
    test_field f(6, r.ldh, -1, r.flags);
    if (r.mask) f.attr(XA_EDITMASK, r.mask);
    if (r.keylist) f.attr(XA_KEYVALUES, r.keylist);
    f.b.lexit = r.key;
    EXPECT_EQ(pa_keyfilt_default(e.rhp, &f.b), r.result) << r.name;
  }
}

}  // namespace
