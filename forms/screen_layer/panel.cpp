/*
 * Implements pnl_base over a loader-built field list with a null entry at each end. It also wraps
 * the engine calls pald, pa_panel_input and pa_panel_apply so that the group range, validation
 * callback and accept flag set for one call are put back afterwards. change_fields asks for a user
 * field number and maps it through fldmap to a list index. It then picks a selectable field near
 * that index and runs validated input from there, repeating until the user answers 0 or escapes.
 */
#include "forms/screen_layer/panel.h"

#include "base/check.h"
#include "forms/editing/panel_input.h"
#include "forms/fields/display.h"
#include "forms/fields/field_types.h"
#include "forms/screen_layer/screen.h"

namespace {

constexpr std::uint8_t default_fldmap[] = {1};

// Sets the active group range for the length of one engine call; -1 leaves
// an end as it is. The old ends come back in reverse order.
class group_range {
 public:
  // Only an end that is not -1 is saved and overwritten, and the destructor restores only the ends
  // it changed.
  group_range(int lowest, int highest) {
    if (lowest != -1) {
      saved_lo_ = g_rhps->grouplo;
      g_rhps->grouplo = static_cast<std::int16_t>(lowest);
      lo_set_ = true;
    }
    if (highest != -1) {
      saved_hi_ = g_rhps->grouphi;
      g_rhps->grouphi = static_cast<std::int16_t>(highest);
      hi_set_ = true;
    }
  }
  ~group_range() {
    if (hi_set_) g_rhps->grouphi = saved_hi_;
    if (lo_set_) g_rhps->grouplo = saved_lo_;
  }
  group_range(const group_range&) = delete;
  group_range& operator=(const group_range&) = delete;

 private:
  std::int16_t saved_lo_ = 0, saved_hi_ = 0;
  bool lo_set_ = false, hi_set_ = false;
};

// The null-ended list that pa_panel_apply walks: without the panel's empty
// first entry (pald and pa_panel_input take the whole list and skip it).
panfcb** applied_list(panfcb** list) { return list + 1; }

}  // namespace

pnl_base::pnl_base(panfcb** list, int length) : list_(list), length_(length) {}

int pnl_base::userfldmap(int userfldno) const {
  TNZ_ASSERT((userfldno >= minfldno()) && (userfldno <= maxfldno()));
  // fldmap is indexed by user number minus one; with the default {1} and maxfldno 1, only number 1
  // is valid, and it maps to list index 1, the first field.
  return fldmap()[userfldno - 1];
}

const std::uint8_t* pnl_base::fldmap() const { return default_fldmap; }

int pnl_base::display(int mode, int options, int lowest_group, int highest_group) {
  return my_pald(fields(), mode, options, lowest_group, highest_group);
}

PP16 pnl_base::input(int mode, int options) {
  return pa_panel_input(g_rhps, fields(), static_cast<PP16>(mode), static_cast<PP16>(options));
}

PP16 pnl_base::input_validated(int mode, int options, pa_validcb routine, int accept, int lowest_group,
                               int highest_group) {
  return panel_input(fields(), mode, options, routine, accept, lowest_group, highest_group);
}

int pnl_base::clear_all(int mode, int options, int lowest_group, int highest_group) {
  group_range range(lowest_group, highest_group);
  return pa_panel_apply(g_rhps, applied_list(fields()), pa_ifield_clear, mode, APPLY_INPUT | APPLY_COPYBACK_NUMERIC,
                        options);
}

int pnl_base::start_field_for(int n) {
  const int highest = maxfldno();
  panfcb** list = fields();
  // Indices 0 and length_ - 1 are the null ends of the list, so only 1 to length_ - 2 are tested.
  auto selectable = [&](int index) { return index >= 1 && index < length_ - 1 && field_selectable(list[index]); };
  int start = 0;
  int here = userfldmap(n);
  if (selectable(here)) start = here;
  // The search order is the own index, then list indices up to the next user field's index, then
  // back down to the previous one's, then further user fields forward, then backward. For example,
  // with fldmap {1,4,7} and n 2, it tries 4, then 5 to 7, then 3 to 1, then 7 and 1. If nothing is
  // selectable, the unselectable own index is returned.
  if (!start && n + 1 <= highest) {
    for (int i = here + 1; i <= userfldmap(n + 1) && !start; ++i) {
      if (selectable(i)) start = i;
    }
  }
  if (!start && n - 1 > 0) {
    for (int i = here - 1; i >= userfldmap(n - 1) && !start; --i) {
      if (selectable(i)) start = i;
    }
  }
  for (int k = n + 1; k <= highest && !start; ++k) {
    if (selectable(userfldmap(k))) start = userfldmap(k);
  }
  for (int k = n - 1; k >= 1 && !start; --k) {
    if (selectable(userfldmap(k))) start = userfldmap(k);
  }
  return start ? start : here;
}

int pnl_base::change_fields(pa_validcb routine, int mode, field_number_check check) {
  const int highest = maxfldno();
  for (;;) {
    int n = ask_field_number(1, highest, nullptr, check);
    // -1 from the prompt means escape and maps to 2; an escape out of the validated input below
    // also ends the loop with 2.
    if (n == -1) return 2;
    if (n == 0) return 0;
    int start = start_field_for(n);
    g_rhps->startfield = static_cast<std::int16_t>(start);
    if (input_validated(mode, 2, routine, 1, -1, -1) == 2) return 2;
  }
}

int pnl_base::input_then_change(pa_validcb routine, int mode, field_number_check check) {
  if (input_validated(mode, 2, routine, 0, -1, -1) == 2) return 2;
  return change_fields(routine, mode, check);
}

PP16 panel_input(panfcb** list, int mode, int options, pa_validcb routine, int accept, int lowest_group,
                 int highest_group) {
  // These are saved here and restored after the call so that a callback or accept flag set for
  // this input does not stay in force for later panel input. The group range is restored first,
  // when its scope closes.
  pa_validcb saved_routine = g_rhps->validcb;
  std::int32_t saved_accept = g_rhps->acceptflag;
  g_rhps->validcb = routine;
  g_rhps->acceptflag = accept;
  PP16 result;
  {
    group_range range(lowest_group, highest_group);
    result = pa_panel_input(g_rhps, list, static_cast<PP16>(mode), static_cast<PP16>(options));
  }
  g_rhps->acceptflag = saved_accept;
  g_rhps->validcb = saved_routine;
  return result;
}

int my_pald(panfcb** list, int mode, int options, int lowest_group, int highest_group) {
  group_range range(lowest_group, highest_group);
  int pald_retval = pald(g_rhps, list, mode, options);
  TNZ_ASSERT(pald_retval == 0);
  return pald_retval;
}

int field_selectable(const panfcb* f) {
  // Both ends of the group range are inclusive.
  return (f->flags & FLD_INPUT) && f->group >= g_rhps->grouplo && f->group <= g_rhps->grouphi;
}
