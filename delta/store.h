// The delta store: the parsed records of one or more documents, one ordered
// map per stored kind keyed by sequence number, with the lowest and highest
// sequence number stored. The store owns its records, unless it was told to
// hand them on as they come.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "delta/offcycle.h"

template <class Kind>
using delta_map = std::map<std::int64_t, std::unique_ptr<Kind>>;

class CDeltaStore {
 public:
  CDeltaStore() = default;
  CDeltaStore(const CDeltaStore&) = delete;
  CDeltaStore& operator=(const CDeltaStore&) = delete;
  ~CDeltaStore() = default;

  // Stores the record under its kind's map. False when that map already
  // holds the number (the record is then destroyed; the first one stays).
  // A kind the store does not keep (recipe lines) ends the program.
  bool insert(std::int64_t sequence, std::unique_ptr<CDeltaBase> record);
  std::int64_t getMin() const { return min_sequence; }
  std::int64_t getMax() const { return max_sequence; }
  // True while nothing has been stored: getMax() < getMin().
  bool empty() const { return max_sequence < min_sequence; }
  // Frees every record; the sequence range keeps its values.
  void deleteAll();

  // From now on a record is handed to sink as it is stored, and then freed
  // (a null sink just frees it): a caller that needs only the sequence range
  // does not hold a whole response's records. The maps stay empty; the
  // numbers seen are kept, so a repeated one is still refused.
  void hand_on_records(std::function<void(const CDeltaBase& record)> sink);
  bool keeps_records() const { return !handing_on; }

  // Calls visit(map) for each of the eleven maps, in declaration order.
  template <class Visitor>
  void visit_maps(Visitor&& visit) {
    visit_all(*this, visit);
  }
  template <class Visitor>
  void visit_maps(Visitor&& visit) const {
    visit_all(*this, visit);
  }

  std::int64_t min_sequence = std::numeric_limits<std::int64_t>::max();
  std::int64_t max_sequence = 0;
  delta_map<CDeltaCity> city_deltas;
  delta_map<CDeltaEtext> etext_deltas;
  delta_map<CDeltaFacl> facl_deltas;
  delta_map<CDeltaLevel> level_deltas;
  delta_map<CDeltaList> list_deltas;
  delta_map<CDeltaShop> shop_deltas;
  delta_map<CDeltaZip> zip_deltas;
  delta_map<CDeltaProdMaster> prodmaster_deltas;
  delta_map<CDeltaProdArrangement> prodarrangement_deltas;
  delta_map<CDeltaProdContainer> prodcontainer_deltas;
  delta_map<CDeltaProduct> product_deltas;

 private:
  template <class Kind>
  friend bool store_in(CDeltaStore& store, delta_map<Kind>& map, std::int64_t sequence,
                       std::unique_ptr<CDeltaBase>& record);

  bool handing_on = false;
  std::function<void(const CDeltaBase& record)> record_sink;
  // Per type number (whichType), the sequences handed on, in order: eight
  // bytes a record, and a response's rising numbers only ever append.
  std::vector<std::int64_t> handed_on[nDeltaProduct + 1];

  template <class Self, class Visitor>
  static void visit_all(Self& self, Visitor& visit) {
    visit(self.city_deltas);
    visit(self.etext_deltas);
    visit(self.facl_deltas);
    visit(self.level_deltas);
    visit(self.list_deltas);
    visit(self.shop_deltas);
    visit(self.zip_deltas);
    visit(self.prodmaster_deltas);
    visit(self.prodarrangement_deltas);
    visit(self.prodcontainer_deltas);
    visit(self.product_deltas);
  }
};
