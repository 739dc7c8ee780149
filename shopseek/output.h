// shopseek's answer to its caller: the result file, or the error line.
#pragma once

#include <string>

#include "base/fixed_text.h"

struct Dflorist;
struct Dfacility;

// "Unknown" when the system has no text for errno.
const char* os_error_text();

// "Error: <message>" into the result file (replacing its contents) when one
// is named, else on the standard error stream.
void shopseek_output_errors(const std::string& message);

void shopseek_output_results(cbuf_handle city, cbuf_handle state, cbuf_handle third, const Dflorist& florist);
void shopseek_output_facility_results(const Dfacility& facility);
