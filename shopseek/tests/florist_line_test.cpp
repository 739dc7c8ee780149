// The florist list's texts: the list line's marks and columns, minimums,
// closed days and product pages.
#include <gtest/gtest.h>

#include "dirfiles/records.h"
#include "shopseek/core/florist_line.h"

namespace {

Cserving_florist florist(const char* name, std::uint16_t flags) {
  Cserving_florist f;
  f.record.names.from(name);
  f.record.postal_code.from("02134");
  f.record.flags = flags;
  f.record.minimums.fill(0);
  f.record.closed_days = 0;
  f.record.closed_pm_days = 0;
  f.distance_miles = 3.25;
  return f;
}

TEST(FloristLine, MarksAndColumns) {
  // The line: mark and tag, the name in 26 columns and a blank, the
  // distance or postal code (6 columns, none for send-only), the minimum
  // (4), a blank, the network and the Sunday letter.
  struct row {
    const char* what;
    int note_flags, facility_mark, zip_mark, city_mark;
    std::uint16_t flags;
    double distance;
    const char* tag;
    const char* place;
    const char* networks;
  };
  const char* name = "BLOOMS OF BOSTON";
  const row rows[] = {
      {"plain", 0, 1, 2, 2, 0, 3.25, "     ", " 3.2mi", "  "},
      {"preferred, zip", 1, 1, 1, 2, 0, 3.25, ">ZIP ", " 3.2mi", "  "},
      {"do not use, asb", 2, 1, 0, 1, 0, 3.25, "~ASB ", " 3.2mi", "  "},
      {"facility before zip", 0, 0, 1, 1, 0, 3.25, " FAC ", " 3.2mi", "  "},
      {"send only: no distance", 0, 0, 1, 1, florist_flag_send_only, 3.25, " SEND ONLY ", "", "  "},
      {"no distance: postal code", 0, 1, 2, 2, 0, -9999.0, "     ", "02134 ", "  "},
      {"canadian km", 0, 1, 2, 2, florist_flag_canadian, 10.0, "     ", "16.1km", "  "},
      {"mirt, sunday", 0, 1, 2, 2, florist_flag_mirt | florist_flag_sunday, 3.25, "     ", " 3.2mi", "MN"},
      {"mercury", 0, 1, 2, 2, florist_flag_mercury, 3.25, "     ", " 3.2mi", "Z "},
  };
  for (const auto& r : rows) {
    Cserving_florist f = florist(name, r.flags);
    f.note_flags = r.note_flags;
    f.facility_mark = r.facility_mark;
    f.zip_mark = r.zip_mark;
    f.city_mark = r.city_mark;
    f.distance_miles = r.distance;
    const florist_line line = compose_florist_line(f, nullptr);
    const std::string expected = std::string(r.tag) + "BLOOMS OF BOSTON          " + " " + r.place + "    " + " " + r.networks;
    EXPECT_EQ(line.head, expected) << r.what;
    EXPECT_EQ(line.width(), static_cast<int>(line.head.size()) + 4) << r.what;
  }
  // The send-only tag takes the distance column: the later columns line up.
  Cserving_florist plain = florist(name, 0);
  Cserving_florist send = florist(name, florist_flag_send_only);
  EXPECT_EQ(compose_florist_line(plain, nullptr).head.size(), compose_florist_line(send, nullptr).head.size());
}

TEST(FloristLine, DistanceKeepsItsFourColumns) {
  // Miles are capped at 99.9; in km that is 160.8, which one decimal would
  // show in five columns: from 99.95 on the distance shows in whole units.
  struct row {
    const char* what;
    std::uint16_t flags;
    double miles;
    const char* place;
  };
  const row rows[] = {
      {"miles", 0, 99.9, "99.9mi"},
      {"miles, small", 0, 0.04, " 0.0mi"},
      {"km, 10 miles", florist_flag_canadian, 10.0, "16.1km"},
      {"km, just below 100", florist_flag_canadian, 62.1, "99.9km"},
      {"km, 62.14 miles", florist_flag_canadian, 62.14, " 100km"},
      {"km, the cap", florist_flag_canadian, 99.9, " 161km"},
      {"km, far beyond", florist_flag_canadian, 9000.0, "9999km"},
  };
  for (const auto& r : rows) {
    Cserving_florist f = florist("A", r.flags);
    f.distance_miles = r.miles;
    const std::string head = compose_florist_line(f, nullptr).head;
    EXPECT_EQ(head.substr(1 + 4 + 27, 6), r.place) << r.what;
    EXPECT_EQ(head.size(), 1u + 4 + 27 + 6 + 4 + 3) << r.what;
  }
}

TEST(FloristLine, DetailAttributes) {
  // Minimum fields: 231 when the florist asks more than the order (whole
  // dollars rounded up), else 150.
  struct minimum_row {
    const char* what;
    long order_cents;
    std::uint16_t florist_minimum;
    int att;
  };
  const minimum_row minimums[] = {
      {"no order minimum", 0, 35, 150},
      {"order below", 2000, 35, 231},
      {"order equal", 3500, 35, 150},
      {"50.01 rounds to 51, florist 51", 5001, 51, 150},
      {"50.01 rounds to 51, florist 52", 5001, 52, 231},
      {"order above", 9000, 35, 150},
      {"holiday mark is not the amount", 2000, 15 | minimum_holiday, 150},
  };
  for (const auto& r : minimums) {
    Cserving_florist f = florist("A", 0);
    f.record.minimums[0] = r.florist_minimum;
    Cflorist_search s;
    s.minimum.from(static_cast<double>(r.order_cents) / 100.0);
    EXPECT_EQ(minimum_fields_attribute(f.record, &s), r.att) << r.what;
  }
  EXPECT_EQ(minimum_fields_attribute(florist("A", 0).record, nullptr), 150);

  // Product field: 183 only for a product search the florist has none of.
  struct product_row {
    const char* what;
    std::vector<std::uint16_t> filter;
    std::vector<std::uint16_t> matched;
    int att;
  };
  const product_row products[] = {
      {"no filter", {}, {}, 230},
      {"filter, matched", {4}, {4}, 230},
      {"filter, none matched", {4}, {}, 183},
  };
  for (const auto& r : products) {
    Cserving_florist f = florist("A", 0);
    f.matched_products = r.matched;
    Cflorist_search s;
    s.product_filter = r.filter;
    EXPECT_EQ(product_field_attribute(f, &s), r.att) << r.what;
  }
}

TEST(FloristLine, MinimumClosedTwentyFourNotes) {
  Cserving_florist f = florist("A", florist_flag_24hour);
  f.record.minimums[0] = 35;
  f.record.minimums[1] = 10;
  f.record.closed_days = 1u << 2;  // Tuesday
  f.note_flags = 4;
  Cflorist_search s;
  s.deliveryday = 2;
  florist_line line = compose_florist_line(f, &s);
  EXPECT_EQ(line.head.substr(line.head.size() - 7), "  45   ");
  EXPECT_TRUE(line.closed);
  EXPECT_EQ(line.tail, "24*");
  s.deliveryday = 3;
  EXPECT_FALSE(compose_florist_line(f, &s).closed);
  s.deliveryday = -1;
  EXPECT_FALSE(compose_florist_line(f, &s).closed);
}

TEST(FloristLine, Minimums) {
  // minimum_text rows ("%3d%c") and the rule of the third entry (field 23's
  // first row).
  struct row {
    std::uint16_t entry;
    const char* text;
    const char* third;
  };
  const row rows[] = {
      {0, "  0 ", "None"},
      {35, " 35 ", " 35 "},
      {35 | minimum_holiday, " 35H", "Vary"},
      {0 | minimum_holiday, "  0H", "Vary"},
      {9999, "9999 ", "Vary"},
      {9998, "9998 ", "9998 "},
      {20 | minimum_holiday, " 20H", "Vary"},
      {1000, "1000 ", "1000 "},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(minimum_entry_text(r.entry), r.text) << r.entry;
    EXPECT_EQ(minimum_vary_text(r.entry), r.third) << r.entry;
  }
}

TEST(FloristLine, ClosedDays) {
  Dflorist r;
  r.closed_days = (1u << 0) | (1u << 2);  // Sunday, Tuesday
  r.closed_pm_days = (1u << 3) | (1u << 2);  // Wednesday afternoon (Tuesday already closed)
  EXPECT_EQ(closed_days_rows(r, 3), (std::vector<std::string>{"Closed Wed/H", "Closed Sun", "Closed Tue"}));
  EXPECT_EQ(closed_days_rows(r, 2), (std::vector<std::string>{"Closed Afternoons: W", "Closed Days: NT"}));
  // The attribute by the delivery day: closed all day, the afternoon only,
  // open, no day.
  const struct {
    int day;
    int att;
  } days[] = {{0, 231}, {2, 231}, {3, 176}, {4, 230}, {6, 230}, {-1, 230}, {7, 230}};
  for (const auto& d : days) EXPECT_EQ(closed_days_attribute(r, d.day), d.att) << "day " << d.day;
  // Every day closed but one: seven entries never fit the field's two rows.
  Dflorist week;
  week.closed_days = 0x3F;
  week.closed_pm_days = 0x40;
  EXPECT_EQ(closed_days_rows(week, 2), (std::vector<std::string>{"Closed Afternoons: S", "Closed Days: NMTWRF"}));
  Dflorist open;
  open.closed_days = 0;
  open.closed_pm_days = 0;
  EXPECT_TRUE(closed_days_rows(open, 2).empty());
}

TEST(FloristLine, ProductPagesCountDownAndRestart) {
  Cserving_florist f;
  f.matched_products = {1, 2};
  f.other_products = {3, 4, 5};
  std::uint64_t m = 0, o = 0;
  // Three rows: two products a page and the prompt.
  product_page p = next_product_page(f, 3, m, o);
  EXPECT_EQ(p.shown, (std::vector<std::uint16_t>{1, 2}));
  EXPECT_EQ(p.prompt, "<F5>: 3 remaining products");
  p = next_product_page(f, 3, m, o);
  EXPECT_EQ(p.shown, (std::vector<std::uint16_t>{3, 4}));
  EXPECT_EQ(p.prompt, "<F5>: 1 remaining products");
  p = next_product_page(f, 3, m, o);
  EXPECT_EQ(p.shown, (std::vector<std::uint16_t>{5}));
  EXPECT_EQ(p.prompt, "<F5>: Restart List");
  p = next_product_page(f, 3, m, o);
  EXPECT_EQ(p.shown, (std::vector<std::uint16_t>{1, 2}));
  // Everything fits: no prompt.
  m = o = 0;
  p = next_product_page(f, 5, m, o);
  EXPECT_EQ(p.shown.size(), 5u);
  EXPECT_TRUE(p.prompt.empty());
  // A single-row field never loops.
  m = o = 0;
  p = next_product_page(f, 1, m, o);
  EXPECT_TRUE(p.shown.empty());
}

}  // namespace
