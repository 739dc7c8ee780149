// The screen layer on the fake backend: key ring, function-key exits, key
// decoding, message boxes and prompts on the bottom rows, painting and
// blanking fields, the screen text, zip masks and enumeration texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "forms/fields/display.h"
#include "forms/screen_layer/fkey_exits.h"
#include "forms/screen_layer/prompts.h"
#include "forms/screen_layer/screen.h"
#include "forms/terminal/keyboard.h"
#include "forms/terminal/vscreen.h"
#include "forms/testing/fake_engine.h"

namespace {

constexpr int ESC = 27;

// The engine on the fake backend as the program's screen.
struct screen_fixture : testing::Test {
  fake_engine eng;
  void SetUp() override {
    ASSERT_EQ(eng.init_result, 0);
    g_rhps = eng.rhp;
    screen_configure();
  }
  void TearDown() override { g_rhps = nullptr; }
  std::vector<std::string> rows(int from, int to) {
    std::vector<std::string> out;
    for (int r = from; r <= to; ++r) out.push_back(eng.row(r));
    return out;
  }
};

using ScreenLayer = screen_fixture;

// A plain field of rows x sl at (col, row) over data rows datawidth apart.
panfcb plain_field(char* data, int col, int row, int sl, int rows, int datawidth) {
  panfcb f{};
  f.col = static_cast<std::uint8_t>(col);
  f.row = static_cast<std::uint8_t>(row);
  f.sl = static_cast<std::uint8_t>(sl);
  f.rows = static_cast<std::uint8_t>(rows);
  f.datawidth = static_cast<std::uint8_t>(datawidth);
  f.dataheight = static_cast<std::uint8_t>(rows);
  f.data = data;
  return f;
}

TEST_F(ScreenLayer, KeyRingWrapsWithoutAFullTest) {
  for (PP16 k : {11, 12, 13, 14}) key_queue_push(k);
  EXPECT_EQ(key_queue_pop(g_rhps), 0) << "four pushes bring the indexes together: empty";
  key_queue_push(15);
  EXPECT_EQ(key_queue_pop(g_rhps), 15);
  EXPECT_EQ(key_queue_pop(g_rhps), 0);
  key_queue_push(25);
  EXPECT_EQ(pa_read_key(g_rhps), 25) << "the engine's key reader asks the ring first";
}

TEST_F(ScreenLayer, FunctionKeyExitsStaySorted) {
  const PP16 keys[] = {216, 202, 0};
  CWMfkey_add_exits(g_rhps, FKEY_LEAVE_NOW, keys);
  ASSERT_EQ(g_rhps->CWMfkcs.count, 2);
  EXPECT_EQ(g_rhps->CWMfkcs.entries[0].key, 202);
  EXPECT_EQ(g_rhps->CWMfkcs.entries[1].key, 216);
  EXPECT_EQ(find_fkey_exit(216), &g_rhps->CWMfkcs.entries[1]);
  EXPECT_EQ(find_fkey_exit(300), nullptr);
  EXPECT_EQ(g_rhps->fkeylookup, &find_fkey_exit);
  CWMfkey_remove_exit(g_rhps, 202);
  ASSERT_EQ(g_rhps->CWMfkcs.count, 1);
  EXPECT_EQ(g_rhps->CWMfkcs.entries[0].key, 216);
  CWMfkey_control same{};
  same.key = 216;
  same.action = FKEY_LEAVE_FIELD;
  same.fieldno = 4;
  CWMfkey_add_exit(g_rhps, &same);
  EXPECT_EQ(g_rhps->CWMfkcs.entries[1].action, FKEY_LEAVE_FIELD) << "equal keys keep their insertion order";
  CWMfkey_remove_exit(g_rhps, 216);
  EXPECT_EQ(g_rhps->CWMfkcs.count, 0);
  // 25 fit, in unsigned order; a 26th is a programming error.
  for (int i = 0; i < 25; ++i) {
    CWMfkey_control e{};
    e.key = static_cast<PP16>(0xFFFF - i * 1000);
    CWMfkey_add_exit(g_rhps, &e);
  }
  for (int i = 1; i < 25; ++i) EXPECT_LT(g_rhps->CWMfkcs.entries[i - 1].key, g_rhps->CWMfkcs.entries[i].key);
  CWMfkey_control extra{};
  EXPECT_DEATH(CWMfkey_add_exit(g_rhps, &extra), "rhp->CWMfkcs.count < 25");
  CWMfkey_clear_exits(g_rhps);
  EXPECT_EQ(g_rhps->CWMfkcs.count, 0);
}

TEST(KeyDecoding, CodesAndLetters) {
  struct row {
    PP16 key;
    PP16 decoded;
    int code, letter;
  } rows[] = {
      {pa_char_key('y'), pa_char_key('Y'), 0, 'Y'}, {pa_char_key('7'), pa_char_key('7'), 0, '7'}, {1, 1, 1, 0},
      {257, 257, 1, 1},               {200, 1, 1, 0},               {2, 2, 2, 0},
      {25, 25, 25, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.key);
    int code, letter;
    EXPECT_EQ(decode_key(r.key, &code, &letter), r.decoded);
    EXPECT_EQ(code, r.code);
    EXPECT_EQ(letter, r.letter);
  }
  EXPECT_TRUE(is_accept_key(257) && is_forward_key(13) && is_backward_key(237) && is_escape_key(2));
  EXPECT_FALSE(is_accept_key(13) || is_forward_key(6) || is_backward_key(7));
}

TEST_F(ScreenLayer, MessageBoxLeavesTheBottomRowsAsBefore) {
  for (int r = 19; r < 25; ++r) {
    pa_cursor_move(g_rhps, 0, r);
    pa_put_string(g_rhps, ("row " + std::to_string(r) + " text that was here").c_str());
  }
  std::vector<std::string> before = rows(0, 24);
  // Escape and letters do not end a box with an empty key string; ENTER does.
  // (The gap in front keeps the keys from the box's flush of type-ahead.)
  eng.fake.push_key(pa_fake_backend::gap);
  eng.fake.push_key(ESC);
  eng.fake.push_key(pa_fake_backend::gap);
  eng.fake.push_text("xq\r");
  EXPECT_EQ(screen_message_box("", "Something to say", 1), 0);
  EXPECT_EQ(rows(0, 24), before);
  EXPECT_EQ(eng.fake.beeps, 1);
}

TEST_F(ScreenLayer, BoxAndPromptPlacement) {
  // A key the box waits for ends it; the box is up while it waits.
  const PP16 keys[] = {pa_char_key('Y'), pa_char_key('N')};
  struct seen {
    static int on_key(RHPS* rhp, PP16*) {
      std::vector<char> buf(static_cast<std::size_t>(rhp->scrcols + 2));
      for (int r = 21; r <= 24; ++r) {
        pa_read_row(rhp, buf.data(), r);
        shown().push_back(buf.data());
      }
      return 0;
    }
    static std::vector<std::string>& shown() {
      static std::vector<std::string> s;
      return s;
    }
  };
  seen::shown().clear();
  pa_push_key_handler(g_rhps, seen::on_key);
  eng.fake.push_key(pa_fake_backend::gap);
  eng.fake.push_text("n");
  EXPECT_EQ(message_box_keys(keys, 2, "Save changes?", 0, "Y/N "), pa_char_key('N'));
  pa_pop_key_handler(g_rhps);
  ASSERT_GE(seen::shown().size(), 4u);
  EXPECT_EQ(seen::shown()[1].substr(0, 13), "Save changes?");
  EXPECT_EQ(seen::shown()[3].substr(0, 4), "Y/N ");
  EXPECT_EQ(seen::shown()[2], std::string(80, ' '));
}

// A text longer than the box's row goes on at a blank on the row below, as
// does a new line; what two rows cannot hold is cut.
TEST_F(ScreenLayer, MessageBoxTextOnTwoRows) {
  const std::string journal =
      "The save journal fnotjnl.pos was not rolled back onto fnotdat.pos: it is a symbolic link. It is kept as "
      "fnotjnl.pos.kept.";
  const std::string word(100, 'w');
  struct row {
    std::string text, first, second;
  } rows[] = {
      {"Something to say", "Something to say", ""},
      {journal, "The save journal fnotjnl.pos was not rolled back onto fnotdat.pos: it is a",
       "symbolic link. It is kept as fnotjnl.pos.kept."},
      {"First line\nSecond line\nThird", "First line", "Second line"},
      {word, word.substr(0, 80), word.substr(80)},
      {std::string(200, 'x'), std::string(80, 'x'), std::string(80, 'x')},
  };
  struct seen {
    static int on_key(RHPS* rhp, PP16*) {
      std::vector<char> buf(static_cast<std::size_t>(rhp->scrcols + 2));
      shown().clear();
      for (int r = 22; r <= 23; ++r) {
        pa_read_row(rhp, buf.data(), r);
        std::string text = buf.data();
        shown().push_back(text.erase(text.find_last_not_of(' ') + 1));
      }
      return 0;
    }
    static std::vector<std::string>& shown() {
      static std::vector<std::string> s;
      return s;
    }
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    pa_push_key_handler(g_rhps, seen::on_key);
    eng.fake.push_key(pa_fake_backend::gap);
    eng.fake.push_text("\r");
    EXPECT_EQ(screen_message_box("", r.text.c_str(), 0), 0);
    pa_pop_key_handler(g_rhps);
    EXPECT_EQ(seen::shown(), (std::vector<std::string>{r.first, r.second}));
  }
}

TEST_F(ScreenLayer, PromptForKeyStringAnswers) {
  struct row {
    const char* typed;
    const char* keys;
    int answer;
  } rows[] = {
      {"y", "YN", 'Y'},
      {"\r", "YN", 0},
      {"\x1b", "YN\x1b", 2},
      {"q\x1b" "n", "YN", 'N'},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.typed);
    eng.fake.push_key(pa_fake_backend::gap);
    for (const char* p = r.typed; *p; ++p) {
      eng.fake.push_key(static_cast<unsigned char>(*p));
      eng.fake.push_key(pa_fake_backend::gap);
    }
    EXPECT_EQ(prompt_for_key_string(r.keys, "Answer "), r.answer);
    EXPECT_EQ(eng.row(24), std::string(80, ' ')) << "the prompt row is cleared";
  }
}

// A message box drops the keys typed ahead of it unread: a byte that names
// no key among them rings nothing and does not swallow the answer typed
// after; the keys typed ahead of the answer's read go with the box.
TEST_F(ScreenLayer, MessageBoxDropsTypeaheadUnread) {
  eng.fake.utf8 = true;
  const PP16 keys[] = {pa_char_key('Y'), pa_char_key('N')};
  eng.fake.push_text("y\xe2\x82\xac");
  eng.fake.push_key(pa_fake_backend::gap);
  eng.fake.push_text("nyq");
  eng.fake.push_key(pa_fake_backend::gap);
  eng.fake.push_text("z");
  EXPECT_EQ(message_box_keys(keys, 2, "Save changes?", 0, "Y/N "), pa_char_key('N'));
  EXPECT_EQ(eng.fake.beeps, 0);
  EXPECT_EQ(pa_read_key(g_rhps), pa_char_key('z'));
}

// A key typed once the box is on the terminal answers it: the bell shows
// the box, and the keys dropped as typed ahead are only those before.
TEST_F(ScreenLayer, MessageBoxTakesAKeyTypedOnceItShows) {
  const PP16 keys[] = {pa_char_key('Y'), pa_char_key('N')};
  for (int bell : {1, 0}) {
    SCOPED_TRACE(bell);
    eng.fake.push_text("n");   // typed before the box: dropped
    bool typed = false;
    eng.fake.on_refresh = [&] {
      if (typed || eng.fake.row_text(22).find("Save changes?") == std::string::npos) return;
      typed = true;
      eng.fake.push_text("y");
      eng.fake.push_key(pa_fake_backend::gap);
      eng.fake.push_text("n");
    };
    EXPECT_EQ(message_box_keys(keys, 2, "Save changes?", bell, "Y/N "), pa_char_key('Y'));
    eng.fake.on_refresh = nullptr;
    EXPECT_TRUE(typed);
    EXPECT_EQ(pa_read_key(g_rhps), pa_char_key('n'));
  }
}

// A question drops the keys typed before it shows, as a box does: the key
// wait puts it on the terminal, and a key typed once it is there answers
// it. The yes/no question, asked once or until answered (Enter alone asks
// again, and the keys typed meanwhile are the clerk's answer, not dropped),
// and the question of which field to change.
TEST(Questions, TakeOnlyKeysTypedOnceTheyShow) {
  struct row {
    const char* name;
    const char* shows;    // the question's text on row 24 once drawn
    const char* ahead;    // typed before it shows
    const char* typed;    // typed once it shows
    int (*ask)();
    int answer;
  } rows[] = {
      {"yes/no, y typed ahead, n once it shows", "Save changes?", "y\r", "n\r",
       [] {
         char answer[4] = "   ";
         return ask_yes_no(20, 24, "Save changes?", answer) ? 1 : answer[0] == 'N' ? 0 : -1;
       },
       0},
      {"yes/no, n typed ahead, y once it shows", "Save changes?", "n\r", "y\r",
       [] {
         char answer[4] = "   ";
         return ask_yes_no(20, 24, "Save changes?", answer) ? 1 : -1;
       },
       1},
      {"until answered, Enter and y once it shows", "Search BOSTON", "n\r", "\ry\r",
       [] { return ask_yes_or_no(20, 24, "Search BOSTON, MA Y/N ?") ? 1 : 0; }, 1},
      {"abort print", "Abort Print", "y\r", "n\r", [] { return screen_ask_abort_print(24); }, 0},
      {"which field", "ENTER FIELD TO CHANGE", "3\r", "2\r", [] { return ask_field_number(1, 5); }, 2},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fake_engine eng;
    ASSERT_EQ(eng.init_result, 0);
    g_rhps = eng.rhp;
    screen_configure();
    pa_fake_backend& fake = eng.fake;
    fake.push_text(r.ahead);
    bool typed = false;
    fake.on_refresh = [&] {
      if (typed || fake.row_text(24).find(r.shows) == std::string::npos) return;
      typed = true;
      fake.push_text(r.typed);
      // A question that read past its answer reads this one instead.
      fake.push_key(pa_fake_backend::gap);
      fake.push_text(r.ahead);
    };
    EXPECT_EQ(r.ask(), r.answer);
    fake.on_refresh = nullptr;
    EXPECT_TRUE(typed) << "the question never showed";
    g_rhps = nullptr;
  }
}

// A message box takes no paste sent once it shows: it answers the key
// typed after it, and the paste rings once.
TEST_F(ScreenLayer, MessageBoxTakesNoPaste) {
  const PP16 keys[] = {pa_char_key('Y'), pa_char_key('N')};
  for (int k : {pa_fake_backend::gap, ESC, int{'['}, int{'2'}, int{'0'}, int{'0'}, int{'~'}, int{'y'}, int{'\r'}, ESC, int{'['}, int{'2'},
                int{'0'}, int{'1'}, int{'~'}, pa_fake_backend::gap, int{'n'}})
    eng.fake.push_key(k);
  EXPECT_EQ(message_box_keys(keys, 2, "Save changes?", 0, "Y/N "), pa_char_key('N'));
  EXPECT_EQ(eng.fake.beeps, 1);
}

// The key that closes a box shown until the next key: the box is hidden,
// the screen below gets the key too, escape excepted, and never the keys
// typed after it.
TEST_F(ScreenLayer, KeyClosingABox) {
  char text[] = "Keys";
  panfcb box = plain_field(text, 10, 5, 4, 1, 5);
  struct row {
    const char* name;
    std::vector<int> typed;   // the closing key first
    PP16 closing;
    std::vector<PP16> below;  // what the screen below reads next
  } rows[] = {
      {"a letter, more typed after it", {'n', 'a', 'b', '\r'}, pa_char_key('n'), {pa_char_key('n'), pa_char_key('z')}},
      // (The gap after escape ends its burst.)
      {"escape alone", {ESC, pa_fake_backend::gap}, KEY_ESCAPE, {pa_char_key('z')}},
      {"escape, more typed after it", {ESC, pa_fake_backend::gap, '\r', 'x'}, KEY_ESCAPE, {pa_char_key('z')}},
      // A paste closes no box: the letter typed after it does.
      {"a paste, then a letter",
       {ESC, '[', '2', '0', '0', '~', 'x', '\r', ESC, ESC, '[', '2', '0', '1', '~', pa_fake_backend::gap, 'n'},
       pa_char_key('n'), {pa_char_key('n'), pa_char_key('z')}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    for (int k : r.typed) eng.fake.push_key(k);
    eng.fake.push_key(pa_fake_backend::gap);
    eng.fake.push_text("z");
    show_field(&box);
    ASSERT_EQ(eng.row(5).substr(10, 4), "Keys");
    EXPECT_EQ(read_key_closing_box(&box), r.closing);
    EXPECT_EQ(eng.row(5).substr(10, 4), "    ") << "the box stayed";
    std::vector<PP16> below;
    for (std::size_t i = 0; i < r.below.size(); ++i) below.push_back(pa_read_key(g_rhps));
    EXPECT_EQ(below, r.below);
  }
}

TEST_F(ScreenLayer, ScreenTextIsEightyByTwentyFive) {
  pa_cursor_move(g_rhps, 3, 2);
  pa_put_string(g_rhps, "hello");
  int width = 0, height = 0;
  char* text = read_screen_text(&width, &height);
  EXPECT_EQ(width, 80);
  EXPECT_EQ(height, 25);
  EXPECT_EQ(std::strlen(text), 80u * 25u);
  EXPECT_EQ(std::string(text + 2 * 80 + 3, 5), "hello");
  std::free(text);
}

TEST_F(ScreenLayer, PaintAndBlankFields) {
  char data[] = "abcdefghij\0klmnopqrst";
  panfcb f = plain_field(data, 5, 3, 4, 2, 11);
  f.att = 230;
  paint_field(&f);
  EXPECT_EQ(eng.row(3).substr(5, 5), "abcd ");
  EXPECT_EQ(eng.row(4).substr(5, 5), "klmn ");
  blank_field(&f);
  EXPECT_EQ(eng.row(3).substr(0, 12), std::string(12, ' '));
  // A bordered field at the corner: blanked from (0, 0), sl + 2 by rows + 2.
  pa_cursor_move(g_rhps, 0, 0);
  pa_put_string(g_rhps, "XXXXXXXXXX");
  pa_cursor_move(g_rhps, 0, 3);
  pa_put_string(g_rhps, "XXXXXXXXXX");
  pa_cursor_move(g_rhps, 0, 4);
  pa_put_string(g_rhps, "XXXXXXXXXX");
  panfcb b{};
  b.sl = 4;
  b.rows = 2;
  b.flags = FLD_BORDER;
  blank_field(&b);
  EXPECT_EQ(eng.row(0).substr(0, 10), "      XXXX");
  EXPECT_EQ(eng.row(3).substr(0, 10), "      XXXX");
  EXPECT_EQ(eng.row(4).substr(0, 10), "XXXXXXXXXX");
}

TEST_F(ScreenLayer, CardFieldIsNeverPaintedInClear) {
  char data[] = "4111 1111 1111 1111";
  panfcb f{};
  f.col = 0;
  f.row = 5;
  f.sl = 19;
  f.rows = 1;
  f.datawidth = 20;
  f.dataheight = 1;
  f.data = data;
  f.valid = 8;
  f.att = 230;
  paint_field(&f);
  EXPECT_EQ(eng.row(5).substr(0, 19), "Visa XXXX XXXX 1111");
}

TEST_F(ScreenLayer, FatalStopClosesTheScreenFirst) {
  char data[] = "shown twice";
  panfcb f{};
  f.group = 0x81;
  f.sl = 11;
  f.rows = 1;
  f.datawidth = 12;
  f.dataheight = 1;
  f.data = data;
  // At exit the screen must already be closed, the report on stdout.
  EXPECT_EXIT(
      {
        std::atexit([] { std::fputs(g_rhps ? "screen still open" : "screen closed", stderr); });
        show_field(&f);
      },
      testing::ExitedWithCode(1), "screen closed");
}

TEST(ZipMasks, NeverWidenPastTheField) {
  char mask[] = "^^^^^ ^^^^";
  panxa xa{};
  xa.xbits = 1 << 7;
  xa.xattr[7] = mask;
  // Two fields side by side: an 8-byte zip field and its neighbour.
  char area[8 + 6] = "A1B 2C3";
  std::memcpy(area + 8, "next!", 6);
  panfcb zip{};
  zip.sl = 7;
  zip.datawidth = 8;
  zip.dataheight = 1;
  zip.data = area;
  zip.xa = &xa;
  setMaskUSAZipcd(&zip);
  EXPECT_EQ(zip.datawidth, 8) << "an 8-byte field cannot take the USA form";
  EXPECT_STREQ(area + 8, "next!");
  // A field built with 11 bytes switches both ways.
  char wide[11] = {};
  panfcb us{};
  us.sl = 10;
  us.datawidth = 11;
  us.dataheight = 1;
  us.data = wide;
  us.xa = &xa;
  setMaskCanadaPostcd(&us);
  EXPECT_EQ(us.datawidth, 8);
  EXPECT_STREQ(xa.xattr[7], "^^^ ^^^");
  setMaskUSAZipcd(&us);
  EXPECT_EQ(us.datawidth, 11);
  EXPECT_EQ(us.sl, 10);
  EXPECT_STREQ(xa.xattr[7], "^^^^^ ^^^^");
}

TEST(EnumerationText, ThroughTheValueList) {
  char list[] = "/Red/Green/Blue/";
  char marked[] = "/A/Red/Green/Blue/";
  panxa xa{};
  xa.xbits = 1 << 2;
  xa.xattr[2] = list;
  char buf[8];
  enum_to_buf_via_vl_common(buf, sizeof buf, &xa, 0, 1);
  EXPECT_STREQ(buf, "Green  ");
  EXPECT_EQ(enum_from_buf_via_vl_common("Blue   ", 8, &xa, 0), 2);
  EXPECT_EQ(enum_from_buf_via_vl_common("Bl", 8, &xa, 0), 0);
  xa.xattr[2] = marked;
  enum_to_buf_via_vl_common(buf, sizeof buf, &xa, 8, 0);
  EXPECT_STREQ(buf, "Red    ") << "type 8 lists start with their marker";
  EXPECT_EQ(enum_from_buf_via_vl_common("Blue", 8, &xa, 8), 2);
}

}  // namespace
