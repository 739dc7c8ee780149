// The delta store: the parsed records of one or more documents, one ordered
// map per stored kind keyed by sequence number, with the lowest and highest
// sequence number stored. The store owns its records.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <memory>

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

  // Calls visit(map) for each of the eleven maps, in declaration order.
  template <class Visitor>
  void visit_maps(Visitor&& visit) {
    visit(city_deltas);
    visit(etext_deltas);
    visit(facl_deltas);
    visit(level_deltas);
    visit(list_deltas);
    visit(shop_deltas);
    visit(zip_deltas);
    visit(prodmaster_deltas);
    visit(prodarrangement_deltas);
    visit(prodcontainer_deltas);
    visit(product_deltas);
  }
  template <class Visitor>
  void visit_maps(Visitor&& visit) const {
    visit(city_deltas);
    visit(etext_deltas);
    visit(facl_deltas);
    visit(level_deltas);
    visit(list_deltas);
    visit(shop_deltas);
    visit(zip_deltas);
    visit(prodmaster_deltas);
    visit(prodarrangement_deltas);
    visit(prodcontainer_deltas);
    visit(product_deltas);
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
};
