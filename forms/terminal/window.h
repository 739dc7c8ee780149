// The terminal window: the whole terminal painted again from the virtual
// screen, and a window too small for the program's screens.
//
// The virtual screen holds everything the engine has drawn (panels, lists,
// help boxes, restored rectangles), so a repaint needs nothing from the
// routines that drew it. The key wait repaints after the window changed
// size and on Ctrl+L, wherever a key is read; a window smaller than the
// program's screens shows one message instead, until it is large enough.
#pragma once

#include <string>
#include <string_view>

#include "forms/state.h"

// Ctrl+L, the key that asks for the repaint.
inline constexpr int PA_REPAINT_KEY = 12;

// What the program's screens need of the window, and the program's name
// for itself in the message ("the lookup"). Until a program says (or after
// it says 0 columns): the terminal area the driver paints.
void pa_set_window_need(int cols, int rows, std::string_view who);
// What a window of cols x rows that is too small shows: "The window is
// 40x12; the lookup needs at least 80x25".
std::string pa_window_small_text(RHPS* rhp, int cols, int rows);

// The whole terminal painted again from the virtual screens (the primary
// state's and its children's), the cursor at rhp's output position. A
// window smaller than needed first shows only the message, fitted to the
// window as well as it can be, and waits until the window is large enough:
// keys are ignored meanwhile, and a stop request or a lost terminal ends the
// program as in the key wait.
void pa_repaint(RHPS* rhp);
// The key wait's look at the window before it waits: a window too small,
// or one whose size the terminal library has not taken in, gets what
// pa_repaint does; else nothing happens.
void pa_window_check(RHPS* rhp);
