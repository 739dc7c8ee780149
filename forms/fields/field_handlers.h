// The engine's own field handlers, installed in the routine tables of the
// field types (forms/fields/field_types.h): the default field check, the
// value-list check, the default cursor-key filter and the mouse-pick exit
// routine.
// Each takes the screen state and the field's input block.
#pragma once

#include "forms/state.h"

// Validator results.
inline constexpr int PA_VALID_ACCEPT = 0;
inline constexpr int PA_VALID_REPAINT = 1;   // accept, the field was rewritten
inline constexpr int PA_VALID_REFUSE = 2;

// Validator 0: a masked field is accepted; a numeric field runs the numeric
// check (hook slot 9) and shows its display form; a text field is
// right-justified or has stray blanks turned into fill characters.
int pa_valid_default(RHPS* rhp, ifcb* ifp);
// Validator 2: the row's first lsl characters must equal one of the values
// of the field's value list, padded with the fill character.
int pa_valid_list(RHPS* rhp, ifcb* ifp);
// Cursor-key filter of types 0, 1, 2, 4 and 6 (key in lexit): 1 refuses
// Insert, Delete, Page Down and Page Up in a masked field, and Page Down and
// Page Up in a multi-row numeric field whose key value list says so.
int pa_keyfilt_default(RHPS* rhp, ifcb* ifp);
// Exit routine 0: the number of the field under the mouse when the field was
// left with a mouse pick (251), else 0.
int pa_exit_mouse(RHPS* rhp, ifcb* ifp);
