// Field types: the routine tables, the keystroke tests and cursor-key
// filters of every type, and blanking a field to its empty form.
#include "forms/fields/field_types.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "forms/fields/date_fields.h"
#include "forms/fields/field_handlers.h"
#include "forms/terminal/keyboard.h"
#include "forms/tests/field_fixture.h"

namespace {

using forms_test::bare_engine;
using forms_test::test_field;

// Each of the three type tables has 19 entries and type 25 falls back to entry 0. The keystroke
// lookup clears the 0x20 card bit, so 0x24 reaches type 4's digit test. The filter lookup keeps
// it, so 0x25 is past the table and gets entry 0.
TEST(FieldTables, DefaultEntries) {
  bare_engine e;
  RHPS* r = e.rhp;
  EXPECT_EQ(r->keychkmax, 19);
  EXPECT_EQ(r->keyfiltmax, 19);
  EXPECT_EQ(r->validmax, 19);
  EXPECT_EQ(r->exitmax, 0);
  EXPECT_EQ(r->editopsn, 4);
  EXPECT_EQ(pa_keychk_for(r, 25), r->keychk[0]);           // above the table: entry 0
  EXPECT_EQ(pa_keychk_for(r, 0x20 | 4), &pa_keychk_digit);  // card bit cleared
  EXPECT_EQ(pa_keyfilt_for(r, 0x20 | 5), r->keyfilt[0]);    // card bit kept: entry 0
  EXPECT_EQ(pa_keyfilt_for(r, 9), &pa_keyfilt_date);
  EXPECT_EQ(pa_valid_for(r, 0), &pa_valid_default);
  EXPECT_EQ(pa_valid_for(r, 2), &pa_valid_list);
  EXPECT_EQ(pa_valid_for(r, 16), &pa_valid_date);
  EXPECT_EQ(pa_valid_for(r, 1), &pa_refuse_all);
  EXPECT_EQ(pa_keychk_for(r, 11), &pa_refuse_all);
  EXPECT_EQ(r->exittab[0], &pa_exit_mouse);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(r->editops[i], nullptr);
  EXPECT_STREQ(r->alphaset, PA_ALPHASET);
  EXPECT_STREQ(r->numset, " 0123456789-.");
  // numset holds two strings: " 0123456789-." takes 13 bytes plus its NUL, so the punctuation set
  // starts at offset 14.
  EXPECT_STREQ(r->numset + 14, ",.$()");
  // With SF_TYPE_MOD16 the keystroke lookup reduces the type modulo 16, so type 20 reaches entry
  // 4.
  r->sflags |= SF_TYPE_MOD16;
  EXPECT_EQ(pa_keychk_for(r, 16 + 4), &pa_keychk_digit);
}

// One row per field type and situation: what the keystroke test answers,
// what it stores (lkey) and what it echoes (lchar).
TEST(KeystrokeTests, PerType) {
  // result 0 accepts and 1 refuses the key. In xa, bit 1 holds an own character set, bit 2 an
  // enumeration list, bit 3 a class mask and bit 5 the numeric extras. Type 6 stores and echoes
  // ',' for '<' and '.' for '>'. A password stores the key but echoes '*'.
  struct Row {
    const char* name;
    int type;
    PP16 flags;
    std::vector<std::pair<int, std::string>> xa;
    int curx;
    char key;
    int result;
    char stored;
    char echoed;
  } rows[] = {
      {"text letter", 0, 0, {}, 0, 'a', 0, 'a', 'a'},
      {"text control", 0, 0, {}, 0, 1, 1, 1, 1},
      {"text latin-1 letter in the printable map", 0, 0, {}, 0, static_cast<char>(0xC9), 0, static_cast<char>(0xC9), static_cast<char>(0xC9)},
      {"text C1 byte not in the printable map", 0, 0, {}, 0, static_cast<char>(0x85), 1, static_cast<char>(0x85), static_cast<char>(0x85)},
      {"locale number currency", 0, FLD_NUMERIC | FLD_NUMERIC_PUNCT, {}, 0, '$', 0, '$', '$'},
      {"locale number parenthesis", 0, FLD_NUMERIC | FLD_NUMERIC_PUNCT, {}, 0, '(', 0, '(', '(' },
      {"decimal number currency", 0, FLD_NUMERIC, {}, 0, '$', 1, '$', '$'},
      {"decimal exponent refused", 0, FLD_NUMERIC, {}, 0, 'E', 1, 'E', 'E'},
      {"decimal exponent allowed", 0, FLD_NUMERIC, {{5, "//////E//"}}, 0, 'e', 0, 'e', 'e'},
      {"integer digit", 0, FLD_NUMERIC_PUNCT, {}, 0, '7', 0, '7', '7'},
      {"integer letter", 0, FLD_NUMERIC_PUNCT, {}, 0, 'x', 1, 'x', 'x'},
      {"character set default letters", 1, 0, {}, 0, 'Q', 0, 'Q', 'Q'},
      {"character set default digit", 1, 0, {}, 0, '1', 1, '1', '1'},
      {"character set own", 1, 0, {{1, "XYZ"}}, 0, 'Y', 0, 'Y', 'Y'},
      {"character set own refuses", 1, 0, {{1, "XYZ"}}, 0, 'A', 1, 'A', 'A'},
      {"character set numeric", 1, FLD_NUMERIC, {{1, "XYZ"}}, 0, '5', 0, '5', '5'},
      {"password echoes star", 2, 0, {}, 0, 's', 0, 's', '*'},
      {"password fill echoed", 2, 0, {}, 0, ' ', 0, ' ', ' '},
      {"class 9 digit", 3, 0, {{3, "99AA"}}, 0, '5', 0, '5', '5'},
      {"class 9 at 1", 3, 0, {{3, "99AA"}}, 1, '5', 0, '5', '5'},
      {"class A digit", 3, 0, {{3, "99AA"}}, 2, '5', 1, '5', '5'},
      {"class A lowercase", 3, 0, {{3, "99AA"}}, 2, 'q', 1, 'q', 'q'},
      {"class a lowercase", 3, 0, {{3, "9a"}}, 1, 'q', 0, 'q', 'q'},
      {"class X any", 3, 0, {{3, "X"}}, 0, '#', 0, '#', '#'},
      {"class beyond the mask", 3, 0, {{3, "99"}}, 2, '5', 1, '5', '5'},
      {"digit blank", 4, 0, {}, 0, ' ', 0, ' ', ' '},
      {"digit letter", 4, 0, {}, 0, 'a', 1, 'a', 'a'},
      {"yes/no away from column 0", 5, 0, {}, 1, 'Y', 1, 'Y', 'Y'},
      {"yes/no unknown letter", 5, 0, {}, 0, 'X', 1, 'X', 'X'},
      {"comma for <", 6, 0, {}, 0, '<', 0, ',', ','},
      {"point for >", 6, 0, {}, 0, '>', 0, '.', '.'},
      {"word wrap first row", 7, 0, {}, 0, 'w', 0, 'w', 'w'},
      {"enumeration text away from column 0", 8, 0, {{2, "/A/Red/Green/"}}, 2, 'z', 0, 'z', 'z'},
      {"enumeration letter", 8, 0, {{2, "/A/Red/Green/"}}, 0, 'z', 1, 'z', 'z'},
      {"enumeration without a list", 8, 0, {}, 0, ' ', 1, ' ', ' '},
      {"enumeration one value", 8, 0, {{2, "/A/"}}, 0, ' ', 1, ' ', ' '},
      {"enumeration empty value takes text", 8, 0, {{2, "/A//Red/"}}, 0, 'z', 0, 'z', 'z'},
      {"date type 9", 9, 0, {}, 0, '/', 0, '/', '/'},
      {"date type 10", 10, 0, {}, 0, '1', 0, '1', '1'},
      {"type 11 refuses all", 11, 0, {}, 0, 'a', 1, 'a', 'a'},
      {"type 25 is type 0", 25, 0, {}, 0, 'a', 0, 'a', 'a'},
  };
  for (const auto& r : rows) {
    bare_engine e;
    test_field f(6, 1, -1, r.flags);
    for (const auto& [bit, text] : r.xa) f.attr(bit, text);
    f.b.ltype = static_cast<PP16>(r.type);
    f.b.lcurx = static_cast<PP16>(r.curx);
    // lkey and lchar both start as the key, so any rewrite or special echo shows as a difference.
    f.b.lkey = f.b.lchar = static_cast<unsigned char>(r.key);
    // The lookup returns the type's routine, called here on the same engine and block.
    EXPECT_EQ(pa_keychk_for(e.rhp, r.type)(e.rhp, &f.b), r.result) << r.name;
    EXPECT_EQ(f.b.lkey, static_cast<unsigned char>(r.stored)) << r.name;
    EXPECT_EQ(f.b.lchar, static_cast<unsigned char>(r.echoed)) << r.name;
  }
}

// A type 3 block with no extension block fails the assertion "f->lxa != 0". EXPECT_DEATH runs the
// call in a child process, so the abort ends only that child.
TEST(KeystrokeTests, ClassMaskWithoutMaskStopsTheProgram) {
  bare_engine e;
  test_field f(6);
  f.b.ltype = 3;
  f.b.lkey = '5';
  EXPECT_DEATH(RHPacv03(e.rhp, &f.b), "f->lxa != 0");
}

// One row per field type and command key: what its cursor-key filter says.
TEST(CursorFilters, PerType) {
  // A type 5 field refuses accept (1) while it holds only blanks or fill, but lets escape, F4 and
  // F12 through. Once it holds text, accept passes and backspace and shift page up are refused. A
  // card type 0x28 is past the filter table and gets entry 0.
  struct Row {
    const char* name;
    int type;
    char fill;
    const char* first;  // the field's first data characters
    int curx;
    PP16 key;
    int result;
  } rows[] = {
      {"class mask insert", 3, ' ', "", 0, 9, 1},
      {"class mask delete", 3, ' ', "", 0, 10, 1},
      {"class mask left", 3, ' ', "", 0, 4, 0},
      {"yes/no empty accept", 5, ' ', "", 0, 1, 1},
      {"yes/no empty escape", 5, ' ', "", 0, 2, 0},
      {"yes/no empty F4", 5, ' ', "", 0, 19, 0},
      {"yes/no empty F12", 5, ' ', "", 0, 27, 0},
      {"yes/no character", 5, ' ', "", 0, pa_char_key('Y'), 0},
      {"yes/no empty, fill not blank", 5, '_', "", 3, 1, 1},
      {"yes/no filled accept", 5, ' ', "Yes", 0, 1, 0},
      {"yes/no filled backspace", 5, ' ', "Yes", 0, 3, 1},
      {"yes/no filled shift page up", 5, ' ', "Yes", 0, 189, 1},
      {"yes/no filled down", 5, ' ', "Yes", 0, 7, 0},
      {"word wrap any key", 7, ' ', "", 0, 4, 0},
      {"enumeration left", 8, ' ', "Red", 0, 4, 1},
      {"enumeration right", 8, ' ', "Red", 0, 5, 1},
      {"enumeration page up", 8, ' ', "Red", 0, 12, 1},
      {"enumeration accept", 8, ' ', "Red", 0, 1, 0},
      {"text insert", 0, ' ', "", 0, 9, 0},
      {"card field takes entry 0", 0x20 | 8, ' ', "", 0, 4, 0},
      {"type 11 refuses", 11, ' ', "", 0, 4, 1},
  };
  // fill decides what counts as empty. A '_' field with no text is still empty to the type 5
  // filter.
  for (const auto& r : rows) {
    bare_engine e;
    test_field f(6, 1, -1, 0, r.fill);
    f.set(r.first);
    f.b.ltype = static_cast<PP16>(r.type);
    f.b.lcurx = static_cast<PP16>(r.curx);
    f.b.lexit = r.key;
    EXPECT_EQ(pa_keyfilt_for(e.rhp, r.type)(e.rhp, &f.b), r.result) << r.name;
  }
}

// lwrap marks a blank swallowed at a row start. A character key keeps the mark and a command key
// (4) clears it.
TEST(CursorFilters, WordWrapForgetsTheSwallowedBlank) {
  bare_engine e;
  test_field f(6, 3);
  f.b.lwrap = 1;
  f.b.lexit = pa_char_key('a');
  pa_keyfilt_wrap(e.rhp, &f.b);
  EXPECT_EQ(f.b.lwrap, 1);
  f.b.lexit = 4;
  pa_keyfilt_wrap(e.rhp, &f.b);
  EXPECT_EQ(f.b.lwrap, 0);
}

// A blank typed at the start of row 1 is consumed and sets lwrap. A second blank is accepted and
// clears it, so only one blank per row start is swallowed.
TEST(KeystrokeTests, WordWrapSwallowsTheFirstBlankAtARowStart) {
  bare_engine e;
  test_field f(6, 3);
  f.b.ltype = 7;
  f.b.lcury = 1;
  f.b.lkey = ' ';
  EXPECT_EQ(pa_keychk_wrap(e.rhp, &f.b), PA_KEY_CONSUMED);
  EXPECT_EQ(f.b.lwrap, 1);
  EXPECT_EQ(pa_keychk_wrap(e.rhp, &f.b), PA_KEY_ACCEPT);  // a second blank is typed
  EXPECT_EQ(f.b.lwrap, 0);
  // The previous row ends in a blank: nothing to carry over.
  f.set("ab   ", 0);
  f.b.lkey = 'c';
  EXPECT_EQ(pa_keychk_wrap(e.rhp, &f.b), PA_KEY_ACCEPT);
}

// With a mask in force, each '^' column becomes fill and other mask characters are copied in.
// Columns past the mask keep their bytes. Without a mask, fill covers the lsl window bytes. Unless
// the field is full width or lsl equals ldw, byte ldw - 1 ends up as the row terminator.
TEST(FieldClear, Forms) {
  struct Row {
    const char* name;
    int ldw;
    int lsl;
    PP16 flags;
    const char* mask;
    std::string before;
    std::string after;  // all ldw bytes of row 0
  } rows[] = {
      {"mask", 7, 6, 0, "(^^^)^", "xxxxxxx", std::string("(___)_\0", 7)},
      {"no mask", 5, 4, 0, nullptr, "xxxxx", std::string("____\0", 5)},
      {"window as wide as the data", 5, 5, 0, nullptr, "xxxxx", "_____"},
      {"mask not in force", 5, 4, FLD_RIGHTJUST, "^(^)", "xxxxx", std::string("____\0", 5)},
      {"full width", 5, 4, FLD_FULL_WIDTH, nullptr, "xxxxx", "_____"},
      {"mask shorter than the data", 7, 6, 0, "^-", "xxxxxxx", std::string("_-xxxx\0", 7)},
  };
  for (const auto& r : rows) {
    bare_engine e;
    test_field f(r.ldw, 2, r.lsl, r.flags, '_');
    if (r.mask) f.attr(XA_EDITMASK, r.mask);
    // The copy also overwrites the row terminator, so a '\0' in after shows a byte the clear
    // wrote.
    std::copy(r.before.begin(), r.before.end(), f.data.begin());
    EXPECT_EQ(pa_ifield_clear(e.rhp, &f.b), 0) << r.name;
    EXPECT_EQ(std::string(f.data.data(), r.ldw), r.after) << r.name;
  }
}

// Clearing blanks the five data bytes to the ' ' fill and keeps the NUL at index 5. For the
// non-numeric field curx stays 4 as well.
TEST(FieldClear, PanelFieldCopiesBackOnlyNumericFields) {
  bare_engine e;
  char data[6] = "12345";
  panfcb f{};
  f.sl = 5, f.rows = 1, f.fill = ' ', f.datawidth = 6, f.dataheight = 1, f.data = data;
  f.catt = 3;
  f.curx = 4;
  EXPECT_EQ(pa_field_clear(e.rhp, &f, 0), 0);
  EXPECT_STREQ(data, "     ");
  EXPECT_EQ(f.curx, 4);
  f.flags = FLD_NUMERIC;
  EXPECT_EQ(pa_field_clear(e.rhp, &f, 0), 0);
  EXPECT_EQ(f.curx, 4);  // copied back unchanged: the clear moves no cursor
}

}  // namespace
