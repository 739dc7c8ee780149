// Scrolling lists: records of a data source shown one element per line group
// in one or more panel fields used as list boxes; the highlight moves with
// the arrow and page keys or the mouse, and the window scrolls over the data
// one element or one page at a time without re-reading what is shown.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "forms/state.h"

// Positioning results of an element.
inline constexpr int SCROLL_OK = 0;
inline constexpr int SCROLL_NONE = 1;
inline constexpr int SCROLL_DIGIT = 2;  // numbered lists: a line picked by its digit

// What a list's key hook (panel_scroller::key_process) did with a key; the
// hook sees every key that neither selects nor ends the list.
enum scroll_key_result : int {
  SCROLL_KEY_MOVE = 0,     // not the hook's: the list moves by it, if it is a moving key
  SCROLL_KEY_REPAINT = 1,  // handled; the highlighted line is painted again
  SCROLL_KEY_REFILL = 2,   // handled; the list is filled again from its first element
  SCROLL_KEY_SELECT = 3,   // the highlighted element is chosen (the list ends when there is none)
  SCROLL_KEY_END = 4,      // the list ends without a choice
  SCROLL_KEY_HANDLED = 5,  // handled; nothing to paint
};

class scroll_element {
 public:
  virtual int set_to_first() = 0;
  virtual int set_to_next(scroll_element* from) = 0;
  virtual int set_to_prior(scroll_element* from) = 0;
  virtual void copy_from(scroll_element* other) = 0;
  virtual void free_element(scroll_element* element) = 0;
  virtual scroll_element* new_element() = 0;
  virtual void output(std::ostream& out, int line) = 0;
  virtual int lines_per_element() { return 1; }
  virtual void on_toscreen(int /*which*/, int /*highlighted*/) {}
  virtual ~scroll_element() = default;
  virtual int query() { return 1; }
};

class panel_scroller {
 public:
  // One box. A null key list means the default ({KEY_ACCEPT,
  // KEY_FIELD_ACCEPTED} select, {KEY_ESCAPE} exit);
  // a list whose first entry is 0 means no such keys.
  panel_scroller(panfcb* box, scroll_element* prototype, const int* select_keys = nullptr,
                 const int* exit_keys = nullptr, int paint = 1, int show = 1);
  // Several boxes, a null-terminated list.
  panel_scroller(panfcb** boxes, scroll_element* prototype, const int* select_keys = nullptr,
                 const int* exit_keys = nullptr, int paint = 1, int show = 1);
  panel_scroller(const panel_scroller&) = delete;
  panel_scroller& operator=(const panel_scroller&) = delete;

  virtual void blankout(int count);
  virtual void clear_box(panfcb* box);
  virtual void move_lines(int to, int from, int count);
  virtual void toscreen(int which, int highlight);
  // Runs the list; returns the key that ended it. The chosen element has
  // been copied into the prototype.
  virtual int process();
  virtual scroll_key_result key_process(int code, int letter, scroll_element* element);
  virtual int override_panout(const char* text, int length, int highlight, scroll_element* element);
  virtual ~panel_scroller();

  int initflow();
  int key_loop();
  int digit_index(int character) const;
  int poll_digit_pick();

  int current() const { return current_; }
  int filled() const { return filled_; }
  int at_top() const { return attop_; }
  int at_end() const { return atend_; }
  int window_size() const { return winsize_; }
  int first_digit() const { return firstdigit_; }

 protected:
  panfcb* single_box_[2] = {};  // the box and the list's null end

  std::uint32_t numbered_ = 0;
  std::int32_t firstdigit_ = '0';
  std::uint32_t unhighlight_ = 0;
  std::uint32_t pending_digit_ = 0;
  panfcb** boxes_ = nullptr;
  std::int32_t scrollbox_count = 0;
  std::int32_t winsize_ = 0;
  scroll_element* prototype_ = nullptr;
  // The window's elements; scrolling rotates the pointers, never the data.
  std::vector<scroll_element*> window_;
  std::int32_t lines_ = 1;
  std::int32_t current_ = 0;
  std::int32_t filled_ = 0;
  std::int32_t attop_ = 0;
  std::int32_t atend_ = 0;
  const int* select_keys_ = nullptr;
  const int* exit_keys_ = nullptr;
  std::uint32_t paint_ = 0;
  std::uint32_t show_ = 0;

 private:
  enum class step { repaint, no_repaint, stop };
  void setup(scroll_element* prototype, const int* select_keys, const int* exit_keys, int paint, int show);
  step process_key(int& key);
  // The moving keys, one handler each (a table in movement).
  using move_handler = step (panel_scroller::*)(scroll_element* temp);
  step movement(int code, scroll_element* temp);
  step line_up(scroll_element* temp);
  step line_down(scroll_element* temp);
  step box_right(scroll_element* temp);
  step box_left(scroll_element* temp);
  step page_down(scroll_element* temp);
  step page_up(scroll_element* temp);
  step to_top(scroll_element* temp);
  step mouse_pick(scroll_element* temp);
  int page_size() const;
  step select();
  step end();
  step pick_pending_digit();
  // 1 when a probe answered with a digit pick (numbered lists).
  int page_forward(int k, scroll_element* temp);
  int page_back(int k, scroll_element* temp);
  void rotate_up();
  void rotate_down();
  void step_digit(int by);
};

// The numbered form: each line starts with a digit and a blank, and digits
// select lines.
class numbered_scroller : public panel_scroller {
 public:
  numbered_scroller(panfcb* box, scroll_element* prototype, const int* select_keys = nullptr,
                    const int* exit_keys = nullptr, int paint = 1, int show = 1);
};

// Several boxes chained into one list; lines move across box boundaries.
class multi_scroller : public panel_scroller {
 public:
  multi_scroller(panfcb** boxes, scroll_element* prototype, const int* select_keys = nullptr,
                 const int* exit_keys = nullptr, int paint = 1, int show = 1);
  void move_lines(int to, int from, int count) override;
};
