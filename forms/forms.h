// The forms engine as programs see it: the one header that shopseek, the
// tools and the benches include.
//
// The engine lives in rooms, each a folder whose code leans only on the
// rooms listed before it; startup.cpp, which starts them all, is the one
// file that knows every room:
//
//   state.h, startup.h  the screen state RHPS and its records; pa_init and
//                       pa_term, which start and end every room below
//   screen_files/       the compiled screen file (its own library,
//                       forms_format, shared with tools/scrc), the loader
//                       that builds panels from it, the panelp.cnf settings
//   terminal/           the terminal backend (curses), the virtual screen
//                       and its saved rectangles, keyboard and key codes,
//                       the screen print, repaints and the window's size
//   fields/             field types and validators, field text, numeric
//                       and date fields, card protection, drawing a field
//   editing/            the field editor, help, the panel input loop and
//                       the list window with its pick list
//   screen_layer/       the program's own layer on one screen state
//                       (g_rhps): prompts, message boxes, questions,
//                       function-key exits, the panel class and scrolling
//                       lists
//   screen_hooks/       the screen versions of the program hooks
//   testing/            the fake backend and the engine started on it
//
// What is not included here stays inside the engine: the backend interface,
// the settings reader, the screen-save slots, the screen print, the field
// type handlers, the date and standard validators, and help.
#pragma once

#include "forms/startup.h"
#include "forms/state.h"

#include "forms/screen_files/loader.h"
#include "forms/screen_files/screen_file.h"

#include "forms/terminal/keyboard.h"
#include "forms/terminal/vscreen.h"
#include "forms/terminal/window.h"

#include "forms/fields/card_protect.h"
#include "forms/fields/display.h"
#include "forms/fields/field_text.h"
#include "forms/fields/field_types.h"
#include "forms/fields/numeric.h"

#include "forms/editing/editor.h"
#include "forms/editing/panel_input.h"
#include "forms/editing/picklist.h"

#include "forms/screen_layer/fkey_exits.h"
#include "forms/screen_layer/panel.h"
#include "forms/screen_layer/prompts.h"
#include "forms/screen_layer/screen.h"
#include "forms/screen_layer/scroll.h"
