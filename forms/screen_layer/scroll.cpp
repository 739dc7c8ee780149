/*
 * Runs a scrolling pick list over one or more box fields. window_ holds winsize_ elements made
 * from the prototype, one for every lines_ rows of the boxes, and each element positions itself in
 * the data through set_to_first, set_to_next and set_to_prior. process fills the window with
 * initflow and then runs key_loop, which highlights current_ and sends each key through
 * process_key to select, exit, a digit pick, the key_process hook or a movement handler. Scrolling
 * rotates the window's pointers and moves screen lines, so only the new elements are drawn;
 * filled_, attop_ and atend_ record how much of the window holds data and whether either end of
 * the data was reached. numbered_scroller puts a rotating digit before each element, and
 * multi_scroller moves lines one row at a time across boxes.
 */
#include "forms/screen_layer/scroll.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>

#include "base/check.h"
#include "base/hooks.h"
#include "forms/fields/field_text.h"
#include "forms/screen_layer/prompts.h"
#include "forms/screen_layer/screen.h"
#include "forms/terminal/keyboard.h"
#include "forms/terminal/vscreen.h"

namespace {

// These lists are used when the caller passes null; a 0 ends each list.
constexpr int default_select[] = {KEY_ACCEPT, KEY_FIELD_ACCEPTED, 0};
constexpr int default_exit[] = {KEY_ESCAPE, 0};
// The current line is drawn in this attribute, and the attribute is set back to plain_att after
// it.
constexpr int highlight_att = 199;

bool in_list(const int* list, int key) {
  // Lists end at 0, so a key of 0 never matches.
  for (; *list; ++list) {
    if (*list == key) return true;
  }
  return false;
}

// A temporary element of the prototype's class for one key.
class temp_element {
 public:
  // One is made from the prototype for each processed key and freed when process_key returns;
  // copying is deleted so that it is freed exactly once.
  explicit temp_element(scroll_element* prototype) : prototype_(prototype), e_(prototype->new_element()) {}
  ~temp_element() { prototype_->free_element(e_); }
  temp_element(const temp_element&) = delete;
  temp_element& operator=(const temp_element&) = delete;
  scroll_element* get() const { return e_; }

 private:
  scroll_element* prototype_;
  scroll_element* e_;
};

}  // namespace

panel_scroller::panel_scroller(panfcb* box, scroll_element* prototype, const int* select_keys, const int* exit_keys,
                               int paint, int show) {
  // The single box gets its own array so that boxes_ is used the same way as in the multi-box
  // constructor.
  single_box_[0] = box;
  boxes_ = single_box_;
  scrollbox_count = 1;
  setup(prototype, select_keys, exit_keys, paint, show);
}

panel_scroller::panel_scroller(panfcb** boxes, scroll_element* prototype, const int* select_keys,
                               const int* exit_keys, int paint, int show) {
  boxes_ = boxes;
  while (boxes_[scrollbox_count]) ++scrollbox_count;
  setup(prototype, select_keys, exit_keys, paint, show);
}

numbered_scroller::numbered_scroller(panfcb* box, scroll_element* prototype, const int* select_keys,
                                     const int* exit_keys, int paint, int show)
    : panel_scroller(box, prototype, select_keys, exit_keys, paint, show) {
  // Set after the base constructor because setup clears numbered_.
  numbered_ = 1;
}

multi_scroller::multi_scroller(panfcb** boxes, scroll_element* prototype, const int* select_keys,
                               const int* exit_keys, int paint, int show)
    : panel_scroller(boxes, prototype, select_keys, exit_keys, paint, show) {}

void panel_scroller::setup(scroll_element* prototype, const int* select_keys, const int* exit_keys, int paint,
                           int show) {
  current_ = 0;
  paint_ = paint != 0;
  show_ = show != 0;
  select_keys_ = select_keys ? select_keys : default_select;
  exit_keys_ = exit_keys ? exit_keys : default_exit;
  prototype_ = prototype;
  // An element takes at least one line, even if the prototype reports 0.
  lines_ = std::max(prototype->lines_per_element(), 1);
  winsize_ = 0;
  // Each box adds rows / lines_ elements and unused rows are left over; e.g. two boxes of 10 rows
  // with 3 lines each give 6 elements.
  for (int b = 0; b < scrollbox_count; ++b) winsize_ += boxes_[b]->rows / lines_;
  window_.resize(static_cast<std::size_t>(winsize_));
  for (auto& e : window_) e = prototype->new_element();
  if (paint_) {
    for (int b = 0; b < scrollbox_count; ++b) {
      panfcb* box = boxes_[b];
      // A box whose attribute is 150 is shown in plain_att instead.
      if (box->att == 150) box->att = plain_att;
      if (show_) {
        show_field(box);
      } else {
        repaint_field(box);
      }
    }
    unhighlight_ = 0;
  } else {
    // Without painting, end() redraws the current line without highlight before returning.
    unhighlight_ = 1;
  }
  numbered_ = 0;
}

panel_scroller::~panel_scroller() {
  // Elements are freed in reverse order of creation, and the boxes are hidden or blanked in
  // reverse order of setup, matching show or repaint there.
  for (auto it = window_.rbegin(); it != window_.rend(); ++it) prototype_->free_element(*it);
  if (paint_) {
    for (int b = scrollbox_count - 1; b >= 0; --b) {
      if (show_) {
        unshow_field(boxes_[b]);
      } else {
        blank_field(boxes_[b]);
      }
    }
  }
}

// --- painting -------------------------------------------------------------------------

void panel_scroller::blankout(int count) {
  if (count > 0) pa_put_repeat(g_rhps, ' ', count);
}

void panel_scroller::clear_box(panfcb* box) { blank_area(box->col, box->row, box->sl, box->rows); }

void panel_scroller::move_lines(int to, int from, int count) {
  panfcb* box = boxes_[0];
  // A single box moves as one rectangle; e.g. with lines_ 2, move_lines(0, 1, 4) moves rows row+2
  // to row+9 up to row to row+7.
  move_area(box->col, box->row + from * lines_, box->sl, count * lines_, box->col, box->row + to * lines_);
}

void multi_scroller::move_lines(int to, int from, int count) {
  // Line by line, so that no piece crosses a box boundary; upward moves go
  // from the first line on, downward moves from the last, so that no line is
  // overwritten before it has moved.
  const int rows0 = boxes_[0]->rows;
  const int n = count * lines_;
  const int to_line = to * lines_, from_line = from * lines_;
  auto move_one = [&](int i) {
    int src = from_line + i, dst = to_line + i;
    panfcb* sb = boxes_[src / rows0];
    panfcb* db = boxes_[dst / rows0];
    move_area(sb->col, sb->row + src % rows0, sb->sl, 1, db->col, db->row + dst % rows0);
  };
  if (to < from) {
    for (int i = 0; i < n; ++i) move_one(i);
  } else {
    for (int i = n - 1; i >= 0; --i) move_one(i);
  }
}

void panel_scroller::toscreen(int which, int highlight) {
  if (highlight) pa_set_attribute(g_rhps, highlight_att);
  const int rows0 = boxes_[0]->rows;
  int which_scrollbox = rows0 > 0 ? lines_ * which / rows0 : 0;
  TNZ_ASSERT(which_scrollbox < scrollbox_count);
  panfcb* box = boxes_[which_scrollbox];
  int first_row = lines_ * which + box->row - which_scrollbox * rows0;
  if (which < filled_) {
    for (int i = 0; i < lines_; ++i) {
      std::ostringstream text;
      if (numbered_ && i == 0) {
        int digit = firstdigit_ + which;
        // The digit wraps within 0 to 9; e.g. firstdigit_ '7' and which 4 give ';', which becomes
        // '1'.
        if (digit > '9') digit -= 10;
        text << static_cast<char>(digit) << ' ';
      }
      pa_cursor_move(g_rhps, box->col, first_row + i);
      // The element writes its i-th line after any digit prefix.
      window_[static_cast<std::size_t>(which)]->output(text, i);
      std::string t = text.str();
      // The line is cut to the box width; override_panout reports how much it put, and the rest of
      // the width is blanked.
      int length = std::min(static_cast<int>(t.size()), static_cast<int>(box->sl));
      int put = override_panout(t.data(), length, highlight, window_[static_cast<std::size_t>(which)]);
      if (put < box->sl) blankout(box->sl - put);
    }
    pa_update(g_rhps, UPD_TEXT);
  } else {
    // Slots beyond filled_ hold no data and are drawn as blank rows.
    for (int i = 0; i < lines_; ++i) {
      pa_cursor_move(g_rhps, box->col, first_row + i);
      blankout(box->sl);
    }
  }
  if (highlight) pa_set_attribute(g_rhps, plain_att);
  if (numbered_) pa_update(g_rhps, 4095);
  // The prototype is told after every draw, highlighted or not.
  prototype_->on_toscreen(which, highlight);
}

int panel_scroller::override_panout(const char* text, int length, int, scroll_element*) {
  // The default output ignores the highlight and the element and puts the text as it is; the count
  // returned tells toscreen how much to pad.
  pa_put_text(g_rhps, text, length);
  return length;
}

// By default every key is left to the movement table.
scroll_key_result panel_scroller::key_process(int, int, scroll_element*) { return SCROLL_KEY_MOVE; }

// --- filling and keys ---------------------------------------------------------------------

int panel_scroller::initflow() {
  filled_ = 0;
  atend_ = 0;
  attop_ = 0;
  current_ = 0;
  for (int b = 0; b < scrollbox_count; ++b) clear_box(boxes_[b]);
  // Boxes too small for one element show nothing, and the list stays empty.
  if (winsize_ == 0) return 0;
  int status = window_[0]->set_to_first();
  // After a fill, the first line always carries digit '0'.
  if (numbered_) firstdigit_ = '0';
  while (status != SCROLL_NONE) {
    // A digit typed during the fill stops it; process then picks the line named by pending_digit_.
    if (status == SCROLL_DIGIT && numbered_) return SCROLL_DIGIT;
    if (status != SCROLL_OK) fatal_message(1, "Error code forward filling intflow was %d", status);
    ++filled_;
    toscreen(filled_ - 1, 0);
    // A full window leaves atend_ at 0 because more data may follow.
    if (filled_ == winsize_) return 0;
    status = window_[static_cast<std::size_t>(filled_)]->set_to_next(window_[static_cast<std::size_t>(filled_ - 1)]);
  }
  // The data ran out before the window was full.
  atend_ = 1;
  return 0;
}

int panel_scroller::process() {
  int status = initflow();
  // 0 means the fill finished, so the list goes interactive; otherwise a digit interrupted it.
  if (status == 0) return key_loop();
  int index = digit_index(static_cast<int>(pending_digit_));
  if (index >= 0) prototype_->copy_from(window_[static_cast<std::size_t>(index)]);
  // The digit comes back as a key whether or not it named a filled line; the prototype is copied
  // only when it did.
  return pa_char_key(static_cast<unsigned char>(pending_digit_));
}

int panel_scroller::key_loop() {
  bool repaint = true;
  for (;;) {
    // The highlight is redrawn only when the last handler asked for a repaint.
    if (repaint) toscreen(current_, 1);
    // KB_LIST_WAIT is set only for the duration of the read.
    g_rhps->kbmode |= KB_LIST_WAIT;
    int key = pa_read_key(g_rhps);
    g_rhps->kbmode &= static_cast<PP16>(~KB_LIST_WAIT);
    // Keys of 256 and above whose character is lower case are folded to upper case before
    // dispatch.
    if (key >= 256 && std::islower(pa_key_char(key)))
      key = pa_char_key(static_cast<unsigned char>(std::toupper(pa_key_char(key))));
    step s = process_key(key);
    // process_key has replaced key with its decoded form, or with KEY_ACCEPT after a digit pick,
    // and that is what the list returns.
    if (s == step::stop) return key;
    repaint = s == step::repaint;
  }
}

int panel_scroller::digit_index(int character) const {
  if (character < '0' || character > '9') return -1;
  // Digits count from firstdigit_ with wrap; e.g. firstdigit_ '7' and '2' give -5 + 10 = 5, which
  // is valid only if filled_ is above 5.
  int i = character - firstdigit_;
  if (i < 0) i += 10;
  return i < filled_ ? i : -1;
}

int panel_scroller::poll_digit_pick() {
  // A key typed ahead of the list, not a paste (pa_poll_key drops it).
  const PP16 key = pa_poll_key(g_rhps);
  if (key == KEY_NONE) return 0;
  int code, letter;
  decode_key(key, &code, &letter);
  // A plain character is kept only when it names a filled line; the poll always returns 0.
  if (code == 0 && digit_index(letter) != -1) pending_digit_ = static_cast<std::uint32_t>(letter);
  return 0;
}

panel_scroller::step panel_scroller::select() {
  // The choice is copied into the prototype, which is where the caller reads it.
  prototype_->copy_from(window_[static_cast<std::size_t>(current_)]);
  return end();
}

panel_scroller::step panel_scroller::end() {
  if (unhighlight_ == 1) toscreen(current_, 0);
  return step::stop;
}

panel_scroller::step panel_scroller::pick_pending_digit() {
  int index = digit_index(static_cast<int>(pending_digit_));
  // A pending digit that names no filled line ends the list without a selection.
  if (index < 0) return end();
  current_ = index;
  return select();
}

panel_scroller::step panel_scroller::process_key(int& key) {
  int code, letter;
  key = decode_key(static_cast<PP16>(key), &code, &letter);
  temp_element temp(prototype_);
  if (in_list(select_keys_, key)) {
    // Selecting an empty slot rings the bell and leaves the list as it is.
    if (current_ >= filled_) {
      sound_bell();
      return step::no_repaint;
    }
    return select();
  }
  if (in_list(exit_keys_, key)) return end();
  if (numbered_ && code == 0 && letter >= '0' && letter <= '9') {
    int index = digit_index(letter);
    if (index != -1) {
      current_ = index;
      key = KEY_ACCEPT;
      return select();
    }
    // A digit that names no line goes to the movement table with its code.
    return movement(code, temp.get());
  }
  // The hook gets a null element when the current slot is empty.
  switch (key_process(code, letter, current_ < filled_ ? window_[static_cast<std::size_t>(current_)] : nullptr)) {
    case SCROLL_KEY_REPAINT:
      toscreen(current_, 1);
      return step::no_repaint;
    case SCROLL_KEY_REFILL:
      // A refill starts again at the first data and puts the cursor on the top line.
      initflow();
      current_ = 0;
      toscreen(current_, 1);
      return step::no_repaint;
    case SCROLL_KEY_HANDLED:
      return step::no_repaint;
    case SCROLL_KEY_SELECT:
      if (current_ >= filled_) return end();
      return select();
    case SCROLL_KEY_END:
      return end();
    case SCROLL_KEY_MOVE:
      break;
  }
  return movement(code, temp.get());
}

// Only pointers rotate: the element rotated out is reused to hold the newly fetched data.
void panel_scroller::rotate_up() { std::rotate(window_.begin(), window_.begin() + 1, window_.end()); }
void panel_scroller::rotate_down() { std::rotate(window_.begin(), window_.end() - 1, window_.end()); }

void panel_scroller::step_digit(int by) {
  // firstdigit_ wraps within '0' to '9' in both directions.
  firstdigit_ += by;
  if (firstdigit_ < '0') firstdigit_ = '9';
  if (firstdigit_ > '9') firstdigit_ = '0';
}

// With several boxes a page is one box's rows; a single box pages by two fewer than the window,
// e.g. 8 of 10, so two lines stay in view.
int panel_scroller::page_size() const { return scrollbox_count >= 2 ? boxes_[0]->rows : winsize_ - 2; }

panel_scroller::step panel_scroller::movement(int code, scroll_element* temp) {
  static constexpr pa_key_entry<move_handler> kListMoves[] = {
      {KEY_UP, &panel_scroller::line_up},
      {KEY_DOWN, &panel_scroller::line_down},
      {KEY_RIGHT, &panel_scroller::box_right},
      {KEY_LEFT, &panel_scroller::box_left},
      {KEY_PGDN, &panel_scroller::page_down},
      {KEY_SHIFT_PGDN, &panel_scroller::page_down},
      {KEY_PGUP, &panel_scroller::page_up},
      {KEY_SHIFT_PGUP, &panel_scroller::page_up},
      {KEY_HOME, &panel_scroller::to_top},
      {KEY_MOUSE_PICK, &panel_scroller::mouse_pick},
  };
  static_assert(pa_keys_distinct(kListMoves), "a key has one move");
  const move_handler move = pa_key_handler(kListMoves, static_cast<PP16>(code), move_handler{nullptr});
  // A code with no entry in the table does nothing and asks for no repaint.
  return move != nullptr ? (this->*move)(temp) : step::no_repaint;
}

panel_scroller::step panel_scroller::line_up(scroll_element* temp) {
  const int rows0 = boxes_[0]->rows;
  const int n = winsize_;
  // The old line is unhighlighted before any move.
  toscreen(current_, 0);
  // The list scrolls only while the cursor is in the upper half of the first box and the top is
  // not known; e.g. with rows0 10, at current_ 5 or less.
  if (!attop_ && current_ <= rows0 / 2) {
    if (filled_ == 0) {
      initflow();
      return step::repaint;
    }
    int status = temp->set_to_prior(window_[0]);
    if (status == SCROLL_OK) {
      rotate_down();
      window_[0]->copy_from(temp);
      move_lines(1, 0, n - 1);
      step_digit(-1);
      // The window grows until it is full; after that the bottom element was dropped, so the end
      // is no longer reached.
      if (filled_ < n) {
        ++filled_;
      } else {
        atend_ = 0;
      }
      toscreen(0, 0);
      return step::repaint;
    }
    if (status == SCROLL_DIGIT && numbered_) return pick_pending_digit();
    if (status != SCROLL_NONE) fatal_message(1, "scroll error in set_to_prior()");
    // Once the top is known, Up only moves the cursor.
    attop_ = 1;
  }
  if (current_ > 0) --current_;
  return step::repaint;
}

panel_scroller::step panel_scroller::line_down(scroll_element* temp) {
  const int rowsL = boxes_[scrollbox_count - 1]->rows;
  const int n = winsize_;
  toscreen(current_, 0);
  // The list scrolls only when the window is full and the cursor is in the lower half of the last
  // box; e.g. n 6 and rowsL 6 scroll from current_ 3 on.
  if (!atend_ && filled_ == n && current_ >= n - rowsL + rowsL / 2) {
    int status = temp->set_to_next(window_[static_cast<std::size_t>(n - 1)]);
    if (status == SCROLL_OK) {
      rotate_up();
      window_[static_cast<std::size_t>(n - 1)]->copy_from(temp);
      move_lines(0, 1, n - 1);
      step_digit(1);
      toscreen(n - 1, 0);
      attop_ = 0;
      return step::repaint;
    }
    if (status == SCROLL_DIGIT && numbered_) return pick_pending_digit();
    if (status != SCROLL_NONE) fatal_message(1, "database access error in set_to_next");
    // Once the end is known, Down only moves the cursor, within the filled lines.
    atend_ = 1;
  }
  if (current_ < filled_ - 1) ++current_;
  return step::repaint;
}

// Right and Left move a whole box across a list of several boxes; a single
// box ignores them.
panel_scroller::step panel_scroller::box_right(scroll_element* temp) {
  const int rows0 = boxes_[0]->rows;
  if (scrollbox_count < 2) return step::no_repaint;
  toscreen(current_, 0);
  // The cursor jumps a box only if a filled line lies there; otherwise the list pages forward by a
  // box's rows.
  if (current_ + rows0 < filled_) {
    current_ += rows0;
  } else if (page_forward(rows0, temp)) {
    return pick_pending_digit();
  }
  return step::repaint;
}

panel_scroller::step panel_scroller::box_left(scroll_element* temp) {
  const int rows0 = boxes_[0]->rows;
  if (scrollbox_count < 2) return step::no_repaint;
  toscreen(current_, 0);
  if (current_ - rows0 >= 0) {
    current_ -= rows0;
  } else if (page_back(rows0, temp)) {
    return pick_pending_digit();
  }
  return step::repaint;
}

panel_scroller::step panel_scroller::page_down(scroll_element* temp) {
  toscreen(current_, 0);
  if (page_forward(page_size(), temp)) return pick_pending_digit();
  return step::repaint;
}

panel_scroller::step panel_scroller::page_up(scroll_element* temp) {
  toscreen(current_, 0);
  if (page_back(page_size(), temp)) return pick_pending_digit();
  return step::repaint;
}

panel_scroller::step panel_scroller::to_top(scroll_element*) {
  toscreen(current_, 0);
  if (current_ != 0) {
    current_ = 0;
  } else {
    initflow();
  }
  return step::repaint;
}

panel_scroller::step panel_scroller::mouse_pick(scroll_element*) {
  const int rows0 = boxes_[0]->rows;
  toscreen(current_, 0);
  for (int b = 0; b < scrollbox_count; ++b) {
    if (pa_mouse_in_field(g_rhps, boxes_[b])) {
      // The element index comes from the box number and the mouse row; a click outside the filled
      // lines leaves current_ as it was.
      int v = rows0 * b + static_cast<int>(g_rhps->keysrc->mouserow) - boxes_[b]->row;
      if (v >= 0 && v < filled_) current_ = v;
      break;
    }
  }
  return step::repaint;
}

int panel_scroller::page_forward(int k, scroll_element* temp) {
  const int n = winsize_;
  int added = 0;
  for (int s = 0; s < k; ++s) {
    // At the end, or with nothing filled, a step moves the cursor instead, until the last filled
    // line.
    if (atend_ || filled_ == 0) {
      if (current_ < filled_ - 1) {
        ++current_;
        continue;
      }
      break;
    }
    int status = temp->set_to_next(window_[static_cast<std::size_t>(filled_ - 1)]);
    if (status == SCROLL_OK) {
      rotate_up();
      window_[static_cast<std::size_t>(n - 1)]->copy_from(temp);
      ++added;
      attop_ = 0;
      // The lines keep their digits as they move: the first digit follows
      // them, as for a single step, so a digit still names its line.
      if (numbered_) step_digit(1);
    } else if (status == SCROLL_NONE) {
      atend_ = 1;
    } else if (status == SCROLL_DIGIT && numbered_) {
      // 1 tells the caller to pick the pending digit.
      return 1;
    } else {
      fatal_message(1, "database access error in elem set_to_next");
    }
  }
  if (added) {
    // At most n new elements can be shown, however many steps fetched data.
    added = std::min(added, n);
    move_lines(0, added, n - added);
    filled_ = std::min(filled_ + added, n);
    for (int i = n - added; i < n; ++i) toscreen(i, 0);
  }
  return 0;
}

int panel_scroller::page_back(int k, scroll_element* temp) {
  const int n = winsize_;
  int added = 0;
  for (int s = 0; s < k; ++s) {
    // At the top, a step moves the cursor up instead, until the first line.
    if (attop_) {
      if (current_ >= 1) {
        --current_;
        continue;
      }
      break;
    }
    if (filled_ == 0) {
      // An empty window is refilled from the first data, and the loop goes on with the next step.
      initflow();
      continue;
    }
    int status = temp->set_to_prior(window_[0]);
    if (status == SCROLL_OK) {
      rotate_down();
      window_[0]->copy_from(temp);
      ++added;
      atend_ = 0;
      if (numbered_) step_digit(-1);
    } else if (status == SCROLL_NONE) {
      attop_ = 1;
    } else if (status == SCROLL_DIGIT && numbered_) {
      return 1;
    } else {
      fatal_message(1, "database access error in set_to_prior");
    }
  }
  if (added) {
    added = std::min(added, n);
    // Old lines shift down by the number added, and the new ones are drawn in slots 0 to added-1.
    move_lines(added, 0, n - added);
    filled_ = std::min(filled_ + added, n);
    for (int i = 0; i < added; ++i) toscreen(i, 0);
  }
  return 0;
}
