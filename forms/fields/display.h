// Field and panel display: drawing a field on the virtual screen with its
// optional frame and title, saving the screen under it when it is a pop-up,
// repainting the rows of a field being edited, hiding a pop-up with the
// screen under it restored, and running a routine over the fields of a
// panel.
//
// Box text (xattr[4]) is a value list of six values: frame attribute (a
// leading '-' hides the data rows), second frame attribute (right and
// bottom sides), frame style, title, title attribute, and one not read.
// Styles: "" single line, "A" double line, "B" blanks, "S" shadow (right
// and bottom only), any other text its own six characters (upper-left,
// upper-right, lower-left, lower-right, horizontal, vertical).
//
// Frames are drawn with the line-drawing codes 1-6 and attribute bit 0x80,
// never with the bytes of a code page: a data byte of 128 or more (Latin-1
// text) stays one ordinary cell and is never taken for a frame part.
#pragma once

#include "forms/state.h"

// Display mode bits (lmode).
inline constexpr PP16 SHOW_FRAME_ONLY = 0x0001;   // frame, no data rows
inline constexpr PP16 SHOW_FRAME = 0x0002;
inline constexpr PP16 SHOW_FRAME_A = 0x0004;      // frame in style "A"
inline constexpr PP16 SHOW_FRAME_BLANK = 0x0008;  // frame of blanks in attribute 0
inline constexpr PP16 SHOW_POPUP = 0x0010;        // save the screen under the field
inline constexpr PP16 SHOW_NOSAVE = 0x0020;       // never save
inline constexpr PP16 SHOW_FILL = 0x0040;         // every row as fill characters
inline constexpr PP16 SHOW_FROM_CURSOR = 0x0400;  // start at the cursor row
inline constexpr PP16 SHOW_KEEP_ATT = 0x0800;     // keep the attribute after a repaint

// Selection word of pa_panel_apply.
inline constexpr int APPLY_INPUT = 0x0002;
inline constexpr int APPLY_DISPLAY = 0x0004;
inline constexpr int APPLY_COPYBACK = 0x0010;
inline constexpr int APPLY_COPYBACK_NUMERIC = 0x0080;

// Results.
inline constexpr int PA_NO_SLOT = 253;
inline constexpr int PA_SAVE_FAILED = 254;

// A field routine applied over a panel.
using pa_apply_fn = int (*)(RHPS*, ifcb*);

// Draws the field: 0, 253 no free save slot, 254 the save failed or the box
// text could not be parsed. The caller's block gets only its new lgroup
// (when a save was taken) and loses SHOW_FROM_CURSOR.
int pa_ifield_show(RHPS* rhp, ifcb* ifp);
int pa_field_show(RHPS* rhp, panfcb* f, int mode);
// Repaints the field's rows from lcury down, without frame or save. 0.
int pa_ifield_paint(RHPS* rhp, ifcb* ifp);
// Removes a shown pop-up: 0, 253 the field covers no saved area, 254 the
// restore failed. Restore PA_UNSHOW_CLOSE (1) puts the area under it back,
// a box closing (pasvrd: the keys typed ahead go with it); PA_UNSHOW_UNCOVER
// puts it back closing nothing (pa_save_uncover); 0 only frees the slot.
inline constexpr int PA_UNSHOW_FREE = 0, PA_UNSHOW_CLOSE = 1, PA_UNSHOW_UNCOVER = 2;
int pa_ifield_unshow(RHPS* rhp, ifcb* ifp, int restore);
int pa_ifield_hide(RHPS* rhp, ifcb* ifp);
int pa_field_hide(RHPS* rhp, panfcb* f, int mode);
// A field's help box removed: the field under it keeps the keys typed.
int pa_field_uncover(RHPS* rhp, panfcb* f, int mode);
// Runs routine over the selected fields of a null-ended list; the result of
// the last run (0 when none ran).
int pa_panel_apply(RHPS* rhp, panfcb** fields, pa_apply_fn routine, int mode, int select,
                   int options);
// Shows a panel: the list starts with its empty entry; options 2 input
// fields, 4 display-only fields, 6 all.
int pald(RHPS* rhp, panfcb** fields, int mode, int options);
// 1 when the group (a save-slot reference resolved first) lies outside
// grouplo..grouphi.
int pa_group_inactive(RHPS* rhp, int group);
// Writes n characters of text at the output position, each as itself when it
// is the field's fill character and as '*' otherwise.
void pa_put_masked(RHPS* rh, const ifcb* f, const char* text, int n);
// Frees the screen-save slot that a covered field holds, without repainting.
int pa_field_release(RHPS* rhp, ifcb* ifp);
