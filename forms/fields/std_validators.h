// The program's standard field validators, validator numbers 8 to 15.
// Each takes the field's input block when it is left and returns 0 accept,
// 1 accept and repaint, or 2 reject; it may rewrite the text in its
// standard form.
#pragma once

#include "base/coded_fields.h"
#include "base/dates.h"
#include "forms/state.h"

// Completes short zip and telephone entries, and the free-hand dates.
extern cphone default_phone;
extern czipcd default_zip;
extern ctdate reference_date;

void register_std_validators(pa_fieldfn* validtab);

int valid_card_number(RHPS* rhp, ifcb* ifp);
int valid_phone_default_area(RHPS* rhp, ifcb* ifp);
int valid_expiry(RHPS* rhp, ifcb* ifp);
int valid_short_date(RHPS* rhp, ifcb* ifp);
int valid_date_today(RHPS* rhp, ifcb* ifp);
int valid_date_empty(RHPS* rhp, ifcb* ifp);
int valid_zip(RHPS* rhp, ifcb* ifp);
int valid_phone(RHPS* rhp, ifcb* ifp);

// 1 when the text gives a valid date (or an allowed empty one), else 0.
int parse_flexible_date(const char* text, ctdate* date, int empty_allowed);
// The date's day number, or -1 when the text is not a date.
long parse_flexible_date(const char* text, int empty_allowed);
