// Element registration of the product kinds.
#include "delta/offcycle.h"

// Fills the name-to-member map for a prod-master record. Each element name given here is paired
// with the address of the member of this record that bears the same name, so the map holds
// pointers into this object.
void CDeltaProdMaster::fillXmlMap(Cxml_map& map) {
  // The base kind's registrations go into the same map first, before this kind's own names are
  // added.
  CDeltaBase::fillXmlMap(map);
  map.emplace("AoCdifDesc", &AoCdifDesc);
  map.emplace("AoCdifItem", &AoCdifItem);
  map.emplace("AoItemStatus", &AoItemStatus);
  map.emplace("AoPimSeq", &AoPimSeq);
  map.emplace("AoPrntGrp", &AoPrntGrp);
  map.emplace("AoPrntSeqx", &AoPrntSeqx);
  map.emplace("AxChangeDate", &AxChangeDate);
  map.emplace("Company", &Company);
}

// The arrangement kind follows the same pattern. Several names here (AoCdifItem, AoPimSeq,
// AxChangeDate, Company) also appear in the other prod kinds, but each call fills the map for one
// record, so each name points at that record's own member.
void CDeltaProdArrangement::fillXmlMap(Cxml_map& map) {
  CDeltaBase::fillXmlMap(map);
  map.emplace("AoCdifItem", &AoCdifItem);
  map.emplace("AoCdifCat", &AoCdifCat);
  map.emplace("AoDispStart", &AoDispStart);
  map.emplace("AoDispStop", &AoDispStop);
  map.emplace("AoItemXref", &AoItemXref);
  map.emplace("AoPimSeq", &AoPimSeq);
  map.emplace("AoXrefDesc", &AoXrefDesc);
  map.emplace("AoXrefStatus", &AoXrefStatus);
  map.emplace("AxChangeDate", &AxChangeDate);
  map.emplace("Company", &Company);
}

// The container kind adds the base entries plus seven element names of its own, among them
// Customer and AoDateInShop.
void CDeltaProdContainer::fillXmlMap(Cxml_map& map) {
  CDeltaBase::fillXmlMap(map);
  map.emplace("AoCdifItem", &AoCdifItem);
  map.emplace("AoDateInShop", &AoDateInShop);
  map.emplace("AoPimSeq", &AoPimSeq);
  map.emplace("AxChangeDate", &AxChangeDate);
  map.emplace("Company", &Company);
  map.emplace("Customer", &Customer);
  map.emplace("AoItemStatus", &AoItemStatus);
}

// Besides its field names, the recipe item kind registers RecipeItem, RecipeItems and
// ProductDelta, each to a member of the same name.
void CDeltaRecipeItem::fillXmlMap(Cxml_map& map) {
  CDeltaBase::fillXmlMap(map);
  map.emplace("CanadianRecipePrice", &CanadianRecipePrice);
  map.emplace("Description", &Description);
  map.emplace("ItemNumber", &ItemNumber);
  map.emplace("Quantity", &Quantity);
  map.emplace("RecipePrice", &RecipePrice);
  map.emplace("Unit", &Unit);
  map.emplace("RecipeItem", &RecipeItem);
  map.emplace("RecipeItems", &RecipeItems);
  map.emplace("ProductDelta", &ProductDelta);
}

// The product kind has the longest list: the base entries first, then 28 element names, each
// paired with the same-named member.
void CDeltaProduct::fillXmlMap(Cxml_map& map) {
  CDeltaBase::fillXmlMap(map);
  map.emplace("AbbrProductName", &AbbrProductName);
  map.emplace("AltProductName", &AltProductName);
  map.emplace("ArrangementType", &ArrangementType);
  map.emplace("BaseItemNumber", &BaseItemNumber);
  map.emplace("BouquetHeight", &BouquetHeight);
  map.emplace("BouquetWidth", &BouquetWidth);
  map.emplace("CanadianRetailPrice", &CanadianRetailPrice);
  map.emplace("Category", &Category);
  map.emplace("Color", &Color);
  map.emplace("DirectoryFlag", &DirectoryFlag);
  map.emplace("ExactReplacement", &ExactReplacement);
  map.emplace("FrenchProductName", &FrenchProductName);
  map.emplace("FSGFlag", &FSGFlag);
  map.emplace("ImageName", &ImageName);
  map.emplace("IsCPF", &IsCPF);
  map.emplace("ItemNumber", &ItemNumber);
  map.emplace("ItemSequence", &ItemSequence);
  map.emplace("KeepsakeProduct", &KeepsakeProduct);
  map.emplace("LegacyFlag", &LegacyFlag);
  map.emplace("LongDescription", &LongDescription);
  map.emplace("Occasion", &Occasion);
  map.emplace("ProductName", &ProductName);
  map.emplace("ProductOrder", &ProductOrder);
  map.emplace("SuggestedRetailPrice", &SuggestedRetailPrice);
  map.emplace("QuarnelleKeepsake", &QuarnelleKeepsake);
  map.emplace("URLID", &URLID);
  map.emplace("VariantType", &VariantType);
  // Product is registered like every other name here, as an element paired with its own member.
  map.emplace("Product", &Product);
}
