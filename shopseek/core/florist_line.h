// The texts of the florist list panel: one list line per candidate, the
// minimums, the closed days and the product pages of the highlighted
// florist. Pure functions of the candidate and the criteria; the panel code
// writes them into its fields.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shopseek/core/serving.h"

// One list line. head is written as text; then closed_mark ('X' in the
// warning attribute, or a blank) and tail follow. The scroller blanks the
// row from width on.
struct florist_line {
  std::string head;   // note mark, tag, name, distance or postal code, minimum, networks, Sunday
  bool closed = false;  // closed on the searched delivery day
  std::string tail;   // "24" or blanks, '*' for local notes or a blank
  int width() const { return static_cast<int>(head.size()) + 4; }
};
florist_line compose_florist_line(const Cserving_florist& florist, const Cflorist_search* search);

// One minimum entry as "%3d%c": the amount and 'H' for a holiday minimum.
std::string minimum_entry_text(std::uint16_t entry);
// Minimum entry 2 (the third): "Vary" for a holiday mark or 9999, "None"
// for 0, else as above.
std::string minimum_vary_text(std::uint16_t entry);

// The closed-days field: one row per closed afternoon, then per closed day,
// or the short form when they do not fit in rows.
std::vector<std::string> closed_days_rows(const Dflorist& florist, int rows);
// The minimum fields (16 to 19): att_warning when the florist's minimum is
// above the order's (whole dollars, rounded up; an order of 0 never is),
// else att_minimum (shopseek/core/screen_attributes.h).
int minimum_fields_attribute(const Dflorist& florist, const Cflorist_search* search);
// The product field: att_no_product when the search filters by product and
// the florist has none of them, else att_detail.
int product_field_attribute(const Cserving_florist& florist, const Cflorist_search* search);
// att_detail plain, att_warning closed on the delivery day,
// att_closed_afternoon closed that afternoon.
int closed_days_attribute(const Dflorist& florist, int deliveryday);

// One page of the florist's products in a field of rows rows: the
// descriptions and, when they do not all fit, the prompt on the last row.
// matched_shown / others_shown are the element's page counts, advanced (or
// put back to 0 after the last page).
struct product_page {
  std::vector<std::uint16_t> shown;  // product positions, one a row
  std::string prompt;                // empty when every product fits
};
product_page next_product_page(const Cserving_florist& florist, int rows, std::uint64_t& matched_shown,
                               std::uint64_t& others_shown);
