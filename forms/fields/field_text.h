// Field text access: copying a panel field into an input block and back,
// the data cell under the cursor, entry positions of edit masks, and reading
// and writing the current row of a field with its justification and fill.
//
// The current row is data row lcury + lvoff; the cell under the cursor is
// at column lcurx + lhoff of it. Byte offsets into the data area are 16-bit:
// a data area holds at most 65,535 bytes. The usable length of a row is
// ldw - 1, or ldw for a full-width field (flag FLD_FULL_WIDTH).
#pragma once

#include <string>

#include "forms/state.h"

// Fills the input block from the field: absolute position = col + orgcol,
// row + orgrow; the saved cursor bytes unless FLD_NO_CURSOR_STATE; every
// member from lhome on cleared. lstatus is left as it was.
void pa_ifcb_from_panfcb(RHPS* rhp, ifcb* ifp, const panfcb* f);
// Writes back group, catt, status and (unless FLD_NO_CURSOR_STATE) the low
// bytes of the four cursor members.
void pa_panfcb_from_ifcb(panfcb* f, const ifcb* ifp);

// Runs an input-block routine on a panel field: fills an input block from
// the field with lmode = mode, runs the routine, copies the block back.
int pa_field_run(RHPS* rhp, panfcb* f, int mode, pa_fieldfn routine);

// The data byte under the cursor.
PP8* pa_ifield_cell(ifcb* ifp);
// The first byte of the current row.
PP8* pa_ifield_row(ifcb* ifp);
// ldw - 1, or ldw with FLD_FULL_WIDTH.
int pa_ifield_usable(const ifcb* ifp);
// 1 when data column pos is an entry position (always without an edit mask
// in force); for pos -1, 1 when an edit mask is in force.
int pa_is_entry_pos(const ifcb* ifp, int pos);

// The field's extension text `bit` (XA_HELP, XA_HELP2, ...); null when the
// field has none.
const char* pa_field_xa(const ifcb* ifp, int bit);
// What the field takes, in its own words: the first line of its help box,
// else its help line; empty without either.
std::string pa_field_takes(const ifcb* ifp);
// The message line of a field that refused what it holds (the caller keeps
// the clerk in it): "Refused." followed by what the field takes, or by
// otherwise when its help says nothing.
void pa_tell_refused(const ifcb* ifp, const char* otherwise = "");

// size > 0: copies the current row raw (at most size - 1 bytes of the
// usable length), zero-filled, returns 0. size 0: copies the row without
// its trailing blanks and fill characters into buf (which holds the usable
// length + 1) and returns the count.
int pa_ifield_get_text(ifcb* ifp, char* buf, int size);
// Writes text into the current row: right-justified fields get blanks, then
// the text ending at the last usable position; others the text, then fill
// characters. 1 when the text was longer than the row (it is cut), else 0.
int pa_ifield_put_text(ifcb* ifp, const char* text);

// 1 when mouse picks are honoured and the last mouse position lies inside
// the field's window, else 0.
int pa_mouse_in_field(RHPS* rhp, const ifcb* ifp);
int pa_mouse_in_field(RHPS* rhp, const panfcb* f);
