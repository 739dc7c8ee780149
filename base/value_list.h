// The value-list parser that every program's pa_parse_xa uses.
//
// A value list's first character is its separator; each value runs up to
// the next separator and must be closed by it: /Yes/No/ gives Yes and No,
// /Yes/No gives only Yes. At most 32 values are kept.
#pragma once

#include "base/panel_records.h"

// Splits xas.text into xas.values inside the record's work buffer (or a
// buffer allocated with calloc when bufsize is 0, which the caller frees).
// Returns the number of values, or -1 when the buffer cannot be allocated.
int parse_value_list(PANXASS& xas);
