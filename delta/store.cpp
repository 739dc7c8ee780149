/*
 * Routes each parsed record to the map of its kind and tracks the lowest and highest sequence
 * accepted. insert chooses the map from whichType and hands over to store_in. store_in refuses a
 * sequence its kind already holds; otherwise it either keeps the record in that map or, after
 * hand_on_records, passes it to the sink and frees it, remembering only the number. deleteAll
 * empties the maps through visit_maps and leaves min_sequence and max_sequence as they were.
 */
#include "delta/store.h"

#include <algorithm>
#include <cstdio>

#include "base/check.h"
#include "base/hooks.h"

template <class Kind>
bool store_in(CDeltaStore& store, delta_map<Kind>& map, std::int64_t sequence,
              std::unique_ptr<CDeltaBase>& record) {
  auto* typed = dynamic_cast<Kind*>(record.get());
  TNZ_ASSERT_MSG(typed, "delta record's whichType matches its class");
  if (store.handing_on) {
    // The vector is chosen by whichType, so handed_on needs nDeltaProduct + 1 entries to cover the
    // highest type number.
    std::vector<std::int64_t>& seen = store.handed_on[typed->whichType()];
    if (seen.empty() || seen.back() < sequence) {
      seen.push_back(sequence);
    } else {
      // Binary search keeps the vector sorted: with 3, 7, 9 seen, 5 goes in before 7, and a second
      // 7 finds itself and is refused.
      auto place = std::lower_bound(seen.begin(), seen.end(), sequence);
      if (*place == sequence) {
        return false;
      }
      seen.insert(place, sequence);
    }
  } else {
    auto [entry, inserted] = map.try_emplace(sequence);
    if (!inserted) {
      return false;
    }
    // release() comes only after try_emplace succeeded, so a refused duplicate is still owned by
    // record and freed when insert returns; typed is the same object, now owned by the map.
    record.release();
    entry->second.reset(typed);
  }
  *delta_log << "Got sequence # " << sequence << std::endl;
  // The range widens in both modes, so getMin and getMax cover handed-on numbers too; with 4 then
  // 2 stored, min is 2 and max 4.
  if (sequence < store.min_sequence) {
    store.min_sequence = sequence;
  }
  if (sequence > store.max_sequence) {
    store.max_sequence = sequence;
  }
  if (store.handing_on) {
    if (store.record_sink) {
      store.record_sink(*typed);
    }
    // The sink holds the reference only for its call; the record is destroyed right after.
    record.reset();
  }
  return true;
}

bool CDeltaStore::insert(std::int64_t sequence, std::unique_ptr<CDeltaBase> record) {
  TNZ_ASSERT_MSG(record != nullptr, "a record to store");
  const int type = record->whichType();
  switch (type) {
    case nDeltaCity: return store_in(*this, city_deltas, sequence, record);
    case nDeltaEtext: return store_in(*this, etext_deltas, sequence, record);
    case nDeltaFacl: return store_in(*this, facl_deltas, sequence, record);
    case nDeltaLevel: return store_in(*this, level_deltas, sequence, record);
    case nDeltaList: return store_in(*this, list_deltas, sequence, record);
    case nDeltaShop: return store_in(*this, shop_deltas, sequence, record);
    case nDeltaZip: return store_in(*this, zip_deltas, sequence, record);
    case nDeltaProdMaster: return store_in(*this, prodmaster_deltas, sequence, record);
    case nDeltaProdArrangement: return store_in(*this, prodarrangement_deltas, sequence, record);
    case nDeltaProdContainer: return store_in(*this, prodcontainer_deltas, sequence, record);
    case nDeltaProduct: return store_in(*this, product_deltas, sequence, record);
    default:
      std::fprintf(stderr, "insert does not know how to handle type %d\n", type);
      std::fflush(stderr);
      program_exit(1);
  }
}

void CDeltaStore::deleteAll() {
  visit_maps([](auto& map) { map.clear(); });
}

void CDeltaStore::hand_on_records(std::function<void(const CDeltaBase& record)> sink) {
  handing_on = true;
  record_sink = std::move(sink);
}
