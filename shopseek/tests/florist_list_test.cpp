// The florist list panel on the fake backend with the lookup's own screen
// file: the list line and the highlighted florist's details as painted
// (texts and attributes), and the F1 pop-up's key put back for the list.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "forms/forms.h"
#include "forms/testing/fake_engine.h"
#include "shopseek/screens/dir_scr.h"
#include "shopseek/core/eproduct.h"
#include "shopseek/screens/florist_list.h"
#include "shopseek/screens/notes_screens.h"
#include "shopseek/core/rotation.h"

namespace {

std::string dir_scr_file() {
  std::ifstream in(DIR_SCR_FILE, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

Cserving_florist sample_florist() {
  Cserving_florist f;
  Dflorist& r = f.record;
  r.customer.from("12345678");
  r.names.from("ROSE GARDEN");
  r.address1.from("1 MAIN ST");
  r.address2.blank();
  r.city.from("SPRINGFIELD");
  r.state.from("IL");
  r.postal_code.from("62701");
  r.name_on_dir.from("ROSE GARDEN");
  r.flags = 0;
  r.minimums.fill(0);
  r.minimums[0] = 35;
  r.minimums[1] = 10 | minimum_holiday;
  r.minimums[2] = 9999;
  r.minimums[3] = 40;
  r.minimums[7] = 25 | minimum_holiday;
  r.minimums[8] = 55;
  r.minimums[11] = 60;
  r.closed_days = 1u << 2;      // Tuesday
  r.closed_pm_days = 1u << 3;   // Wednesday afternoon
  f.distance_miles = 4.0;
  f.other_products = {1, 2, 3, 4, 5};
  return f;
}

struct FloristList : testing::Test {
  fake_engine eng;
  std::unique_ptr<plg_dir_scr> screen;
  Cflorist_search search;
  std::vector<Cserving_florist> florists;

  void SetUp() override {
    ASSERT_EQ(eng.init_result, 0);
    g_rhps = eng.rhp;
    screen_configure();
    screen = std::make_unique<plg_dir_scr>(dir_scr_file());
    current_search = &search;
    products.clear();
  }
  void TearDown() override {
    ranked_florists.clear();
    current_search = nullptr;
    screen.reset();
    g_rhps = nullptr;
  }
  void rank() {
    ranked_florists.clear();
    for (auto& f : florists) ranked_florists.push_back(&f);
  }
  int att(int col, int row) const { return pa_cell_att(eng.rhp->vscreen[row * (eng.rhp->scrcols + 1) + col]); }
  std::string text(int col, int row, int n) const { return eng.row(row).substr(static_cast<std::size_t>(col), n); }
  // Paints the list with its first line highlighted.
  void paint(florist_panel_scroller& list) {
    list.initflow();
    list.toscreen(0, 1);
  }
};

TEST_F(FloristList, DetailsAsPainted) {
  // Each row: what the search asks, then where to look and what must show.
  struct row {
    const char* what;
    long minimum_cents;
    int deliveryday;
    bool filtered;
    bool fax;
    int minimum_att;  // fields 16 to 19
    int closed_att;   // field 29
    int product_att;  // field 24
  };
  const row rows[] = {
      {"plain", 0, -1, false, false, 150, 230, 230},
      {"order below the florist's minimum", 2000, -1, false, true, 231, 230, 230},
      {"order of 44.01 rounds to the florist's 45", 4401, -1, false, false, 150, 230, 230},
      {"delivery on the closed day", 0, 2, false, false, 150, 231, 230},
      {"delivery on the closed afternoon", 0, 3, false, false, 150, 176, 230},
      {"product asked for, none matched", 0, -1, true, false, 150, 230, 183},
  };
  for (const auto& r : rows) {
    search.minimum.from(static_cast<double>(r.minimum_cents) / 100.0);
    search.deliveryday = static_cast<std::int16_t>(r.deliveryday);
    search.product_filter.clear();
    if (r.filtered) search.product_filter = {9};
    florists = {sample_florist()};
    if (r.fax) {
      florists[0].record.flags |= florist_flag_fax;
      florists[0].record.fax_phone.parse("2175550100");
    }
    rank();
    florist_scroll_element prototype;
    florist_panel_scroller list(&prototype);
    paint(list);
    // Minimums: 16 and 18 are the labels beside 17 and 19.
    for (int col : {62, 71}) {
      EXPECT_EQ(att(col, 15), r.minimum_att) << r.what << ", row 15 col " << col;
      EXPECT_EQ(att(col, 16), r.minimum_att) << r.what << ", row 16 col " << col;
    }
    EXPECT_EQ(text(71, 15, 4), " 35 ") << r.what;
    EXPECT_EQ(text(71, 16, 4), "Vary") << r.what << ": entry 1 with its holiday mark";
    // 21: entries 3 to 7; 23: entry 2 by its own rule, then 8 to 11.
    const char* left[] = {" 40 ", "  0 ", "  0 ", "  0 ", " 25H"};
    const char* right[] = {"Vary", " 55 ", "  0 ", "  0 ", " 60 "};
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(text(63, 18 + i, 4), left[i]) << r.what << ", field 21 row " << i;
      EXPECT_EQ(text(71, 18 + i, 4), right[i]) << r.what << ", field 23 row " << i;
    }
    EXPECT_EQ(att(12, 19), r.closed_att) << r.what;
    EXPECT_EQ(text(12, 19, 12), "Closed Wed/H") << r.what;
    EXPECT_EQ(text(12, 20, 10), "Closed Tue") << r.what;
    // Products: two rows of the page, then the prompt in its own attribute.
    EXPECT_EQ(att(12, 21), r.product_att) << r.what;
    EXPECT_EQ(text(12, 23, 26), "<F5>: 3 remaining products") << r.what;
    EXPECT_EQ(att(12, 23), 150) << r.what;
    EXPECT_EQ(att(12 + 47, 23), 150) << r.what << ": the prompt is padded to the field's width";
    if (r.fax) {
      EXPECT_EQ(text(50, 14, 3), "Fax") << r.what;
      EXPECT_EQ(text(57, 14, 14), "(217) 555-0100") << r.what;
    } else {
      EXPECT_EQ(text(50, 21, 1), " ") << r.what;
      EXPECT_EQ(text(50, 14, 21), std::string(21, ' ')) << r.what << ": no fax, label and number blanked";
    }
    EXPECT_EQ(text(57, 11, 9), "12-345678") << r.what;
  }
}

TEST_F(FloristList, LineWidthAndClosedMark) {
  search.deliveryday = 2;
  florists = {sample_florist()};
  rank();
  florist_scroll_element prototype;
  florist_panel_scroller list(&prototype);
  paint(list);
  // The line inside the box (column 1, row 4): mark, tag, name, distance,
  // minimum, networks, then the closed mark in its warning attribute.
  const std::string line = text(1, 4, 48);
  EXPECT_EQ(line.substr(0, 5 + 26 + 1 + 6), "     ROSE GARDEN                 4.0mi") << line;
  const int x_col = 1 + 1 + 4 + 27 + 6 + 4 + 3;
  EXPECT_EQ(text(x_col, 4, 1), "X");
  EXPECT_EQ(att(x_col, 4), 231);
  EXPECT_NE(att(x_col - 1, 4), 231);
  EXPECT_NE(att(x_col + 1, 4), 231);
}

TEST_F(FloristList, HighlightedRowBlankedInItsOwnAttribute) {
  // The details are painted in the middle of the line's drawing; the rest
  // of the list row is blanked after them, where the line ended.
  florists = {sample_florist(), sample_florist()};
  florists[0].record.flags |= florist_flag_fax;
  florists[0].record.fax_phone.parse("2175550100");
  florists[0].record.expanded_text[0].from("FIRST EXPANDED LINE");
  rank();
  florist_scroll_element prototype;
  florist_panel_scroller list(&prototype);
  pa_cursor_move(g_rhps, 1, 4);
  pa_put_repeat(g_rhps, '#', 78);  // what the row held before
  paint(list);
  const int highlighted = att(2, 4);
  EXPECT_NE(highlighted, att(2, 5)) << "the first line is the highlighted one";
  for (int col = 1 + 48; col < 79; ++col) {
    EXPECT_EQ(text(col, 4, 1), " ") << "col " << col;
    EXPECT_EQ(att(col, 4), highlighted) << "col " << col;
  }
  EXPECT_EQ(text(1, 15, 19), "FIRST EXPANDED LINE");
  EXPECT_EQ(text(57, 14, 14), "(217) 555-0100");
}

// What the key handler saw when the F1 pop-up read its key.
struct popup_seen {
  bool shown = false;
  bool list_wait = false;
};
popup_seen seen;
const fake_engine* seen_engine = nullptr;

// The key typed while the pop-up shows: F5, fed once.
PP16 feed_key(RHPS* rhp) {
  for (int row = 0; row < 25; ++row) {
    if (seen_engine->row(row).find("Keys of the florist list") != std::string::npos) seen.shown = true;
  }
  seen.list_wait = (rhp->kbmode & KB_LIST_WAIT) != 0;
  rhp->keysrc->keyfeed = key_queue_pop;
  return KEY_F5;
}

TEST_F(FloristList, F1ShowsTheKeysAndPutsTheNextKeyBack) {
  florists = {sample_florist()};
  rank();
  florist_scroll_element prototype;
  florist_panel_scroller list(&prototype);
  paint(list);
  ASSERT_EQ(eng.row(12).find("Keys of the florist list"), std::string::npos);
  seen = {};
  seen_engine = &eng;
  ASSERT_EQ(g_rhps->keysrc->keyfeed, &key_queue_pop);
  g_rhps->keysrc->keyfeed = feed_key;
  const PP16 mode = g_rhps->kbmode;
  florist_scroll_element first;
  ASSERT_EQ(first.set_to_first(), SCROLL_OK);
  EXPECT_EQ(list.key_process(KEY_F1, 0, &first), 0);
  g_rhps->keysrc->keyfeed = key_queue_pop;
  EXPECT_TRUE(seen.shown) << "the pop-up shows while its key is read";
  EXPECT_TRUE(seen.list_wait) << "the key is read with the list-wait mode";
  EXPECT_EQ(g_rhps->kbmode, mode);
  for (int row = 0; row < 25; ++row) {
    EXPECT_EQ(eng.row(row).find("Keys of the florist list"), std::string::npos) << "hidden after the key, row " << row;
  }
  EXPECT_EQ(key_queue_pop(g_rhps), KEY_F5) << "the key is there again for the list";
  EXPECT_EQ(key_queue_pop(g_rhps), 0);
}

TEST_F(FloristList, EmptyListTakesNoKeys) {
  rank();
  florist_scroll_element prototype;
  florist_panel_scroller list(&prototype);
  list.initflow();
  EXPECT_EQ(list.key_process(key_notes, 0, nullptr), 0);
  EXPECT_EQ(list.key_process(0, 'N', nullptr), 0);
  EXPECT_EQ(list.key_process(KEY_F6, 0, nullptr), 0);
}

}  // namespace
