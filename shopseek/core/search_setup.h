// The interactive florist search's set-up that needs no panel: which
// directory the search starts on, the rotation weights, and the text of the
// search panel's wire-service field.
#pragma once

#include <string>

#include "shopseek/core/options.h"

// FTD counts as available when the point-of-sale marker file control.ftd
// is in the working directory.
bool ftd_available();

// Settles the directory before any directory file is opened: FTD asked for
// without control.ftd says "FTD E-Directory is not loaded.  Switching to
// Quarnelle" and points the florist, city and zip files at the own
// directory, so the files opened, the titles read and the name shown agree.
// Returns whether FTD is available.
bool settle_wire_service(Coptions& opts);

// The wire-service field: "FTD", "Quarnelle" or "Quarnelle Only".
std::string wire_service_field_text(const Coptions& opts, bool ftd_is_available);

// weights.qnl into directory_weights (zeros where nothing was read); a
// missing or short file says "Unable to load directory weights".
void load_directory_weights();
