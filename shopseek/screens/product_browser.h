// The product browser on the product panel: the catalogue in one of three
// orders, grouped by variant, occasion or category, narrowed by the filter
// dialog, with the current product's details and recipe read on demand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/panel_records.h"
#include "dirfiles/product_model.h"
#include "forms/forms.h"
#include "shopseek/screens/array_cursor.h"
#include "shopseek/core/eproduct.h"

// Runs the browser (ask_code: ask for a product code first); the picked
// product's position, or nothing.
product_list eproduct_scroll(bool ask_code);

// The list line of a product (80 characters with a 7-wide price).
std::string product_line(const Dproduct& p);
// A recipe line for a list field width columns wide.
std::string recipe_line(const CRecipeItem& item, int width, bool canadian);
// The price summary of the filter (field 6): "[lo,hi]" in whole dollars,
// ">lo" or "<hi" as money, or nothing.
std::string price_summary(long min_cents, long max_cents);
// The pick-list help text of a name list ("...<F4> for Full List" at the end).
std::string pick_list_help(const std::vector<std::string>& names);

void show_filter_summary(bool repaint);
void show_order_indicators(bool display);
void product_filter_dialog();
int check_filter_field(ifcb* f);
void put_list_name(panfcb* f, int index, const std::vector<std::string>& names, const char* dflt);
std::int16_t list_index_of_field(const panfcb* f, const std::vector<std::string>& names);
void init_subscript_filter_inputs(panfcb* f, const std::vector<std::string>& names);
void free_subscript_filter_inputs(panfcb* f);
void show_recipes(const CExtendedProduct& product, const std::vector<CRecipeItem>& recipe);

class eproduct_scroll_element : public array_cursor_element<eproduct_scroll_element> {
 public:
  int set_to_first() override;
  void output(std::ostream& out, int line) override;
  const Dproduct& current_product() const;
  std::size_t list_size() const;
};

class eproduct_panel_scroller : public panel_scroller {
 public:
  explicit eproduct_panel_scroller(eproduct_scroll_element* prototype);
  scroll_key_result key_process(int code, int letter, scroll_element* element) override;
  int override_panout(const char* text, int length, int highlight, scroll_element* element) override;
};

class recipe_scroll_element : public array_cursor_element<recipe_scroll_element> {
 public:
  int set_to_first() override;
  void output(std::ostream& out, int line) override;
  std::size_t list_size() const;
};
