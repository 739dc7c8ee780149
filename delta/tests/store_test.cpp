/*
 * Checks CDeltaStore by what it does: inserts widen a sequence range, each delta kind has its own
 * map keyed and ordered by sequence, a sequence repeated within one kind is refused, each accepted
 * insert writes a log line, deleteAll clears the maps, records can be handed on instead of kept,
 * and an unstored kind makes insert exit. Each test builds its own store, and captured_logs
 * redirects both logs for that test only, so the log text can be compared.
 */
#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

#include "delta/store.h"
#include "delta/tests/test_support.h"

namespace {

TEST(DeltaStore, NewStoreIsEmpty) {
  CDeltaStore store;
  // An empty range has its minimum at the largest int64 and its maximum at 0, so max < min marks
  // it as empty.
  EXPECT_EQ(store.getMin(), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(store.getMax(), 0);
  EXPECT_LT(store.getMax(), store.getMin());
  EXPECT_TRUE(store.empty());
}

TEST(DeltaStore, RangeAndLogFollowInsertions) {
  captured_logs logs;
  CDeltaStore store;
  EXPECT_TRUE(store.insert(7, std::make_unique<CDeltaCity>(7)));
  EXPECT_TRUE(store.insert(3, std::make_unique<CDeltaZip>(3)));
  // A sequence beyond 32 bits checks that sequences and the range are held in 64 bits.
  EXPECT_TRUE(store.insert(9000000000LL, std::make_unique<CDeltaProduct>(9000000000LL)));
  EXPECT_EQ(store.getMin(), 3);
  EXPECT_EQ(store.getMax(), 9000000000LL);
  EXPECT_FALSE(store.empty());
  // Lines come one per accepted insert, in the order the records arrived, not in sequence order.
  EXPECT_EQ(logs.log.str(), "Got sequence # 7\nGot sequence # 3\nGot sequence # 9000000000\n");
  EXPECT_EQ(store.product_deltas.count(9000000000LL), 1u);
}

TEST(DeltaStore, DuplicatesWithinAKindAreRefused) {
  captured_logs logs;
  CDeltaStore store;
  auto first = std::make_unique<CDeltaCity>(5);
  first->AxCity = "first";
  auto second = std::make_unique<CDeltaCity>(5);
  second->AxCity = "second";
  EXPECT_TRUE(store.insert(5, std::move(first)));
  // The same sequence is accepted in another kind's map, because duplicates are judged per kind.
  EXPECT_TRUE(store.insert(5, std::make_unique<CDeltaZip>(5)));
  // The refused record is dropped, the first record stays, and no log line is written for the
  // refusal.
  EXPECT_FALSE(store.insert(5, std::move(second)));
  EXPECT_EQ(store.city_deltas.size(), 1u);
  EXPECT_EQ(store.city_deltas.at(5)->AxCity, "first");
  EXPECT_EQ(store.zip_deltas.size(), 1u);
  EXPECT_EQ(logs.log.str(), "Got sequence # 5\nGot sequence # 5\n");
}

TEST(DeltaStore, EveryKindGoesToItsMap) {
  captured_logs logs;
  CDeltaStore store;
  store.insert(1, std::make_unique<CDeltaCity>(1));
  store.insert(2, std::make_unique<CDeltaEtext>(2));
  store.insert(3, std::make_unique<CDeltaFacl>(3));
  store.insert(4, std::make_unique<CDeltaLevel>(4));
  store.insert(5, std::make_unique<CDeltaList>(5));
  store.insert(6, std::make_unique<CDeltaShop>(6));
  store.insert(7, std::make_unique<CDeltaZip>(7));
  store.insert(8, std::make_unique<CDeltaProdMaster>(8));
  store.insert(9, std::make_unique<CDeltaProdArrangement>(9));
  store.insert(10, std::make_unique<CDeltaProdContainer>(10));
  store.insert(11, std::make_unique<CDeltaProduct>(11));
  std::int64_t expected = 1;
  // visit_maps must visit the eleven maps in the order the kinds were inserted here, city first
  // and product last, so expected ends at 12.
  store.visit_maps([&](const auto& map) {
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.begin()->first, expected);
    EXPECT_EQ(map.begin()->second->sequence, expected);
    ++expected;
  });
  EXPECT_EQ(expected, 12);
}

TEST(DeltaStore, MapsIterateInSequenceOrder) {
  captured_logs logs;
  CDeltaStore store;
  for (std::int64_t seq : {40, 10, 30, 20}) {
    store.insert(seq, std::make_unique<CDeltaShop>(seq));
  }
  std::vector<std::int64_t> order;
  // Iterating a map gives ascending sequence order, whatever order the records were inserted in.
  for (const auto& [seq, shop] : store.shop_deltas) order.push_back(shop->sequence);
  EXPECT_EQ(order, (std::vector<std::int64_t>{10, 20, 30, 40}));
}

TEST(DeltaStore, DeleteAllKeepsTheRange) {
  captured_logs logs;
  CDeltaStore store;
  store.insert(4, std::make_unique<CDeltaShop>(4));
  store.insert(8, std::make_unique<CDeltaProduct>(8));
  // deleteAll empties the maps but leaves getMin and getMax unchanged.
  store.deleteAll();
  EXPECT_TRUE(store.shop_deltas.empty());
  EXPECT_TRUE(store.product_deltas.empty());
  EXPECT_EQ(store.getMin(), 4);
  EXPECT_EQ(store.getMax(), 8);
}

TEST(DeltaStore, HandingOnAnswersAsKeepingDoes) {
  struct row {
    const char* label;
    std::vector<std::pair<int, std::int64_t>> inserts;  // {type number, sequence}
  };
  const row rows[] = {
      {"rising", {{nDeltaCity, 1}, {nDeltaShop, 2}, {nDeltaProduct, 3}}},
      {"falling", {{nDeltaZip, 30}, {nDeltaZip, 20}, {nDeltaList, 10}}},
      {"repeats", {{nDeltaCity, 5}, {nDeltaCity, 5}, {nDeltaZip, 5}, {nDeltaCity, 4}, {nDeltaZip, 5}}},
      {"none", {}},
  };
  // Any type not listed becomes a product, which covers the product row.
  auto make = [](int type, std::int64_t seq) -> std::unique_ptr<CDeltaBase> {
    switch (type) {
      case nDeltaCity: return std::make_unique<CDeltaCity>(seq);
      case nDeltaShop: return std::make_unique<CDeltaShop>(seq);
      case nDeltaZip: return std::make_unique<CDeltaZip>(seq);
      case nDeltaList: return std::make_unique<CDeltaList>(seq);
      default: return std::make_unique<CDeltaProduct>(seq);
    }
  };
  for (const row& r : rows) {
    captured_logs kept_logs;
    CDeltaStore kept;
    std::vector<bool> kept_answers;
    for (auto [type, seq] : r.inserts) kept_answers.push_back(kept.insert(seq, make(type, seq)));
    const std::string kept_log = kept_logs.log.str();

    captured_logs handed_logs;
    CDeltaStore handed;
    std::vector<std::pair<int, std::int64_t>> seen;
    // With a callback set, each accepted record goes to the callback and no map keeps it.
    handed.hand_on_records([&seen](const CDeltaBase& record) {
      seen.emplace_back(record.whichType(), record.sequence);
    });
    std::vector<bool> handed_answers;
    std::vector<std::pair<int, std::int64_t>> accepted;
    for (auto [type, seq] : r.inserts) {
      handed_answers.push_back(handed.insert(seq, make(type, seq)));
      if (handed_answers.back()) accepted.emplace_back(type, seq);
    }
    // For the repeats row both stores must answer true, false, true, true, false, with a range of
    // 4 to 5, so the handed store still refuses a repeat within a kind even though its maps stay
    // empty.
    EXPECT_EQ(handed_answers, kept_answers) << r.label;
    EXPECT_EQ(handed_logs.log.str(), kept_log) << r.label;
    EXPECT_EQ(handed.getMin(), kept.getMin()) << r.label;
    EXPECT_EQ(handed.getMax(), kept.getMax()) << r.label;
    // empty() must match the keeping store while the handed store's maps are empty, so empty()
    // follows the range and not the map contents.
    EXPECT_EQ(handed.empty(), kept.empty()) << r.label;
    EXPECT_EQ(seen, accepted) << r.label;
    handed.visit_maps([&r](const auto& map) { EXPECT_TRUE(map.empty()) << r.label; });
  }
}

// EXPECT_EXIT runs the block in a child process, which must exit with code 1 and print this
// message.
TEST(DeltaStoreDeathTest, RecipeLineIsNotAStoredKind) {
  EXPECT_EXIT(
      {
        CDeltaStore store;
        store.insert(1, std::make_unique<CDeltaRecipeItem>(1));
      },
      testing::ExitedWithCode(1), "insert does not know how to handle type 11\n");
}

}  // namespace

namespace {

TEST(DeltaLogs, WarnLogIsTheWarningLog) {
  // Assigning through delta_warn_log must show up in delta_warning_log, so the two names refer to
  // one variable. The saved pointer is restored by hand because captured_logs is not used here.
  std::ostream* saved = delta_warning_log;
  std::ostringstream out;
  delta_warn_log = &out;
  EXPECT_EQ(delta_warning_log, &out);
  delta_warning_log = saved;
  EXPECT_EQ(delta_warn_log, saved);
}

}  // namespace
