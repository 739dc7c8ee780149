// The terminal window: repaints and the window too small.
#include "forms/terminal/window.h"

#include <algorithm>
#include <vector>

#include "forms/terminal/backend.h"
#include "forms/terminal/keyboard.h"
#include "forms/terminal/vscreen.h"

namespace {

// The program's need; 0 columns: not said.
int g_need_cols = 0, g_need_rows = 0;
std::string g_need_who = "the program";

RHPS* primary_of(RHPS* rhp) {
  while (rhp->parent) rhp = rhp->parent;
  return rhp;
}

// The program's need, else the terminal area the driver paints.
void need_of(RHPS* rhp, int& cols, int& rows) {
  if (g_need_cols > 0) {
    cols = g_need_cols;
    rows = g_need_rows;
    return;
  }
  const RHPS* top = primary_of(rhp);
  cols = top->viewposx + top->viewcols + 1;
  rows = top->viewposy + top->viewrows + 1;
}

bool fits(RHPS* rhp, int cols, int rows) {
  int need_cols, need_rows;
  need_of(rhp, need_cols, need_rows);
  return cols >= need_cols && rows >= need_rows;
}

std::string size_text(int cols, int rows) { return std::to_string(cols) + "x" + std::to_string(rows); }

// The message in lines of at most cols characters, broken between words
// (a word longer than a line is cut), at most rows of them.
std::vector<std::string> fitted_lines(const std::string& text, int cols, int rows) {
  std::vector<std::string> lines;
  if (cols <= 0 || rows <= 0) return lines;
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(at, end - at);
    at = end + 1;
    while (!word.empty()) {
      const int room = line.empty() ? cols : cols - static_cast<int>(line.size()) - 1;
      if (line.empty() || static_cast<int>(word.size()) <= room) {
        const std::size_t n = std::min(word.size(), static_cast<std::size_t>(room));
        if (!line.empty()) line += ' ';
        line += word.substr(0, n);
        word.erase(0, n);
        if (word.empty()) break;
      }
      lines.push_back(line);
      line.clear();
    }
  }
  if (!line.empty()) lines.push_back(line);
  if (lines.size() > static_cast<std::size_t>(rows)) lines.resize(static_cast<std::size_t>(rows));
  return lines;
}

// The terminal shows the message alone. The virtual screen is not touched:
// it is what the window shows again once it is large enough.
void show_small_message(RHPS* rhp, int cols, int rows) {
  pa_backend& be = pa_current_backend();
  be.set_attr(0);
  be.clear();
  int row = 0;
  for (const std::string& line : fitted_lines(pa_window_small_text(rhp, cols, rows), cols, rows)) {
    be.move(0, row++);
    for (unsigned char c : line) be.put_cell(c, false);
  }
  // The painter sent no attribute since the clear.
  primary_of(rhp)->sentatt = -1;
  be.refresh();
}

// The terminal library's screen as large as the window.
void follow_window(int cols, int rows) {
  pa_backend& be = pa_current_backend();
  if (be.cols() != cols || be.rows() != rows) be.resize(rows, cols);
}

}  // namespace

void pa_set_window_need(int cols, int rows, std::string_view who) {
  g_need_cols = std::max(cols, 0);
  g_need_rows = std::max(rows, 0);
  g_need_who = who;
}

std::string pa_window_small_text(RHPS* rhp, int cols, int rows) {
  int need_cols, need_rows;
  need_of(rhp, need_cols, need_rows);
  return "The window is " + size_text(cols, rows) + "; " + g_need_who + " needs at least " +
         size_text(need_cols, need_rows);
}

void pa_repaint(RHPS* rhp) {
  pa_backend& be = pa_current_backend();
  int cols = 0, rows = 0;
  int shown_cols = -1, shown_rows = -1;
  while (be.window_size(cols, rows) && !fits(rhp, cols, rows)) {
    follow_window(cols, rows);
    // The message again when the window changed or Ctrl+L asked for it;
    // the other keys do nothing.
    if (cols != shown_cols || rows != shown_rows) show_small_message(rhp, cols, rows);
    shown_cols = cols;
    shown_rows = rows;
    const int k = pa_terminal_key(rhp);
    if (k == PA_REPAINT_KEY) shown_cols = -1;
  }
  if (be.window_size(cols, rows)) follow_window(cols, rows);
  RHPS* top = primary_of(rhp);
  pa_update(top, UPD_CLEAR_ALL);
  for (RHPS* child = top->child; child; child = child->child) pa_update(child, UPD_ALL);
  pa_sync(rhp);
}

void pa_window_check(RHPS* rhp) {
  pa_backend& be = pa_current_backend();
  int cols, rows;
  if (!be.window_size(cols, rows)) return;
  if (fits(rhp, cols, rows) && be.cols() == cols && be.rows() == rows) return;
  pa_repaint(rhp);
}
