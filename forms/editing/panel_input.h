// The panel input loop: edits the input fields of a panel one after another,
// asks the panel's validation callback after every field and moves to the
// next, the previous or a named field until a key or the callback ends it.
#pragma once

#include "forms/state.h"

// Results of the panel check (and of the validation callback, where 0 means
// "let the exit key decide"; any positive value names a field).
inline constexpr int PANEL_CHECK_END = -1;
inline constexpr int PANEL_CHECK_AGAIN = -2;

// Result of a panel input in which no field was edited.
inline constexpr PP16 PANEL_NO_FIELD = 0xFFFF;

// Runs the loop over the list from its second entry (the panel class keeps
// an empty first entry).
PP16 pa_panel_input(RHPS* rh, panfcb** fields, PP16 mode, PP16 options);
// The exit key of the last field edited, or PANEL_NO_FIELD.
PP16 pa_panel_input_loop(RHPS* rh, panfcb** fields, PP16 mode, PP16 options);
// The panel check after one field edit: -1 end the input, -2 edit the same
// field again, n > 0 continue at field n, 0 move on by the exit key.
int pa_panel_field_check(RHPS* rh, ifcb* f);
// The number of the field the input goes on at after field n moving on
// (the next input field of an active group), 0 when n is the last.
int pa_panel_next_field(RHPS* rh, panfcb** fields, int n);
