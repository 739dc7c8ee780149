// Zip and postal codes: the one form the zip file is keyed on, and back.
#pragma once

#include <string>
#include <string_view>

// 5 or 9 digits, or a Canadian code (letter digit letter digit letter digit)
// in upper case; empty when the text is no postal code.
std::string extract_postal_code(const char* text, int length);

// K1A0B1 -> "K1A 0B1", 123456789 -> "12345-6789", anything else unchanged.
std::string display_postal_code(std::string_view code);

// Three-letter weekday name for 0..6 (Sunday first), three blanks for -1.
const char* weekday(int day);
