// The panel class: a field list built by the screen file loader plus the
// operations that display it, run the engine's input loop over it, clear it,
// and let the user pick a field to change. The panel does not own its list:
// the loader does, and the panel must not outlive it.
#pragma once

#include <cstdint>

#include "forms/screen_layer/prompts.h"
#include "forms/state.h"

class pnl_base {
 public:
  // list: entry 0 null, entries 1..n the fields, entry n + 1 null;
  // length n + 2.
  pnl_base(panfcb** list, int length);
  virtual void hook1() {}
  virtual void hook2() {}
  virtual int minfldno() const { return 1; }
  virtual int maxfldno() const { return 1; }
  // The field list index of a user field number (fldmap()[number - 1]).
  virtual int userfldmap(int userfldno) const;
  virtual panfcb** fields() { return list_; }
  virtual panfcb* field(int index) { return list_[index]; }
  virtual int list_length() { return length_; }
  virtual ~pnl_base() = default;
  // One byte per user field number; by default {1}.
  virtual const std::uint8_t* fldmap() const;

  int display(int mode, int options, int lowest_group, int highest_group);
  PP16 input(int mode, int options);
  PP16 input_validated(int mode, int options, pa_validcb routine, int accept, int lowest_group,
                       int highest_group);
  int clear_all(int mode, int options, int lowest_group, int highest_group);
  // 0 when the user answers 0, 2 when the user escapes.
  int change_fields(pa_validcb routine, int mode, field_number_check check);
  int input_then_change(pa_validcb routine, int mode, field_number_check check);
  // The list position at which change_fields starts for user field n: its
  // own field when selectable, else the nearest selectable neighbour.
  int start_field_for(int n);

 private:
  panfcb** list_;
  std::int32_t length_;
};

// The engine's panel input over a list (which starts with its empty entry),
// with the validation callback, accept flag and group range in force for its
// length; -1 leaves a range end as it is.
PP16 panel_input(panfcb** list, int mode, int options, pa_validcb routine, int accept, int lowest_group,
                 int highest_group);
// The engine's panel display with the group range in force.
int my_pald(panfcb** list, int mode, int options, int lowest_group, int highest_group);
// An input field whose group lies in the active range.
int field_selectable(const panfcb* f);
