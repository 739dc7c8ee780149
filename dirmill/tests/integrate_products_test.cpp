/*
 * Tests product deltas against a catalogue of ten products P0 to P9, each with one recipe line and
 * an extended record, plus container C1, whose entries take short integers 0 to 10. They check how
 * product_index and florist_stocks_products index lists are renumbered after deletes. They also
 * cover updates and adds of products, the update_product_list helper, and container and
 * arrangement deltas that edit florist lists and containersCanMake. Every test builds its own
 * catalogue and reads the captured log.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dirmill/product_catalogue.h"
#include "integrate_test_support.h"

namespace {

using integrate_test::add;
using testing::ElementsAre;
using testing::HasSubstr;

// Ten products P0 .. P9 with a recipe each; C1 can make P2, P5 and P7.
class catalogue : public reader_test::model_test {
 public:
  catalogue() {
    for (int i = 0; i < 10; ++i) {
      const std::string item = "P" + std::to_string(i);
      // The third argument becomes the sort key, 100 to 109, which an update overwrites from
      // ItemSequence.
      add_product_entry(item, "PRODUCT " + std::to_string(i), 100 + i);
      CRecipeItem line;
      line.ItemNumber = "R" + std::to_string(i);
      recipe_map[item] = {line};
      cpf_product_map[item].ItemNumber = item;
    }
    add_product_entry("C1", "CONTAINER", 200);
    // "ABSENT" is not in the catalogue; the container table expects it to contribute no index.
    containersCanMake["C1"] = {"P2", "P5", "ABSENT", "P7"};
  }
  std::ostringstream report;
};

// Item numbers in product_index order, so positions show each product's short integer.
std::vector<std::string> index_items() {
  std::vector<std::string> out;
  for (const Cproduct_entry* e : product_index) out.push_back(e->item_number);
  return out;
}

// Every product delta has status "A", abbreviated name "DELTA " plus the item, and item sequence
// "5000"; more can set further fields afterwards.
void product(delta_map<CDeltaProduct>& deltas, std::int64_t sequence, const char* action,
             const char* item, const std::function<void(CDeltaProduct&)>& more = {}) {
  add<CDeltaProduct>(deltas, sequence, [&](CDeltaProduct& d) {
    d.action = action;
    d.AxStatus = "A";
    d.ItemNumber = item;
    d.AbbrProductName = std::string("DELTA ") + item;
    d.ItemSequence = "5000";
    if (more) more(d);
  });
}

TEST(IntegrateDeltaProducts, DeleteRenumbersIndexesAndFloristLists) {
  catalogue c;
  // Deleting P5 (index 5) drops both 5s and shifts higher indexes down by one: 9 becomes 8 and 10
  // becomes 9, giving {1, 8, 9}. Index 4 is below the cut and stays.
  florist_stocks_products["11111111"] = {1, 5, 9, 10, 5};
  florist_stocks_products["22222222"] = {4};
  delta_map<CDeltaProduct> deltas;
  product(deltas, 1, "Delete", "P5");
  IntegrateDeltaProducts(deltas, c.report);
  ASSERT_EQ(product_index.size(), 10u);
  for (std::size_t i = 0; i < product_index.size(); ++i)
    EXPECT_EQ(product_index[i]->short_integer, static_cast<std::int16_t>(i)) << i;
  EXPECT_EQ(index_items()[5], "P6");
  EXPECT_FALSE(product_map.contains("P5"));
  EXPECT_FALSE(recipe_map.contains("P5"));
  // The delete removes the product and its recipe but leaves the extended record.
  EXPECT_TRUE(cpf_product_map.contains("P5"));
  // Every index still names the product it named before the delete.
  EXPECT_THAT(florist_stocks_products.at("11111111"), ElementsAre(1, 8, 9));
  EXPECT_THAT(florist_stocks_products.at("22222222"), ElementsAre(4));
  EXPECT_EQ(c.log(), "Deleting Delta Product from product_indexA Delete P5DELTA P5\n");
}

// An unknown item logs both the attempt and the failure, and all 11 index entries remain.
TEST(IntegrateDeltaProducts, DeleteOfAbsentProductChangesNothing) {
  catalogue c;
  delta_map<CDeltaProduct> deltas;
  product(deltas, 1, "Delete", "NOPE");
  IntegrateDeltaProducts(deltas, c.report);
  EXPECT_EQ(product_index.size(), 11u);
  EXPECT_EQ(c.log(),
            "Deleting Delta Product from product_indexA Delete NOPEDELTA NOPE\n"
            "Unable to delete Delta Product from product_indexA Delete NOPEDELTA NOPE\n");
}

// An update keeps P3's index and position but takes its description from AbbrProductName and its
// sort key from ItemSequence. Its recipe is replaced by the delta's, which is empty here.
TEST(IntegrateDeltaProducts, ReplaceKeepsIndexAndTakesTheDeltaRecipe) {
  catalogue c;
  delta_map<CDeltaProduct> deltas;
  product(deltas, 1, "Update", "P3", [](CDeltaProduct& d) { d.ProductName = "Long name"; });
  product(deltas, 2, "Add", "P4", [](CDeltaProduct& d) {
    d.recipe_items.emplace_back(1);
    d.recipe_items.back().ItemNumber = "ROSE";
    d.recipe_items.back().Quantity = "12";
    d.recipe_items.back().CanadianRecipePrice = "1.25";
  });
  IntegrateDeltaProducts(deltas, c.report);
  const Cproduct_entry& p3 = product_map.at("P3");
  EXPECT_EQ(p3.short_integer, 3);
  EXPECT_EQ(p3.description, "DELTA P3");
  EXPECT_EQ(p3.sort_key, 5000);
  EXPECT_EQ(product_index[3], &p3);
  EXPECT_TRUE(recipe_map.at("P3").empty());
  ASSERT_EQ(recipe_map.at("P4").size(), 1u);
  EXPECT_EQ(recipe_map.at("P4")[0].ItemNumber, "ROSE");
  EXPECT_EQ(recipe_map.at("P4")[0].Quantity, "12");
  EXPECT_EQ(recipe_map.at("P4")[0].CanadianRecipePrice, "1.25");
  EXPECT_EQ(cpf_product_map.at("P3").ProductName, "Long name");
  EXPECT_EQ(product_index.size(), 11u);
  // Replacements log with spaces and no newline; new products log "Added!" and a newline.
  EXPECT_EQ(c.log(), "Delta Product A Update P3 DELTA P3 Delta Product A Add P4 DELTA P4 ");
}

// The new products follow the last index 10, taking 11 and 12. An empty action still adds and
// shows as a double space in the log.
TEST(IntegrateDeltaProducts, NewProductTakesNextIndexAndEveryText) {
  catalogue c;
  delta_map<CDeltaProduct> deltas;
  product(deltas, 1, "", "N1", [](CDeltaProduct& d) {
    d.Category = "Sympathy";
    d.IsCPF = "Y";
    d.URLID = "u1";
    d.KeepsakeProduct = "K1";
  });
  product(deltas, 2, "Add", "N2", [](CDeltaProduct& d) { d.KeepsakeProduct = "K1"; });
  IntegrateDeltaProducts(deltas, c.report);
  EXPECT_EQ(product_map.at("N1").short_integer, 11);
  EXPECT_EQ(product_map.at("N2").short_integer, 12);
  EXPECT_EQ(product_index.back()->item_number, "N2");
  const CExtendedProduct& n1 = cpf_product_map.at("N1");
  EXPECT_EQ(n1.ItemNumber, "N1");
  EXPECT_EQ(n1.AbbrProductName, "DELTA N1");
  EXPECT_EQ(n1.ItemSequence, "5000");
  EXPECT_EQ(n1.Category, "Sympathy");
  EXPECT_EQ(n1.IsCPF, "Y");
  EXPECT_EQ(n1.URLID, "u1");
  // The later product filed under the same keepsake replaces the earlier.
  EXPECT_EQ(keepsake_product_map.at("K1").ItemNumber, "N2");
  EXPECT_EQ(c.log(), "Delta Product A  N1 DELTA N1 Added!\nDelta Product A Add N2 DELTA N2 Added!\n");
}

// The delete at sequence 1 runs before the add at sequence 2, so P0 leaves index 0 and returns at
// index 10, after P1 to C1 shift down.
TEST(IntegrateDeltaProducts, DeleteThenAddInSequence) {
  catalogue c;
  delta_map<CDeltaProduct> deltas;
  product(deltas, 2, "Add", "P0");
  product(deltas, 1, "Delete", "P0");
  IntegrateDeltaProducts(deltas, c.report);
  EXPECT_EQ(product_map.at("P0").short_integer, 10);
  EXPECT_EQ(index_items().front(), "P1");
  EXPECT_EQ(index_items().back(), "P0");
}

struct update_row {
  std::vector<std::uint16_t> list;
  std::uint16_t index;
  bool remove;
  std::vector<std::uint16_t> expected;
};

// Remove takes only the first match ({1, 2, 1} without 1 gives {2, 1}) and ignores an absent
// value. Add appends only a value not yet present.
TEST(UpdateProductList, Table) {
  const update_row rows[] = {
      {{1, 2, 1}, 1, true, {2, 1}},
      {{1, 2}, 3, true, {1, 2}},
      {{1, 2}, 2, false, {1, 2}},
      {{1, 2}, 3, false, {1, 2, 3}},
  };
  for (const update_row& row : rows) {
    std::vector<std::uint16_t> list = row.list;
    update_product_list(list, row.index, row.remove);
    EXPECT_EQ(list, row.expected) << row.index << (row.remove ? " remove" : " add");
  }
}

struct container_row {
  const char* what;
  const char* container;
  const char* status;
  std::vector<std::uint16_t> before;  // the florist's list; absent when it holds 999
  std::vector<std::uint16_t> expected;
};

// An A for C1 appends C1's index 10, then P2's 2 and P7's 7, skipping P5, which is already held,
// and ABSENT. A D removes one of each of 10, 2, 5 and 7. An empty status adds the container
// itself, while an uncatalogued container changes nothing.
TEST(IntegrateDeltaProdContainers, Table) {
  const container_row rows[] = {
      {"removal the florist lacks", "C1", "D", {4}, {4}},
      {"unknown florist gets an empty list first", "C1", "D", {999}, {}},
      {"add gives the container and what it can make", "C1", "A", {5}, {5, 10, 2, 7}},
      {"removal takes one of each", "C1", "D", {10, 2, 5, 7, 2}, {2}},
      {"container without arrangements", "P9", "", {}, {9}},
      {"container unknown to the catalogue", "ZZ", "", {1}, {1}},
  };
  for (const container_row& row : rows) {
    catalogue c;
    // The {999} marker leaves florist 11111111 without an entry, so the unknown-florist row tests
    // that the entry is created.
    if (row.before != std::vector<std::uint16_t>{999}) florist_stocks_products["11111111"] = row.before;
    delta_map<CDeltaProdContainer> deltas;
    add<CDeltaProdContainer>(deltas, 1, [&](CDeltaProdContainer& d) {
      d.Customer = "11111111";
      d.AoCdifItem = row.container;
      d.AoItemStatus = row.status;
    });
    IntegrateDeltaProdContainers(deltas, c.report);
    ASSERT_TRUE(florist_stocks_products.contains("11111111")) << row.what;
    EXPECT_EQ(florist_stocks_products.at("11111111"), row.expected) << row.what;
    EXPECT_EQ(c.log(), "") << row.what;
  }
}

// A repeated A for C2 and P1 is stored once. After a D for C1 and P2, C1 is expected to be gone
// from containersCanMake, although it listed other items.
TEST(IntegrateDeltaProdArrangements, AddAppendAndRemove) {
  catalogue c;
  delta_map<CDeltaProdArrangement> deltas;
  auto arrangement = [&](std::int64_t sequence, const char* status, const char* container,
                         const char* item) {
    add<CDeltaProdArrangement>(deltas, sequence, [&](CDeltaProdArrangement& d) {
      d.AxStatus = status;
      d.AoCdifItem = container;
      d.AoItemXref = item;
    });
  };
  arrangement(1, "A", "C2", "P1");
  arrangement(2, "A", "C2", "P1");
  arrangement(3, "A", "C2", "P3");
  arrangement(4, "D", "C1", "P2");
  IntegrateDeltaProdArrangements(deltas);
  EXPECT_THAT(containersCanMake.at("C2"), ElementsAre("P1", "P3"));
  EXPECT_FALSE(containersCanMake.contains("C1"));
}

}  // namespace
