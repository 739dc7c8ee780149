// Screen-save slots: a copy of a rectangle of the virtual screen, kept while
// a pop-up, help box or message covers it. A field covered by a pop-up holds
// 0x80 + slot index in its group byte; the slot's tag keeps the real group.
#pragma once

#include "forms/state.h"

// pasvlf / pasvrd / pa_slots_alloc results.
inline constexpr int PA_SLOT_EXISTS = 253;
inline constexpr int PA_SLOT_FAILED = 254;

// First free slot (the table of 16 is made on first use), or -1.
int pa_save_alloc(RHPS* rhp);
// Saves the rectangle into the slot under the tag (0 is a tag like any
// other: a slot's use is kept apart from it); 0 or 254.
int pasvlf(RHPS* rhp, int slot, int tag, int col, int row, int width, int height);
// Writes the saved rectangle back where it was taken; 0, or 254 for a free
// slot. That is a box, a list or a question closing onto the screen below:
// the keys typed ahead while it was up go with it (pa_discard_typeahead).
int pasvrd(RHPS* rhp, int slot);
// Writes the saved rectangle back where it was taken, closing nothing (a
// field's help box: the field under it keeps the keys typed); 0 or 254.
int pa_save_uncover(RHPS* rhp, int slot);
// Writes the saved rectangle at col, row instead (part of the screen moved,
// nothing closed); 0, or 254 for a free slot.
int pa_save_move(RHPS* rhp, int slot, int col, int row);
// Releases the slot; returns its tag without bit 0x80 (0 when free).
int pa_save_free(RHPS* rhp, int slot);
// The real group of a group byte that may name a slot; -1 for a bad slot.
int pa_slot_group(RHPS* rhp, int group);
// 0; 253 when a table exists; 254 for n outside 1..127 or no memory.
int pa_slots_alloc(RHPS* rhp, int n);
// Releases the table (not the slots' copies).
void pa_slots_free(RHPS* rhp);
