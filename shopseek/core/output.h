// shopseek's answer to its caller: the result file, or the error line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/fixed_text.h"

struct Dflorist;
struct Dfacility;

// "Unknown" when the system has no text for errno.
const char* os_error_text();

// "Error: <message>" into the result file (replacing its contents) when one
// is named, else on the standard error stream.
void shopseek_output_errors(const std::string& message);
// The error line of a run that a second stop request ends at once
// (base/stop_signals.h): the same line, written by the signal handler.
void shopseek_stop_error_line(const char* text);

void shopseek_output_results(cbuf_handle city, cbuf_handle state, cbuf_handle third, const Dflorist& florist);
void shopseek_output_facility_results(const Dfacility& facility);
// An empty line, then each product's item number and description (trimmed),
// in the order given; the positions index the product catalogue.
void shopseek_output_product_results(const std::vector<std::uint16_t>& chosen);
