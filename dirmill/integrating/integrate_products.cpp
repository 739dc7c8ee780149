// Product, product-container and product-arrangement deltas.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "dirmill/integrating/integrate.h"
#include "dirmill/logs.h"
#include "dirmill/product_catalogue.h"

namespace {

CExtendedProduct extended_product_of(const CDeltaProduct& d) {
  CExtendedProduct p;
  p.ItemNumber = d.ItemNumber;
  p.ProductName = d.ProductName;
  p.AbbrProductName = d.AbbrProductName;
  p.AltProductName = d.AltProductName;
  p.BaseItemNumber = d.BaseItemNumber;
  p.VariantType = d.VariantType;
  p.Occasion = d.Occasion;
  p.FSGFlag = d.FSGFlag;
  p.ExactReplacement = d.ExactReplacement;
  p.FrenchProductName = d.FrenchProductName;
  p.ItemSequence = d.ItemSequence;
  p.ArrangementType = d.ArrangementType;
  p.BouquetWidth = d.BouquetWidth;
  p.BouquetHeight = d.BouquetHeight;
  p.KeepsakeProduct = d.KeepsakeProduct;
  p.Color = d.Color;
  p.QuarnelleKeepsake = d.QuarnelleKeepsake;
  p.LongDescription = d.LongDescription;
  p.SuggestedRetailPrice = d.SuggestedRetailPrice;
  p.CanadianRetailPrice = d.CanadianRetailPrice;
  p.Category = d.Category;
  p.ImageName = d.ImageName;
  p.LegacyFlag = d.LegacyFlag;
  p.DirectoryFlag = d.DirectoryFlag;
  p.ProductOrder = d.ProductOrder;
  p.URLID = d.URLID;
  p.IsCPF = d.IsCPF;
  return p;
}

// One recipe line is made for each delta recipe item, in the delta's order.
std::vector<CRecipeItem> recipe_of(const CDeltaProduct& d) {
  std::vector<CRecipeItem> lines;
  lines.reserve(d.recipe_items.size());
  for (const CDeltaRecipeItem& item : d.recipe_items) {
    CRecipeItem line;
    line.ItemNumber = item.ItemNumber;
    line.Description = item.Description;
    line.Quantity = item.Quantity;
    line.Unit = item.Unit;
    line.RecipePrice = item.RecipePrice;
    line.CanadianRecipePrice = item.CanadianRecipePrice;
    lines.push_back(std::move(line));
  }
  return lines;
}

void delete_product(const CDeltaProduct& d) {
  auto log_texts = [&] {
    release_log << d.AxStatus << " " << d.action << " " << d.ItemNumber << d.AbbrProductName << '\n';
  };
  release_log << "Deleting Delta Product from product_index";
  log_texts();
  // product_index is searched linearly for the item number; a product not in it is logged and
  // nothing else is removed.
  auto it = std::find_if(product_index.begin(), product_index.end(),
                         [&](const Cproduct_entry* e) { return e->item_number == d.ItemNumber; });
  if (it == product_index.end()) {
    release_log << "Unable to delete Delta Product from product_index";
    log_texts();
    return;
  }
  // The entry's position is its short index. Entries after it move up a place, so each one's
  // short_integer drops by one, e.g. removing index 3 makes the old 4 into 3;
  // renumber_florist_products applies the same shift to the florists' lists.
  const auto index = static_cast<std::uint16_t>(it - product_index.begin());
  it = product_index.erase(it);
  for (; it != product_index.end(); ++it) --(*it)->short_integer;
  renumber_florist_products(index);
  product_map.erase(d.ItemNumber);
  recipe_map.erase(d.ItemNumber);
  // cpf_product_map and keepsake_product_map keep the product: its words
  // stay in the name files.
}

void add_or_replace_product(const CDeltaProduct& d) {
  // atoll gives 0 for a sequence that is not numeric.
  const std::int64_t sort_key = std::atoll(d.ItemSequence.c_str());
  release_log << "Delta Product " << d.AxStatus << " " << d.action << " " << d.ItemNumber << " "
              << d.AbbrProductName << " ";
  // add_product_entry reports whether it made a new entry; an existing entry takes the new sort
  // key and abbreviated name.
  auto [entry, added] = add_product_entry(d.ItemNumber, d.AbbrProductName, sort_key);
  if (added) {
    release_log << "Added!" << '\n';
  } else {
    entry->sort_key = sort_key;
    entry->description = d.AbbrProductName;
  }
  // The recipe is replaced whole.
  recipe_map[d.ItemNumber] = recipe_of(d);
  CExtendedProduct product = extended_product_of(d);
  // The keepsake map takes a copy before the product is moved into cpf_product_map; swapping the
  // two lines would store a moved-from product.
  if (!product.KeepsakeProduct.empty()) keepsake_product_map[product.KeepsakeProduct] = product;
  cpf_product_map[d.ItemNumber] = std::move(product);
}

}  // namespace

// The index is added only when absent and removed only when present, so a list never gains a
// duplicate, and only its first occurrence is removed.
void update_product_list(std::vector<std::uint16_t>& list, std::uint16_t index, bool remove) {
  auto it = std::find(list.begin(), list.end(), index);
  if (it != list.end()) {
    if (remove) list.erase(it);
  } else if (!remove) {
    list.push_back(index);
  }
}

void renumber_florist_products(std::uint16_t index) {
  for (auto& [florist, list] : florist_stocks_products) {
    // Every occurrence of the removed index goes and higher indices drop by one, e.g. {2,5,7} with
    // index 5 becomes {2,6}.
    std::erase(list, index);
    for (std::uint16_t& i : list)
      if (i > index) --i;
  }
}

void IntegrateDeltaProducts(const delta_map<CDeltaProduct>& product_deltas, std::ostream&) {
  for (const auto& [sequence, d] : product_deltas) {
    // Only the action "Delete" removes; every other action adds or replaces.
    if (d->action == "Delete")
      delete_product(*d);
    else
      add_or_replace_product(*d);
  }
}

void IntegrateDeltaProdContainers(const delta_map<CDeltaProdContainer>& prodcontainer_deltas,
                                  std::ostream&) {
  for (const auto& [sequence, d] : prodcontainer_deltas) {
    // operator[] makes an empty list for a florist not yet seen.
    std::vector<std::uint16_t>& list = florist_stocks_products[d->Customer];
    const bool remove = d->AoItemStatus == "D";
    // Items that are not in product_map are ignored.
    auto update = [&](const std::string& item) {
      auto entry = product_map.find(item);
      if (entry != product_map.end())
        update_product_list(list, static_cast<std::uint16_t>(entry->second.short_integer), remove);
    };
    // The container item itself is updated first, then each item containersCanMake lists for it,
    // with the same add or remove.
    update(d->AoCdifItem);
    auto allowed = containersCanMake.find(d->AoCdifItem);
    if (allowed == containersCanMake.end()) continue;
    for (const std::string& item : allowed->second) update(item);
  }
}

void IntegrateDeltaProdArrangements(const delta_map<CDeltaProdArrangement>& prodarrangement_deltas) {
  for (const auto& [sequence, d] : prodarrangement_deltas) {
    auto container = containersCanMake.find(d->AoCdifItem);
    // Status "D" removes the container with all its items; otherwise the item is added once,
    // making the container when needed.
    if (d->AxStatus == "D") {
      if (container != containersCanMake.end()) containersCanMake.erase(container);
      continue;
    }
    if (container == containersCanMake.end()) {
      containersCanMake.emplace(d->AoCdifItem, std::vector<std::string>{d->AoItemXref});
      continue;
    }
    std::vector<std::string>& items = container->second;
    if (std::find(items.begin(), items.end(), d->AoItemXref) == items.end()) items.push_back(d->AoItemXref);
  }
}
