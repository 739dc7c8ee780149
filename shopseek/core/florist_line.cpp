/*
 * Builds the fixed-column texts of the florist list panel and picks the screen attributes of its
 * detail fields. compose_florist_line assembles one list row from left to right, using the
 * candidate and the optional search criteria. The minimum and closed-days helpers format the
 * detail fields. next_product_page pages a florist's matched products before its other products.
 * Its place between calls lives in two counters that the caller holds; no function here keeps
 * state of its own.
 */
#include "shopseek/core/florist_line.h"

#include <algorithm>
#include <cstdio>

#include "dirfiles/records.h"
#include "shopseek/core/postal.h"
#include "shopseek/core/screen_attributes.h"

namespace {

// Indexed by the same bit number as closed_days and closed_pm_days; letter 0 also marks Sunday
// opening in the list line.
constexpr const char* day_letters = "NMTWRFS";

// Copies exactly n bytes, with no regard for a terminator, and turns NUL padding into blanks so
// the column keeps its width.
std::string fixed(const char* text, std::size_t n) {
  std::string s(text, n);
  for (char& c : s) {
    if (c == '\0') c = ' ';
  }
  return s;
}

// A distance in the list's four columns: one decimal while it fits, whole
// units from 99.95 on (the 99.9-mile cap is 160.8 km), 9999 at most.
std::string distance_text(double distance) {
  char d[32];
  // At 99.95 and above, "%4.1f" would print "100.0" in five columns. So 99.94 prints "99.9" and
  // 160.8 prints " 161".
  if (distance < 99.95) {
    std::snprintf(d, sizeof d, "%4.1f", distance);
  } else {
    std::snprintf(d, sizeof d, "%4.0f", std::min(distance, 9999.0));
  }
  return d;
}

}  // namespace

florist_line compose_florist_line(const Cserving_florist& florist, const Cflorist_search* search) {
  const Dflorist& r = florist.record;
  florist_line line;
  std::string& h = line.head;
  // Bit 1 wins over bit 2, so flags 3 give '>'.
  h += (florist.note_flags & 1) ? '>' : (florist.note_flags & 2) ? '~' : ' ';
  const bool send_only = is_send_only(r);
  if (send_only) {
    h += "SEND ONLY ";
  } else if (florist.facility_mark == 0) {
    h += "FAC ";
  } else if (florist.zip_mark == 1) {
    h += "ZIP ";
  } else if (florist.city_mark == 1) {
    h += "ASB ";
  } else {
    h += "    ";
  }
  h += fixed(r.names.data(), 26) + ' ';
  if (!send_only) {
    const bool canadian = is_canadian(r);
    // A negative distance means none is known (shop-name candidates carry -9999), so the postal
    // code is shown instead. Canadian and US codes both fill six columns, as a distance does with
    // its unit.
    if (florist.distance_miles >= 0) {
      const float factor = canadian ? 1.609344f : 1.0f;
      // For example, 10 miles becomes 16.09 km and prints "16.1km".
      h += distance_text(static_cast<double>(static_cast<float>(florist.distance_miles) * factor));
      h += canadian ? "km" : "mi";
    } else if (canadian) {
      h += fixed(r.postal_code.data(), 6);
    } else {
      h += fixed(r.postal_code.data(), 5) + ' ';
    }
  }
  const std::uint16_t minimum = florist_minimum(r);
  if (minimum != 0) {
    char m[16];
    std::snprintf(m, sizeof m, "%4u", static_cast<unsigned>(minimum));
    h += m;
  } else {
    h += "    ";
  }
  h += ' ';
  h += is_mirt_member(r) ? 'M' : is_mercury_member(r) ? 'Z' : ' ';
  h += open_sunday(r) ? day_letters[0] : ' ';
  const int day = search ? search->deliveryday : -1;
  // Without a search, day is -1, so no line is marked closed.
  line.closed = day >= 0 && day <= 6 && (r.closed_days & (1u << day));
  line.tail = open_24_hours(r) ? "24" : "  ";
  line.tail += (florist.note_flags & 4) ? '*' : ' ';
  return line;
}

std::string minimum_entry_text(std::uint16_t entry) {
  char text[16];
  // The holiday bit is masked out of the amount and shown as a trailing 'H'.
  std::snprintf(text, sizeof text, "%3d%c", entry & ~minimum_holiday & 0xFFFF, (entry & minimum_holiday) ? 'H' : ' ');
  return text;
}

std::string minimum_vary_text(std::uint16_t entry) {
  const unsigned amount = entry & ~minimum_holiday & 0xFFFFu;
  if ((entry & minimum_holiday) || amount == 9999) return "Vary";
  if (amount == 0) return "None";
  return minimum_entry_text(entry);
}

std::vector<std::string> closed_days_rows(const Dflorist& florist, int rows) {
  std::vector<std::string> days, afternoons;
  std::string day_letters_set, afternoon_letters;
  for (int i = 0; i < 7; ++i) {
    if (florist.closed_days & (1u << i)) {
      days.push_back(std::string("Closed ") + weekday(i));
      day_letters_set += day_letters[i];
    } else if (florist.closed_pm_days & (1u << i)) {
      afternoons.push_back(std::string("Closed ") + weekday(i) + "/H");
      afternoon_letters += day_letters[i];
    }
  }
  std::vector<std::string> out;
  // For example, three closed days in two rows give the single row "Closed Days: " followed by the
  // three letters.
  if (static_cast<int>(days.size() + afternoons.size()) > rows) {
    if (!afternoon_letters.empty()) out.push_back("Closed Afternoons: " + afternoon_letters);
    if (!day_letters_set.empty()) out.push_back("Closed Days: " + day_letters_set);
  } else {
    out = afternoons;
    out.insert(out.end(), days.begin(), days.end());
  }
  return out;
}

int minimum_fields_attribute(const Dflorist& florist, const Cflorist_search* search) {
  if (search == nullptr) return att_minimum;
  // The order's minimum in whole dollars, rounded up.
  const long dollars = (static_cast<long>(search->minimum.get()) + 99) / 100;
  return dollars != 0 && dollars < florist_minimum(florist) ? att_warning : att_minimum;
}

int product_field_attribute(const Cserving_florist& florist, const Cflorist_search* search) {
  const bool filtered = search != nullptr && !search->product_filter.empty();
  return filtered && florist.matched_products.empty() ? att_no_product : att_detail;
}

int closed_days_attribute(const Dflorist& florist, int deliveryday) {
  if (deliveryday < 0 || deliveryday > 6) return att_detail;
  if (florist.closed_days & (1u << deliveryday)) return att_warning;
  if (florist.closed_pm_days & (1u << deliveryday)) return att_closed_afternoon;
  return att_detail;
}

product_page next_product_page(const Cserving_florist& florist, int rows, std::uint64_t& matched_shown,
                               std::uint64_t& others_shown) {
  product_page page;
  const auto& matched = florist.matched_products;
  const auto& others = florist.other_products;
  const std::uint64_t total = matched.size() + others.size();
  if (rows <= 0) return page;
  // Everything fits, so there is no prompt and the counters are left as they are.
  if (static_cast<std::uint64_t>(rows) >= total) {
    page.shown = matched;
    page.shown.insert(page.shown.end(), others.begin(), others.end());
    return page;
  }
  // A field of one row has no room for products beside the prompt.
  const std::uint64_t room = static_cast<std::uint64_t>(rows - 1);
  // Counts beyond the lists (the lists changed under them) start over.
  if (matched_shown > matched.size() || others_shown > others.size()) matched_shown = others_shown = 0;
  // Counted before this page is filled. For example, with 5 matched, 3 others and rows 4 (room 3),
  // successive pages leave 8, then 5, then 2 remaining.
  const std::uint64_t remaining = total - matched_shown - others_shown;
  while (page.shown.size() < room && matched_shown < matched.size()) page.shown.push_back(matched[matched_shown++]);
  while (page.shown.size() < room && others_shown < others.size()) page.shown.push_back(others[others_shown++]);
  // This is the last page. Resetting the counters makes the next call start again from the first
  // matched product.
  if (room >= remaining) {
    matched_shown = others_shown = 0;
    page.prompt = "<F5>: Restart List";
  } else {
    page.prompt = "<F5>: " + std::to_string(remaining - room) + " remaining products";
  }
  return page;
}
