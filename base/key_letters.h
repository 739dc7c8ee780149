// Key-letter enumerations: an enumeration value stored together with the
// letter that selects it. The codes list the letters in order; value v
// (from 1) has the letter at position v - 1.
#pragma once

#include "base/fixed_text.h"

// Sets letter to the code of enum_val and returns enum_val.
int key_settoval(const char* codes, int enum_val, char& letter);
// The position (from 1) of letter in codes with out set to it; 0 with out
// set to '?' when the letter is not among the codes.
int key_valtoset(const char* codes, char letter, char& out);
// The name at index - 1 for 0 < index < count; "Unknown" for 0; "ERR <n>"
// (in a buffer the next such call reuses) otherwise.
cbuf_handle enum_name(int index, const char* const* names, int count);
