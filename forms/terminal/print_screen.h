// The screen dump: Ctrl+P sends the text of the virtual screen to the
// command named by $PRINTSCREEN (default "lpr -h > /dev/null 2> /dev/null"):
// every virtual row, at most 80 characters, each padded to the row's width
// and ended by CR LF, then a form feed. The command's standard output and
// error go to /dev/null, and the whole screen is painted again after it.
#pragma once

#include "forms/state.h"

inline constexpr const char PA_PRINT_DEFAULT[] = "lpr -h > /dev/null 2> /dev/null";

void pa_print_screen(RHPS* rhp);
