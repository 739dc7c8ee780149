// The field editor: edits one field of a panel in place, key by key.
//
// Three levels: the cursor and text operations on an input block (each a
// small routine below), the keystroke run pa_ifield_keys that handles keys
// until one leaves the current row or the field, and pa_ifield_edit that
// repeats keystroke runs while the cursor stays inside the field's window.
// pa_field_edit is the form for a panel field block.
//
// Columns named "cursor" are window columns (lcurx, lcury); the data byte
// under the cursor is at column lcurx + lhoff of data row lcury + lvoff.
// Every routine that touches the data stays inside the current row's usable
// bytes, whatever the cursor and offsets hold.
#pragma once

#include "forms/state.h"

// Editor mode bits (ifcb::lmode) given by the editor's callers.
inline constexpr PP16 EDIT_RETYPE_TESTS = 0x0001;  // type 2: Right re-tests the character
inline constexpr PP16 EDIT_KEEP_CURSOR = 0x0400;   // start where the block's cursor stands
inline constexpr PP16 EDIT_HIGHLIGHT = 0x1000;     // show the field in selatt while editing
inline constexpr PP16 EDIT_HELP_LINE = 0x2000;     // show the field's help line while editing

// Exit code of a field left with accept when nothing was changed in it.
inline constexpr PP16 EXIT_ACCEPT_UNTOUCHED = 257;
// Exit code of a field of a panel left by a line break of a paste (or a
// pasted character that filled a field that moves on when full). The field
// is left as with accept, through the field's check and the panel's, which
// see a key that moves forward (is_forward_key) but accepts nothing: a
// paste never ends the panel input (on the panel's last field the paste
// ends there instead, pa_panel_input_loop). Its low byte is no key's.
inline constexpr PP16 EXIT_PASTED_LINE = 0x01FF;

// Edits a panel field (field number 0) with the given mode; returns the key
// that ended the edit. A text_room above 0 is the most characters the
// field's text may reach (ifcb::ltextroom).
PP16 pa_field_edit(RHPS* rh, panfcb* field, PP16 mode, int text_room = 0);
// Edits the field described by the block; writes the block back with lexit
// set. Returns 0.
int pa_ifield_edit(RHPS* rh, ifcb* f);
// 1 when a field left with the key ends the panel input: the escape keys
// and F10.
int pa_key_ends_panel(PP16 key);
// 1 when it ends the panel input once the panel's fields are checked: F10
// (the escape keys end it unchecked).
int pa_key_ends_panel_checked(PP16 key);
// One keystroke run; returns the first-key state (1 while no key of the run
// cleared it).
int pa_ifield_keys(RHPS* rh, ifcb* f);
// Runs the field's check; 1 when the field may be left, 0 when not.
int pa_ifield_leave_check(RHPS* rh, ifcb* f);
// Stores lkey at the cursor and advances; 1 when the field is full and must
// be left. skip_test leaves the keystroke test out.
int pa_ifield_type(RHPS* rh, ifcb* f, int skip_test);
// The pre-check run on the key in lexit: 0 handle it, 1 refuse, 2 drop it,
// 18 handled here; bit 0x10 asks the caller to restore attribute and cursor.
int pa_ifield_prekey(RHPS* rh, ifcb* f);

// Cursor and text operations.
int pa_ifield_room(const ifcb* f);
void pa_ifield_goto(RHPS* rh, const ifcb* f);
void pa_ifield_cursor(RHPS* rh, const ifcb* f);
void pa_ifield_redraw_tail(RHPS* rh, ifcb* f);
void pa_ifield_restore_att(RHPS* rh, const ifcb* f);
void pa_ifield_step_left(ifcb* f);
void pa_ifield_delete_char(ifcb* f);
void pa_ifield_insert_blank(ifcb* f);
void pa_ifield_clear_tail(ifcb* f);
int pa_ifield_blank_at(const ifcb* f, int col);
int pa_ifield_text_end(const ifcb* f);
int pa_ifield_row_empty(const ifcb* f);
void pa_ifield_split_row(ifcb* f);
void pa_ifield_join_rows(ifcb* f);

// First entry column and one past the last entry column of a row (lhome,
// llen), found from the edit mask; both relative to lhoff.
void pa_ifield_entry_span(ifcb* f);
