// Numeric fields.
//
// A field with flag FLD_NUMERIC and/or FLD_NUMERIC_PUNCT holds a number that
// the engine reads as a scaled integer (the number x 10^decimals), checks
// against its limits and rewrites in its display form. The kind comes from
// the flags:
//
// | flags          | kind    | punctuation                                    | default decimals |
// |----------------|---------|------------------------------------------------|------------------|
// | 0x0002 + 0x0004| locale  | numfmt (numfmt2 with option A): grouping,      | numfmt decimals  |
// |                |         | point, currency, sign styles P/C/N             |                  |
// | 0x0002         | decimal | '.' only                                       | 2                |
// | 0x0004         | integer | none; no decimals allowed                      | 0                |
//
// The field's extension attribute 5 is a value list of the number's
// attributes (only its first 39 characters count):
//   1 not used by the check; 2 minimum; 3 maximum (number texts, blank =
//   none); 4 decimals ("3", or a format such as "%8.2f"); 5 minimum integer
//   digits; 6 option letters (E exponent form taken as typed, A second
//   format record, T truncate instead of rounding, L and F recorded);
//   7 negative style: optional P (parentheses), C (trailing CR) or N (no
//   sign), then the attribute shown while the value is negative.
// Decimals and the digit minimum are limited to 16.
//
// How "$45.00" reads, by kind (the currency text is skipped wherever it
// stands in a locale field, whatever the currency position):
//
// | kind    | currency position | "$45.00"            | "45.00"   |
// |---------|-------------------|---------------------|-----------|
// | locale  | 0, 1, 2, 3        | 4500 (2 decimals)   | 4500      |
// | decimal | -                 | refused (result 1)  | 4500      |
// | integer | -                 | refused (result 1)  | 45 (decimals rounded away) |
//
// Everything that does not read back as the same number (too many digits,
// a value beyond 64 bits, stray characters, anything after a blank that
// ends the number) is refused, never wrapped. The base library's ctmoney
// reads "$45.00" as 0: a program reads a locale money field with
// pa_num_get, not ctmoney::from.
#pragma once

#include <cstdint>

#include "forms/state.h"

// A numeric format record (RHPS::numfmt, RHPS::numfmt2).
struct pa_numfmt {
  std::int32_t dateorder;      // order of date parts (forms/fields/date_fields.h)
  char thousands[2];           // group separator, NUL-terminated ("" = none)
  char point[2];               // decimal point
  char currency[8];            // currency symbol
  std::int32_t currencypos;    // 0 before, 1 after, 2 before + blank, 3 blank + after
  std::int32_t decimals;       // default decimals of locale numbers
};

// The records of this system: date order 0, ",", ".", "$", position 0,
// 2 decimals.
inline constexpr pa_numfmt PA_NUMFMT_DEFAULT = {0, ",", ".", "$", 0, 2};

// Option bits of pa_num_attrs.
inline constexpr int NUMOPT_EXP = 0x01;        // E: exponent form, no processing
inline constexpr int NUMOPT_ALT = 0x02;        // A: punctuation from numfmt2
inline constexpr int NUMOPT_TRUNC = 0x04;      // T: truncate instead of rounding
inline constexpr int NUMOPT_L = 0x08;
inline constexpr int NUMOPT_F = 0x10;
inline constexpr int NUMOPT_ALT_FIRST = 0x20;  // A was the first option letter

// Results of pa_num_check.
inline constexpr int NUM_OK = 0;
inline constexpr int NUM_NO_FIT = 1;      // the display form did not fit
inline constexpr int NUM_INVALID = 2;     // not a valid number for the field
inline constexpr int NUM_UNREADABLE = 3;  // too many digits or unreadable
inline constexpr int NUM_RANGE = 4;       // outside minimum and maximum

// Reads the kind and the attributes: minimum integer digits, decimals and
// option bits. Returns attribute value 1 as an integer, -1 when absent.
int pa_num_attrs(RHPS* rhp, ifcb* ifp, int* mindigits, int* decimals, int* options);
// The numeric check (mode 0): reads the number, checks the limits and
// rewrites the field in its display form. NUM_... results.
int pa_num_check(RHPS* rhp, ifcb* ifp, int mode);
// Reads the field's number scaled by 10^decimals.
int pa_num_get(RHPS* rhp, ifcb* ifp, std::int64_t* value, int decimals, int rounding);
// Writes a scaled value in the field's display form.
int pa_num_put(RHPS* rhp, ifcb* ifp, std::int64_t value, int decimals);
int pa_num_get(RHPS* rhp, panfcb* f, std::int64_t* value, int decimals, int rounding);
int pa_num_put(RHPS* rhp, panfcb* f, std::int64_t value, int decimals);
// Extracts the plain number text ('-', digits, '.') from the field: 0, 1 a
// character that belongs to no number, 2 more than 32 usable positions or
// exponent form in a locale field, 3 more digits than buf holds.
int pa_num_text(RHPS* rhp, ifcb* ifp, char* buf, int size);
// Writes the display form of a plain number text.
int pa_num_format(RHPS* rhp, ifcb* ifp, const char* text);
// Plain number text -> scaled value: 0, 2 more than 9 decimals, 3 the digits
// do not read back as the same number.
int pa_num_scale(std::int64_t* value, int decimals, int rounding, const char* text);
// Decimal digits of value ('-' first when negative), zero-padded to at least
// mindigits (at most 31); returns the end of the text.
char* pa_ltoa_pad(std::int64_t value, char* buf, int mindigits);
// Skips blanks, takes an optional '-', reads digits up to the first other
// character. A value beyond 64 bits saturates (and so never reads back).
std::int64_t pa_atol(const char* text);
// 1 when text is blank (value left) or an integer, 0 when a character other
// than a digit, '-' or a closing blank occurs.
int pa_parse_int(const char* text, long* value);

// Installs the numeric routines into the hook slots of RHPS (1 pa_num_get,
// 2 pa_num_put, 3 and 4 their panel-field forms, 9 pa_num_check) and sizes
// the pointer tables to 16 and 0.
void pa_install_default_handlers(RHPS* rhp);

// The hook slot routine types (slots 1-4 and 9).
using pa_numget_hook = int (*)(RHPS*, ifcb*, std::int64_t*, int, int);
using pa_numput_hook = int (*)(RHPS*, ifcb*, std::int64_t, int);
using pa_fnumget_hook = int (*)(RHPS*, panfcb*, std::int64_t*, int, int);
using pa_fnumput_hook = int (*)(RHPS*, panfcb*, std::int64_t, int);
using pa_numcheck_hook = int (*)(RHPS*, ifcb*, int);
inline constexpr int PA_HOOK_NUMCHECK = 8;   // index of slot 9
