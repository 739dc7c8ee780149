// shopseek's run modes.
#pragma once

#include <string>

// Letters and digits of the typed code; six characters get the wire
// service's suffix ("AA" for FTD, "00" for the own directory).
std::string normalise_florist_code(const std::string& typed, bool ftd);

// The florist-code lookup, without any screen; the run's status.
int florist_code_lookup();

// Chooses US or Canadian prices from the options and control.tnz.
void country_mode();
extern bool canada_mode;

// The modes that need the full-screen dialogue; the run's status.
int run_screen_mode(int search_type);
