// Help line, help box and the F1 date stamp of a field being edited.
//
// The help line is xattr[0] of the field's extension, shown on the screen
// state's help row. The help box is xattr[6], a value list: column, row
// (of the box's inner area; both 0 = place it beside the field), then an
// optional "***title" and the box lines.
#pragma once

#include "forms/state.h"

// what bits of pa_help_show and pa_help_remove.
inline constexpr int HELP_LINE = 1;
inline constexpr int HELP_BOX = 2;
inline constexpr int HELP_BOX_AGAIN = 4;  // show the box even when one is shown

// The help templates of RHPS::helptpl that the help routines fill.
inline constexpr int HELP_TPL_LINE = 1;   // the help line: display-only, attribute 1
inline constexpr int HELP_TPL_BOX = 2;    // the help box: framed, group 1

// 1 when something was shown, else 0.
int pa_help_show(RHPS* rh, ifcb* f, int what);
// 1 when something was removed.
int pa_help_remove(RHPS* rh, int what);
// Places a pop-up box beside the field unless the box already has a
// position (lcol or lrow non-zero): below, above, left, right, else centred.
void pa_popup_place(ifcb* box, const ifcb* field, PP16 screen_width, PP16 screen_height,
                    PP16 margin);
// The F1 date stamp after the word U: 1 refuse, 2 drop the key, 18 done.
int pa_ifield_stamp(RHPS* rh, ifcb* f);
// Moves *text over blanks; returns the length of the word that starts there.
int pa_next_word(const char** text);
// The name-table text for a 5-character key, or null.
const char* pa_abbrev_lookup(RHPS* rh, const char* word);
