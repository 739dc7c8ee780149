// The country whose prices the run shows. Its own header so that the
// product code, the lookup and the result file can all read the mode
// without including one another.
#pragma once

// Chooses US or Canadian prices from the options and control.tnz.
void country_mode();
extern bool canada_mode;
