// shopseek's run modes.
#pragma once

#include <string>

// Letters and digits of the typed code; six characters get the wire
// service's suffix ("AA" for FTD, "00" for the own directory).
std::string normalise_florist_code(const std::string& typed, bool ftd);

// The florist-code lookup, without any screen; the run's status.
int florist_code_lookup();

// The run modes with the full-screen dialogue; each returns the run's
// status (0 once it completes).
int facility_mode();
int product_mode();
int shopseek_interactive();

// Opens the screen for a run mode. Standard input that is not a terminal
// (a caller that runs a screen mode from a pipe) ends the run at once with
// the error line and status 1: nobody could answer the screen.
void open_lookup_screen();
