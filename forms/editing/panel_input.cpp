// The panel input loop and the panel check after each field.
#include "forms/editing/panel_input.h"

#include <algorithm>

#include "forms/editing/editor.h"
#include "forms/fields/display.h"
#include "forms/fields/field_text.h"
#include "forms/terminal/keyboard.h"

namespace {


int field_count(panfcb** fields) {
  int n = 0;
  while (fields[n] != nullptr) ++n;
  return n;
}

bool selectable(RHPS* rh, panfcb** fields, int n) {
  const panfcb* p = fields[n - 1];
  if (!(p->flags & FLD_INPUT)) return false;
  if (pa_group_inactive(rh, p->group)) return false;
  return rh->skipmap == nullptr || rh->skipmap[n] == 0;
}

// Edits field n until the panel check stops asking for it again; returns
// the check result with the edited block in f.
int edit_field(RHPS* rh, panfcb** fields, int n, PP16 mode, ifcb& f) {
  f = ifcb{};
  pa_ifcb_from_panfcb(rh, &f, fields[n - 1]);
  f.lmode = static_cast<PP16>(mode ^ EDIT_HIGHLIGHT);
  f.lfldno = static_cast<PP16>(n);
  f.llist = fields;
  rh->curfield = static_cast<PP16>(n);
  rh->startfield = static_cast<std::int16_t>(n);
  for (;;) {
    pa_ifield_edit(rh, &f);
    // A field a paste moved on from is not checked: a check may search, or
    // end the input, which a paste never does.
    if (f.lexit == EXIT_PASTED_LINE) return 0;
    int r = f.lexit == KEY_ESCAPE ? PANEL_CHECK_END : pa_panel_field_check(rh, &f);
    if (r != PANEL_CHECK_AGAIN) return r;
    f.lmode |= EDIT_KEEP_CURSOR;
  }
}

bool function_key_ends(RHPS* rh, PP16 key) {
  if (rh->fkeylookup == nullptr) return false;
  const CWMfkey_control* e = rh->fkeylookup(key);
  return e != nullptr && (e->action == FKEY_LEAVE_VALID || e->action == FKEY_LEAVE_NOW);
}

// Where the loop goes after a field left with a key: on by one field, back
// by one, or to the first or the last field and on from there.
enum class panel_move { forward, backward, first, last };

constexpr pa_key_entry<panel_move> kPanelKeys[] = {
    {KEY_SHIFT_HOME, panel_move::first},
    {KEY_HOME, panel_move::first},
    {KEY_SHIFT_END, panel_move::last},
    {KEY_UP, panel_move::backward},
    {KEY_LEFT, panel_move::backward},
    {KEY_BACKTAB, panel_move::backward},
};
static_assert(pa_keys_distinct(kPanelKeys), "a key has one move");

}  // namespace

int pa_panel_next_field(RHPS* rh, panfcb** fields, int n) {
  const int count = field_count(fields);
  for (int next = std::max(n, 0) + 1; next <= count; ++next)
    if (selectable(rh, fields, next)) return next;
  return 0;
}

int pa_panel_field_check(RHPS* rh, ifcb* f) {
  int r = 0;
  if (rh->exittab != nullptr && rh->exittab[0] != nullptr) r = rh->exittab[0](rh, f);
  if (rh->validcb != nullptr) {
    int v = rh->validcb(f);
    if (v != 0) r = v;
  } else if (rh->acceptflag != 0 &&
             (f->lexit == KEY_NONE || f->lexit == KEY_ACCEPT || f->lexit == EXIT_ACCEPT_UNTOUCHED)) {
    r = PANEL_CHECK_END;
  }
  return r;
}

PP16 pa_panel_input_loop(RHPS* rh, panfcb** fields, PP16 mode, PP16 /*options*/) {
  const int n = field_count(fields);
  int noted = rh->startfield > 0 ? rh->startfield : 1;
  int step = 1;
  int cur = 0;
  PP16 result = PANEL_NO_FIELD;
  for (;;) {
    if (noted > 0) {
      cur = noted;
      noted = 0;
    } else {
      cur += step;
    }
    if (cur < 1) {
      cur = 1;
      step = 1;
    }
    if (cur > n) break;
    if (!selectable(rh, fields, cur)) continue;

    ifcb f;
    int r = edit_field(rh, fields, cur, mode, f);
    result = f.lexit;
    if (r == PANEL_CHECK_END) break;  // the field keeps its earlier state
    pa_panfcb_from_ifcb(fields[cur - 1], &f);
    if (r > 0) {
      noted = r;
      continue;
    }
    PP16 key = f.lexit;
    if (function_key_ends(rh, key)) break;
    if (pa_key_ends_panel(key)) break;
    switch (pa_key_handler(kPanelKeys, key, panel_move::forward)) {
      case panel_move::first:
        noted = 1;
        step = 1;
        break;
      case panel_move::last:
        noted = n;
        step = -1;
        break;
      case panel_move::backward:
        step = -1;
        break;
      case panel_move::forward:
        step = 1;
        break;
    }
  }
  rh->busy = 0;
  rh->curfield = 0;
  rh->lastfield = static_cast<PP16>(rh->startfield);
  rh->startfield = 0;
  return result;
}

PP16 pa_panel_input(RHPS* rh, panfcb** fields, PP16 mode, PP16 options) {
  return pa_panel_input_loop(rh, fields + 1, mode, options);
}
