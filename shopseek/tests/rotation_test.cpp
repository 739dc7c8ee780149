// The rotation: placing florists in rows and bands, the weighted draw with a
// pinned random source, the trace re-checked, and the draw's distribution.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "shopseek/core/eproduct.h"
#include "shopseek/core/options.h"
#include "shopseek/core/rotation.h"
#include "shopseek/tests/trace_check.h"

namespace {

// Queue of values that pinned_random hands out in order; once it is empty every further call
// returns 0.
std::deque<int> pinned;
int random_calls = 0;
// Counts every call, including those made after the queue runs dry, so tests can check how many
// numbers a draw consumed.
int pinned_random() {
  ++random_calls;
  if (pinned.empty()) return 0;
  const int v = pinned.front();
  pinned.pop_front();
  return v;
}

// The random integer that gives r for a band total.
int draw_for(double r, double total) { return static_cast<int>(r * 2147483648.0 / total); }

// Base florist for the placement table: a mirt member with all three marks 0 and note_flags 1,
// which the first row expects in row 0, band 0 with chance 40. It is held by unique_ptr because
// bands and ranked_florists keep raw pointers to it.
std::unique_ptr<Cserving_florist> florist(const char* code) {
  auto f = std::make_unique<Cserving_florist>();
  f->record.customer.from(code);
  f->record.flags = florist_flag_mirt;
  f->city_mark = 0;
  f->zip_mark = 0;
  f->facility_mark = 0;
  f->note_flags = 1;
  return f;
}

// Reads exactly the 8 customer bytes, so no terminator in the field is needed.
std::string code_of(const Cserving_florist* f) { return std::string(f->record.customer.data(), 8); }

class Rotation : public ::testing::Test {
 protected:
  // Gives each test the pinned random source and fresh globals. It sends the trace to a temporary
  // file that trace() can read back, and points current_search at this fixture's search_, which
  // place_florist and the draw read.
  void SetUp() override {
    set_rotation_random(pinned_random);
    pinned.clear();
    random_calls = 0;
    directory_weights.fill(0);
    ranked_florists.clear();
    trace_ = std::tmpfile();
    davlog_stream = trace_;
    current_search = &search_;
  }
  // Puts back the default random source and detaches davlog_stream before closing the file, so
  // nothing is left pointing at a closed stream.
  void TearDown() override {
    set_rotation_random(nullptr);
    davlog_stream = nullptr;
    std::fclose(trace_);
    current_search = nullptr;
    ranked_florists.clear();
  }
  // Flushes and rewinds, so each call returns everything written to the trace so far, from its
  // start.
  std::string trace() {
    std::fflush(trace_);
    std::rewind(trace_);
    std::string s;
    char buf[512];
    while (std::fgets(buf, sizeof buf, trace_)) s += buf;
    return s;
  }
  // Empties ranked_florists first, because draw_band appends to it; the returned codes are the
  // draw order.
  std::vector<std::string> drawn(Cband& band) {
    ranked_florists.clear();
    draw_band(band);
    std::vector<std::string> out;
    for (auto* f : ranked_florists) out.push_back(code_of(f));
    return out;
  }
  FILE* trace_ = nullptr;
  Cflorist_search search_;
};

TEST_F(Rotation, OneEntryBandDrawsNoNumber) {
  auto a = florist("11111111");
  Cband band;
  band.add(a.get(), 5.0);
  EXPECT_EQ(drawn(band), (std::vector<std::string>{"11111111"}));
  EXPECT_EQ(random_calls, 0);
  EXPECT_EQ(trace(), "Candidate removed is 11-111111\n");
}

// Two florists weighted 30 and 10, with each pinned number built by draw_for. For example, r = 15
// with total 40 gives 15 × 2^31 / 40 = 805306368.
TEST_F(Rotation, ThirtyTenBandAtItsBoundaries) {
  auto a = florist("11111111");
  auto b = florist("22222222");
  struct row {
    double r;
    std::vector<std::string> order;
  } rows[] = {
      {15.0, {"11111111", "22222222"}},  // front walk: 30 > 15
      {35.0, {"22222222", "11111111"}},  // back walk: 40 - 10 = 30 < 35
      {30.0, {"11111111", "22222222"}},  // back walk: r is not above 40 - 10
      {30.01, {"22222222", "11111111"}},
      {29.99, {"11111111", "22222222"}},
  };
  // Every row builds a fresh band, because the draw consumes the band.
  for (const row& r : rows) {
    Cband band;
    band.add(a.get(), 30.0);
    band.add(b.get(), 10.0);
    // Only one number is queued: with two entries the second place needs no draw.
    pinned = {draw_for(r.r, 40.0)};
    random_calls = 0;
    EXPECT_EQ(drawn(band), r.order) << "r = " << r.r;
    EXPECT_EQ(random_calls, 1) << "the last florist is taken without a number, r = " << r.r;
  }
}

// All weights are zero, so the band total is 0, and the trace reports both the number and the
// total as 0.
TEST_F(Rotation, AllZeroBand) {
  auto a = florist("11111111");
  auto b = florist("22222222");
  auto c = florist("33333333");
  Cband band;
  band.add(a.get(), 0.0);
  band.add(b.get(), 0.0);
  band.add(c.get(), 0.0);
  pinned = {draw_for(10.0, 100000.0)};  // front walk: no sum exceeds r, the last is taken
  EXPECT_EQ(drawn(band), (std::vector<std::string>{"11111111", "33333333", "22222222"}));
  EXPECT_EQ(random_calls, 1) << "the first draw has r = 0 without a number";
  EXPECT_NE(trace().find("3 Band Elements - and random number is 0 out of 0\n"), std::string::npos);
}

// The rows expect 40 for the base florist. Weight class 7 raises it to 45 by adding
// directory_weights[7] = 5, and the city-only row expects 10.
TEST_F(Rotation, RowsAndBands) {
  directory_weights[100] = 10;
  directory_weights[101] = 20;
  directory_weights[102] = 30;
  directory_weights[103] = 40;
  directory_weights[7] = 5;
  search_.minimum.set(5001);  // 51 whole dollars
  auto f = florist("11111111");
  // change is a captureless lambda turned into a function pointer; it edits a copy of the base
  // florist.
  struct row {
    const char* name;
    void (*change)(Cserving_florist&);
    int row, band;
    double chance;
  } rows[] = {
      {"preferred mirt member in zip and city", [](Cserving_florist&) {}, 0, 0, 40},
      {"not a mirt member", [](Cserving_florist& x) { x.record.flags = 0; }, 4, 0, 40},
      {"minimum 51 is no penalty", [](Cserving_florist& x) { x.record.minimums[0] = 51; }, 0, 0, 40},
      {"minimum 52 is", [](Cserving_florist& x) { x.record.minimums[0] = 0x8000 | 52; }, 1, 0, 40},
      {"not preferred", [](Cserving_florist& x) { x.note_flags = 0; }, 0, 4, 40},
      {"not at the facility", [](Cserving_florist& x) { x.facility_mark = 1; }, 0, 2, 40},
      {"city only", [](Cserving_florist& x) { x.zip_mark = 2; }, 0, 1, 10},
      {"zip ASB, city ASB", [](Cserving_florist& x) { x.zip_mark = 1; x.city_mark = 1; }, 0, 0, 60},
      {"weight class 7", [](Cserving_florist& x) { x.weight_class = 7; }, 0, 0, 45},
      {"weight class 120 adds nothing", [](Cserving_florist& x) { x.weight_class = 120; }, 0, 0, 40},
      {"do not use", [](Cserving_florist& x) { x.note_flags = 2; }, 9, 7, 40},
      {"send-only and do not use", [](Cserving_florist& x) { x.note_flags = 2; x.record.flags |= florist_flag_send_only; }, 8, 7, 40},
  };
  // Each row starts from a fresh copy of *f, so one row's change never carries into the next.
  for (const row& r : rows) {
    Cserving_florist x = *f;
    r.change(x);
    const florist_place p = place_florist(x);
    EXPECT_EQ(p.row, r.row) << r.name;
    EXPECT_EQ(p.band, r.band) << r.name;
    EXPECT_EQ(p.chance, r.chance) << r.name;
  }
  // With the order total at 0, a minimum of 500 still leaves the florist in row 0.
  search_.minimum.set(0);
  Cserving_florist x = *f;
  x.record.minimums[0] = 500;
  EXPECT_EQ(place_florist(x).row, 0) << "an order total of 0 never adds the minimum penalty";
}

// Builds a four-item catalogue whose product_index equals its position. ABC123B shares ABC123A's
// first six characters, so it counts as a variant of that base.
TEST_F(Rotation, ProductFilterRowAndVariantDropping) {
  products.clear();
  for (const auto& [item, descr] : std::vector<std::pair<const char*, const char*>>{
           {"ABC123A", "ROSES"}, {"ABC123B", "ROSES DX"}, {"XYZ900C", "LILIES PM"}, {"ABC124B", "OTHER DX"}}) {
    Dproduct p;
    p.item_number.from(item);
    p.description.from(descr);
    p.product_index = static_cast<std::int16_t>(products.size());
    products.push_back(p);
  }
  auto f = florist("11111111");
  auto set_products = [&](std::vector<std::uint16_t> list) {
    f->record.set_products(list);
  };
  // With {0, 1, 3}, index 1 is dropped because its base, index 0, comes earlier in the list.
  set_products({0, 1, 3});
  match_florist_products(*f);
  EXPECT_EQ(f->matched_products, (std::vector<std::uint16_t>{0, 3})) << "ABC123B follows its base";
  set_products({1, 0});
  match_florist_products(*f);
  EXPECT_EQ(f->matched_products, (std::vector<std::uint16_t>{1, 0})) << "a variant that comes first stays";
  set_products({2, 1, 999});  // an index beyond the catalogue is kept, never read
  match_florist_products(*f);
  EXPECT_EQ(f->matched_products, (std::vector<std::uint16_t>{2, 1, 999}));

  // Nothing the florist carries is in the filter, so matched_products is empty. The base product
  // moves to other_products with its variant still dropped, and placement expects row 2.
  search_.product_filter = {3};
  set_products({0, 1});
  match_florist_products(*f);
  EXPECT_TRUE(f->matched_products.empty());
  EXPECT_EQ(f->other_products, (std::vector<std::uint16_t>{0}));
  EXPECT_EQ(place_florist(*f).row, 2);
  // products and the filter are globals and are cleared so later tests start empty.
  search_.product_filter.clear();
  products.clear();
}

// Ranks 40 varied florists with the default random source, then checks the trace two ways: with
// recheck_trace, and by the removal lines matching the final order.
TEST_F(Rotation, TraceReplaysToTheSameOrder) {
  set_rotation_random(nullptr);
  std::srand(7);
  directory_weights[100] = 3;
  directory_weights[102] = 2;
  // Directory weights 1..99 become w % 17, which gives values 0 to 16.
  for (int w = 1; w < 100; ++w) directory_weights[w] = static_cast<std::int16_t>(w % 17);
  std::vector<std::unique_ptr<Cserving_florist>> fs;
  // Codes run 10000000, 10000100, and so on. Every third florist is not preferred, every fifth has
  // zip_mark 2, and k = 0, 11, 22 and 33 lose the mirt flag.
  for (int k = 0; k < 40; ++k) {
    char code[16];
    std::snprintf(code, sizeof code, "%08d", 10000000 + k * 100);
    auto f = florist(code);
    f->weight_class = (k * 7) % 100;
    f->note_flags = k % 3 == 0 ? 0 : 1;
    f->zip_mark = k % 5 == 0 ? 2 : 0;
    if (k % 11 == 0) f->record.flags = 0;
    // ranked_florists only points at the florists; fs owns them and must outlive rank_florists.
    ranked_florists.push_back(f.get());
    fs.push_back(std::move(f));
  }
  // rank_florists reorders ranked_florists in place, so the same 40 pointers remain.
  rank_florists();
  ASSERT_EQ(ranked_florists.size(), 40u);
  const std::string t = trace();
  shopseek_test::recheck_trace(t);
  // The candidates removed are the display order.
  std::istringstream in(t);
  std::string line;
  std::size_t k = 0;
  while (std::getline(in, line)) {
    // rfind at position 0 is a prefix test, and 21 is the length of "Candidate removed is ".
    if (line.rfind("Candidate removed is ", 0) == 0) {
      char code[16];
      ranked_florists[k++]->record.customer.tostr(code);
      EXPECT_EQ(line.substr(21), code);
    }
  }
  EXPECT_EQ(k, 40u);
}

// Draws a 6:3:1 band 3000 times with real randomness and the trace off. The first places should
// come near 1800, 900 and 300, which a chi-square statistic checks.
TEST_F(Rotation, FirstPlacesFollowTheChances) {
  set_rotation_random(nullptr);
  davlog_stream = nullptr;
  std::srand(20261212);
  auto a = florist("11111111");
  auto b = florist("22222222");
  auto c = florist("33333333");
  std::map<std::string, int> first;
  for (int run = 0; run < 3000; ++run) {
    Cband band;
    band.add(a.get(), 6.0);
    band.add(b.get(), 3.0);
    band.add(c.get(), 1.0);
    ranked_florists.clear();
    draw_band(band);
    // Element 0 is the first florist drawn in that run.
    ++first[code_of(ranked_florists[0])];
  }
  const double expected[] = {1800, 900, 300};
  const char* codes[] = {"11111111", "22222222", "33333333"};
  double chi2 = 0;
  for (int k = 0; k < 3; ++k) {
    const double d = first[codes[k]] - expected[k];
    chi2 += d * d / expected[k];
  }
  // Two degrees of freedom: 13.82 is the 0.1% point.
  EXPECT_LT(chi2, 13.82) << first[codes[0]] << " " << first[codes[1]] << " " << first[codes[2]];
}

}  // namespace
