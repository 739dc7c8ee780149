// The window: the whole screen painted again after a resize and on Ctrl+L,
// and a window too small for the screens.
#include "forms/terminal/window.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "forms/terminal/backend.h"
#include "forms/terminal/keyboard.h"
#include "forms/terminal/vscreen.h"
#include "forms/testing/fake_engine.h"

namespace {

constexpr int kResize = PA_LIB_KEY_RESIZE;

// The program's need for the length of a test; the engine's own after.
struct window_need {
  window_need(int cols, int rows, const char* who) { pa_set_window_need(cols, rows, who); }
  ~window_need() { pa_set_window_need(0, 0, "the program"); }
};

// Text in the corners of the virtual screen, and a frame whose right side
// is the last column, as the florist list has.
void draw_screen(RHPS* rhp) {
  pa_cursor_move(rhp, 0, 0);
  pa_put_string(rhp, "top left");
  pa_cursor_move(rhp, 70, 24);
  pa_put_string(rhp, "bottom end");
  for (int row = 3; row <= 8; ++row) {
    pa_cursor_move(rhp, 79, row);
    pa_set_attribute(rhp, 230 | 0x80);
    pa_put_char(rhp, 6);   // line code: the vertical line
    pa_set_attribute(rhp, 0);
  }
  pa_update(rhp, UPD_TEXT);
  pa_cursor_show_at(rhp, 5, 2);
}

// What the terminal shows: each row of the fake, symbols as '#'.
std::string shown(const pa_fake_backend& fake, int rows) {
  std::string s;
  for (int r = 0; r < rows; ++r) s += fake.row_text(r) + '\n';
  return s;
}

// A fresh drawing of the same virtual screen, on a terminal that was never
// garbled.
std::string fresh_drawing() {
  fake_engine eng(fake_engine::shipped_config(), PA_START_OWNERS | PA_START_RETURN);
  draw_screen(eng.rhp);
  eng.fake.push_text("x");
  pa_read_key(eng.rhp);
  return shown(eng.fake, 25);
}

// The terminal's copy spoilt the way a resize or another program spoils it.
void garble(pa_fake_backend& fake) {
  fake.clear();
  fake.move(3, 4);
  for (char c : std::string("garbage written over the screen")) fake.put_cell(c, false);
}

}  // namespace

// A resize or Ctrl+L, wherever it comes among the keys, paints the whole
// screen again from the virtual screen, and is no key itself.
TEST(Window, RepaintAfterResizeAndCtrlL) {
  const std::string fresh = fresh_drawing();
  struct Row {
    const char* name;
    std::vector<int> keys;
    std::vector<PP16> read;   // what pa_read_key gives, in order
  } rows[] = {
      {"resize", {kResize, 'x'}, {pa_char_key('x')}},
      {"Ctrl+L", {PA_REPAINT_KEY, 'x'}, {pa_char_key('x')}},
      {"both, twice", {kResize, PA_REPAINT_KEY, kResize, 'x'}, {pa_char_key('x')}},
      // The resize comes in the middle of an Escape's burst, and nothing
      // after it within the wait for the rest: the Escape is still the
      // Escape, the resize repaints before the next key.
      {"resize behind Escape", {27, kResize, pa_fake_backend::gap, 'x'}, {KEY_ESCAPE, pa_char_key('x')}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    fake_engine eng;
    ASSERT_EQ(eng.init_result, 0);
    draw_screen(eng.rhp);
    eng.fake.push_text("a");
    ASSERT_EQ(pa_read_key(eng.rhp), pa_char_key('a'));
    garble(eng.fake);
    for (int k : r.keys) eng.fake.push_key(k);
    for (PP16 expected : r.read) EXPECT_EQ(pa_read_key(eng.rhp), expected);
    EXPECT_EQ(shown(eng.fake, 25), fresh);
    // The cursor is back where the program left it.
    EXPECT_EQ(eng.fake.cursor_col, 5);
    EXPECT_EQ(eng.fake.cursor_row, 2);
  }
}

// 80 x 25 to 40 x 12 and back with keys between: the small window shows the
// message alone, fitted to it, keys there do nothing (Ctrl+L shows the
// message again), and the grown window shows the screen as it was.
TEST(Window, TooSmallShowsTheMessageUntilItGrows) {
  const window_need need(80, 25, "the lookup");
  const std::string fresh = fresh_drawing();
  fake_engine eng;
  ASSERT_EQ(eng.init_result, 0);
  draw_screen(eng.rhp);
  eng.fake.keep_screens = true;
  eng.fake.push_window(40, 12);
  eng.fake.push_text("a");
  eng.fake.push_key(27);
  eng.fake.push_key(PA_REPAINT_KEY);
  eng.fake.push_window(60, 20);
  eng.fake.push_window(80, 25);
  eng.fake.push_text("b");
  EXPECT_EQ(pa_read_key(eng.rhp), pa_char_key('b'));
  auto small = [](const std::vector<std::string>& lines, int cols, int rows) {
    std::string s;
    for (int r = 0; r < rows; ++r) {
      std::string line = r < static_cast<int>(lines.size()) ? lines[r] : "";
      s += line + std::string(cols - line.size(), ' ') + '\n';
    }
    return s;
  };
  const std::string at40 =
      small({"The window is 40x12; the lookup needs at", "least 80x25"}, 40, 12);
  const std::string at60 = small({"The window is 60x20; the lookup needs at least 80x25"}, 60, 20);
  // At each wait: the screen as drawn; the message after the resize, after
  // 'a', after Escape, after Ctrl+L; the message at 60 x 20; the screen.
  const std::vector<std::string> expected = {fresh, at40, at40, at40, at40, at60, fresh};
  ASSERT_EQ(eng.fake.screens_seen.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(eng.fake.screens_seen[i], expected[i]) << "wait " << i;
  }
  EXPECT_EQ(eng.fake.cols(), 80);
  EXPECT_EQ(eng.fake.rows(), 25);
}

// The message in windows of several sizes: broken between words, cut where
// a word is longer than the window, as many rows as the window has.
TEST(Window, MessageFitsTheWindow) {
  const window_need need(80, 25, "the lookup");
  struct Row {
    int cols, rows;
    std::vector<std::string> lines;
  } rows[] = {
      {79, 25, {"The window is 79x25; the lookup needs at least 80x25"}},
      {80, 24, {"The window is 80x24; the lookup needs at least 80x25"}},
      {20, 5, {"The window is 20x5;", "the lookup needs at", "least 80x25"}},
      {10, 2, {"The window", "is 10x2;"}},
      {4, 3, {"The", "wind", "ow"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.cols) + "x" + std::to_string(r.rows));
    fake_engine eng;
    ASSERT_EQ(eng.init_result, 0);
    eng.fake.keep_screens = true;
    eng.fake.push_window(r.cols, r.rows);
    eng.fake.push_window(80, 25);
    eng.fake.push_text("b");
    EXPECT_EQ(pa_read_key(eng.rhp), pa_char_key('b'));
    ASSERT_EQ(eng.fake.screens_seen.size(), 3u);
    std::string expected;
    for (int i = 0; i < r.rows; ++i) {
      std::string line = i < static_cast<int>(r.lines.size()) ? r.lines[i] : "";
      expected += line + std::string(r.cols - line.size(), ' ') + '\n';
    }
    EXPECT_EQ(eng.fake.screens_seen[1], expected);
  }
}

TEST(Window, MessageText) {
  fake_engine eng;
  ASSERT_EQ(eng.init_result, 0);
  {
    const window_need need(80, 25, "the lookup");
    EXPECT_EQ(pa_window_small_text(eng.rhp, 40, 12), "The window is 40x12; the lookup needs at least 80x25");
  }
  // Without a need of the program's: the area the driver paints.
  EXPECT_EQ(pa_window_small_text(eng.rhp, 40, 12), "The window is 40x12; the program needs at least 80x25");
}

// A window too small when the screen starts: the message before the first
// key, the screen once the window is large enough.
TEST(Window, TooSmallFromTheStart) {
  const window_need need(80, 25, "the lookup");
  fake_engine eng(fake_engine::shipped_config(), PA_START_OWNERS | PA_START_RETURN, 80, 25, false);
  eng.fake.window_cols = 40;
  eng.fake.window_rows = 12;
  ASSERT_EQ(eng.start(), 0);
  pa_cursor_move(eng.rhp, 0, 0);
  pa_put_string(eng.rhp, "top left");
  eng.fake.keep_screens = true;
  eng.fake.push_window(80, 25);
  eng.fake.push_text("b");
  EXPECT_EQ(pa_read_key(eng.rhp), pa_char_key('b'));
  ASSERT_EQ(eng.fake.screens_seen.size(), 2u);
  EXPECT_EQ(eng.fake.screens_seen[0].substr(0, 41), "The window is 40x12; the lookup needs at\n");
  EXPECT_EQ(eng.fake.row_text(0).substr(0, 8), "top left");
}

// A terminal lost or a stop request while the window is too small ends the
// program as at any key wait: the terminal put back, status 1.
TEST(WindowDeathTest, TooSmallThenTheTerminalGoes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        fake_engine eng(fake_engine::shipped_config(), PA_START_RETURN, 80, 25, false);
        eng.fake.report_restore = true;
        eng.start();
        eng.fake.push_window(40, 12);
        eng.fake.push_text("a");
        pa_read_key(eng.rhp);   // the window never grows, the read fails
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "line settings restored(.|\n)*Terminal lost");
}
