// The terminal driver and the virtual screen.
//
// All engine output goes into the virtual screen of RHPS (one 16-bit cell
// per position: character byte, attribute byte), with an owner map that
// names the field each cell belongs to and per-row dirty spans. pa_update
// copies the dirty cells inside the viewport to the terminal backend,
// turning attributes into colours and line-drawing codes into line glyphs.
#pragma once

#include "forms/state.h"

// The virtual screen's cell count must fit 16 bits (RHPS::vsize); the
// geometry is capped so that (scrcols + 1) * (scrrows + 1) stays below it.
inline constexpr int PA_MAX_CELLS = 65535;

// pa_update flags.
inline constexpr int UPD_SYNC = 1;
inline constexpr int UPD_TEXT = 2;
inline constexpr int UPD_CLEAR = 4;
inline constexpr int UPD_RESTORE = 8;
inline constexpr int UPD_FIELD = 16;
inline constexpr int UPD_SCROLLED = 0x1040;
inline constexpr int UPD_ALL = 0x1000;
inline constexpr int UPD_CLEAR_ALL = 0x2000;

// pa_control numbers.
inline constexpr int CTL_REFRESH = 1;
inline constexpr int CTL_END = 2;
inline constexpr int CTL_CLEAR = 3;
inline constexpr int CTL_CLEAR_EOL = 4;
inline constexpr int CTL_BACK = 5;
inline constexpr int CTL_BELL = 6;

// Start the driver; 0, or 1 when memory runs out or the terminal cannot be
// started. A second call does nothing.
int RHPainit(RHPS* rhp);
void pa_driver_free(RHPS* rhp);
// Allocate the virtual screen (and the owner map when busy); 0 or -1.
int pa_screen_alloc(RHPS* rhp);
void pa_default_termname(RHPS* rhp);

// Output primitive: length > 0 characters, < 0 cells (2 bytes each), 0 marks
// the area dirty only.
void pa_put_chars(RHPS* rhp, const void* text, int length, int count);
void pa_put_char(RHPS* rhp, int c);
void pa_put_text(RHPS* rhp, const char* text, int n);
void pa_put_repeat(RHPS* rhp, int c, int n);
void pa_put_string(RHPS* rhp, const char* text);
void pa_set_attribute(RHPS* rhp, int a);
void pa_cursor_move(RHPS* rhp, int col, int row);
void pa_cursor_show_at(RHPS* rhp, int col, int row);
void pa_sync(RHPS* rhp);
void pa_update(RHPS* rhp, int flags);
void pa_control(RHPS* rhp, int n);
// Characters of a virtual row into buffer (scrcols + 2 bytes), NUL-ended;
// a row outside the screen gives dashes.
void pa_read_row(RHPS* rhp, char* buffer, int row);
// Owner field number of a cell, 0 without an owner map.
int pa_field_at(RHPS* rhp, int col, int row);
int pa_char_allowed(RHPS* rhp, int c);
void pa_scroll_bar(RHPS* rhp, int orientation, int col, int row, int before,
                   int thumb, int after);
// Border hooks around a bordered field: start answers 1 (draw with
// characters), end does nothing.
int pa_border_start(RHPS* rhp, ifcb* ifp);
int pa_border_end(RHPS* rhp, ifcb* ifp);

// Terminal line settings of standard input.
void pa_tty_raw(RHPS* rhp);
void pa_tty_restore(RHPS* rhp);
// The terminal back as it was found: curses ended, the line settings
// restored. Safe to call twice.
void pa_terminal_restore(RHPS* rhp);

// Paints a run of cells at a terminal position (the painter of pa_update).
void pa_paint_cells(RHPS* rhp, PP16* cells, int count, int col, int row);

// The attribute map entry of an attribute and the video attribute the
// painter sends for it (tests read these).
unsigned pa_attr_map_entry(int att);
unsigned pa_attr_video(RHPS* rhp, int att);
