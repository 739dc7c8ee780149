// The field editor.
//
// The editor works on a copy of the caller's input block and writes it back
// at the end. The data area is ldh rows of ldw bytes; a row's usable bytes
// are ldw - 1 (the last one holds the NUL) or ldw with FLD_FULL_WIDTH. The
// window, the cursor and the offsets come from the field block and may hold
// anything a screen file or a program put there, so every data access goes
// through row_at/cell_at, which refuse positions outside the data area.
#include "forms/editing/editor.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "base/panel_convert.h"
#include "forms/editing/help.h"
#include "forms/fields/card_protect.h"
#include "forms/fields/display.h"
#include "forms/fields/field_text.h"
#include "forms/fields/field_types.h"
#include "forms/terminal/keyboard.h"
#include "forms/terminal/vscreen.h"

namespace {

constexpr int CHECK_HANDLED = 18;
constexpr int CHECK_RESTORE = 0x10;

bool card_field(const ifcb* f) { return f->lvalid == CARD_VALIDATOR; }

int usable_width(const ifcb* f) { return std::max(pa_ifield_usable(f), 0); }

int data_col(const ifcb* f) { return f->lcurx + f->lhoff; }
int data_row(const ifcb* f) { return f->lcury + f->lvoff; }

// Start of data row r, or null when the row lies outside the data area.
char* row_at(const ifcb* f, int r) {
  if (f->ldata == nullptr || r < 0 || r >= f->ldh) return nullptr;
  return f->ldata + static_cast<std::size_t>(r) * f->ldw;
}

char* cur_row(const ifcb* f) { return row_at(f, data_row(f)); }

// The byte at data column c of the current row, or null outside the row's
// usable bytes.
char* cell_at(const ifcb* f, int c) {
  char* row = cur_row(f);
  if (row == nullptr || c < 0 || c >= usable_width(f)) return nullptr;
  return row + c;
}

bool mask_in_force(const ifcb* f) { return pa_is_entry_pos(f, -1) != 0; }

bool entry_pos(const ifcb* f, int data_column) {
  return data_column >= 0 && pa_is_entry_pos(f, data_column) != 0;
}

void beep(RHPS* rh) { pa_control(rh, CTL_BELL); }

pa_fieldfn editop(RHPS* rh, int n) {
  if (rh->editops == nullptr || n > rh->editopsn) return nullptr;
  return rh->editops[n];
}

const CWMfkey_control* fkey_entry(RHPS* rh, PP16 key) {
  if (rh->fkeylookup == nullptr) return nullptr;
  return rh->fkeylookup(key);
}

// An exit that leaves field fldno once the field's check lets it go.
bool fkey_leaves_checked(const CWMfkey_control* e, PP16 fldno) {
  return e->action == FKEY_LEAVE_VALID || (e->action == FKEY_LEAVE_FIELD && e->fieldno == fldno);
}

// Escape and the keys that act as it in a field (below kEditKeys).
bool ends_unchecked(PP16 key);

bool mouse_on(const RHPS* rh) { return rh->keysrc != nullptr && rh->keysrc->mouseon != 0; }

// A field edited on its own, not as one field of a panel's list: when its
// edit ends, the keys still to come (typed ahead, pasted) go to the caller.
bool edited_alone(const RHPS* rh, const ifcb* f) { return f->lfldno == rh->solofield; }

// The window column of the last mouse position when it lies inside the
// field's window on an entry position of a field that takes mouse moves.
bool mouse_entry(RHPS* rh, const ifcb* f, int& col, int& row) {
  if (!pa_mouse_in_field(rh, f)) return false;
  col = static_cast<int>(rh->keysrc->mousecol) - f->lcol;
  row = static_cast<int>(rh->keysrc->mouserow) - f->lrow;
  return entry_pos(f, col + f->lhoff) && f->ltype != PA_TYPE_YESNO && f->ltype != PA_TYPE_ENUM;
}

// Repaints the rows of the field from the cursor row down, keeping the
// current attribute.
void paint_from_cursor(RHPS* rh, ifcb* f) {
  f->lmode |= SHOW_KEEP_ATT;
  pa_ifield_paint(rh, f);
}

// Repaints every row of the field.
void paint_all(RHPS* rh, const ifcb& f) {
  ifcb all = f;
  all.lcury = 0;
  paint_from_cursor(rh, &all);
}

// Shows the field once more in its attribute without saving the screen
// under it (before and after a highlighted edit).
void show_once(RHPS* rh, const ifcb* f) {
  ifcb s = *f;
  s.lmode = static_cast<PP16>((s.lmode & ~(SHOW_FRAME_ONLY | SHOW_FRAME | SHOW_FROM_CURSOR)) |
                              SHOW_NOSAVE);
  pa_ifield_show(rh, &s);
}

void echo_char(RHPS* rh, const ifcb* f, char c) {
  pa_ifield_goto(rh, f);
  pa_put_char(rh, c);
}

// Clears the row from lhome on and repaints it: a card field's first
// Insert or Delete.
void clear_from_home(RHPS* rh, ifcb* f) {
  f->lcurx = f->lhome;
  pa_ifield_clear_tail(f);
  pa_ifield_redraw_tail(rh, f);
}

}  // namespace

void pa_ifield_entry_span(ifcb* f) {
  f->lhome = 0;
  f->llen = f->lsl;
  if (mask_in_force(f)) {
    int last = static_cast<int>(f->ldw) - f->lhoff;
    int first = -1, after = -1;
    for (int c = 0; c < last; ++c) {
      if (entry_pos(f, c + f->lhoff)) {
        if (first < 0) first = c;
        after = c + 1;
      }
    }
    if (first >= 0) {
      f->lhome = static_cast<PP16>(first);
      f->llen = static_cast<PP16>(after);
    }
  }
  // Never past the end of a data row, whatever the window claims.
  int row_end = std::max(static_cast<int>(f->ldw) - f->lhoff, 0);
  if (f->llen > row_end) f->llen = static_cast<PP16>(row_end);
  if (f->lhome > f->llen) f->lhome = f->llen;
}

int pa_ifield_room(const ifcb* f) {
  return std::max(usable_width(f) - f->lcurx - f->lhoff, 0);
}

void pa_ifield_goto(RHPS* rh, const ifcb* f) {
  pa_cursor_move(rh, f->lcol + f->lcurx, f->lrow + f->lcury);
}

void pa_ifield_cursor(RHPS* rh, const ifcb* f) {
  pa_cursor_show_at(rh, f->lcol + std::min(f->lcurx, f->lsl), f->lrow + f->lcury);
}

void pa_ifield_redraw_tail(RHPS* rh, ifcb* f) {
  if (!(f->lflags & FLD_DIRECT_ECHO)) return;
  pa_ifield_goto(rh, f);
  // The window may be wider than what is left of the data row.
  int n = std::min(static_cast<int>(f->lsl) - f->lcurx, static_cast<int>(f->ldw) - data_col(f));
  char* row = cur_row(f);
  if (n > 0 && row != nullptr) {
    const char* text = row + data_col(f);
    if (f->ltype == PA_TYPE_PASSWORD)
      pa_put_masked(rh, f, text, n);
    else
      pa_put_text(rh, text, n);
  }
  pa_ifield_goto(rh, f);
}

void pa_ifield_restore_att(RHPS* rh, const ifcb* f) {
  pa_set_attribute(rh, f->latt);
  pa_ifield_cursor(rh, f);
}

void pa_ifield_step_left(ifcb* f) {
  while (f->lcurx > 0) {
    --f->lcurx;
    if (entry_pos(f, data_col(f))) break;
  }
}

void pa_ifield_delete_char(ifcb* f) {
  if (f->lcurx >= f->lsl && f->lcurx > 0) --f->lcurx;
  // The room is taken after the step back: a cursor just past the window's
  // end on a full row has no room before it, and nothing may move then.
  int n = pa_ifield_room(f);
  char* p = cell_at(f, data_col(f));
  if (n <= 0 || p == nullptr) return;
  std::memmove(p, p + 1, static_cast<std::size_t>(n - 1));
  p[n - 1] = static_cast<char>(f->lfill);
}

void pa_ifield_insert_blank(ifcb* f) {
  int n = pa_ifield_room(f);
  char* p = cell_at(f, data_col(f));
  if (n <= 0 || p == nullptr) return;  // no room: the insert passes silently
  std::memmove(p + 1, p, static_cast<std::size_t>(n - 1));
  *p = ' ';
}

void pa_ifield_clear_tail(ifcb* f) {
  int from = data_col(f);
  int to = from + pa_ifield_room(f);
  for (int c = from; c < to; ++c) {
    char* p = cell_at(f, c);
    if (p != nullptr && entry_pos(f, c)) *p = static_cast<char>(f->lfill);
  }
}

int pa_ifield_blank_at(const ifcb* f, int col) {
  int c = col + f->lhoff;
  const char* p = cell_at(f, c);
  if (p == nullptr || !entry_pos(f, c)) return 1;
  return *p == ' ';
}

int pa_ifield_text_end(const ifcb* f) {
  const char* row = cur_row(f);
  int usable = usable_width(f);
  if (row == nullptr || usable == 0) return 0;
  if (static_cast<unsigned char>(row[usable - 1]) != f->lfill) return 0;
  int low = f->lhome + f->lhoff;
  for (int c = usable - 1; c >= low; --c)
    if (static_cast<unsigned char>(row[c]) != f->lfill) return c + 1 - f->lhoff;
  return f->lhome;
}

int pa_ifield_row_empty(const ifcb* f) {
  const char* row = cur_row(f);
  if (row == nullptr) return 1;
  for (int c = 0; c < usable_width(f); ++c)
    if (static_cast<unsigned char>(row[c]) != f->lfill) return 0;
  return 1;
}

void pa_ifield_split_row(ifcb* f) {
  int r = data_row(f);
  char* row = row_at(f, r);
  char* next = row_at(f, r + 1);
  if (row == nullptr || next == nullptr) return;
  for (int i = f->ldh - 1; i >= r + 2; --i)
    std::memcpy(row_at(f, i), row_at(f, i - 1), f->ldw);
  int usable = usable_width(f);
  int c = std::min(data_col(f), usable);
  std::memset(next, f->lfill, f->ldw);
  std::memcpy(next, row + c, static_cast<std::size_t>(usable - c));
  std::memset(row + c, f->lfill, static_cast<std::size_t>(usable - c));
  pa_ifield_end_rows(f);
}

void pa_ifield_join_rows(ifcb* f) {
  int r = static_cast<int>(f->ldh) - f->lvoff - f->lcury;
  int len = static_cast<int>(f->ldw) - f->lhoff - f->lcurx - 1;
  if (r <= 0 || len <= 0) return;
  int cr = data_row(f);
  char* from = row_at(f, cr) + data_col(f);
  if (r == 1) {
    std::memset(from, f->lfill, len);
  } else {
    std::memcpy(from, row_at(f, cr + 1), len);
    for (int i = cr + 1; i + 1 < f->ldh; ++i)
      std::memcpy(row_at(f, i), row_at(f, i + 1), f->ldw);
    std::memset(row_at(f, f->ldh - 1), f->lfill, f->ldw - 1);
  }
  pa_ifield_end_rows(f);
}

int pa_ifield_leave_check(RHPS* rh, ifcb* f) {
  int r = mask_cards_after_check(rh, f);
  if (r & CHECK_RESTORE) {
    r &= ~CHECK_RESTORE;
    pa_set_attribute(rh, f->latt);
  }
  if (r == 1 || r == 3) {
    f->lcurx = 0;
    pa_ifield_redraw_tail(rh, f);
    f->lcurx = f->lhome;
  }
  if (r == 2 || r == 3) {
    beep(rh);
    return 0;
  }
  return 1;
}

int pa_ifield_type(RHPS* rh, ifcb* f, int skip_test) {
  f->lchar = f->lkey;
  if (!skip_test) {
    int r = pa_ifield_key(rh, f);
    if (r & CHECK_RESTORE) {
      r &= ~CHECK_RESTORE;
      pa_ifield_restore_att(rh, f);
    }
    if (r == 2) return 0;
    if (r == 1) {
      beep(rh);
      // A character a number field cannot hold would leave it reading as
      // no amount at all ("abc" is 0): the clerk is told what it takes.
      if ((f->lflags & (FLD_NUMERIC | FLD_NUMERIC_PUNCT)) && (f->lkey & 0xFF) >= ' ' && f->lkey != 0x7F) {
        pa_tell_refused(f, " Not a number the field takes.");
      }
      return 0;
    }
  }
  bool was_past = data_col(f) >= f->llen;
  if (!was_past) {
    bool echoed = false;
    if (char* p = cell_at(f, data_col(f))) {
      *p = static_cast<char>(f->lkey);
      if ((f->lflags & FLD_DIRECT_ECHO) && (!card_field(f) || f->lexit == KEY_NONE)) {
        pa_ifield_goto(rh, f);
        pa_put_char(rh, static_cast<char>(f->lchar));
        echoed = true;
      }
    }
    int passed = 0;
    do {
      ++f->lcurx;
      ++passed;
    } while (data_col(f) < f->llen && !entry_pos(f, data_col(f)));
    if (data_col(f) >= f->llen || passed > 1 || !echoed) pa_ifield_cursor(rh, f);
  }
  if (data_col(f) >= f->llen) {
    // A wrapped text goes on on its next row; on its last row a letter is
    // refused as in any full row, never carried out of the field.
    const bool wraps = f->ltype == PA_TYPE_WORDWRAP && data_row(f) + 1 < f->ldh;
    if ((f->lflags & FLD_AUTO_EXIT) || wraps) return 1;
    if (was_past) beep(rh);
  }
  return 0;
}

int pa_ifield_prekey(RHPS* rh, ifcb* f) {
  PP16 key = f->lexit;
  int restore = 0;
  if (rh->helpstate != 0 && key != KEY_F1) {
    const bool box = (rh->helpstate & HELP_BOX) != 0;
    pa_help_remove(rh, (f->lmode & EDIT_HELP_LINE) ? 6 : 7);
    restore = CHECK_RESTORE;
    // Escape on a help box closes the box, and only the box: one key, one
    // action (it would otherwise leave the panel under it as well).
    if (box && ends_unchecked(key)) return 2 | restore;
  }
  bool solo = edited_alone(rh, f);
  if (key == KEY_F1) {
    if ((f->lmode & EDIT_HELP_LINE) && !(rh->helpstate & HELP_BOX)) {
      if (pa_help_show(rh, f, HELP_BOX | HELP_BOX_AGAIN)) return CHECK_HANDLED;
      if (solo) return pa_ifield_stamp(rh, f);
    } else {
      if (rh->helpstate != 0 && editop(rh, EDITOP_HELP) != nullptr) {
        editop(rh, EDITOP_HELP)(rh, f);
        return CHECK_HANDLED;
      }
      if (pa_help_show(rh, f, HELP_LINE | HELP_BOX | HELP_BOX_AGAIN)) return CHECK_HANDLED;
      return pa_ifield_stamp(rh, f);
    }
  }
  if (key >= KEY_END && key <= KEY_PGUP) {
    if (f->ltype == PA_TYPE_CHARSET || f->ltype == PA_TYPE_YESNO) return 2 | restore;
    if ((key == KEY_INSERT || key == KEY_DELETE) && f->lsl == 1) return 2 | restore;
    if ((key == KEY_PGDN || key == KEY_PGUP) && f->ldh < 2) return 2 | restore;
  }
  if (const CWMfkey_control* e = fkey_entry(rh, key); e != nullptr && e->action == FKEY_ROUTINE) {
    if (e->fkroutine != nullptr) e->fkroutine(f);
    return CHECK_HANDLED;
  }
  if (key == KEY_MOUSE_DRAG || key == KEY_IGNORED) return 2 | restore;
  if (key == KEY_ESCAPE_ALT || key == KEY_ESCAPE_ALT2) {
    f->lexit = KEY_ESCAPE;
    return restore;
  }
  if (key == KEY_MOUSE_PICK) {
    if (!mouse_on(rh)) return 1 | restore;
    int col = 0, row = 0;
    if (pa_mouse_in_field(rh, f)) {
      if (!mouse_entry(rh, f, col, row)) return 1 | restore;
      f->lcurx = static_cast<PP16>(col);
      f->lcury = static_cast<PP16>(row);
      return CHECK_HANDLED;
    }
    if (f->llist == nullptr) {
      f->lexit = KEY_ACCEPT;
      return restore;
    }
    int n = pa_field_at(rh, rh->keysrc->mousecol, rh->keysrc->mouserow);
    for (int i = 1; n > 0 && f->llist[i - 1] != nullptr; ++i)
      if (i == n) return (f->llist[i - 1]->flags & FLD_INPUT) ? restore : (1 | restore);
    return 1 | restore;
  }
  pa_fieldfn filter = pa_keyfilt_for(rh, f->ltype);
  return (filter != nullptr ? filter(rh, f) : 0) | restore;
}

namespace {

// Word left: the start of the word under or before the cursor. Returns
// true when the run must end because the cursor went to the row above.
bool word_left(ifcb* f) {
  int start = f->lcurx;
  int p = start;
  int h = f->lhome;
  if (p > h && !pa_ifield_blank_at(f, p) && !pa_ifield_blank_at(f, p - 1)) {
    while (p - 1 >= h && !pa_ifield_blank_at(f, p - 1)) --p;
  } else {
    --p;
    while (p > h - 1 && pa_ifield_blank_at(f, p)) --p;
    while (p > h - 1 && !pa_ifield_blank_at(f, p)) --p;
    ++p;
  }
  if (p == start && f->lcury > 0) {
    --f->lcury;
    f->lcurx = static_cast<PP16>(pa_ifield_text_end(f));
    return true;
  }
  f->lcurx = static_cast<PP16>(std::max(p, 0));
  return false;
}

// Word right: the start of the next word. Returns true when the cursor
// stands at or after the row's text end and the field must be left.
bool word_right(ifcb* f) {
  int p = f->lcurx;
  int e = p + pa_ifield_room(f);
  while (p < e && !pa_ifield_blank_at(f, p)) ++p;
  while (p < e && pa_ifield_blank_at(f, p)) ++p;
  if (p < e) {
    f->lcurx = static_cast<PP16>(p);
    return false;
  }
  int end = pa_ifield_text_end(f);
  if (f->lcurx < end) {
    f->lcurx = static_cast<PP16>(end);
    return false;
  }
  return true;
}


// --- the keystroke run: one handler per key ---------------------------------

// What a key's handler asks of the run.
enum class key_step {
  next,        // put the cursor back and read the next key
  next_as_is,  // read the next key; the handler placed the cursor itself
  leave,       // leave the row or the field if its check lets go (to run.leave)
  end_run,     // end the run at once, without the field's check
};

// Where the cursor goes when a leave is allowed.
enum class leave_to { stay, next_row, prev_row_end, up, down, next_row_home, page_up };

struct key_run;
using key_handler = key_step (*)(key_run&);

// One keystroke run: the working copy of the caller's block and what the
// handlers share.
struct key_run {
  RHPS* rh;
  ifcb w;
  int first;               // 1 while no key of the run cleared it
  bool started_at_home;
  bool earlier_run_ended;  // the caller's block came back from a run before
  PP16 code;               // the key; a handler may change it (it becomes lexit)
  leave_to leave;
  bool pasted;             // the key came inside a bracketed paste
  key_handler as_pasted;   // what it does there, decided as it was read
};

key_step leave_for(key_run& run, leave_to to) {
  run.leave = to;
  return key_step::leave;
}

key_step leave_here(key_run&) { return key_step::leave; }
// F10: leaves the field like leave_here and ends the panel input with it
// (pa_key_ends_panel).
key_step leave_panel(key_run&) { return key_step::leave; }
// Escape and its alternatives: end the run unchecked, and the panel input.
key_step stop_run(key_run&) { return key_step::end_run; }
key_step leave_up(key_run& run) { return leave_for(run, leave_to::up); }
key_step leave_down(key_run& run) { return leave_for(run, leave_to::down); }
key_step leave_next_row(key_run& run) { return leave_for(run, leave_to::next_row); }

// A key of no handler of its own: the function-key exits decide.
key_step fkey_exit(key_run& run) {
  const CWMfkey_control* e = fkey_entry(run.rh, run.code);
  if (e == nullptr) return key_step::next;
  if (e->action == FKEY_LEAVE_NOW) return key_step::end_run;
  if (fkey_leaves_checked(e, run.w.lfldno)) return key_step::leave;
  return key_step::next;
}

key_step type_char(key_run& run) {
  RHPS* rh = run.rh;
  ifcb& w = run.w;
  if ((w.lflags & FLD_CLEAR_ON_FIRST_KEY) && run.first && run.started_at_home &&
      !run.earlier_run_ended) {
    // From the cursor, which is still at lhome unless End (or a mouse
    // pick) moved it: End then typing adds to the text, it keeps it.
    pa_ifield_clear_tail(&w);
    pa_ifield_redraw_tail(rh, &w);
    pa_ifield_cursor(rh, &w);
    if (card_field(&w)) w.lvalid = 0;
  }
  run.first = 0;
  // Insert mode (nothing in this system switches it on): make room first.
  if (rh->insmode != 0 && data_col(&w) < w.llen) {
    pa_ifield_insert_blank(&w);
    pa_ifield_redraw_tail(rh, &w);
  }
  if (pa_ifield_type(rh, &w, 0) != 1) return key_step::next;
  // A full field moves on as accept; a pasted character moves on as the
  // paste's line breaks do, never leaving the panel.
  run.code = run.pasted ? EXIT_PASTED_LINE : KEY_ACCEPT;
  return leave_for(run, leave_to::next_row);
}

key_step pick_list(key_run& run) {
  RHPS* rh = run.rh;
  ifcb& w = run.w;
  pa_fieldfn pick = editop(rh, EDITOP_PICK);
  if (pick == nullptr) {
    run.code = 0xFFFF;  // no pick list installed: as any other key
    return fkey_exit(run);
  }
  if (w.lmode & EDIT_HELP_LINE) pa_help_remove(rh, HELP_LINE);
  int r = pick(rh, &w);
  if (w.lmode & EDIT_HELP_LINE) pa_help_show(rh, &w, HELP_LINE);
  pa_ifield_restore_att(rh, &w);
  if (r != 0) return key_step::next_as_is;
  w.lcurx = w.lhome;
  pa_ifield_redraw_tail(rh, &w);
  if (w.lflags & FLD_AUTO_EXIT) return key_step::next;
  return leave_for(run, leave_to::next_row);
}

key_step erase_left(key_run& run) {
  ifcb& w = run.w;
  if (w.lcurx > w.lhome) {
    char erase = static_cast<char>(w.lfill);
    if (const char* p = cell_at(&w, data_col(&w));
        p != nullptr && data_col(&w) < w.llen && static_cast<unsigned char>(*p) != w.lfill)
      erase = ' ';
    pa_ifield_step_left(&w);
    if (char* p = cell_at(&w, data_col(&w))) *p = erase;
    if (w.lflags & FLD_DIRECT_ECHO) echo_char(run.rh, &w, erase);
    pa_ifield_cursor(run.rh, &w);
  }
  return key_step::next;
}

key_step cursor_left(key_run& run) {
  ifcb& w = run.w;
  if (w.lcurx > w.lhome) {
    pa_ifield_step_left(&w);
  } else if (w.lcury > 0) {
    return leave_for(run, leave_to::prev_row_end);
  } else {
    w.lcurx = static_cast<PP16>(w.llen > 0 ? w.llen - 1 : 0);
    if (!card_field(&w)) run.first = 0;
  }
  return key_step::next;
}

key_step cursor_right(key_run& run) {
  ifcb& w = run.w;
  if (w.lcurx + 1 < w.llen) {
    if (!card_field(&w)) run.first = 0;
    const char* p = cell_at(&w, data_col(&w));
    w.lkey = w.lchar = p != nullptr ? static_cast<unsigned char>(*p) : w.lfill;
    if (pa_ifield_type(run.rh, &w, !(w.lmode & EDIT_RETYPE_TESTS)) == 1)
      return leave_for(run, leave_to::next_row);
  } else {
    w.lcurx = w.lhome;
    if (w.lrows > 1) w.lcury = static_cast<PP16>(w.lcury + 1 >= w.lrows ? 0 : w.lcury + 1);
  }
  return key_step::next;
}

// End: to the end of the text; End (not its alternative) pressed there
// leaves the field.
key_step to_end(key_run& run) {
  ifcb& w = run.w;
  PP16 before = w.lcurx;
  int text_end = pa_ifield_text_end(&w);
  if (text_end == 0 && !pa_ifield_row_empty(&w)) {
    w.lcurx = w.llen;
    w.lhoff = 0;
  } else {
    w.lcurx = static_cast<PP16>(text_end);
  }
  if (run.code == KEY_END && w.lcurx == before) return key_step::leave;
  return key_step::next;
}

key_step insert_blank(key_run& run) {
  ifcb& w = run.w;
  if (card_field(&w) && run.first) clear_from_home(run.rh, &w);
  pa_ifield_insert_blank(&w);
  pa_ifield_redraw_tail(run.rh, &w);
  return key_step::next;
}

key_step delete_at_cursor(key_run& run) {
  ifcb& w = run.w;
  if (card_field(&w)) {
    if (run.first) clear_from_home(run.rh, &w);
    w.lvalid = 0;
  }
  pa_ifield_delete_char(&w);
  pa_ifield_redraw_tail(run.rh, &w);
  return key_step::next;
}

// Splitting or joining rows repaints the field from the cursor row down.
void after_row_change(key_run& run) {
  paint_from_cursor(run.rh, &run.w);
  pa_ifield_cursor(run.rh, &run.w);
  run.first = 0;
}

key_step split_row(key_run& run) {
  ifcb& w = run.w;
  if (w.ldh > 1 && data_row(&w) < w.ldh - 1) {
    pa_ifield_split_row(&w);
    after_row_change(run);
  }
  return key_step::next;
}

key_step join_rows(key_run& run) {
  ifcb& w = run.w;
  if (w.ldh > 1 && w.lhoff + w.lvoff < w.ldh - 1) {
    pa_ifield_join_rows(&w);
    after_row_change(run);
    return key_step::next;
  }
  return leave_for(run, leave_to::page_up);
}

// Shift+PgUp: joins the rows at the row's start, else clears the row from
// the cursor (refused when the fill character is not in the field's set).
key_step join_or_clear(key_run& run) {
  ifcb& w = run.w;
  if (w.lcurx == w.lhome && w.lhoff == 0 && w.ldh > 1) {
    pa_ifield_join_rows(&w);
    after_row_change(run);
  } else if (w.lxa != nullptr && (w.lxa->xbits & (1 << XA_CHARSET)) &&
             w.lxa->xattr[XA_CHARSET] != nullptr &&
             std::strchr(w.lxa->xattr[XA_CHARSET], static_cast<char>(w.lfill)) == nullptr) {
    beep(run.rh);
  } else {
    pa_ifield_clear_tail(&w);
    if (w.lcurx < w.llen) {
      run.first = 0;
      pa_ifield_redraw_tail(run.rh, &w);
    }
  }
  return key_step::next;
}

key_step word_left_key(key_run& run) { return word_left(&run.w) ? key_step::end_run : key_step::next; }

key_step word_right_key(key_run& run) {
  return word_right(&run.w) ? leave_for(run, leave_to::next_row_home) : key_step::next;
}

// Home: to the row's start, then the field's; Home (not its alternative)
// pressed at the field's very start leaves it.
key_step to_home(key_run& run) {
  ifcb& w = run.w;
  if (run.code == KEY_HOME && w.lcurx == w.lhome && w.lcury == 0 && w.lhoff == 0 && w.lvoff == 0)
    return key_step::leave;
  if (w.lcurx > w.lhome) {
    w.lcurx = w.lhome;
  } else if (w.lcury > 0) {
    w.lcury = 0;
  } else {
    w.lcurx = w.lhome;
  }
  run.first = 0;
  return key_step::next;
}

// A line break of a paste (the KEY_ACCEPT of pa_read_text_key): the next
// row as accept, through the field's check as accept, but a blank line is
// text, never the end of a text edited alone, and past the field's last
// row it leaves the field of a panel as Enter does, and the paste ends in
// a field edited alone, whose edit it never ends (window_edge).
key_step pasted_line_break(key_run& run) {
  run.code = EXIT_PASTED_LINE;
  return leave_for(run, leave_to::next_row);
}

// What a key does in a field: typed, and read inside a bracketed paste. A
// paste is text: its characters are typed and its line breaks move on; any
// other key of it does nothing (it never searches, picks, saves or leaves)
// but ring the paste's one bell.
struct edit_key {
  key_handler typed;
  key_handler pasted = nullptr;   // null: dropped
};

// The keys the editor knows; any other goes to the function-key exits.
constexpr pa_key_entry<edit_key> kEditKeys[] = {
    {KEY_NONE, {type_char, type_char}},   // a character (its code is in lkey)
    {KEY_F4, {pick_list}},
    {KEY_PICK_ALT, {pick_list}},
    {KEY_ACCEPT, {leave_next_row, pasted_line_break}},
    {KEY_ACCEPT_ALT, {leave_next_row}},
    {KEY_ESCAPE, {stop_run}},
    {KEY_F12, {stop_run}},
    {KEY_ESCAPE_ALT, {stop_run}},
    {KEY_TAB, {leave_here}},
    {KEY_F10, {leave_panel}},
    {KEY_SHIFT_HOME, {leave_here}},
    {KEY_SHIFT_END, {leave_here}},
    {KEY_BACKTAB, {leave_here}},
    {KEY_MOUSE_PICK, {leave_here}},
    {KEY_BACKSPACE, {erase_left}},
    {KEY_LEFT, {cursor_left}},
    {KEY_RIGHT, {cursor_right}},
    {KEY_UP, {leave_up}},
    {KEY_DOWN, {leave_down}},
    {KEY_END, {to_end}},
    {KEY_END_ALT, {to_end}},
    {KEY_INSERT, {insert_blank}},
    {KEY_DELETE, {delete_at_cursor}},
    {KEY_PGDN, {split_row}},
    {KEY_SHIFT_PGDN, {split_row}},
    {KEY_PGUP, {join_rows}},
    {KEY_SHIFT_PGUP, {join_or_clear}},
    {KEY_SHIFT_LEFT, {word_left_key}},
    {KEY_SHIFT_RIGHT, {word_right_key}},
    {KEY_HOME, {to_home}},
    {KEY_HOME_ALT, {to_home}},
};
static_assert(pa_keys_distinct(kEditKeys), "a key has one handler");

// A key the table does not know goes to the function-key exits typed, and
// is dropped pasted.
edit_key edit_key_for(PP16 key) { return pa_key_handler(kEditKeys, key, edit_key{fkey_exit}); }

// stop_run's keys, and 253, which the pre-check turns into escape.
bool ends_unchecked(PP16 key) { return key == KEY_ESCAPE_ALT2 || edit_key_for(key).typed == stop_run; }

// The keys whose change can lengthen the field's text: a character (and the
// word it carries down), a blank inserted, a row split.
constexpr key_handler kTextGrowing[] = {type_char, insert_blank, split_row};

// Runs the key's handler. In a field with a text room, a key whose change
// would take the text past it is refused with the bell: the data, the
// cursor and the screen stay as they were.
key_step within_text_room(key_run& run, key_handler handler) {
  ifcb& w = run.w;
  const std::size_t size = static_cast<std::size_t>(w.ldh) * w.ldw;
  if (w.ltextroom <= 0 || w.ldata == nullptr ||
      std::find(std::begin(kTextGrowing), std::end(kTextGrowing), handler) == std::end(kTextGrowing))
    return handler(run);
  const std::vector<char> data_before(w.ldata, w.ldata + size);
  const key_run before = run;
  const key_step step = handler(run);
  if (joined_length(w.ldata, w.ldh, w.ldw) <= w.ltextroom) return step;
  std::memcpy(w.ldata, data_before.data(), size);
  run = before;
  paint_all(run.rh, run.w);
  beep(run.rh);
  return key_step::next;
}

// A field that takes text, and so pastes: a yes/no or enumeration field
// holds one of its values (a question's answer), which a paste never gives.
bool takes_text(const ifcb* f) {
  const int type = f->ltype & ~PA_FIELD_TYPE_CARD;
  return type != PA_TYPE_YESNO && type != PA_TYPE_ENUM;
}

// The next key of the run, through the pre-check: false when the pre-check
// refused it (with a beep), dropped it or handled it itself. What a pasted
// key does is decided here, once, by the key as it came: one that does
// nothing in a field is dropped with the paste's bell before the
// pre-check, which would act on it (F1 shows help or stamps the date, a
// help box's Escape closes the box, a function key's routine runs).
bool next_key(key_run& run) {
  RHPS* rh = run.rh;
  ifcb& w = run.w;
  PP16 key;
  run.pasted = false;
  if (w.lpend != 0) {
    key = w.lpend;
    w.lpend = 0;
  } else {
    key = takes_text(&w) ? pa_read_text_key(rh, run.pasted) : pa_read_key(rh);
    rh->keyreading = 0;
  }
  run.as_pasted = run.pasted ? edit_key_for(static_cast<PP16>(key & 0xFF)).pasted : nullptr;
  if (run.pasted && run.as_pasted == nullptr) {
    beep(rh);
    return false;
  }
  w.lexit = key;
  int pre = pa_ifield_prekey(rh, &w);
  if (pre & CHECK_RESTORE) pa_ifield_restore_att(rh, &w);
  pre &= ~CHECK_RESTORE;
  w.lkey = pa_key_char(w.lexit);
  w.lexit = static_cast<PP16>(w.lexit & 0xFF);
  if (pre == 1) beep(rh);
  return pre != 1 && pre != 2;
}

// What a leave to the row above or below does when the cursor stands on
// the window's first or last row.
enum class row_edge {
  inside,      // the row is in the window, or the leave keeps the row
  scroll,      // the data has the row: the window moves over it
  closed,      // a new line past the last data row of a field edited alone: refused
  leaves,      // off the field (in a panel, to its neighbour or to the panel's end)
  paste_ends,  // a pasted line break off a field edited alone: checked, and the paste ends
};

row_edge window_edge(RHPS* rh, const ifcb& w, leave_to to, PP16 code, int& step) {
  switch (to) {
    case leave_to::next_row:
    case leave_to::next_row_home:
    case leave_to::down:
      step = 1;
      break;
    case leave_to::up:
      step = -1;
      break;
    default:
      step = 0;
      return row_edge::inside;
  }
  const int y = w.lcury + step;
  if (y >= 0 && y < w.lrows) return row_edge::inside;
  const int r = data_row(&w) + step;
  if (w.ldh >= 2 && r >= 0 && r < w.ldh) return row_edge::scroll;
  const bool alone = edited_alone(rh, &w);
  // Ending the edit here would hand the rest of a text typed or pasted to
  // the caller, which takes it for its own keys. Up and Down leave as ever.
  if (w.ldh >= 2 && alone && to != leave_to::up && to != leave_to::down) return row_edge::closed;
  // A paste leaves a field as the Enter typed does, but never ends the
  // caller's input: in a panel the panel input loop sees to that.
  return code == EXIT_PASTED_LINE && alone ? row_edge::paste_ends : row_edge::leaves;
}

// A leave the field's check allows: the exit code, and the cursor where the
// key sends it. False (the cursor put back) when the check holds the field,
// when a new line is asked for past the last row of a field edited alone
// (refused with a beep), or when a pasted line break that the check lets
// go would end the edit of a field edited alone (the paste ends there).
bool leave_field(key_run& run) {
  RHPS* rh = run.rh;
  ifcb& w = run.w;
  int step = 0;
  const row_edge edge = window_edge(rh, w, run.leave, run.code, step);
  if (edge == row_edge::closed) {
    beep(rh);
    pa_ifield_cursor(rh, &w);
    return false;
  }
  if (!pa_ifield_leave_check(rh, &w) || edge == row_edge::paste_ends) {
    // A paste goes no further than a field that holds it, nor than the
    // end of the field's edit.
    if (run.pasted) pa_discard_paste(rh);
    pa_ifield_cursor(rh, &w);
    return false;
  }
  w.lexit = run.code;
  switch (run.leave) {
    case leave_to::stay:
      break;
    case leave_to::next_row:
    case leave_to::next_row_home:
      w.lcury = static_cast<PP16>(w.lcury + 1);
      w.lcurx = w.lhome;
      break;
    case leave_to::prev_row_end:
      w.lcury = static_cast<PP16>(w.lcury - 1);
      w.lcurx = static_cast<PP16>(w.llen > 0 ? w.llen - 1 : 0);
      break;
    case leave_to::up:
      w.lcury = static_cast<PP16>(w.lcury - 1);
      break;
    case leave_to::down:
      w.lcury = static_cast<PP16>(w.lcury + 1);
      break;
    case leave_to::page_up:
      if (w.lvoff < w.lrows) {
        w.lvoff = 0;
        w.lcury = 0;
      } else {
        w.lvoff = static_cast<PP16>(w.lvoff - w.lrows);
      }
      if (w.lhoff == 0) paint_all(rh, w);
      break;
  }
  if (edge == row_edge::scroll) {
    w.lcury = static_cast<PP16>(w.lcury - step);
    w.lvoff = static_cast<PP16>(w.lvoff + step);
    paint_all(rh, w);
  }
  return true;
}

}  // namespace

int pa_ifield_keys(RHPS* rh, ifcb* caller) {
  key_run run{rh, *caller, 1, caller->lcurx == caller->lhome, caller->lexit != 0, 0, leave_to::stay, false, nullptr};
  pa_ifield_cursor(rh, &run.w);
  for (;;) {
    if (!next_key(run)) continue;
    run.code = run.w.lexit;
    // Backspace moves left in a yes/no field, and over a card field's text
    // until its first key.
    if (run.code == KEY_BACKSPACE && (run.w.ltype == PA_TYPE_YESNO || (card_field(&run.w) && run.first)))
      run.code = KEY_LEFT;
    run.leave = leave_to::stay;
    const key_handler handler = run.pasted ? run.as_pasted : edit_key_for(run.code).typed;
    const key_step step = within_text_room(run, handler);
    if (step == key_step::end_run) break;
    if (step == key_step::leave) {
      if (leave_field(run)) break;
      continue;
    }
    if (step == key_step::next) pa_ifield_cursor(rh, &run.w);
  }
  *caller = run.w;
  return run.first;
}

namespace {

bool rows_empty_from(ifcb* f, int from_row) {
  ifcb probe = *f;
  for (int r = from_row; r < f->ldh; ++r) {
    probe.lcury = static_cast<PP16>(r - f->lvoff);
    if (!pa_ifield_row_empty(&probe)) return false;
  }
  return true;
}

// Accept on an empty row below which all rows are empty closes a multi-row
// text edited on its own.
bool closes_multirow_text(RHPS* rh, ifcb* f) {
  if (!edited_alone(rh, f) || f->ldh <= 2 || f->lexit != KEY_ACCEPT) return false;
  if (f->lcurx != 0 || f->lhoff != 0) return false;
  int r = data_row(f);
  return r > 1 && r < f->ldh && rows_empty_from(f, r - 1);
}

// A run ended by a key that leaves the field wherever the cursor stands
// ends the edit; End and Home do when they left from the text's end or the
// field's very start.
bool ends_edit(RHPS* rh, const ifcb* f) {
  const key_handler h = edit_key_for(f->lexit).typed;
  if (h == leave_here || h == leave_panel || h == stop_run) return true;
  if (f->lexit == KEY_END) return true;
  if (f->lexit == KEY_HOME) return f->lcurx == 0 && f->lcury == 0 && f->lhoff == 0 && f->lvoff == 0;
  const CWMfkey_control* e = fkey_entry(rh, f->lexit);
  return e != nullptr && (e->action == FKEY_LEAVE_NOW || fkey_leaves_checked(e, f->lfldno));
}

}  // namespace

int pa_key_ends_panel(PP16 key) {
  const key_handler h = edit_key_for(key).typed;
  return h == stop_run || h == leave_panel;
}

int pa_key_ends_panel_checked(PP16 key) { return edit_key_for(key).typed == leave_panel; }

int pa_ifield_edit(RHPS* rh, ifcb* caller) {
  ifcb w = *caller;
  if (w.ltype == PA_TYPE_PASSWORD) w.lmode |= EDIT_RETYPE_TESTS;
  if (w.ldw < w.lsl || w.ldh < w.lrows || w.lsl == 0 || w.lrows == 0) return 0;
  const PP16 flags = w.lflags;
  const PP16 valid = w.lvalid;
  if (card_field(&w)) w.lflags |= FLD_CLEAR_ON_FIRST_KEY;
  if (w.lmode & EDIT_HELP_LINE) pa_help_show(rh, &w, HELP_LINE);
  if (!(w.lmode & EDIT_KEEP_CURSOR)) {
    w.lcurx = 0;
    w.lcury = 0;
  }
  // A program may hand over any cursor and offsets: keep the window inside
  // the data area and the cursor inside the window.
  w.lvoff = static_cast<PP16>(std::min<int>(w.lvoff, w.ldh - w.lrows));
  w.lhoff = static_cast<PP16>(std::min<int>(w.lhoff, w.ldw - w.lsl));
  if (w.lcury >= w.lrows) w.lcury = static_cast<PP16>(w.lrows - 1);
  if (w.lcurx > w.lsl) w.lcurx = w.lsl;
  int mcol = 0, mrow = 0;
  if (mouse_on(rh) && mouse_entry(rh, &w, mcol, mrow)) {
    w.lcurx = static_cast<PP16>(mcol);
    w.lcury = static_cast<PP16>(mrow);
  }
  w.lpend = 0;
  const PP16 att = w.latt;
  const PP16 catt = w.lcatt;
  bool highlighted = false;
  if ((w.lmode & EDIT_HIGHLIGHT) && rh->selatt != 0 && rh->selatt != w.latt) {
    w.latt = rh->selatt;
    w.lcatt = 0;
    show_once(rh, &w);
    highlighted = true;
  }
  pa_set_attribute(rh, w.latt);
  pa_ifield_entry_span(&w);
  if (mask_in_force(&w) && w.lcurx == 0) w.lcurx = w.lhome;

  bool untouched = true;
  PP16 endx = w.lcurx, endy = w.lcury;
  for (;;) {
    endx = w.lcurx;
    endy = w.lcury;
    pa_ifield_entry_span(&w);
    if (!pa_ifield_keys(rh, &w)) untouched = false;
    bool closed = closes_multirow_text(rh, &w);
    if (untouched && w.lexit == KEY_ACCEPT) w.lexit = EXIT_ACCEPT_UNTOUCHED;
    if (closed || ends_edit(rh, &w)) break;
    auto row = static_cast<std::int16_t>(w.lcury);
    if (row < 0 || row >= w.lrows) break;
  }

  pa_set_attribute(rh, 0);
  // The card handling of this edit (first-key clear, validator 0 after a
  // delete) ends with it, before the field is shown again: a card field
  // left must show its masked form.
  w.lflags = flags;
  w.lvalid = valid;
  if (highlighted || w.lcatt != catt) {
    w.latt = att;
    w.lhoff = 0;
    w.lvoff = 0;
    if (w.lexit == KEY_ESCAPE) w.lcatt = catt;
    show_once(rh, &w);
  }
  w.lcurx = endx;
  w.lcury = endy;
  if (w.lmode & EDIT_HELP_LINE) pa_help_remove(rh, HELP_LINE);
  *caller = w;
  caller->lmode &= static_cast<PP16>(~EDIT_KEEP_CURSOR);
  return 0;
}

PP16 pa_field_edit(RHPS* rh, panfcb* field, PP16 mode, int text_room) {
  ifcb f{};
  pa_ifcb_from_panfcb(rh, &f, field);
  f.lmode = mode;
  f.ltextroom = static_cast<std::int16_t>(std::clamp(text_room, 0, 0x7FFF));
  pa_ifield_edit(rh, &f);
  pa_panfcb_from_ifcb(field, &f);
  return f.lexit;
}
