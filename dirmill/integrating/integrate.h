// Applying the deltas of the book's repository to the in-memory directory.
//
// The builder calls the integrations once each, in this order, so that later
// kinds find what earlier ones added: cities, zips, facilities, expanded
// texts, products, shops, listings, product containers. Each walks its map in
// ascending sequence number, so a later delta of a kind overrides an earlier
// one. The delta records are only read; the store keeps owning them.
//
// report is the builder's stream for deltas that are dropped (the program
// hands it release_log, so that they show with -v); progress and the other
// data problems go to release_log directly.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "delta/store.h"
#include "dirmill/directory_model.h"

// ---- places: cities, zips, facilities, expanded texts ----------------------

void IntegrateDeltaCities(const delta_map<CDeltaCity>& city_deltas, std::ostream& report);
void IntegrateDeltaZips(const delta_map<CDeltaZip>& zip_deltas, std::ostream& report);
void IntegrateDeltaFacls(const delta_map<CDeltaFacl>& facl_deltas, std::ostream& report);
void IntegrateDeltaEtexts(const delta_map<CDeltaEtext>& etext_deltas, std::ostream& report);

// A zip or postal code of a delta is Canadian when it is longer than five
// characters and starts letter, digit, letter.
bool is_canadian_delta_code(const std::string& code);

// ---- florists: shops and listings ------------------------------------------

void IntegrateDeltaShops(const delta_map<CDeltaShop>& shop_deltas, std::ostream& report);
void IntegrateDeltaLists(const delta_map<CDeltaList>& list_deltas, std::ostream& report);

// Remove every served-by record of the florist from the zip with that code,
// or from the city with that number; nothing when the place is unknown.
void remove_florist_servedbys_from_zip(const std::string& florist_number, const std::string& code);
void remove_florist_servedbys_from_city(const std::string& florist_number, int city_number);
// Removes the first record of list that names the florist (logged).
void remove_first_servedby(servedby_list& list, const std::string& florist_number);
// The record a listing delta describes, except its kind (the caller's).
void fill_servedby_from_delta(Cservedby& r, const CDeltaList& delta);
// Replaces the florist's first record in list by r, or appends r.
void replace_or_append_servedby(servedby_list& list, const Cservedby& r);

// ---- products and containers -----------------------------------------------

void IntegrateDeltaProducts(const delta_map<CDeltaProduct>& product_deltas, std::ostream& report);
void IntegrateDeltaProdContainers(const delta_map<CDeltaProdContainer>& prodcontainer_deltas,
                                  std::ostream& report);
// Arrangement deltas are stored but the build does not apply them.
void IntegrateDeltaProdArrangements(const delta_map<CDeltaProdArrangement>& prodarrangement_deltas);

// With remove set, erases the first occurrence of index from list; clear,
// appends index unless list holds it.
void update_product_list(std::vector<std::uint16_t>& list, std::uint16_t index, bool remove);
// After product_index lost the entry at index: every florist's product list
// drops that index and names the later products by their new positions.
void renumber_florist_products(std::uint16_t index);

// Texts of the integrations, each in one place.
namespace integrate_text {
inline constexpr const char* failed_city = "Failed to add delta city ";
inline constexpr const char* colon_city = " has city with embeeded : which we skip for zip delta purposes";
inline constexpr const char* list_minimum = "Invalid Quarnelle Minimum Code letters in DeltaListXML [";
inline constexpr const char* shop_minimum = "In Florist from delta record, Invalid Quarnelle Minimum Code letters [";
inline constexpr const char* indicators =
    "FUNDAMENTAL PROBLEMS IN ASSUMPTIONS ABOUT RESIDENT INDICATORS IN DELTA XML: ";
}  // namespace integrate_text
