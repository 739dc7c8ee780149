// Engine start-up and shutdown: creating and ending a screen state, the
// help-box buffers and templates and the two pointer tables. The one file that
// knows every room: it starts them in order (configuration, validators,
// driver, help buffers, keyboard, virtual screen).
#pragma once

#include "forms/state.h"

// pa_init results.
inline constexpr int PA_INIT_OK = 0;
inline constexpr int PA_INIT_VSCREEN = -1;
inline constexpr int PA_INIT_KEYBOARD = -2;
inline constexpr int PA_INIT_HELP = -3;
inline constexpr int PA_INIT_DRIVER = -4;
inline constexpr int PA_INIT_HOOKS = -5;
inline constexpr int PA_INIT_TABLES = -7;
inline constexpr int PA_INIT_CONFIG = -8;
inline constexpr int PA_INIT_HAS_CHILD = -9;
inline constexpr int PA_INIT_NO_MEMORY = -10;
inline constexpr int PA_INIT_PARENT_GIVEN = -11;
inline constexpr int PA_INIT_NO_PARENT = -12;

// The text a failed engine start writes before the program ends (status 1).
inline constexpr const char PA_INIT_FAILED_TEXT[] =
    "**** DEZOR Adez AR initialisation failed ****\n";

// Creates and starts a state (start flags PA_START_...). Without
// PA_START_RETURN a failed primary start restores the terminal, writes the
// failure text, followed by a line naming the configuration file when it
// was not found, and ends the program with status 1.
int pa_init(RHPS** state, RHPS* parent, int flags);
// Ends the state (and any child); 0, also for a null state.
int pa_term(RHPS** state);
// Repaints the whole screen; returns the number of save slots in use.
int pa_redraw(RHPS* rhp);
// Sizes the two pointer tables (zeroed); 0, or -1 without memory.
int pa_size_tables(RHPS* rhp, int len1, int len2);
// Replaces skipmap by a zeroed n-byte buffer (0 frees it); 1 without memory.
int pa_set_skipmap(RHPS* rhp, int n);
// Makes the help buffers and the three help templates; 0, or -1.
int pa_help_alloc(RHPS* rhp);
void pa_help_free(RHPS* rhp);
// The nine placeholder hook routines (each answers 5).
void pa_install_placeholder_hooks(RHPS* rhp);
// The placeholder for the numeric check slot (slot 9).
int pa_hook_placeholder(RHPS* rhp, ifcb* ifp, int mode);
