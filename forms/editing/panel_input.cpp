// The panel input loop and the panel check after each field.
#include "forms/editing/panel_input.h"

#include <algorithm>
#include <string>
#include <vector>

#include "forms/editing/editor.h"
#include "forms/fields/display.h"
#include "forms/fields/field_text.h"
#include "forms/fields/field_types.h"
#include "forms/terminal/keyboard.h"
#include "forms/terminal/vscreen.h"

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

// The block of field n as its edit and its check take it.
void fill_block(RHPS* rh, panfcb** fields, int n, PP16 mode, ifcb& f) {
  f = ifcb{};
  pa_ifcb_from_panfcb(rh, &f, fields[n - 1]);
  f.lmode = static_cast<PP16>(mode ^ EDIT_HIGHLIGHT);
  f.lfldno = static_cast<PP16>(n);
  f.llist = fields;
  rh->curfield = static_cast<PP16>(n);
}

// A check result that holds field n (or ends the input): a paste that left
// the field goes no further.
bool holds(int r, int n) { return r < 0 || r == n; }

// Edits field n until the panel check stops asking for it again; returns
// the check result with the edited block in f. A field is left one way,
// whatever key left it, typed or pasted: through its check.
int edit_field(RHPS* rh, panfcb** fields, int n, PP16 mode, ifcb& f) {
  fill_block(rh, fields, n, mode, f);
  rh->startfield = static_cast<std::int16_t>(n);
  for (;;) {
    pa_ifield_edit(rh, &f);
    int r = f.lexit == KEY_ESCAPE ? PANEL_CHECK_END : pa_panel_field_check(rh, &f);
    if (f.lexit == EXIT_PASTED_LINE && holds(r, n)) pa_discard_paste(rh);
    if (r != PANEL_CHECK_AGAIN) return r;
    f.lmode |= EDIT_KEEP_CURSOR;
  }
}

// The fields' data as a check last let them go in this input. Until a
// check has, a field is seen while it holds its empty form (as clearing it
// leaves it): a field the clerk never entered, holding what the panel
// opened with, is the clerk's to fill, not the checks'. Any other data no
// check has let go are unseen, whatever put them there (a value given on
// the command line, a paste, another field's check).
class seen_fields {
 public:
  seen_fields(RHPS* rh, panfcb** fields, int n) {
    for (int k = 1; k <= n; ++k) data_.push_back(empty_form(rh, fields[k - 1]));
  }
  void note(panfcb** fields, int n) { data_[static_cast<std::size_t>(n - 1)] = data_of(fields[n - 1]); }
  bool unseen(panfcb** fields, int n) const { return data_[static_cast<std::size_t>(n - 1)] != data_of(fields[n - 1]); }

 private:
  static std::string data_of(const panfcb* f) {
    if (f->data == nullptr) return {};
    return std::string(f->data, static_cast<std::size_t>(f->datawidth) * f->dataheight);
  }
  static std::string empty_form(RHPS* rh, const panfcb* f) {
    std::string data = data_of(f);
    if (data.empty()) return data;
    ifcb b{};
    pa_ifcb_from_panfcb(rh, &b, f);
    b.ldata = data.data();
    pa_ifield_clear(rh, &b);
    return data;
  }
  std::vector<std::string> data_;
};

// The check of field n as leaving it runs it, with the key that ended the
// input: the field's own check, then the panel's. The result as the
// panel's (a field's own check that holds the field gives n).
int check_field(RHPS* rh, panfcb** fields, int n, PP16 mode, PP16 key, ifcb& f) {
  fill_block(rh, fields, n, mode, f);
  f.lexit = key;
  pa_ifield_entry_span(&f);
  const int r = pa_ifield_leave_check(rh, &f) ? pa_panel_field_check(rh, &f) : n;
  pa_set_attribute(rh, 0);
  return r == PANEL_CHECK_AGAIN ? n : r;
}

// Before an input ends through the checks (F10), every field unseen is
// checked, first to last, as if the clerk left it with that key. 0 when
// all let go; a field to go on at when one holds the input (or names
// another); PANEL_CHECK_END when a check ends it. A check may change other
// fields, seen ones too: they are checked again, up to twice as many
// checks as there are fields in all. A sweep that has not finished by then
// goes on at the field it stopped at: no field unseen passes unchecked.
int check_unseen(RHPS* rh, panfcb** fields, int count, PP16 mode, PP16 key, seen_fields& seen) {
  for (int checks = 0;; ++checks) {
    int n = 1;
    while (n <= count && !(selectable(rh, fields, n) && seen.unseen(fields, n))) ++n;
    if (n > count) return 0;
    if (checks == 2 * count) return n;
    ifcb f;
    const int r = check_field(rh, fields, n, mode, key, f);
    if (r == PANEL_CHECK_END) return r;
    pa_panfcb_from_ifcb(fields[n - 1], &f);
    if (r != 0) return r;
    seen.note(fields, n);
  }
}

// How a key that left a field ends the panel input, if it does.
enum class panel_end { none, unchecked, checked };

panel_end panel_end_for(RHPS* rh, PP16 key) {
  if (const CWMfkey_control* e = rh->fkeylookup != nullptr ? rh->fkeylookup(key) : nullptr) {
    if (e->action == FKEY_LEAVE_VALID) return panel_end::checked;
    if (e->action == FKEY_LEAVE_NOW) return panel_end::unchecked;
  }
  if (pa_key_ends_panel_checked(key)) return panel_end::checked;
  return pa_key_ends_panel(key) ? panel_end::unchecked : panel_end::none;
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
  seen_fields seen(rh, fields, n);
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
    if (r != cur) seen.note(fields, cur);
    if (r > 0) {
      noted = r;
      continue;
    }
    PP16 key = f.lexit;
    // A paste never ends the input: where its line break, let go by the
    // checks, would move on past the last field, the paste ends there.
    if (key == EXIT_PASTED_LINE && pa_panel_next_field(rh, fields, cur) == 0) {
      pa_discard_paste(rh);
      noted = cur;
      continue;
    }
    if (const panel_end end = panel_end_for(rh, key); end != panel_end::none) {
      const int held = end == panel_end::checked ? check_unseen(rh, fields, n, mode, key, seen) : 0;
      if (held == 0 || held == PANEL_CHECK_END) break;
      noted = held;
      continue;
    }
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
