// A terminal backend without a terminal, for tests: keys come from a queue,
// painted cells land in a grid that tests read back.
//
//   pa_fake_backend fake(80, 25);
//   pa_set_backend(&fake);
//   fake.push_text("abc"); fake.push_key(PA_LIB_KEY_F1 + 9);
//   ... pa_init, pa_read_key, pa_read_row ...
//   pa_set_backend(nullptr);
//
// With the queue empty a waiting read returns PA_LIB_ERR, as a lost
// terminal does; tests queue enough keys.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "forms/terminal/backend.h"

class pa_fake_backend : public pa_backend {
 public:
  struct cell {
    int glyph = ' ';
    pa_vattr attr = 0;
  };

  pa_fake_backend(int cols = 80, int rows = 25);

  // Keys for get_key, in order. A gap ends a burst: a poll there finds no
  // key (as after the ESC delay), and so does a read with any time limit; a
  // waiting read passes over it. A pause of some milliseconds: a poll finds
  // no key there; a read given more time than the pause passes over it (a
  // terminal sending a paste in pieces), one given less finds no key. Either
  // is used up by the read that meets it.
  static constexpr int gap = -2;
  // The queue entry of a pause (push_key takes it as any other).
  static constexpr int pause_of(int milliseconds) { return pause_base - milliseconds; }
  void push_key(int key);
  void push_text(const std::string& text);
  void set_mouse(int col, int row);
  // The window becomes cols x rows when the reads reach this point in the
  // queue: window_cols and window_rows change, and the read gives
  // PA_LIB_KEY_RESIZE, as the terminal library does.
  void push_window(int cols, int rows);

  // What was painted: the glyphs of a row as text (symbols as '#'), a cell.
  std::string row_text(int row) const;
  const cell& at(int col, int row) const;

  // Settings a test may change before start-up.
  bool terminal = true;       // is_terminal answers
  bool colors = true;         // has_colors answers
  bool start_fails = false;   // start answers false
  int ext_keys[PA_EXT_COUNT] = {0, 0, 0, 0};
  bool utf8 = false;          // utf8_keys answers
  bool gone = false;          // hung_up answers
  // key_number's answers by capability name; any other name has none.
  std::map<std::string, int> key_numbers;
  // The window's size as the terminal reports it; 0 columns: the same as
  // the screen's (cols and rows).
  int window_cols = 0, window_rows = 0;
  // Keep what the screen showed at each waiting read in screens_seen (the
  // rows of row_text, each ended by a newline).
  bool keep_screens = false;
  std::vector<std::string> screens_seen;
  // Called at each refresh, after it is counted: a test may queue keys
  // there as the clerk who types once the screen shows something.
  std::function<void()> on_refresh;
  // Say on the error stream when the line settings are restored (death
  // tests see it from the ended process).
  bool report_restore = false;

  // What happened.
  int raw_calls = 0, restore_calls = 0;
  int starts = 0, stops = 0, clears = 0, refreshes = 0, beeps = 0, echoes = 0;
  bool started = false;
  int cursor_col = 0, cursor_row = 0, shape = 1;
  std::vector<std::pair<int, std::pair<int, int>>> pairs;   // pair, fg, bg
  int default_fg = -1, default_bg = -1;
  int polls = 0, waits = 0;
  int timed_reads = 0;   // get_key_within calls (counted in polls too)

  bool is_terminal() override;
  void line_raw() override;
  void line_restore() override;
  bool start() override;
  void stop() override;
  int cols() override;
  int rows() override;
  void resize(int rows, int cols) override;
  bool window_size(int& cols, int& rows) override;
  bool has_colors() override;
  bool start_color() override;
  void assume_default_colors(int fg, int bg) override;
  void init_pair(int pair, int fg, int bg) override;
  void clear() override;
  void move(int col, int row) override;
  void set_attr(pa_vattr a) override;
  void put_cell(int glyph, bool echo) override;
  void refresh() override;
  void cursor_shape(int shape) override;
  void beep() override;
  int get_key(bool wait) override;
  int get_key_within(int milliseconds) override;
  bool last_key_typed_ahead() override;
  bool mouse_position(int& col, int& row) override;
  int extended_key(pa_extkey which) override;
  int key_number(const char* capability) override;
  bool utf8_keys() override;
  bool hung_up() override;

 private:
  int cols_, rows_;
  std::vector<cell> grid_;
  pa_vattr attr_ = 0;
  std::deque<int> keys_;
  static constexpr int window_change = -3;
  static constexpr int pause_base = -1000;
  bool typed_ahead_ = false;
  // The next key, after the gaps and pauses shorter than `within` (-1: any).
  int next_key(int within);
  std::deque<std::pair<int, int>> windows_;
  int mouse_col_ = 0, mouse_row_ = 0;
};
