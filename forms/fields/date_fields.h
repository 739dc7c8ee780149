// Date fields: parsing a date typed into a field, checking it, and stepping
// it with + and -.
//
// The field's validator number names the date format:
//
// | format | components | order                                      |
// |--------|------------|--------------------------------------------|
// | 10     | three      | by the date order: 0 -> 12, 1 -> 11, 2 -> 13 |
// | 11     | three      | day, month, year                           |
// | 12     | three      | month, day, year                           |
// | 13     | three      | year, month, day                           |
// | 14     | two        | by the date order: 0, 2 -> 16, 1 -> 15      |
// | 15     | two        | day, month                                 |
// | 16     | two        | month, day                                 |
//
// The date order is numfmt's (0 here). February has 29 days when the year
// as typed is divisible by 4 (so 00 is a leap year); a two-component date
// has year 0.
#pragma once

#include "forms/state.h"

// Layout word: bits 0-5 give, two bits per text component (bits 4-5 the
// first), the date part it holds (0 year, 1 month, 2 day); bits 6-7 the
// component under the cursor (3 = on a separator or outside); bits 8-15
// the separator character.
inline constexpr PP16 DATE_LAYOUT_DMY = 36;
inline constexpr PP16 DATE_LAYOUT_MDY = 24;
inline constexpr PP16 DATE_LAYOUT_YMD = 6;

// 0 with the date's parts (all 0 for an empty optional field), or 2 when the
// text is no date of the field's format.
int pa_date_parse(RHPS* rhp, ifcb* ifp, int* year, int* month, int* day, PP16* layout);
// Validators 10 to 16: 0 or 2. A field with flag 0x0001 accepts an empty
// date and 00/00/00.
int pa_valid_date(RHPS* rhp, ifcb* ifp);
// Cursor-key filter of types 9 and 10: + and - step the date part under the
// cursor (the day in type 10), rewrite and repaint the field, answer 18;
// 1 when the date cannot be stepped. Other keys go to pa_keyfilt_default.
int pa_keyfilt_date(RHPS* rhp, ifcb* ifp);
// Days of the month (1-12) of a year as typed.
int pa_month_days(int year, int month);
