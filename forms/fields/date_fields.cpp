/*
 * Reads a date typed into a field, checks it, and steps it when + or - is pressed, using the
 * field's format number and the panel's date order. pa_date_parse does the shared work for the
 * other two. It trims padding, reads the digits of each component up to the next separator
 * character, and maps the components to year, month and day through parts_of. It also packs a
 * layout word holding the component order, the component under the cursor and the separator.
 * pa_valid_date checks the parsed parts against month lengths. pa_keyfilt_date rewrites the
 * stepped date from the same layout, so the order and the separator stay as typed.
 */
#include "forms/fields/date_fields.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "forms/fields/display.h"
#include "forms/fields/field_handlers.h"
#include "forms/fields/field_types.h"
#include "forms/fields/field_text.h"
#include "forms/fields/numeric.h"
#include "forms/terminal/keyboard.h"

namespace {

constexpr int days_in_month[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// A date text holds at most this many characters.
constexpr int DATE_TEXT_MAX = 20;
// Components larger than this cannot be a date part; keeping them there
// keeps the sum from overflowing while still refusing them.
constexpr int COMPONENT_CAP = 99999;

enum date_part { PART_YEAR = 0, PART_MONTH = 1, PART_DAY = 2 };

int date_format(RHPS* rhp, const ifcb* ifp) {
  // With SF_TYPE_MOD16 set, only the low four bits of lvalid give the format; otherwise the low
  // byte does.
  return (rhp->sflags & SF_TYPE_MOD16) ? (ifp->lvalid & 0x0F) : (ifp->lvalid & 0xFF);
}

int date_order(RHPS* rhp) {
  const auto* fmt = static_cast<const pa_numfmt*>(rhp->numfmt);
  return fmt ? fmt->dateorder : 0;
}

// The date part held by each text component, first to third.
void parts_of(int format, int parts[3]) {
  switch (format) {
    case 11:
    case 15:
      parts[0] = PART_DAY, parts[1] = PART_MONTH, parts[2] = PART_YEAR;
      break;
    case 13:
      parts[0] = PART_YEAR, parts[1] = PART_MONTH, parts[2] = PART_DAY;
      break;
    default:  // 12, 16
      parts[0] = PART_MONTH, parts[1] = PART_DAY, parts[2] = PART_YEAR;
      break;
  }
}

bool is_fill(const ifcb* ifp, char c) { return static_cast<unsigned char>(c) == ifp->lfill; }

}  // namespace

int pa_month_days(int year, int month) {
  if (month < 1 || month > 12) return 0;
  // Only divisibility by 4 is tested, so every year divisible by 4 gets 29 February, including 0
  // and 1900.
  if (month == 2 && year % 4 == 0) return 29;
  return days_in_month[month - 1];
}

int pa_date_parse(RHPS* rhp, ifcb* ifp, int* year, int* month, int* day, PP16* layout) {
  *year = *month = *day = 0;
  *layout = 0;
  char text[DATE_TEXT_MAX + 1] = {};
  // Only the first 20 characters are read; the zeroed buffer keeps the copy NUL-terminated.
  const int n = std::min(pa_ifield_usable(ifp), DATE_TEXT_MAX);
  std::memcpy(text, pa_ifield_row(ifp), n);
  auto pad = [&](char c) { return c == ' ' || c == '\0' || is_fill(ifp, c); };
  int start = 0;
  while (start < n && pad(text[start])) ++start;
  int end = n;
  while (end > start && pad(text[end - 1])) --end;
  if (start == end) {
    // An empty optional field returns 0 with all parts and the layout at 0. pa_keyfilt_date relies
    // on that zero layout to tell this case apart.
    if (ifp->lflags & 0x0001) return 0;
    return 2;
  }

  int format = date_format(rhp, ifp);
  // Compared with i, which counts from the start of the row, not from the trimmed start.
  const int cursor = ifp->lcurx + ifp->lhoff;
  int comp[3] = {0, 0, 0};
  int separators = 0;
  int cursor_comp = 3;
  char sep = 0;
  for (int i = start; i < end; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      // Digits after a third separator are dropped, but that separator is still counted, so the
      // count check below refuses the text.
      if (separators < 3) comp[separators] = std::min(comp[separators] * 10 + (c - '0'), COMPONENT_CAP);
      if (i == cursor && separators < 3) cursor_comp = separators;
    } else if (is_fill(ifp, c)) {
      if (i == cursor && separators < 3) cursor_comp = separators;
    } else {
      if (sep == 0) sep = c;
      ++separators;
    }
  }

  const bool three = format >= 10 && format <= 13;
  // Three-component formats need exactly two separators and two-component formats exactly one; for
  // example "12/31/24" has 2.
  if (separators != (three ? 2 : 1)) return 2;
  const int order = date_order(rhp);
  // For example, format 10 with date order 1 becomes 11, which is day first.
  if (format == 10) format = order == 1 ? 11 : order == 2 ? 13 : 12;
  if (format == 14) format = order == 1 ? 15 : 16;
  if (!((format >= 11 && format <= 13) || (format >= 15 && format <= 16))) return 2;

  int parts[3];
  parts_of(format, parts);
  int value[3] = {0, 0, 0};
  const int ncomp = three ? 3 : 2;
  for (int k = 0; k < ncomp; ++k) value[parts[k]] = comp[k];
  *year = value[PART_YEAR];
  *month = value[PART_MONTH];
  *day = value[PART_DAY];
  // Separator: the text's third character as a rule; the first separator
  // found when the day or month was typed with one digit (2-1-04).
  const char third = end - start > 2 ? text[start + 2] : 0;
  // In "2-1-04" the third character is the digit '1', so the first separator found, '-', is used.
  const char used = (third != 0 && !(third >= '0' && third <= '9') && !is_fill(ifp, third)) ? third : sep;
  *layout = static_cast<PP16>((parts[0] << 4) | (parts[1] << 2) | parts[2] | (cursor_comp << 6) |
                              (static_cast<unsigned char>(used) << 8));
  return 0;
}

int pa_valid_date(RHPS* rhp, ifcb* ifp) {
  int y, m, d;
  PP16 layout;
  const int r = pa_date_parse(rhp, ifp, &y, &m, &d, &layout);
  if (r != 0) return r;
  if ((ifp->lflags & 0x0001) && y + m + d == 0) return PA_VALID_ACCEPT;
  // For example, 29/02/03 is refused because 3 is not divisible by 4, so February has 28 days.
  if (d == 0 || m < 1 || m > 12 || d > pa_month_days(y, m)) return PA_VALID_REFUSE;
  return PA_VALID_ACCEPT;
}

int pa_keyfilt_date(RHPS* rhp, ifcb* ifp) {
  const int step = ifp->lexit == pa_char_key('+') ? 1 : ifp->lexit == pa_char_key('-') ? -1 : 0;
  if (step == 0) return pa_keyfilt_default(rhp, ifp);

  int y, m, d;
  PP16 layout;
  if (pa_date_parse(rhp, ifp, &y, &m, &d, &layout) != 0) return 1;
  // An empty optional date has nothing to step.
  if (y + m + d == 0 && layout == 0) return 1;
  const int type = (rhp->sflags & SF_TYPE_MOD16) ? (ifp->ltype & 0x0F) : ifp->ltype;
  int part;
  if (type == PA_TYPE_DATE_DAY) {
    part = PART_DAY;
  } else {
    const int comp = (layout >> 6) & 3;
    if (comp == 3) return 1;
    // Component 0 reads bits 4-5, component 1 reads bits 2-3, and component 2 reads bits 0-1.
    part = (layout >> (4 - 2 * comp)) & 3;
  }
  const int format_parts = layout & 0x3F;
  const bool three = [&] {
    int f = date_format(rhp, ifp);
    return f >= 10 && f <= 13;
  }();

  const int year_before = y;
  if (part == PART_DAY) {
    if (m < 1 || m > 12) return 1;
    d += step;
    // Stepping down from 1 March gives day 0, so the month moves to February and the day to that
    // month's last day.
    if (d <= 0) {
      if (--m == 0) m = 12, --y;
      d = pa_month_days(y, m);
    } else if (d > pa_month_days(y, m)) {
      if (++m == 13) m = 1, ++y;
      d = 1;
    }
  } else if (part == PART_MONTH) {
    m += step;
    if (m <= 0) m = 12, --y;
    if (m >= 13) m = 1, ++y;
  } else {
    y += step;
  }
  // Two-digit years wrap; a year typed with four digits just moves on.
  if (three && y < 0) y = 99;
  // A year of 99 stepped up wraps to 00, while a year typed as 2024 simply becomes 2025.
  if (three && y > 99 && year_before <= 99) y = 0;

  int value[3];
  value[PART_YEAR] = y, value[PART_MONTH] = m, value[PART_DAY] = d;
  const int ncomp = three ? 3 : 2;
  char text[64];
  int len = 0;
  for (int k = 0; k < ncomp; ++k) {
    if (k > 0) text[len++] = static_cast<char>(layout >> 8);
    const int p = (format_parts >> (4 - 2 * k)) & 3;
    len += std::snprintf(text + len, sizeof text - len, "%02d", value[p]);
  }
  text[len] = '\0';
  // When the rewritten text no longer fits the field, the field is left unchanged and 1 is
  // returned.
  if (len > pa_ifield_usable(ifp)) return 1;
  pa_ifield_put_text(ifp, text);
  pa_ifield_paint(rhp, ifp);
  return 18;
}
