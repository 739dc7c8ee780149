// The attributes the lookup paints its details with, named for what they
// mark on screen. An attribute is an index into the screen configuration's
// ATTR pairs (foreground, background), so the colour is the shop's choice;
// the numbers are the ones the shops' configurations are written for.
#pragma once

// The details of the highlighted florist or facility: plain text.
inline constexpr int att_detail = 230;
// A warning on a florist: closed on the delivery day (the list line's 'X'
// and the closed-days field), or a minimum above the order's.
inline constexpr int att_warning = 231;
// The minimums when the order meets them (or there is no order), and the
// prompt under a page of products.
inline constexpr int att_minimum = 150;
// The product field of a florist that has none of the products searched for.
inline constexpr int att_no_product = 183;
// The closed-days field when the florist closes the delivery day's afternoon.
inline constexpr int att_closed_afternoon = 176;
// The "NOTE*" mark of a facility with local notes.
inline constexpr int att_note_mark = 243;
