// The field editor driven through the key feed: every editing key, masks,
// the first-key clear, exit codes, and the bounds of the data area.
#include "forms/editing/editor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/testing/fake_hooks.h"
#include "forms/editing/help.h"
#include "forms/fields/card_protect.h"
#include "forms/fields/field_types.h"
#include "forms/screen_files/loader.h"
#include "forms/screen_files/screen_file.h"
#include "forms/screen_layer/screen.h"
#include "forms/tests/editing_fixture.h"

namespace {

using editing_test::ch;
using editing_test::EngineTest;
using editing_test::test_field;

// The key that ends an edit in these tables; in a multi-row field the tests below show it moves to
// the next row's start instead, and it leaves only on a single-row field or when no row follows.
constexpr PP16 ACCEPT = KEY_ACCEPT;

// Adds to the engine fixture a way to start the editor at a chosen cursor; the keys it reads come
// from the queue filled with keys() or text() before the call.
class EditorTest : public EngineTest {
 protected:
  // Edits the field with the cursor kept at column col.
  PP16 edit_at(test_field& t, int col, int row = 0, PP16 mode = EDIT_KEEP_CURSOR) {
    // The cursor is written into the field block itself, so with EDIT_KEEP_CURSOR the editor
    // starts where the test put it; callers that pass mode 0 start at column 0 anyway.
    t.f.curx = static_cast<std::uint8_t>(col);
    t.f.cury = static_cast<std::uint8_t>(row);
    return pa_field_edit(rh_, &t.f, mode);
  }
};

// One row of a single-row field: window 10, data width 11, fill '_'.
struct key_row {
  const char* name;
  // Written into row 0 with set_row, so the rest of the ten usable columns holds the fill '_'.
  const char* before;
  int col;
  std::vector<PP16> keys;
  // The ten usable bytes expected afterwards; the eleventh byte, the row's NUL, is never compared.
  const char* after;
  // The expected return of pa_field_edit: the key itself for keys that leave, otherwise the 1 or
  // 257 each row states.
  PP16 exit;
};

TEST_F(EditorTest, EditingKeysOnOneRow) {
  // Worked case: insert on "abcdef" at column 2 opens a blank there and shifts the tail right,
  // giving "ab cdef___"; on the full row "abcdefghij" the same shift pushes 'j' off the tenth
  // column.
  const key_row rows[] = {
      {"typing", "", 0, {ch('a'), ch('b'), ch('c'), ACCEPT}, "abc_______", 1},
      {"eleventh character refused", "", 0,
       {ch('a'), ch('b'), ch('c'), ch('d'), ch('e'), ch('f'), ch('g'), ch('h'), ch('i'), ch('j'),
        ch('k'), ACCEPT},
       "abcdefghij", 1},
      {"backspace blanks when a character follows", "abcdefg", 5, {KEY_BACKSPACE, ACCEPT},
       "abcd fg___", 257},
      {"backspace on the first fill erases with fill", "abc", 3, {KEY_BACKSPACE, ACCEPT},
       "ab________", 257},
      {"backspace at home does nothing", "abc", 0, {KEY_BACKSPACE, ACCEPT}, "abc_______", 257},
      {"delete", "abcdef", 2, {KEY_DELETE, ACCEPT}, "abdef_____", 257},
      {"insert", "abcdef", 2, {KEY_INSERT, ACCEPT}, "ab cdef___", 257},
      {"insert into a full row loses the last character", "abcdefghij", 0, {KEY_INSERT, ACCEPT},
       " abcdefghi", 257},
      {"home", "abc", 3, {KEY_HOME, ch('X'), ACCEPT}, "Xbc_______", 1},
      {"home at home leaves", "abc", 0, {KEY_HOME}, "abc_______", KEY_HOME},
      {"end", "ab", 0, {KEY_END, ch('X'), ACCEPT}, "abX_______", 1},
      {"end twice leaves", "ab", 0, {KEY_END, KEY_END}, "ab________", KEY_END},
      {"end on a full row goes past it", "abcdefghij", 0, {KEY_END, ch('X'), ACCEPT}, "abcdefghij",
       1},
      {"left", "abc", 2, {KEY_LEFT, ch('X'), ACCEPT}, "aXc_______", 1},
      {"left at home wraps to the row end", "abc", 0, {KEY_LEFT, ch('X'), ACCEPT}, "abc______X",
       1},
      {"right", "abc", 0, {KEY_RIGHT, ch('X'), ACCEPT}, "aXc_______", 1},
      {"right at the end goes home", "abc", 9, {KEY_RIGHT, ch('X'), ACCEPT}, "Xbc_______", 1},
      {"up leaves", "abc", 0, {KEY_UP}, "abc_______", KEY_UP},
      {"down leaves", "abc", 0, {KEY_DOWN}, "abc_______", KEY_DOWN},
      {"shift+left to the word start", "ab  cd", 5, {KEY_SHIFT_LEFT, ch('X'), ACCEPT},
       "ab  Xd____", 1},
      {"shift+left twice", "ab  cd", 5, {KEY_SHIFT_LEFT, KEY_SHIFT_LEFT, ch('X'), ACCEPT},
       "Xb  cd____", 1},
      {"shift+left stays on the first word", "ab  cd", 5,
       {KEY_SHIFT_LEFT, KEY_SHIFT_LEFT, KEY_SHIFT_LEFT, ch('X'), ACCEPT}, "Xb  cd____", 1},
      {"shift+right to the next word", "ab  cd", 0, {KEY_SHIFT_RIGHT, ch('X'), ACCEPT},
       "ab  Xd____", 1},
      {"shift+right on the last word goes to the text end", "ab  cd", 4,
       {KEY_SHIFT_RIGHT, ch('X'), ACCEPT}, "ab  cdX___", 1},
      {"shift+right at the text end leaves", "ab  cd", 6, {KEY_SHIFT_RIGHT}, "ab  cd____",
       KEY_SHIFT_RIGHT},
      {"shift+page up clears the rest of the row", "abcdef", 2, {KEY_SHIFT_PGUP, ACCEPT},
       "ab________", 1},
      {"escape keeps what was typed in place", "abc", 0, {ch('X'), KEY_ESCAPE}, "Xbc_______",
       KEY_ESCAPE},
      {"F10 leaves", "abc", 0, {KEY_F10}, "abc_______", KEY_F10},
      {"tab leaves", "abc", 0, {KEY_TAB}, "abc_______", KEY_TAB},
      {"back tab leaves", "abc", 0, {KEY_BACKTAB}, "abc_______", KEY_BACKTAB},
  };
  // Each case gets a fresh field, but the key queue belongs to the fixture and runs through every
  // case, which is why each one checks that it drained.
  for (const auto& r : rows) {
    test_field t;
    t.set_row(r.before);
    keys(r.keys);
    PP16 exit = edit_at(t, r.col);
    EXPECT_EQ(t.row(), r.after) << r.name;
    EXPECT_EQ(exit, r.exit) << r.name;
    // A leftover key means the editor returned before reading the whole script, and the next
    // case's edit would read it first.
    EXPECT_EQ(keys_left(), 0u) << r.name;
  }
}

// Fields as a screen file from an older compiler gives them: rows padded
// with NULs, or no data at all. The editor measures text by the fill
// character, and reads the padding as fill.
TEST_F(EditorTest, FieldsOfAScreenFileWithNulPadding) {
  struct row {
    const char* name;
    const char* data;   // nullptr: the field has no data in the file
    // Extra flags ORed onto FLD_INPUT and FLD_DIRECT_ECHO; only the right-justified case sets one.
    PP16 flags;
    int col;
    std::vector<PP16> keys;
    const char* after;
    PP16 exit;
  } rows[] = {
      {"end stops after the text", "ab", 0, 0, {KEY_END, ch('X'), ACCEPT}, "abX_______", 1},
      {"end at the text end leaves", "ab", 0, 0, {KEY_END, KEY_END}, "ab________", KEY_END},
      {"end after typing into a field without data", nullptr, 0, 0,
       {ch('a'), ch('b'), ch('c'), KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_END, ch('X'), ACCEPT},
       "abcX______", 1},
      {"shift+right on the last word goes to the text end", "ab  cd", 0, 4,
       {KEY_SHIFT_RIGHT, ch('X'), ACCEPT}, "ab  cdX___", 1},
      {"shift+right at the text end leaves", "ab  cd", 0, 6, {KEY_SHIFT_RIGHT}, "ab  cd____",
       KEY_SHIFT_RIGHT},
      {"a right-justified field justifies", "ab", FLD_RIGHTJUST, 0, {ACCEPT}, "        ab", 257},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    scr_image image;
    image.revision = 1;
    // The two emplace_back calls leave sf referring to the single field of the single panel;
    // nothing else is added to either vector in this iteration, so the reference stays valid.
    scr_field& sf = image.panels.emplace_back().fields.emplace_back();
    sf.record.sl = 10;
    sf.record.rows = sf.record.dataheight = 1;
    // One byte wider than the 10-column window; only the first 10 bytes are compared after the
    // edit.
    sf.record.datawidth = 11;
    sf.record.fill = '_';
    sf.record.att = 2;
    sf.record.group = 1;
    sf.record.flags = static_cast<PP16>(FLD_INPUT | FLD_DIRECT_ECHO | r.flags);
    if (r.data) {
      // Only a field with this flag carries data in the encoded file; a nullptr row is encoded
      // without it.
      sf.record.flags |= FLD_DATA_FOLLOWS;
      sf.data = r.data;   // the encoder pads it with NULs
    }
    std::string file;
    // ASSERT inside the loop ends the whole test on the first failed encode, since later steps
    // would read a file that was never built.
    ASSERT_EQ(scr_encode(image, file), SCR_OK);
    // Reads the encoded bytes back, so the editor works on the field block the loader builds from
    // the file, padding included.
    plg_base loader("old", 1, file);
    // f points into storage held by loader, which lives until the end of this iteration, past the
    // edit and the checks.
    panfcb* f = loader.next_panel()[1];
    // Only the column is set; the row stays as the loader left it.
    f->curx = static_cast<std::uint8_t>(r.col);
    keys(r.keys);
    const PP16 exit = pa_field_edit(rh_, f, EDIT_KEEP_CURSOR);
    EXPECT_EQ(std::string(f->data, 10), r.after);
    EXPECT_EQ(exit, r.exit);
    EXPECT_EQ(keys_left(), 0u);
  }
}

// A field of three rows of 10 columns (data width 11).
struct multi_row {
  const char* name;
  // Three strings, one per data row, each written with set_row.
  std::vector<std::string> before;
  int col, row;
  std::vector<PP16> keys;
  std::vector<std::string> after;
  PP16 exit;
};

TEST_F(EditorTest, RowMovesInMultiRowFields) {
  // Worked case: page down at column 3 of "abcdef" leaves "abc" on row 0, puts "def" on a new row
  // 1 and pushes "ghi" to row 2, so "jkl" drops off the field; page up does the reverse, joining
  // row 1 onto row 0 and filling the freed last row with '_'.
  const multi_row rows[] = {
      {"page down splits the row", {"abcdef", "ghi", "jkl"}, 3, 0, {KEY_PGDN, KEY_ESCAPE},
       {"abc_______", "def_______", "ghi_______"}, KEY_ESCAPE},
      {"page up joins the next row", {"abc", "def", "ghi"}, 3, 0, {KEY_PGUP, KEY_ESCAPE},
       {"abcdef____", "ghi_______", "__________"}, KEY_ESCAPE},
      {"down goes to the next row", {"abc", "def", ""}, 0, 0, {KEY_DOWN, ch('X'), KEY_ESCAPE},
       {"abc_______", "Xef_______", "__________"}, KEY_ESCAPE},
      {"accept goes to the next row's start", {"abc", "def", ""}, 2, 0,
       {ACCEPT, ch('X'), KEY_ESCAPE}, {"abc_______", "Xef_______", "__________"}, KEY_ESCAPE},
      {"left at home goes to the row above's end", {"abc", "def", ""}, 0, 1,
       {KEY_LEFT, ch('X'), KEY_ESCAPE}, {"abc______X", "def_______", "__________"}, KEY_ESCAPE},
      {"up on the first row leaves", {"abc", "", ""}, 0, 0, {KEY_UP},
       {"abc_______", "__________", "__________"}, KEY_UP},
      {"accept on the last row stays there", {"", "", "abc"}, 0, 2, {ACCEPT, ch('X'), KEY_ESCAPE},
       {"__________", "__________", "Xbc_______"}, KEY_ESCAPE},
      {"home on a lower row goes to the first row", {"abc", "def", ""}, 0, 1,
       {KEY_HOME, ch('X'), KEY_ESCAPE}, {"Xbc_______", "def_______", "__________"}, KEY_ESCAPE},
      {"shift+left at a lower row's start goes up", {"ab cd", "ef", ""}, 0, 1,
       {KEY_SHIFT_LEFT, ch('X'), KEY_ESCAPE}, {"ab cdX____", "ef________", "__________"},
       KEY_ESCAPE},
      {"page down on the last row does nothing", {"a", "b", "cdef"}, 2, 2, {KEY_PGDN, KEY_ESCAPE},
       {"a_________", "b_________", "cdef______"}, KEY_ESCAPE},
  };
  for (const auto& r : rows) {
    // Three rows with data width 11 give a 33-byte area with NULs at offsets 10, 21 and 32.
    test_field t(10, 3);
    for (int i = 0; i < 3; ++i) t.set_row(r.before[i], i);
    keys(r.keys);
    PP16 exit = edit_at(t, r.col, r.row);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(t.row(i), r.after[i]) << r.name << " row " << i;
    EXPECT_EQ(exit, r.exit) << r.name;
    EXPECT_EQ(keys_left(), 0u) << r.name;
  }
}

// A word-wrapped text field edited on its own, as the notes are: window
// rows of 10 columns, fill '_'. The text is typed key by key, or pasted: its
// bytes read from the terminal in one burst ('\n' sent as the Enter key's
// CR). F10 ends the edit, so keys that escaped the field would be left over
// or end it early.
struct wrapped_text {
  const char* name;
  int rows;       // window rows
  int datarows;   // data rows
  std::string text;
  std::vector<std::string> after;
  // Counted as the change in the fake backend's bell count across the edit, because that count
  // accumulates over the whole test.
  int beeps;      // refused keys
  int voff;       // the data row at the window's top at the end
};

TEST_F(EditorTest, TextNeverLeavesAMultiRowField) {
  // Worked case "many lines over": aa1, aa2 and aa3 fill the three rows; the Enters before aa4,
  // aa5 and aa6 are refused (3 beeps), aa4 and aa5 join row 2 to make nine columns, the first 'a'
  // of aa6 fills the tenth, and "a6" is refused (2 more), five in all. In "a long line of words",
  // "three" does not fit after "one two" so it wraps, and "even" is the four letters refused.
  const wrapped_text rows[] = {
      {"fits", 3, 3, "ab cd\nef\ngh", {"ab cd_____", "ef________", "gh________"}, 0, 0},
      {"one line over", 3, 3, "ab\ncd\nef\ngh", {"ab________", "cd________", "efgh______"}, 1, 0},
      {"many lines over", 3, 3, "aa1\naa2\naa3\naa4\naa5\naa6",
       {"aa1_______", "aa2_______", "aa3aa4aa5a"}, 5, 0},
      {"a long line with no Enter", 3, 3, "abcdefghijabcdefghijabcdefghijklm",
       {"abcdefghij", "abcdefghij", "abcdefghij"}, 3, 0},
      {"a long line of words", 3, 3, "one two three four five six seven",
       {"one two___", "three four", "five six s"}, 4, 0},
      {"more data rows than shown", 2, 3, "ab\ncd\nef\ngh", {"ab________", "cd________", "efgh______"}, 1, 1},
      {"a long line scrolls", 2, 3, "abcdefghijabcdefghijabcdefghijk",
       {"abcdefghij", "abcdefghij", "abcdefghij"}, 1, 1},
  };
  // Kept so the pasted runs, which clear the feed, can restore it for the typed runs that follow.
  const auto feed = rh_->keysrc->keyfeed;
  for (const auto& r : rows) {
    for (bool pasted : {false, true}) {
      const std::string name = std::string(r.name) + (pasted ? ", pasted" : ", typed");
      test_field t(10, r.rows);
      // The window keeps r.rows rows while the data area is rebuilt for r.datarows; assign refills
      // every byte with '_', so end_rows must put each row's closing NUL back.
      t.f.dataheight = static_cast<std::uint8_t>(r.datarows);
      t.data.assign(static_cast<std::size_t>(t.f.datawidth) * t.f.dataheight, '_');
      t.f.data = t.data.data();
      t.end_rows();
      t.f.type = PA_TYPE_WORDWRAP;
      if (pasted) {
        // With the key feed cleared, the edit takes its keys from the bytes queued on the fake
        // backend, which is how a paste in one burst is modelled.
        rh_->keysrc->keyfeed = nullptr;
        std::string bytes = r.text;
        for (char& c : bytes)
          if (c == '\n') c = '\r';
        fake_.push_text(bytes);
        // The F1 code plus 9; the edit is expected to return KEY_F10 for it, which ends the pasted
        // run as KEY_F10 ends the typed one.
        fake_.push_key(PA_LIB_KEY_F1 + 9);
      } else {
        // In the typed run each '\n' becomes KEY_ACCEPT, the key that moves to the next row.
        for (char c : r.text) keys({c == '\n' ? KEY_ACCEPT : ch(c)});
        keys({KEY_F10});
      }
      const int beeps = fake_.beeps;
      // Mode 0, so the editor does not keep a preset cursor.
      EXPECT_EQ(pa_field_edit(rh_, &t.f, 0), KEY_F10) << name;
      for (int i = 0; i < r.datarows; ++i) EXPECT_EQ(t.row(i), r.after[i]) << name << " row " << i;
      EXPECT_EQ(fake_.beeps - beeps, r.beeps) << name;
      EXPECT_EQ(t.f.voff, r.voff) << name;
      EXPECT_EQ(keys_left(), 0u) << name;
      // A scrolled window shows the rows it was left on.
      for (int y = 0; r.voff > 0 && y < r.rows; ++y)
        EXPECT_EQ(screen_row(y).substr(0, 10), t.row(y + r.voff)) << name << " window row " << y;
      // Restored before the ASSERT so the next run reads the queue again;
      // ASSERT_FALSE(HasFailure()) then stops at the first failing run instead of piling further
      // failures on top of it.
      rh_->keysrc->keyfeed = feed;
      ASSERT_FALSE(HasFailure()) << name;
    }
  }
}

// A text with a room: what would take it past the room (its rows without
// trailing blanks joined with CR) is refused with the bell, and the field and
// the screen keep what they held; overwriting a full text is not refused.
TEST_F(EditorTest, TextRoomRefusesWhatGoesPast) {
  const struct {
    const char* name;
    // Passed as pa_field_edit's fourth argument; the last row shows that 0 sets no limit.
    int room;
    const char* before;  // row 0
    int col;             // the cursor on row 0
    std::vector<PP16> keys;
    std::vector<std::string> after;
    int beeps;
  } rows[] = {
      {"letters past the room", 12, "", 0,
       {ch('a'), ch('b'), ch('c'), ch('d'), ch('e'), ch('f'), ch('g'), ch('h'), ch('i'), ch('j'), ch('k'), ch('l'),
        ch('m')},
       {"abcdefghij", "k", ""}, 2},
      {"a word carried down", 10, "", 0,
       {ch('o'), ch('n'), ch('e'), ch(' '), ch('t'), ch('w'), ch('o'), ch(' '), ch('t'), ch('h'), ch('r'), ch('e')},
       {"one two th", "", ""}, 2},
      {"a line break with its first letter", 5, "", 0, {ch('a'), ch('b'), ch('c'), ch('d'), KEY_ACCEPT, ch('x')},
       {"abcd", "", ""}, 1},
      {"a blank inserted", 4, "abcd", 0, {KEY_INSERT}, {"abcd", "", ""}, 1},
      {"a row split", 4, "abcd", 2, {KEY_PGDN}, {"abcd", "", ""}, 1},
      {"overwriting a full text", 4, "abcd", 0, {ch('x'), ch('y')}, {"xycd", "", ""}, 0},
      {"no room: no limit", 0, "", 0,
       {ch('a'), ch('b'), ch('c'), ch('d'), ch('e'), ch('f'), ch('g'), ch('h'), ch('i'), ch('j'), ch('k'), ch('l')},
       {"abcdefghij", "kl", ""}, 0},
  };
  for (const auto& r : rows) {
    // Fill ' ' makes trailing blanks and fill the same byte, so each expected row is padded with
    // spaces to 10 before comparing.
    test_field t(10, 3, ' ');
    t.f.type = PA_TYPE_WORDWRAP;
    t.set_row(r.before);
    t.f.curx = static_cast<std::uint8_t>(r.col);
    keys(r.keys);
    keys({KEY_F10});
    const int beeps = fake_.beeps;
    EXPECT_EQ(pa_field_edit(rh_, &t.f, EDIT_KEEP_CURSOR, r.room), KEY_F10) << r.name;
    for (int i = 0; i < 3; ++i) {
      std::string want = r.after[i];
      want.resize(10, ' ');
      EXPECT_EQ(t.row(i), want) << r.name << " row " << i;
      // The screen is checked as well as the data, since a refused key must leave what is shown
      // unchanged.
      EXPECT_EQ(screen_row(i).substr(0, 10), want) << r.name << " screen row " << i;
    }
    EXPECT_EQ(fake_.beeps - beeps, r.beeps) << r.name;
    EXPECT_EQ(keys_left(), 0u) << r.name;
  }
}

// Down and Up move the window of two rows over three data rows; past the
// data's first or last row they leave the field.
TEST_F(EditorTest, UpAndDownScrollOverHiddenRows) {
  const struct {
    const char* name;
    std::vector<PP16> keys;
    std::vector<std::string> after;
    PP16 exit;
    int voff;
  } rows[] = {
      {"down and back up", {KEY_DOWN, KEY_DOWN, ch('X'), KEY_UP, KEY_UP, ch('Y'), KEY_ESCAPE},
       {"aY________", "cd________", "Xf________"}, KEY_ESCAPE, 0},
      {"down past the last row", {KEY_DOWN, KEY_DOWN, KEY_DOWN}, {"ab________", "cd________", "ef________"},
       KEY_DOWN, 1},
  };
  for (const auto& r : rows) {
    // A window of two rows over three data rows; the data area is rebuilt and its NULs restored as
    // in the wrapped-text test.
    test_field t(10, 2);
    t.f.dataheight = 3;
    t.data.assign(static_cast<std::size_t>(t.f.datawidth) * t.f.dataheight, '_');
    t.f.data = t.data.data();
    t.end_rows();
    const char* const before[] = {"ab", "cd", "ef"};
    for (int i = 0; i < 3; ++i) t.set_row(before[i], i);
    keys(r.keys);
    // Worked case "down and back up": two Downs reach data row 2 and scroll the window to voff 1,
    // X replaces 'e' and moves the cursor to column 1, then two Ups return to row 0 at column 1,
    // so Y replaces 'b' and voff ends at 0.
    EXPECT_EQ(edit_at(t, 0, 0), r.exit) << r.name;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(t.row(i), r.after[i]) << r.name << " row " << i;
    EXPECT_EQ(t.f.voff, r.voff) << r.name;
    EXPECT_EQ(keys_left(), 0u) << r.name;
  }
}

TEST_F(EditorTest, MaskEntryPositions) {
  struct row {
    const char* name;
    const char* mask;
    const char* before;
    const char* typed;
    const char* after;
  } rows[] = {
      {"literal skipped", "^^^-^^^^", "___-____", "1234567", "123-4567__"},
      {"leading literal: typing starts at the first entry", "(^^^)", "(___)", "12", "(12_)_____"},
      {"mask shorter than the field", "^^", "", "abc", "ab________"},
  };
  for (const auto& r : rows) {
    test_field t;
    t.set_row(r.before);
    // The mask is attached as an extension text; its '^' positions take typed characters and the
    // editor steps over the others, so "1234567" on "^^^-^^^^" skips the '-' and gives "123-4567".
    t.set_xa(XA_EDITMASK, r.mask);
    text(r.typed);
    // With the two-entry mask "^^", the 'c' is read and dropped, which is why the queue still
    // drains.
    keys({ACCEPT});
    edit_at(t, 0);
    EXPECT_EQ(t.row(), r.after) << r.name;
    EXPECT_EQ(keys_left(), 0u) << r.name;
  }
}

// A character a number field cannot hold is refused with the field's words
// on the message line, not with the bell alone; one it takes says nothing.
// (Escape leaves without the field's own check.)
TEST_F(EditorTest, NumberFieldSaysWhatItTakesForACharacterRefused) {
  const struct {
    const char* name;
    std::vector<PP16> keys;
    const char* after;
    const char* told;  // null: nothing said
  } rows[] = {
      {"a letter", {ch('a'), ch('5'), KEY_ESCAPE}, "5_________", "Refused. Not a number the field takes."},
      {"an accented letter", {ch(static_cast<char>(0xE9)), KEY_ESCAPE}, "__________",
       "Refused. Not a number the field takes."},
      {"digits and a point", {ch('4'), ch('.'), ch('5'), KEY_ESCAPE}, "4.5_______", nullptr},
  };
  for (const auto& r : rows) {
    // Clears the message boxes recorded by the previous case, since the count checked below must
    // be this case's alone.
    fake_hooks::reset();
    test_field t;
    // FLD_NUMERIC_PUNCT is set too, which is the case in which "4.5" is taken with nothing said.
    t.f.flags |= FLD_NUMERIC | FLD_NUMERIC_PUNCT;
    keys(r.keys);
    edit_at(t, 0);
    EXPECT_EQ(t.row(), r.after) << r.name;
    if (r.told == nullptr) {
      EXPECT_TRUE(fake_hooks::boxes().empty()) << r.name;
      continue;
    }
    // ASSERT first, so that boxes()[0] is never read on an empty list.
    ASSERT_EQ(fake_hooks::boxes().size(), 1u) << r.name;
    EXPECT_EQ(fake_hooks::boxes()[0].text, r.told) << r.name;
  }
}

TEST_F(EditorTest, FirstKeyClearsTheRow) {
  struct row {
    const char* name;
    PP16 flags;
    int valid;
    int col;
    std::vector<PP16> keys;
    const char* after;
  } rows[] = {
      {"with the flag", FLD_CLEAR_ON_FIRST_KEY, 0, 0, {ch('X'), ACCEPT}, "X_________"},
      {"without it", 0, 0, 0, {ch('X'), ACCEPT}, "Xello_____"},
      {"a cursor key first", FLD_CLEAR_ON_FIRST_KEY, 0, 0, {KEY_RIGHT, KEY_LEFT, ch('X'), ACCEPT},
       "Xello_____"},
      {"backspace first keeps the clear", FLD_CLEAR_ON_FIRST_KEY, 0, 0,
       {KEY_BACKSPACE, ch('X'), ACCEPT}, "X_________"},
      {"not at the first entry position", FLD_CLEAR_ON_FIRST_KEY, 0, 2, {ch('X'), ACCEPT},
       "heXlo_____"},
      {"End first: typing adds to the text", FLD_CLEAR_ON_FIRST_KEY, 0, 0, {KEY_END, ch('X'), ACCEPT},
       "helloX____"},
      {"delete first keeps the clear", FLD_CLEAR_ON_FIRST_KEY, 0, 0, {KEY_DELETE, ch('X'), ACCEPT},
       "X_________"},
      {"card field clears without the flag", 0, CARD_VALIDATOR, 0, {ch('5'), KEY_ESCAPE},
       "5_________"},
      {"card field: the first backspace moves left", 0, CARD_VALIDATOR, 2,
       {KEY_BACKSPACE, ch('X'), KEY_ESCAPE}, "hXllo_____"},
  };
  for (const auto& r : rows) {
    test_field t;
    t.f.flags |= r.flags;
    // A field given CARD_VALIDATOR clears on its first key without FLD_CLEAR_ON_FIRST_KEY, and its
    // first backspace moves left instead of clearing.
    t.f.valid = static_cast<std::uint8_t>(r.valid);
    t.set_row("hello");
    keys(r.keys);
    edit_at(t, r.col);
    EXPECT_EQ(t.row(), r.after) << r.name;
    EXPECT_EQ(keys_left(), 0u) << r.name;
  }
}

// A value put into a field from outside the panel (the command line) as
// typed reads as the same bytes typed there: decoded as the keyboard
// decodes them in the screen's locale (a UTF-8 one too), letters made
// capitals where the field takes capitals, and only there; cut to the field.
TEST_F(EditorTest, TextPutAsTypedReadsAsTheKeysTyped) {
  struct row {
    const char* name;
    PP16 flags;
    int type;
    bool utf8;          // the screen's locale is a UTF-8 one
    const char* text;   // the bytes given, and typed
    const char* after;  // the field's text, blanks after it cut
  } rows[] = {
      {"a field of capitals", FLD_UPPER, 0, false, "pa", "PA"},
      {"capitals of Latin-1 letters", FLD_UPPER, 0, false, "qu\xe9" "bec 1-a", "QU\xc9" "BEC 1-A"},
      {"a field of any case", 0, 0, false, "Caf\xe9 town", "Caf\xe9 town"},
      // Its first column only; the field's check, which makes "Yes" of it,
      // runs as the clerk leaves the field or presses F10.
      {"a yes/no field", 0, PA_TYPE_YESNO, false, "ny", "Ny"},
      {"UTF-8, a field of capitals", FLD_UPPER, 0, true, "montr\xc3\xa9" "al", "MONTR\xc9" "AL"},
      {"UTF-8 e acute alone, a field of capitals", FLD_UPPER, 0, true, "\xc3\xa9", "\xc9"},
      {"UTF-8, a field of any case", 0, 0, true, "Caf\xc3\xa9 town", "Caf\xe9 town"},
  };
  // Strips trailing blanks; on an all-blank row find_last_not_of returns npos, and npos + 1 wraps
  // to 0, so the whole row is erased and the result is empty.
  auto text_of = [](const test_field& t) {
    std::string row = t.row();
    return row.erase(row.find_last_not_of(' ') + 1);
  };
  // The global handle points at this fixture's engine for the length of the test and is cleared at
  // its end.
  g_rhps = rh_;
  for (const auto& r : rows) {
    fake_.utf8 = r.utf8;
    test_field given(10, 1, ' ');
    given.f.flags |= r.flags;
    given.f.type = static_cast<std::uint8_t>(r.type);
    put_as_typed(&given.f, r.text);
    EXPECT_EQ(text_of(given), r.after) << r.name;
    // A yes/no field is checked through put_as_typed only.
    if (r.type == PA_TYPE_YESNO) continue;
    // Typed: the same bytes from the terminal through the keyboard, then
    // Enter (the key feed set aside).
    test_field typed(10, 1, ' ');
    typed.f.flags |= r.flags;
    const auto feed = rh_->keysrc->keyfeed;
    // With the feed cleared the raw bytes go through the keyboard decoding on the fake backend, in
    // the locale set by fake_.utf8.
    rh_->keysrc->keyfeed = nullptr;
    fake_.push_text(r.text);
    // The CR ends the one-row edit as Enter.
    fake_.push_key('\r');
    edit_at(typed, 0);
    rh_->keysrc->keyfeed = feed;
    EXPECT_EQ(text_of(typed), r.after) << r.name << ": typed";
  }
  // Reset before the last check so it runs outside a UTF-8 locale, whatever the last row set.
  fake_.utf8 = false;
  // Cut to the field, as the editor never lets more in.
  test_field narrow(2, 1, ' ');
  narrow.f.flags |= FLD_UPPER;
  put_as_typed(&narrow.f, "pax");
  EXPECT_EQ(narrow.row(), "PA");
  g_rhps = nullptr;
}

TEST_F(EditorTest, ExitCodes) {
  struct row {
    const char* name;
    PP16 flags;
    std::vector<PP16> keys;
    PP16 exit;
  } rows[] = {
      {"accept untouched", 0, {ACCEPT}, 257},
      {"accept after typing", 0, {ch('a'), ACCEPT}, 1},
      {"accept after backspace, insert, delete", 0,
       {KEY_BACKSPACE, KEY_INSERT, KEY_DELETE, ACCEPT}, 257},
      {"accept after a cursor move", 0, {KEY_RIGHT, ACCEPT}, 1},
      {"full field leaves by itself", FLD_AUTO_EXIT,
       {ch('1'), ch('2'), ch('3'), ch('4'), ch('5'), ch('6'), ch('7'), ch('8'), ch('9'),
        ch('0')},
       1},
      {"escape", 0, {KEY_ESCAPE}, KEY_ESCAPE},
  };
  for (const auto& r : rows) {
    test_field t;
    t.f.flags |= r.flags;
    keys(r.keys);
    // Mode 0 on every row, cursor at column 0.
    EXPECT_EQ(edit_at(t, 0, 0, 0), r.exit) << r.name;
    EXPECT_EQ(keys_left(), 0u) << r.name;
  }
}

TEST_F(EditorTest, InsertModeTypingInserts) {
  struct row {
    const char* name;
    const char* before;
    int col;
    const char* typed;
    const char* after;
  } rows[] = {
      {"in the middle", "abc", 1, "XY", "aXYbc_____"},
      {"a full row loses its last character", "abcdefghij", 0, "X", "Xabcdefghi"},
  };
  for (const auto& r : rows) {
    test_field t;
    t.set_row(r.before);
    // Insert mode lives on the engine, not the field, so it is set around the edit and cleared
    // after, before the next case runs.
    rh_->insmode = 1;
    text(r.typed);
    keys({KEY_ESCAPE});
    edit_at(t, r.col);
    rh_->insmode = 0;
    EXPECT_EQ(t.row(), r.after) << r.name;
  }
}

TEST_F(EditorTest, MousePicks) {
  // The field's window is columns 10..19 of row 5.
  struct row {
    const char* name;
    int mouseon, col, row;
    std::vector<PP16> keys;
    const char* after;
    PP16 exit;
  } rows[] = {
      {"a pick in the field moves the cursor", 1, 13, 5,
       {KEY_HOME, KEY_MOUSE_PICK, ch('X'), KEY_ESCAPE}, "abcX______", KEY_ESCAPE},
      {"a pick outside a field edited alone accepts", 1, 40, 9, {KEY_MOUSE_PICK}, "abc_______",
       257},
      {"picks not honoured are refused", 0, 13, 5, {KEY_MOUSE_PICK, ch('X'), KEY_ESCAPE},
       "Xbc_______", KEY_ESCAPE},
  };
  for (const auto& r : rows) {
    test_field t;
    // Puts the field's window at column 10 of row 5, so a pick at column 13 is field column 3:
    // after Home, the pick moves the cursor there and X lands after "abc".
    t.at(10, 5);
    t.set_row("abc");
    // With mouseon 0 the pick is refused and the cursor stays on column 0, where X then overwrites
    // 'a'.
    rh_->keysrc->mouseon = r.mouseon;
    rh_->keysrc->mousecol = static_cast<std::uint32_t>(r.col);
    rh_->keysrc->mouserow = static_cast<std::uint32_t>(r.row);
    keys(r.keys);
    PP16 exit = edit_at(t, 0);
    rh_->keysrc->mouseon = 0;
    EXPECT_EQ(t.row(), r.after) << r.name;
    EXPECT_EQ(exit, r.exit) << r.name;
  }
}

TEST_F(EditorTest, TypedCharactersEchoOnTheScreen) {
  test_field t;
  t.at(5, 3);
  keys({ch('h'), ch('i'), ACCEPT});
  edit_at(t, 0);
  // Snapshot 2 is taken as the third key, ACCEPT, is read, after 'h' and 'i' were echoed at
  // columns 5 and 6 of screen row 3.
  EXPECT_EQ(screen_at_key(2)[3].substr(5, 2), "hi");
}

TEST_F(EditorTest, WindowNarrowerThanTheDataIsNotEdited) {
  test_field t(10, 1, '_', 5);  // data 5 wide, window 10
  keys({ch('x')});
  // The data (5) is narrower than the window (10): the edit returns 0 without reading a key, so
  // the 'x' stays queued.
  EXPECT_EQ(edit_at(t, 0), 0);
  EXPECT_EQ(keys_left(), 1u);
}

// ---------------------------------------------------------------------------
// The bounds of the data area.

// A row of ten bytes in a heap block of exactly that size: a move past the
// row would show under the address sanitizer, and in the bytes.
struct full_row {
  std::vector<char> data;
  ifcb f{};
  // Copies exactly ten bytes from text, so every caller passes at least ten characters; with
  // FLD_FULL_WIDTH all ten are usable and no NUL follows.
  explicit full_row(const char* text) : data(text, text + 10) {
    f.ldata = data.data();
    f.ldw = 10;
    f.ldh = 1;
    f.lsl = 10;
    f.lrows = 1;
    f.lfill = '_';
    f.lflags = FLD_INPUT | FLD_FULL_WIDTH;
  }
  std::string text() const { return std::string(data.begin(), data.end()); }
};

TEST(EditorBounds, DeleteAndInsertWithNoRoom) {
  struct row {
    const char* name;
    void (*op)(ifcb*);
    int col;
    const char* after;
  } rows[] = {
      {"delete just past the window steps back", pa_ifield_delete_char, 10, "abcdefghi_"},
      {"delete on the last column", pa_ifield_delete_char, 9, "abcdefghi_"},
      {"delete in the middle", pa_ifield_delete_char, 3, "abcefghij_"},
      {"insert past the row is refused", pa_ifield_insert_blank, 10, "abcdefghij"},
      {"insert on the last column", pa_ifield_insert_blank, 9, "abcdefghi "},
  };
  for (const auto& r : rows) {
    full_row f("abcdefghij");
    f.f.lcurx = static_cast<PP16>(r.col);
    r.op(&f.f);
    EXPECT_EQ(f.text(), r.after) << r.name;
  }
}

TEST(EditorBounds, OperationsOutsideTheDataChangeNothing) {
  full_row f("abcdefghij");
  // Only row 0 exists (ldh 1), so every edit below must leave the bytes alone, the text end reads
  // as 0 and any column reads as blank.
  f.f.lcury = 3;  // a row the data area does not have
  pa_ifield_delete_char(&f.f);
  pa_ifield_insert_blank(&f.f);
  pa_ifield_clear_tail(&f.f);
  pa_ifield_split_row(&f.f);
  pa_ifield_join_rows(&f.f);
  EXPECT_EQ(f.text(), "abcdefghij");
  EXPECT_EQ(pa_ifield_text_end(&f.f), 0);
  EXPECT_EQ(pa_ifield_blank_at(&f.f, 2), 1);
  f.f.lcury = 0;
  // Back on a real row, but offset 40 columns past a ten-byte row; clear and insert must still
  // change nothing.
  f.f.lhoff = 40;  // a sideways offset past the row
  pa_ifield_clear_tail(&f.f);
  pa_ifield_insert_blank(&f.f);
  EXPECT_EQ(f.text(), "abcdefghij");
}

TEST_F(EditorTest, FullRowDeleteAndInsertThroughTheEditor) {
  test_field t(10, 1, '_', 10);
  t.f.flags |= FLD_FULL_WIDTH;
  t.set_row("abcdefghij");
  // Traced through the bounds above: End on the full row goes past it to column 10, Insert there
  // is refused, and Delete steps back to column 9 and removes 'j'.
  keys({KEY_END, KEY_INSERT, KEY_DELETE, KEY_ESCAPE});
  edit_at(t, 0);
  EXPECT_EQ(t.row(), "abcdefghi_");
}

TEST_F(EditorTest, CursorMovedByTheProgramStaysInTheData) {
  test_field t(10, 2);
  t.set_row("abc", 0);
  t.set_row("def", 1);
  // Cursor and offsets far beyond the 2 by 11 data area and the window; the edit must clamp them
  // before touching memory.
  t.f.curx = 200;
  t.f.cury = 9;
  t.f.hoff = 30;
  t.f.voff = 7;
  keys({ch('X'), KEY_DELETE, KEY_INSERT, KEY_PGDN, KEY_PGUP, KEY_ESCAPE});
  pa_field_edit(rh_, &t.f, EDIT_KEEP_CURSOR);
  // Whatever the cursor did, both rows are still ten usable bytes and a NUL.
  EXPECT_EQ(t.data[10], '\0');
  EXPECT_EQ(t.data[21], '\0');
}

TEST_F(EditorTest, SidewaysOffsetDoesNotReadPastTheRow) {
  // Data width 12 (11 usable) in a 10-column window; with offset 2 the window reaches column 11,
  // the row's NUL.
  test_field t(10, 2, '_', 12);
  t.set_row("abcdefghijk", 0);
  t.set_row("lmnopqrstuv", 1);
  t.f.hoff = 2;  // the window now shows two columns past the row's end
  keys({ch('X'), KEY_INSERT, KEY_DELETE, KEY_ESCAPE});
  pa_field_edit(rh_, &t.f, EDIT_KEEP_CURSOR);
  // The edits happen on row 0, so row 1 unchanged shows nothing ran over row 0's end into it.
  EXPECT_EQ(t.row(1), "lmnopqrstuv");
}

// ---------------------------------------------------------------------------
// The F1 date stamp.

std::time_t stamp_time = 0;
// Returns the stamp_time each test sets before editing, so the stamp is fixed.
std::time_t fixed_clock() { return stamp_time; }

class StampTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    // UTC, so the local time the stamp is formatted from matches the time built with timegm in
    // at().
    setenv("TZ", "UTC", 1);
    tzset();
    set_clock_source(fixed_clock);
  }
  void TearDown() override {
    // The clock source is put back before the base teardown runs.
    set_clock_source(nullptr);
    EditorTest::TearDown();
  }
  static std::time_t at(int year, int mon, int day, int hour, int min) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = mon - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = min;
    // timegm reads the fields as UTC, matching TZ above.
    return timegm(&t);
  }
};

TEST_F(StampTest, UThenF1StampsDateAndTime) {
  struct row {
    const char* name;
    int hour, min;
    const char* after;
  } rows[] = {
      {"morning", 9, 5, "7/03/26 09:05A      "},
      {"noon is afternoon", 12, 30, "7/03/26 12:30P      "},
      {"afternoon", 13, 30, "7/03/26 01:30P      "},
      {"midnight", 0, 10, "7/03/26 12:10A      "},
  };
  for (const auto& r : rows) {
    stamp_time = at(2026, 7, 3, r.hour, r.min);
    test_field t(20, 1, ' ');
    keys({ch('u'), KEY_F1, KEY_ESCAPE});
    edit_at(t, 0, 0, 0);
    EXPECT_EQ(t.row(), r.after) << r.name;
  }
}

TEST_F(StampTest, RefusedAndDroppedStamps) {
  stamp_time = at(2026, 7, 3, 9, 5);
  struct row {
    const char* name;
    int width, datawidth;
    const char* before;
    int col;
    const char* after;
    int beeps;
  } rows[] = {
      {"other word", 20, 21, "x", 1, "x                   ", 1},
      {"data nine wide", 9, 9, "U", 1, "U       ", 1},
      {"row start", 20, 21, "", 0, "                    ", 0},
      {"after a blank", 20, 21, "U ", 2, "U                   ", 0},
  };
  for (const auto& r : rows) {
    test_field t(r.width, 1, ' ', r.datawidth);
    t.set_row(r.before);
    int beeps = fake_.beeps;
    keys({KEY_F1, KEY_ESCAPE});
    edit_at(t, r.col);
    EXPECT_EQ(t.row(), r.after) << r.name;
    EXPECT_EQ(fake_.beeps - beeps, r.beeps) << r.name;
  }
}

}  // namespace
