/*
 * Implements the test backend: key reads pull from a deque where gaps, pauses and window changes
 * are stored as negative entries, and painting writes cells into a row-major grid at the cursor.
 * Each backend call either answers from a public setting or counts itself in a public counter, so
 * a test sets things up before start-up and reads the counters and grid afterwards. All key reads
 * go through next_key; get_key also records whether its key came without a gap or pause ahead of
 * it.
 */
#include "forms/testing/fake_backend.h"

#include <cstdio>
#include <tuple>

// The grid holds cols * rows cells, each a blank with attribute 0 until painted.
pa_fake_backend::pa_fake_backend(int cols, int rows)
    : cols_(cols), rows_(rows), grid_(static_cast<std::size_t>(cols * rows)) {}

void pa_fake_backend::push_key(int key) { keys_.push_back(key); }
void pa_fake_backend::push_text(const std::string& text) {
  for (unsigned char c : text) keys_.push_back(c);
}
void pa_fake_backend::push_window(int cols, int rows) {
  keys_.push_back(window_change);
  windows_.emplace_back(cols, rows);
}
void pa_fake_backend::set_mouse(int col, int row) {
  mouse_col_ = col;
  mouse_row_ = row;
}

// A row outside the grid gives an empty string rather than dashes or blanks.
std::string pa_fake_backend::row_text(int row) const {
  std::string s;
  if (row < 0 || row >= rows_) return s;
  for (int c = 0; c < cols_; ++c) {
    int g = grid_[row * cols_ + c].glyph;
    s.push_back(g < 256 ? static_cast<char>(g) : '#');
  }
  return s;
}

// Any position off the grid answers one shared blank cell, so tests may probe past the edges.
const pa_fake_backend::cell& pa_fake_backend::at(int col, int row) const {
  static const cell kNone{};
  if (col < 0 || row < 0 || col >= cols_ || row >= rows_) return kNone;
  return grid_[row * cols_ + col];
}

bool pa_fake_backend::is_terminal() { return terminal; }
void pa_fake_backend::line_raw() { ++raw_calls; }
void pa_fake_backend::line_restore() {
  ++restore_calls;
  if (report_restore) std::fputs("fake terminal: line settings restored\n", stderr);
}
bool pa_fake_backend::start() {
  ++starts;
  if (start_fails) return false;
  started = true;
  return true;
}
void pa_fake_backend::stop() {
  if (started) ++stops;
  started = false;
}
int pa_fake_backend::cols() { return cols_; }
int pa_fake_backend::rows() { return rows_; }
// Resizing throws away everything painted; the arguments come rows first, as the interface
// declares them.
void pa_fake_backend::resize(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  grid_.assign(static_cast<std::size_t>(cols * rows), cell{});
}
// The rows follow window_rows only when window_cols is set, so a test must set window_cols for
// either value to count.
bool pa_fake_backend::window_size(int& cols, int& rows) {
  cols = window_cols > 0 ? window_cols : cols_;
  rows = window_cols > 0 ? window_rows : rows_;
  return true;
}
bool pa_fake_backend::has_colors() { return colors; }
bool pa_fake_backend::start_color() { return colors; }
void pa_fake_backend::assume_default_colors(int fg, int bg) {
  default_fg = fg;
  default_bg = bg;
}
void pa_fake_backend::init_pair(int pair, int fg, int bg) { pairs.push_back({pair, {fg, bg}}); }
void pa_fake_backend::clear() {
  ++clears;
  grid_.assign(grid_.size(), cell{});
}
void pa_fake_backend::move(int col, int row) {
  cursor_col = col;
  cursor_row = row;
}
void pa_fake_backend::set_attr(pa_vattr a) { attr_ = a; }
// The cursor advances even off the grid, and nothing wraps: at column 79 of 80, two cells store
// one, and the cursor ends at 81.
void pa_fake_backend::put_cell(int glyph, bool echo) {
  if (cursor_col >= 0 && cursor_row >= 0 && cursor_col < cols_ && cursor_row < rows_) {
    grid_[cursor_row * cols_ + cursor_col] = cell{glyph, attr_};
  }
  ++cursor_col;
  if (echo) ++echoes;
}
void pa_fake_backend::refresh() {
  ++refreshes;
  if (on_refresh) on_refresh();
}
void pa_fake_backend::cursor_shape(int s) { shape = s; }
void pa_fake_backend::beep() { ++beeps; }
int pa_fake_backend::get_key(bool wait) {
  ++(wait ? waits : polls);
  if (wait && keep_screens) {
    std::string screen;
    for (int r = 0; r < rows_; ++r) screen += row_text(r) + '\n';
    screens_seen.push_back(screen);
  }
  if (!wait) return next_key(0);
  // This is read before next_key uses up the gap or pause; a key that had one ahead of it is not
  // typed ahead.
  const bool paused = !keys_.empty() && (keys_.front() == gap || keys_.front() <= pause_base);
  const int k = next_key(-1);
  typed_ahead_ = !paused;
  return k;
}
int pa_fake_backend::get_key_within(int milliseconds) {
  ++polls;
  ++timed_reads;
  return next_key(milliseconds);
}
bool pa_fake_backend::last_key_typed_ahead() { return typed_ahead_; }
// A pause entry is pause_base minus its milliseconds: pause_of(50) is -1050, and -1000 - (-1050)
// gives 50. A poll (within 0) stops at the first gap or pause. A limit of 30 stops at that 50 ms
// pause or at a gap. Only -1 passes over all of them. The entry that stops a read is used up
// either way.
int pa_fake_backend::next_key(int within) {
  while (!keys_.empty() && (keys_.front() == gap || keys_.front() <= pause_base)) {
    const int pause = keys_.front() == gap ? -1 : pause_base - keys_.front();
    keys_.pop_front();
    if (within == 0 || (within > 0 && (pause < 0 || pause >= within))) return PA_LIB_ERR;
  }
  if (keys_.empty()) return PA_LIB_ERR;
  int k = keys_.front();
  keys_.pop_front();
  // Window changes take their sizes from windows_ in the order push_window queued them.
  if (k == window_change) {
    std::tie(window_cols, window_rows) = windows_.front();
    windows_.pop_front();
    return PA_LIB_KEY_RESIZE;
  }
  return k;
}
bool pa_fake_backend::mouse_position(int& col, int& row) {
  col = mouse_col_;
  row = mouse_row_;
  return true;
}
int pa_fake_backend::extended_key(pa_extkey which) { return ext_keys[which]; }
bool pa_fake_backend::utf8_keys() { return utf8; }
bool pa_fake_backend::hung_up() { return gone; }
int pa_fake_backend::key_number(const char* capability) {
  auto it = key_numbers.find(capability);
  return it == key_numbers.end() ? 0 : it->second;
}
