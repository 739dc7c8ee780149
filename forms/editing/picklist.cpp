// The pick-list pop-up and the list window that runs it.
#include "forms/editing/picklist.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/hooks.h"
#include "forms/editing/help.h"
#include "forms/fields/display.h"
#include "forms/fields/field_text.h"
#include "forms/startup.h"
#include "forms/terminal/keyboard.h"
#include "forms/terminal/vscreen.h"

namespace {


// The caption fills ten columns on the box's last row; pa_popup_mouse_key turns a pick anywhere
// from popcols to popcols + 9 into escape, so CAPTION_LEN must stay equal to the caption's length.
constexpr const char* CAPTION = "ESC=Cancel";
constexpr int CAPTION_LEN = 10;
// The box's own frame: style A (double line); the list's frame inside it is
// the single-line default.
constexpr const char* BOX_FRAME = "...AX.";
// The box and the list field share this group; pa_list_open refuses a list field whose group is 0.
constexpr std::uint8_t POPUP_GROUP = 126;
// Up to 12 values get one row each; 13 or more get 8 rows and scroll.
constexpr int MAX_ROWS_UNSCROLLED = 12;
constexpr int SCROLLED_ROWS = 8;
// Set as the mouse mode while the list waits, and only when a mouse was on at entry.
constexpr std::int32_t LIST_MOUSE_ON = 55;

void beep(RHPS* rh) { pa_control(rh, CTL_BELL); }

// Both read the list's input block, so they hold only between pa_list_open and pa_list_close.
int rows_of(const palist* l) { return l->wifcb->lrows; }
int width_of(const palist* l) { return l->wifcb->lsl; }

// Down one item; with beep when nothing moves and beep is asked for.
bool move_down(RHPS* rh, palist* l, bool with_beep) {
  // m is the number of window rows items can fill. Past the last item, only wrow grows, which
  // moves the first shown item (wcur - wrow) up and closes empty rows below the list: 20 items in
  // 8 rows with wcur 19, wrow 5 shows items 14-19; two more steps reach wrow 7 and show items
  // 12-19.
  int m = std::min(l->wnum, rows_of(l));
  if (l->wcur < l->wlast) {
    ++l->wcur;
    if (l->wrow < m - 1) ++l->wrow;
    return true;
  }
  if (l->wrow < m - 1) {
    ++l->wrow;
    return true;
  }
  if (with_beep) beep(rh);
  return false;
}

// Mirrors move_down: at item 0 with wrow above 0, the rows above item 0 are empty and lowering
// wrow closes them.
bool move_up(RHPS* rh, palist* l, bool with_beep) {
  if (l->wcur > 0) {
    --l->wcur;
    if (l->wrow > 0) --l->wrow;
    return true;
  }
  if (l->wrow > 0) {
    --l->wrow;
    return true;
  }
  if (with_beep) beep(rh);
  return false;
}

// Empty rows below the last item: the bottom row shows item wcur - wrow + rows - 1, which is the
// formula minus (wnum - 1). A list shorter than the window has no gap. wgapabove counts empty rows
// above item 0.
void compute_gaps(palist* l) {
  int rows = rows_of(l);
  l->wgapbelow = l->wcur + rows - l->wnum - l->wrow;
  if (l->wgapbelow < 0 || l->wnum < rows) l->wgapbelow = 0;
  l->wgapabove = std::max(l->wrow - l->wcur, 0);
}

// The bar's top and bottom rows are arrows, so c = rows - 2 track cells. An empty list shows the
// whole track as thumb.
void compute_thumb(palist* l) {
  int b = rows_of(l);
  int c = b - 2;
  if (l->wnum <= 0) {
    l->wbefore = 0;
    l->wthumb = std::max(c, 0);
    l->wafter = 0;
    return;
  }
  // Thumb size is proportional to the shown items and kept between 1 and c. With 8 rows (c 6), 20
  // items and items 7-14 shown: thumb 6*8/20 = 2, before 6*7/20 = 2, after 2.
  l->wthumb = c * (b - l->wgapabove - l->wgapbelow) / l->wnum;
  l->wthumb = std::min(std::max(std::min(l->wthumb, c), 1), b);
  l->wbefore = std::max(c * (l->wcur - l->wrow) / l->wnum, 0);
  l->wafter = c - l->wbefore - l->wthumb;
  if (l->wafter < 0) {
    l->wbefore = c - l->wthumb;
    l->wafter = 0;
  }
  // On the last page, rounding can leave one empty cell under the thumb. With items 12-19 shown,
  // before 3, thumb 2, after 1 becomes before 4, after 0, so the thumb reaches the bottom.
  if (l->wcur - l->wrow >= l->wnum - b && l->wafter == 1) {
    if (l->wbefore > 0)
      ++l->wbefore;
    else
      ++l->wthumb;
    l->wafter = 0;
  }
}

// p is the item shown on window row r; the text width excludes the bar column. The clamp shows
// nothing of a text shifted past its end.
void paint_row(RHPS* rh, palist* l, int r) {
  const ifcb* w = l->wifcb;
  int width = width_of(l) - l->wvbar;
  int p = r + l->wcur - l->wrow;
  bool item = p >= 0 && p < l->wnum;
  bool current = item && p == l->wcur && (l->wopts & LIST_SELECT_ATT);
  pa_cursor_move(rh, w->lcol, w->lrow + r);
  pa_set_attribute(rh, current ? l->wselatt : w->latt);
  int shown = 0;
  if (item) {
    int len = l->wlen[p] - l->wshift;
    shown = std::clamp(len, 0, width);
    if (shown > 0) pa_put_text(rh, l->witems[p] + l->wshift, shown);
  }
  if (width - shown > 0) pa_put_repeat(rh, static_cast<char>(w->lfill ? w->lfill : ' '), width - shown);
  // The hot letter is redrawn in attribute 0 unless the item is current or the letter is scrolled
  // out.
  if (item && !current && l->whotpos != nullptr && l->whotpos[p] != 255) {
    int h = l->whotpos[p] - l->wshift;
    if (h >= 0 && h < width) {
      pa_cursor_move(rh, w->lcol + h, w->lrow + r);
      pa_set_attribute(rh, 0);
      pa_put_char(rh, l->witems[p][l->whotpos[p]]);
    }
  }
}

void paint(RHPS* rh, palist* l) {
  PP16 upd = rh->updmode;
  // UPD_TEXT is off while the rows are painted and is put back before the single UPD_FIELD update
  // at the end. The thumb uses the gaps the caller has just computed.
  rh->updmode &= static_cast<PP16>(~UPD_TEXT);
  if (l->wvbar) {
    compute_thumb(l);
    pa_set_attribute(rh, 0);
    pa_scroll_bar(rh, 0, l->wbarcol, l->wbartop, l->wbefore, l->wthumb, l->wafter);
  }
  for (int r = 0; r < rows_of(l); ++r) paint_row(rh, l, r);
  rh->updmode = upd;
  pa_set_attribute(rh, 0);
  pa_cursor_show_at(rh, l->wifcb->lcol, l->wifcb->lrow + l->wrow);
  pa_update(rh, UPD_FIELD);
}

// Moves the current item to target, item by item.
void move_to(RHPS* rh, palist* l, int target) {
  // Each step goes through move_down or move_up so wrow follows. The guard stops a direction after
  // wnum + 1 steps, so a target out of reach ends the loop.
  for (int guard = 0; l->wcur < target && guard <= l->wnum; ++guard) move_down(rh, l, false);
  for (int guard = 0; l->wcur > target && guard <= l->wnum; ++guard) move_up(rh, l, false);
}

void page_down(RHPS* rh, palist* l) {
  if (l->wcur >= l->wlast) {
    beep(rh);
    return;
  }
  // wcur moves by rows - 1 with wrow unchanged, so the old bottom item becomes the top one. Past
  // the end, the last item is pushed to the bottom row. 20 items, 8 rows, wcur 10, wrow 3: wcur 17
  // leaves a gap of 2, so wrow becomes 5 and items 12-19 show.
  l->wcur += rows_of(l) - 1;
  if (l->wcur > l->wlast) {
    l->wcur = l->wlast;
    while (move_down(rh, l, false)) {
    }
  }
  compute_gaps(l);
  if (l->wgapbelow > 0) l->wrow += l->wgapbelow;
}

void page_up(RHPS* rh, palist* l) {
  if (l->wcur == 0) {
    beep(rh);
    return;
  }
  // A gap above item 0 is closed by lowering wrow by its size.
  l->wcur = std::max(l->wcur - (rows_of(l) - 1), 0);
  compute_gaps(l);
  if (l->wgapabove > 0) l->wrow -= l->wgapabove;
}

// A snapshot taken before a key; when it compares equal afterwards, the key moved nothing, which
// causes a beep or skips the repaint.
struct list_pos {
  int wcur, wrow, wshift;
  bool operator==(const list_pos&) const = default;
};
list_pos pos_of(const palist* l) { return {l->wcur, l->wrow, l->wshift}; }

enum class mouse_place { outside, elsewhere, top_arrow, bottom_arrow, track, item };

mouse_place classify_mouse(RHPS* rh, palist* l, int& item) {
  const ifcb* w = l->wifcb;
  int col = static_cast<int>(rh->keysrc->mousecol);
  int row = static_cast<int>(rh->keysrc->mouserow);
  // The bar column is tested first, so its cells never count as items. The track cell is counted
  // from 1, the row under the top arrow.
  if (l->wvbar && col == l->wbarcol) {
    if (row == l->wbartop) return mouse_place::top_arrow;
    if (row == l->wbarbottom) return mouse_place::bottom_arrow;
    if (row > l->wbartop && row < l->wbarbottom) {
      l->wbarpos = row - l->wbartop;
      return mouse_place::track;
    }
  }
  if (col < w->lcol || col >= w->lcol + w->lsl || row < w->lrow || row >= w->lrow + w->lrows)
    return mouse_place::outside;
  // Rows past the last item lie inside the window but are no item.
  item = row - w->lrow + l->wcur - l->wrow;
  if (item >= 0 && item <= l->wlast) return mouse_place::item;
  return mouse_place::elsewhere;
}

// A pick or drag on the scroll bar's track: move until the thumb covers the
// picked cell.
void track_pick(RHPS* rh, palist* l) {
  // Cell 1 or less goes to the first item; cell c or more goes to the last item on the bottom row.
  // Any other cell steps one item at a time, recomputing the thumb, until the cell lies within
  // before + 1 to before + thumb, until a move fails, or after wnum + 1 steps.
  int c = rows_of(l) - 2;
  int cell = l->wbarpos;
  if (cell <= 1) {
    move_to(rh, l, 0);
    return;
  }
  if (cell >= c) {
    move_to(rh, l, l->wlast);
    while (move_down(rh, l, false)) {
    }
    return;
  }
  for (int guard = 0; guard <= l->wnum; ++guard) {
    compute_gaps(l);
    compute_thumb(l);
    int first = l->wbefore + 1;
    int last = l->wbefore + l->wthumb;
    if (cell < first) {
      if (!move_up(rh, l, false)) break;
    } else if (cell > last) {
      if (!move_down(rh, l, false)) break;
    } else {
      break;
    }
  }
}

// --- the list window's key loop: one handler per key ------------------------

enum class list_step { next, done };

// One run of the list window: what it found on entry and puts back at the
// end, and what the key handlers share.
struct list_run {
  RHPS* rh;
  palist* l;
  ifcb* w;
  // The modes found on entry; stop_waiting puts them back.
  PP16 updmode;
  PP16 kbmode;
  std::int32_t mouseon;
  PP16 key = 0;
  int result = 0;             // 0 nothing picked, else the item number + 1
  bool repaint = true;        // paint the list before the next key
  bool dragging = false;      // a pick on the scroll bar's track is held
  // keytime of the last held-button event handled; -1 before the first.
  std::int64_t last_held = -1;
};

using list_handler = list_step (*)(list_run&);

list_step pick_current(list_run& run) {
  // On an empty list, accept ends like cancel, with 0.
  run.result = run.l->wnum > 0 ? run.l->wcur + 1 : 0;
  return list_step::done;
}

list_step cancel(list_run& run) {
  run.result = 0;
  return list_step::done;
}

list_step item_down(list_run& run) {
  move_down(run.rh, run.l, true);
  return list_step::next;
}

list_step item_up(list_run& run) {
  move_up(run.rh, run.l, true);
  return list_step::next;
}

list_step shift_right(list_run& run) {
  palist* l = run.l;
  // The largest shift is the longest text minus the usable width. Longest 30, width 20, bar 1: at
  // most 11.
  if (l->wshift >= l->wlongest + l->wvbar - width_of(l))
    beep(run.rh);
  else
    ++l->wshift;
  return list_step::next;
}

list_step shift_left(list_run& run) {
  palist* l = run.l;
  if (l->wshift == 0)
    beep(run.rh);
  else
    --l->wshift;
  return list_step::next;
}

list_step next_page(list_run& run) {
  page_down(run.rh, run.l);
  return list_step::next;
}

list_step prior_page(list_run& run) {
  page_up(run.rh, run.l);
  return list_step::next;
}

// End and Home: the last or first item, unshifted; a beep when nothing
// moved.
list_step last_item(list_run& run) {
  palist* l = run.l;
  list_pos before = pos_of(l);
  l->wshift = 0;
  l->wcur = l->wlast;
  while (move_down(run.rh, l, false)) {
  }
  if (pos_of(l) == before) beep(run.rh);
  return list_step::next;
}

list_step first_item(list_run& run) {
  palist* l = run.l;
  list_pos before = pos_of(l);
  l->wshift = 0;
  l->wcur = 0;
  while (move_up(run.rh, l, false)) {
  }
  if (pos_of(l) == before) beep(run.rh);
  return list_step::next;
}

list_step help_box(list_run& run) {
  pa_help_show(run.rh, run.w, HELP_BOX);
  // Nothing moved, so the list is not repainted; the run loop removes the help box before it reads
  // the next key.
  run.repaint = false;
  return list_step::next;
}

list_step ignore(list_run&) { return list_step::next; }

// A mouse pick, drag or held button: on the scroll bar's arrows and track,
// or on an item (a pick on the current item picks it). A held button
// repeats no faster than wrepeat.
list_step mouse(list_run& run) {
  RHPS* rh = run.rh;
  palist* l = run.l;
  const PP16 key = run.key;
  if (key == KEY_MOUSE_HELD) {
    std::int64_t now = rh->keysrc->keytime;
    // A held event sooner than wrepeat after the last handled one is dropped without a repaint.
    if (run.last_held >= 0 && now - run.last_held < static_cast<std::int64_t>(l->wrepeat)) {
      run.repaint = false;
      return list_step::next;
    }
    run.last_held = now;
  }
  int item = -1;
  list_pos before = pos_of(l);
  switch (classify_mouse(rh, l, item)) {
    case mouse_place::outside:
    case mouse_place::elsewhere:
      if (key != KEY_MOUSE_DRAG) beep(rh);
      break;
    case mouse_place::top_arrow:
      move_up(rh, l, true);
      break;
    case mouse_place::bottom_arrow:
      move_down(rh, l, true);
      break;
    case mouse_place::track:
      // A pick on the track starts a drag; later drags keep following the track while it lasts.
      // Held events on the track move nothing.
      if (key == KEY_MOUSE_PICK) run.dragging = true;
      if (key != KEY_MOUSE_HELD && (key == KEY_MOUSE_PICK || run.dragging)) track_pick(rh, l);
      break;
    case mouse_place::item:
      // The first pick on an item only makes it current; a second pick on it picks it.
      if (key == KEY_MOUSE_PICK && item == l->wcur) {
        run.result = item + 1;
        return list_step::done;
      }
      if (key != KEY_MOUSE_HELD) move_to(rh, l, item);
      break;
  }
  if (pos_of(l) == before) run.repaint = false;
  return list_step::next;
}

// Any other key: a character is a hot letter (its item picked when it is
// the current one, else made current); a beep for all that is not picked.
list_step hot_letter(list_run& run) {
  RHPS* rh = run.rh;
  palist* l = run.l;
  const PP16 key = run.key;
  // Only keys with a zero low byte that carry a character qualify. The letter is made a capital to
  // match whotkey, and the first item with that key wins.
  if ((key & 0xFF) == 0 && pa_key_char(key) != 0 && (l->wopts & LIST_HOT_LETTERS)) {
    PP16 up = static_cast<PP16>(pa_letter_upper(rh, key));
    int found = -1;
    for (int i = 0; i < l->wnum; ++i) {
      if (l->whotkey[i] != 0 && l->whotkey[i] == up) {
        found = i;
        break;
      }
    }
    if (found >= 0 && found == l->wcur) {
      run.result = found + 1;
      return list_step::done;
    }
    if (found >= 0) move_to(rh, l, found);
  }
  // Any key that did not pick an item beeps here, including one that moved to its hot letter.
  beep(rh);
  return list_step::next;
}

// The keys the list window knows; any other is taken for a hot letter.
constexpr pa_key_entry<list_handler> kListKeys[] = {
    {KEY_ACCEPT, pick_current},
    {KEY_F10, pick_current},
    {KEY_ESCAPE, cancel},
    {KEY_ESCAPE_ALT, cancel},
    {KEY_F12, cancel},
    {KEY_DOWN, item_down},
    {KEY_UP, item_up},
    {KEY_RIGHT, shift_right},
    {KEY_LEFT, shift_left},
    {KEY_PGDN, next_page},
    {KEY_PGUP, prior_page},
    {KEY_END, last_item},
    {KEY_HOME, first_item},
    {KEY_HOME_ALT, first_item},
    {KEY_F1, help_box},
    {KEY_TAB, ignore},
    {KEY_BACKTAB, ignore},
    {KEY_IGNORED, ignore},
    {KEY_MOUSE_HELD, mouse},
    {KEY_MOUSE_DRAG, mouse},
    {KEY_MOUSE_PICK, mouse},
};
// Each key has one handler, so the table's order cannot decide which handler runs.
static_assert(pa_keys_distinct(kListKeys), "a key has one handler");

// Shows the list's field as a pop-up when the options ask for it; false
// when it could not be shown.
bool show_list_field(list_run& run) {
  RHPS* rh = run.rh;
  ifcb* w = run.w;
  if (!(run.l->wopts & LIST_SHOW_FIELD)) return true;
  // A bordered field replaces its mode with frame-only; the pop-up bit is added in either case.
  // Field updates are held off while it is shown, then the entry mode returns.
  if (w->lflags & FLD_BORDER) w->lmode = SHOW_FRAME_ONLY;
  w->lmode |= SHOW_POPUP;
  rh->updmode &= static_cast<PP16>(~UPD_FIELD);
  int r = pa_ifield_show(rh, w);
  rh->updmode = run.updmode;
  return r == 0;
}

// The keyboard waits for the list: the current item at the top row, the
// list's own mouse mode.
void start_waiting(list_run& run) {
  RHPS* rh = run.rh;
  palist* l = run.l;
  // The current item starts on the top row. wlast is -1 for an empty list, so no down move
  // succeeds.
  l->wrow = 0;
  if (l->wcur < 0) l->wcur = 0;
  l->wlast = l->wnum - 1;
  if (run.mouseon) rh->keysrc->mouseon = LIST_MOUSE_ON;
  rh->kbmode |= KB_LIST_WAIT;
  pa_cursor_show_at(rh, run.w->lcol, run.w->lrow + l->wrow);
}

// The field hidden when asked, its group (a save slot) given back to the
// list's field, and the modes found on entry put back.
void stop_waiting(list_run& run) {
  RHPS* rh = run.rh;
  palist* l = run.l;
  ifcb* w = run.w;
  if (l->wopts & LIST_HIDE_FIELD) pa_ifield_hide(rh, w);
  // The list field's group byte is written back from the input block.
  l->wfield->group = static_cast<std::uint8_t>(w->lgroup);
  rh->updmode = run.updmode;
  rh->keysrc->mouseon = run.mouseon;
  // Only the KB_LIST_WAIT bit is restored to its entry state; the other keyboard bits stay as they
  // are now.
  rh->kbmode = static_cast<PP16>((rh->kbmode & ~KB_LIST_WAIT) | (run.kbmode & KB_LIST_WAIT));
  if (run.kbmode & KB_LIST_WAIT) pa_cursor_show_at(rh, w->lcol, w->lrow + l->wrow);
  rh->listkey = 0;
}

}  // namespace

int pa_popup_mouse_key(RHPS* rh, PP16* key) {
  // popcols is 0 when no pop-up is open. The function always returns 0 and only rewrites *key.
  if (*key == KEY_MOUSE_PICK && rh->popcols != 0 &&
      static_cast<int>(rh->keysrc->mouserow) == rh->poprow &&
      rh->keysrc->mousecol >= rh->popcols && rh->keysrc->mousecol <= rh->popcols + 9u)
    *key = KEY_ESCAPE;
  return 0;
}

int pa_list_open(RHPS* rh, palist* l) {
  // -1 when there is no field, its group is 0, or items are given for a field whose data is not 1
  // by 1.
  if (l->wfield == nullptr || l->wfield->group == 0) return -1;
  if (l->witems != nullptr && (l->wfield->datawidth != 1 || l->wfield->dataheight != 1)) return -1;
  l->wifcb = static_cast<ifcb*>(std::calloc(1, sizeof(ifcb)));
  if (l->wifcb == nullptr) return -2;
  pa_ifcb_from_panfcb(rh, l->wifcb, l->wfield);
  const ifcb* w = l->wifcb;
  // A bar needs more than one row. Without one, the option is cleared and the bar positions are
  // -1, which classify_mouse never matches.
  if ((l->wopts & LIST_SCROLL_BAR) && w->lrows > 1) {
    l->wbarcol = w->lcol + w->lsl - 1;
    l->wbartop = w->lrow;
    l->wbarbottom = w->lrow + w->lrows - 1;
    l->wvbar = 1;
  } else {
    l->wopts &= ~LIST_SCROLL_BAR;
    l->wbarcol = l->wbartop = l->wbarbottom = -1;
    l->wvbar = 0;
  }
  int n = 0;
  while (l->witems != nullptr && n < l->wcount && l->witems[n] != nullptr) ++n;
  // At least one byte is requested, so an empty list still gets non-null arrays. On any failure
  // pa_list_close frees what was allocated.
  std::size_t room = static_cast<std::size_t>(std::max(n, 1));
  l->wlen = static_cast<std::uint8_t*>(std::calloc(room, 1));
  l->wstate = static_cast<std::uint8_t*>(std::calloc(room, 1));
  if (l->wopts & LIST_HOT_LETTERS) {
    l->whotkey = static_cast<PP16*>(std::calloc(room, sizeof(PP16)));
    l->whotpos = static_cast<std::uint8_t*>(std::calloc(room, 1));
  }
  if (l->wlen == nullptr || l->wstate == nullptr ||
      ((l->wopts & LIST_HOT_LETTERS) && (l->whotkey == nullptr || l->whotpos == nullptr))) {
    pa_list_close(l);
    return -2;
  }
  l->wlongest = 0;
  const char* letkeys = rh->letkeys != nullptr ? rh->letkeys : "";
  for (int i = 0; i < n; ++i) {
    // Lengths are capped at 255 to fit a byte, which keeps 255 free in whotpos to mean no hot
    // letter.
    std::size_t len = std::min<std::size_t>(std::strlen(l->witems[i]), 255);
    l->wlen[i] = static_cast<std::uint8_t>(len);
    l->wlongest = std::max(l->wlongest, static_cast<std::int32_t>(len));
    if (!(l->wopts & LIST_HOT_LETTERS)) continue;
    l->whotpos[i] = 255;
    l->whotkey[i] = 0;
    for (std::size_t p = 0; p < len; ++p) {
      char c = l->witems[i][p];
      const char* k = c != '\0' ? std::strchr(letkeys, c) : nullptr;
      // The hot letter is the first capital A-Z, or a character whose first match in rh->letkeys
      // lies at an odd offset.
      if ((c >= 'A' && c <= 'Z') || (k != nullptr && (k - letkeys) % 2 == 1)) {
        l->whotpos[i] = static_cast<std::uint8_t>(p);
        l->whotkey[i] = pa_char_key(static_cast<unsigned char>(c));
        break;
      }
    }
  }
  l->wnum = n;
  l->wcur = 0;
  l->wshift = 0;
  return 0;
}

// Pointers are nulled after freeing, so a second call frees nothing.
void pa_list_close(palist* l) {
  std::free(l->wifcb);
  std::free(l->wlen);
  std::free(l->wstate);
  std::free(l->whotkey);
  std::free(l->whotpos);
  l->wifcb = nullptr;
  l->wlen = l->wstate = l->whotpos = nullptr;
  l->whotkey = nullptr;
}

int pa_list_run(RHPS* rh, palist* l) {
  rh->curlist = l;
  // The run captures the modes before show_list_field changes anything.
  list_run run{rh, l, l->wifcb, rh->updmode, rh->kbmode, rh->keysrc->mouseon};
  rh->listkey = 0;
  if (!show_list_field(run)) return -2;
  start_waiting(run);
  for (;;) {
    compute_gaps(l);
    if (run.repaint) paint(rh, l);
    run.repaint = true;
    pa_help_remove(rh, HELP_LINE | HELP_BOX);
    l->wkey = pa_read_key(rh);
    rh->keyreading = 0;
    run.key = l->wkey;
    // Any key other than a held or dragged button ends a track drag.
    if (run.key != KEY_MOUSE_HELD && run.key != KEY_MOUSE_DRAG) run.dragging = false;
    if (pa_key_handler(kListKeys, run.key, hot_letter)(run) == list_step::done) break;
  }
  stop_waiting(run);
  return run.result;
}

int pa_enum_popup(RHPS* rh, ifcb* f) {
  // A field taller than one row fails. A field without a value list returns 1, which leaves it
  // unchanged.
  if (f->ldh > 1) return -1;
  if (f->lxa == nullptr || !(f->lxa->xbits & (1 << XA_VALUES)) || f->lxa->xattr[XA_VALUES] == nullptr)
    return 1;
  PANXASS x{};
  x.text = f->lxa->xattr[XA_VALUES];
  x.bufsize = 0;
  int count = pa_parse_xa(x);
  if (count < 0) return -1;
  // For FLD_TYPE_SKIP_FIRST the first parsed value is not offered; after a pick, the value text's
  // second character records the pick.
  const int skip = f->ltype == FLD_TYPE_SKIP_FIRST ? 1 : 0;
  const int n = count - skip;
  if (n <= 0) {
    std::free(x.buf);
    return -1;
  }
  const int rows = n <= MAX_ROWS_UNSCROLLED ? n : SCROLLED_ROWS;
  const std::uint8_t att = rh->helptpl[HELP_TPL_BOX] != nullptr ? rh->helptpl[HELP_TPL_BOX]->att : 1;

  ifcb box{};
  // The box is the field width plus 4 and at least 12 columns, which holds the ten-column caption.
  box.lsl = static_cast<PP16>(std::max(f->lsl + 4, 12));
  box.lrows = static_cast<PP16>(rows + 4);
  box.lfill = ' ';
  box.lgroup = POPUP_GROUP;
  box.lflags = FLD_BORDER;
  box.latt = att;
  panxa frame{};
  frame.xbits = 1 << XA_BOX;
  frame.xattr[XA_BOX] = const_cast<char*>(BOX_FRAME);
  box.lxa = &frame;
  pa_popup_place(&box, f, static_cast<PP16>(rh->scrcols + 1), static_cast<PP16>(rh->scrrows + 1), 1);

  // A one-character buffer gives the list field the 1 by 1 data that pa_list_open requires when
  // items are given.
  char scratch[1] = {' '};
  panfcb list{};
  // panfcb positions are relative to the panel origin, so orgcol and orgrow are subtracted from
  // the box's screen position.
  list.col = static_cast<std::uint8_t>(box.lcol + 2 - rh->orgcol);
  list.row = static_cast<std::uint8_t>(box.lrow + 1 - rh->orgrow);
  list.sl = static_cast<std::uint8_t>(f->lsl);
  list.rows = static_cast<std::uint8_t>(rows);
  list.fill = ' ';
  list.group = POPUP_GROUP;
  list.flags = static_cast<PP16>(FLD_BORDER | FLD_AUTO_EXIT);
  list.att = att;
  list.datawidth = 1;
  list.dataheight = 1;
  list.data = scratch;

  palist l{};
  l.wfield = &list;
  l.witems = x.values + skip;
  l.wcount = n;
  l.wopts = LIST_SHOW_FIELD | LIST_HIDE_FIELD | LIST_SELECT_ATT | LIST_CHOICE | LIST_HOT_LETTERS;
  if (rh->keysrc->mouseon && n > rows) l.wopts |= LIST_SCROLL_BAR;
  // 0 when the selection attribute equals the list's own.
  l.wselatt = rh->selatt == list.att ? 0 : rh->selatt;
  l.wrepeat = 5;
  if (pa_list_open(rh, &l) != 0) {
    std::free(x.buf);
    return -1;
  }

  const PP16 updmode = rh->updmode;
  rh->updmode = 1;
  box.lmode |= SHOW_POPUP;
  int r = -2;
  if (pa_ifield_show(rh, &box) == 0) {
    pa_set_attribute(rh, box.latt);
    pa_cursor_move(rh, box.lcol + 1, box.lrow + box.lrows - 2);
    // A separator line goes on the box's second-to-last row and the caption on its last row, both
    // starting one column in.
    const char line = (rh->drvtype == 2 || rh->drvtype == 12) ? static_cast<char>(196) : '-';
    pa_put_repeat(rh, line, box.lsl - 2);
    pa_cursor_move(rh, box.lcol + 1, box.lrow + box.lrows - 1);
    pa_put_text(rh, CAPTION, CAPTION_LEN);
    // These enable the caption test in pa_popup_mouse_key until they are zeroed at the end.
    rh->popcols = static_cast<PP16>(box.lcol + 1);
    rh->poprow = static_cast<std::int16_t>(box.lrow + box.lrows - 1);
    pa_push_key_handler(rh, pa_popup_mouse_key);
    r = pa_list_run(rh, &l);
    pa_pop_key_handler(rh);
    rh->updmode = updmode;
    pa_list_close(&l);
    pa_ifield_hide(rh, &box);
  } else {
    rh->updmode = updmode;
    pa_list_close(&l);
  }

  // r counts from 1: r 3 stores 'C' and puts the third offered value into the field.
  if (r > 0) {
    if (skip) f->lxa->xattr[XA_VALUES][1] = static_cast<char>('A' + r - 1);
    pa_ifield_put_text(f, x.values[skip + r - 1]);
  }
  std::free(x.buf);
  rh->popcols = 0;
  rh->poprow = 0;
  // A pick gives 0, a cancel 1, and a failure to show (r still -2) -1.
  return r > 0 ? 0 : (r == 0 ? 1 : -1);
}
