/*
 * Runs a scrolling product list over one of several position arrays (all products, the filtered
 * ones, or the orders by description, item number and sort key), shows details of the highlighted
 * line from the extended product file, and offers a recipe pop-up and a filter dialog.
 * eproduct_scroll drives a run: it opens extproducts.qnl into extproduct_fd, points the filter's
 * pick lists at texts built from the name tables, then loops, running a fresh panel_scroller and
 * acting on the key it exits with. The list element reads the file-scope current_view and the
 * recipe pop-up reads recipe_list, so each must be set before its scroller runs. Both are cleared
 * when the run ends, the pick lists get their screen-file texts back and the file is closed.
 */
#include "shopseek/screens/product_browser.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>

#include "base/check.h"
#include "base/hooks.h"
#include "base/panel_convert.h"
#include "base/streams.h"
#include "forms/forms.h"
#include "shared_folders/shared_files.h"
#include "shopseek/core/country.h"
#include "shopseek/core/extproduct.h"
#include "shopseek/screens/dir_scr.h"

using namespace dir_scr_fields;

namespace {

// The position array the list shows during a run.
const product_list* current_view = nullptr;

// The first two attributes mark a summary field as blank or filled; the other two mark an order
// indicator as set or clear.
constexpr int attr_blank = 230, attr_text = 122, attr_set = 174, attr_clear = 243;

// The keys that regroup the list, open the details and the filter dialog.
constexpr PP16 key_group_variant = pa_alt_key('V');
constexpr PP16 key_group_occasion = pa_alt_key('O');
constexpr PP16 key_group_category = pa_alt_key('C');
constexpr PP16 key_description = pa_alt_key('D');
constexpr PP16 key_recipe = pa_alt_key('R');
constexpr PP16 key_filter = KEY_F3;

// Field n of the product screen panel.
panfcb* prod(int n) { return pPRODSCRL->fld(n); }

// The filter's summary line, in the order of the filter dialog's inputs.
constexpr int summary_fields[] = {PRODSCRL::summary_code,     PRODSCRL::summary_description, PRODSCRL::summary_variant,
                                  PRODSCRL::summary_occasion, PRODSCRL::summary_category,    PRODSCRL::summary_price};
// The dialog's inputs, read back in this order when it is accepted.
constexpr int filter_inputs[] = {PRODSCRL::filter_code,     PRODSCRL::filter_description, PRODSCRL::filter_variant,
                                 PRODSCRL::filter_occasion, PRODSCRL::filter_category,    PRODSCRL::filter_min_price,
                                 PRODSCRL::filter_max_price};
// The details of the highlighted product from the extended catalogue.
constexpr int detail_fields[] = {PRODSCRL::arrangement_type, PRODSCRL::bouquet_width, PRODSCRL::bouquet_height,
                                 PRODSCRL::long_description};

// In exactly n columns: cut or blank-padded.
std::string exactly(const std::string& s, std::size_t n) {
  // For example ("Roses", 3) gives "Ros" and ("ab", 4) gives "ab" and two blanks.
  std::string out = s.substr(0, n);
  out.resize(n, ' ');
  return out;
}
// To a width of n: padded, never cut.
std::string at_least_left(const std::string& s, std::size_t n) { return s.size() >= n ? s : s + std::string(n - s.size(), ' '); }
// Right-aligned padding, so ("1.50", 7) gives three blanks and then "1.50".
std::string at_least_right(const std::string& s, std::size_t n) { return s.size() >= n ? s : std::string(n - s.size(), ' ') + s; }

// The sign is written apart and the digits come from the absolute value, so that the remainder is
// never negative: -105 gives "-1.05", and 7 gives "0.07".
std::string money_text(long cents) {
  char buf[32];
  const char* sign = cents < 0 ? "-" : "";
  const long a = std::labs(cents);
  std::snprintf(buf, sizeof buf, "%s%ld.%02ld", sign, a / 100, a % 100);
  return buf;
}

// Reads at most n characters, stops early at a terminator and drops trailing blanks, so "AB  "
// gives "AB".
std::string trimmed(const char* s, std::size_t n) {
  std::size_t len = strnlen(s, n);
  while (len > 0 && s[len - 1] == ' ') --len;
  return std::string(s, len);
}

// The upper-cased first letter of a product's description, used to place a jump letter in the
// description order; the cast keeps toupper's argument non-negative.
char initial_of(std::uint16_t position) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(products[position].description.data()[0])));
}

// The recipe lines the pop-up shows while it runs.
const std::vector<CRecipeItem>* recipe_list = nullptr;

// A dialog left with the escape key does not tell that nothing passes.
empty_filter_notice notice_after(int key) {
  // The escape key gives quiet; any other key gives tell.
  return key == KEY_ESCAPE ? empty_filter_notice::quiet : empty_filter_notice::tell;
}

}  // namespace

// --- pure composers ------------------------------------------------------------------

std::string product_line(const Dproduct& p) {
  // Columns: item number left in at least 8, description 30, variant 7, occasion 12, category 12
  // and price right in at least 7, with single blanks between, which makes 80 columns unless the
  // item number or price runs longer.
  return at_least_left(trimmed(p.item_number.data(), p.item_number.maxlen()), 8) + " " + exactly(std::string(p.description.view()), 30) +
         " " + exactly(name_or_unknown(variant_names, p.variant_index), 7) + " " +
         exactly(name_or_unknown(occasion_names, p.occasion_index), 12) + " " +
         exactly(name_or_unknown(category_names, p.category_index), 12) + at_least_right(money_text(product_price(p)), 7);
}

// Quantity right in 5, a blank, the description in width-15 and the price in 9, so a line is
// exactly width columns: width 60 leaves 45 for the description. An empty, zero or non-numeric
// price gives 9 blanks instead.
std::string recipe_line(const CRecipeItem& item, int width, bool canadian) {
  std::string line = at_least_right(item.Quantity, 5) + " " + exactly(item.Description, static_cast<std::size_t>(std::max(width - 15, 0)));
  const std::string& price_text = canadian ? item.CanadianRecipePrice : item.RecipePrice;
  const double value = price_text.empty() ? 0.0 : std::atof(price_text.c_str());
  if (value == 0.0) return line + std::string(9, ' ');
  char buf[64];
  std::snprintf(buf, sizeof buf, "%9.4f", value);
  return line + buf;
}

// Both limits give whole dollars truncated, so 1599 and 5000 give "[15,50]". Only a minimum of
// 1250 gives ">12.50", only a maximum gives "<" with the amount, and neither gives an empty text.
std::string price_summary(long min_cents, long max_cents) {
  if (min_cents != 0 && max_cents != 0) {
    // Appended: GCC 12 at -O3 reads "text" + a temporary as an overlapping copy.
    return std::string("[").append(std::to_string(min_cents / 100)).append(",")
        .append(std::to_string(max_cents / 100)).append("]");
  }
  if (min_cents != 0) return std::string(">").append(money_text(min_cents));
  if (max_cents != 0) return std::string("<").append(money_text(max_cents));
  return "";
}

// Empty names are skipped. A name whose first letter matches the last kept name's is also skipped,
// so {"Red","Rose","Blue"} gives "Red,Blue". Kept names are cut to 9 characters and the joined
// text to 59 before the F4 suffix.
std::string pick_list_help(const std::vector<std::string>& names) {
  std::string text;
  char last = '\0';
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty()) continue;
    if (i != 0 && names[i][0] == last) continue;
    if (!text.empty()) text += ",";
    text += names[i].substr(0, 9);
    last = names[i][0];
  }
  if (text.size() >= 60) text.resize(59);
  return text + "...<F4> for Full List";
}

// --- the list element ---------------------------------------------------------------

std::size_t eproduct_scroll_element::list_size() const { return current_view->size(); }

// Requires current_view to be set and place_ below its size; the view holds positions into
// products.
const Dproduct& eproduct_scroll_element::current_product() const { return products[(*current_view)[place_]]; }

// An empty view gives SCROLL_NONE. Outside description order the list starts at the top; in
// description order it starts at the first product whose initial is not below the jump letter.
int eproduct_scroll_element::set_to_first() {
  const std::size_t n = current_view->size();
  if (n == 0) return SCROLL_NONE;
  if (!cur_filter.alpha_order) {
    place_ = 0;
    return SCROLL_OK;
  }
  const char letter = cur_filter.jump_letter;
  const auto& view = *current_view;
  // Halving steps from the middle bring p near the boundary, and the two walks below settle it
  // exactly. For initials A A B B C C D D and letter C: p goes 4, 2, 3, then forward to 4, the
  // first C. A letter past every initial leaves p on the last line.
  long p = static_cast<long>(n / 2);
  long step = p / 2;
  while (step > 0) {
    if (letter <= initial_of(view[p])) {
      p -= step;
    } else {
      p += step;
    }
    step /= 2;
  }
  while (p < static_cast<long>(n) - 1 && letter > initial_of(view[p])) ++p;
  while (p > 0 && letter <= initial_of(view[p - 1])) --p;
  place_ = static_cast<std::size_t>(p);
  return SCROLL_OK;
}

// A line past the end of the view is left empty.
void eproduct_scroll_element::output(std::ostream& out, int) {
  if (!at_end()) out << product_line(current_product());
}

// --- the recipe pop-up -----------------------------------------------------------------

int recipe_scroll_element::set_to_first() {
  place_ = 0;
  return SCROLL_OK;
}

// The recipe_list pointer is valid only while show_recipes runs its scroller.
std::size_t recipe_scroll_element::list_size() const { return recipe_list->size(); }

// The width comes from the recipe field itself, so each line fills it exactly.
void recipe_scroll_element::output(std::ostream& out, int) {
  if (place_ < recipe_list->size())
    out << recipe_line((*recipe_list)[place_], prod(PRODSCRL::recipe_lines)->sl, canada_mode);
}

// Sizes the pop-up to the recipe: more than 10 lines give height 12, 3 to 10 lines give n+2 and up
// to 2 lines give 5. The frame's top and bottom rows hold the heading and the bottom line, so the
// list gets height-2 rows.
void show_recipes(const CExtendedProduct& product, const std::vector<CRecipeItem>& recipe) {
  const int n = static_cast<int>(recipe.size());
  int height = 12;
  if (n <= 10) height = n + 2;
  if (n <= 2) height = 5;
  // Centres on 25 rows and raises the box by 3: 4 lines give height 6 and top 6, and 20 lines give
  // height 12 and top 3.
  const int top = (25 - height) / 2 - 3;
  panfcb* frame = prod(PRODSCRL::recipe_frame);
  panfcb* head = prod(PRODSCRL::recipe_heading);
  panfcb* list = prod(PRODSCRL::recipe_lines);
  panfcb* bottom = prod(PRODSCRL::recipe_bottom);
  frame->row = static_cast<std::uint8_t>(top);
  frame->rows = static_cast<std::uint8_t>(height);
  head->row = static_cast<std::uint8_t>(top);
  bottom->row = static_cast<std::uint8_t>(top + height - 1);
  list->row = static_cast<std::uint8_t>(top + 1);
  list->rows = static_cast<std::uint8_t>(height - 2);
  show_field(frame);
  const std::string& price = canada_mode ? product.CanadianRetailPrice : product.SuggestedRetailPrice;
  // Item number in 8, a blank, name in 30, the price right in sl-41 and two blanks, which adds up
  // to the heading's width sl.
  fld_puttrunc(head, exactly(product.ItemNumber, 8) + " " + exactly(product.AbbrProductName, 30) +
                         at_least_right(price, static_cast<std::size_t>(std::max(head->sl - 41, 0))) + "  ");
  repaint_field(head);
  repaint_field(bottom);
  // Points at the caller's vector only for the scroller's lifetime; the inner block ends the
  // scroller before the pointer is cleared.
  recipe_list = &recipe;
  {
    static const int no_select[] = {0};
    static const int exits[] = {KEY_ESCAPE, 0};
    recipe_scroll_element prototype;
    panel_scroller scroller(list, &prototype, no_select, exits, 0, 0);
    // Nothing can be selected, so the pop-up only scrolls until escape.
    while (scroller.process() != KEY_ESCAPE) {
    }
  }
  recipe_list = nullptr;
  unshow_field(frame);
}

// --- details of the current line and its keys -------------------------------------------

namespace {
// Accept and F2 end the list with a selection.
const int product_select_keys[] = {KEY_ACCEPT, KEY_F2, 0};
// Escape, the filter, the groupings, the letters and the digit 0.
const int* product_exit_keys() {
  // Filled on the first call, when keys[0] is still zero: 5 codes, 26 letters and the digit 0 make
  // 32 entries and a terminating 0, within the 40 slots.
  static int keys[40] = {};
  if (keys[0] == 0) {
    int k = 0;
    for (int code : {KEY_ESCAPE, key_filter, key_group_category, key_group_variant, key_group_occasion})
      keys[k++] = code;
    for (char c = 'A'; c <= 'Z'; ++c) keys[k++] = pa_char_key(c);
    keys[k++] = pa_char_key('0');
    keys[k] = 0;
  }
  return keys;
}
}  // namespace

// Runs on the product list field with this file's select and exit keys.
eproduct_panel_scroller::eproduct_panel_scroller(eproduct_scroll_element* prototype)
    : panel_scroller(prod(PRODSCRL::product_list), prototype, product_select_keys, product_exit_keys(), 0, 0) {}

// Writes every line's text. For the highlighted line it also reads the extended product and fills
// the detail fields, the key hint and the link name. The hint's group is the switch key_process
// checks: 1 enables Alt-D and Alt-R, 9 disables them.
int eproduct_panel_scroller::override_panout(const char* text, int length, int highlight, scroll_element* element) {
  pa_put_text(g_rhps, text, length);
  if (!highlight) return length;
  const Dproduct& dp = static_cast<eproduct_scroll_element*>(element)->current_product();
  panfcb* hint = prod(PRODSCRL::product_keys);
  if (has_extproduct(dp)) {
    CExtendedProduct product;
    std::vector<CRecipeItem> recipe;
    read_extproduct_and_recipes_or_terminate(product, recipe, dp, "eproduct_panel_scroller::override_panout");
    fld_puttrunc(prod(PRODSCRL::arrangement_type), product.ArrangementType);
    fld_puttrunc(prod(PRODSCRL::bouquet_width), product.BouquetWidth);
    fld_puttrunc(prod(PRODSCRL::bouquet_height), product.BouquetHeight);
    wrap_text_into_field(prod(PRODSCRL::long_description),
                         product.ItemNumber + " " + product.AbbrProductName + "\r" + product.LongDescription);
    pa_field_clear(g_rhps, hint, 0);
    std::string keys;
    // Each key is offered only when there is something to show for it.
    if (!recipe.empty()) keys += ", <ALT-R>ecipe";
    if (!product.LongDescription.empty()) keys += ", <ALT-D>escription";
    fld_puttrunc(hint, keys);
    hint->group = 1;
    repaint_field(hint);
    fld_puttrunc(prod(PRODSCRL::link_name), product.URLID);
  } else {
    for (int n : detail_fields) pa_field_clear(g_rhps, prod(n), 0);
    fld_puttrunc(prod(PRODSCRL::link_name), "Link Not Available for This Product");
    repaint_field(prod(PRODSCRL::no_details));
    hint->group = 9;
  }
  show_fields(prod(PRODSCRL::arrangement_type), prod(PRODSCRL::bouquet_width), prod(PRODSCRL::bouquet_height),
              prod(PRODSCRL::link_name), nullptr);
  return length;
}

scroll_key_result eproduct_panel_scroller::key_process(int code, int letter, scroll_element* element) {
  auto* e = static_cast<eproduct_scroll_element*>(element);
  // The description and recipe keys work only on a real line whose hint group override_panout left
  // at 1 or below. Every key still goes on to the base scroller afterwards.
  if (e && !e->at_end() && (prod(PRODSCRL::product_keys)->group & 0x7F) <= 1) {
    if (code == key_description) {
      show_field(prod(PRODSCRL::long_description));
      // The keyboard mode bit is set only while the description box reads its key, and cleared
      // after so the list's key handling is as before.
      g_rhps->kbmode |= 0x0100;
      read_key_closing_box(prod(PRODSCRL::long_description));
      g_rhps->kbmode &= static_cast<PP16>(~0x0100);
    } else if (code == key_recipe) {
      const Dproduct& dp = e->current_product();
      bool shown = false;
      if (has_extproduct(dp)) {
        CExtendedProduct product;
        std::vector<CRecipeItem> recipe;
        read_extproduct_and_recipes_or_terminate(product, recipe, dp, "eproduct_panel_scroller::key_process - Recipes");
        if (!recipe.empty()) {
          show_recipes(product, recipe);
          shown = true;
        }
      }
      // Shown both when the product has no extended data and when its recipe is empty.
      if (!shown) {
        message_stream m;
        m << "This product has no recipe information";
        show_message(m, "", 1);
      }
    }
  }
  return panel_scroller::key_process(code, letter, element);
}

// --- filter summary, order indicators, filter dialog ------------------------------------------

void put_list_name(panfcb* f, int index, const std::vector<std::string>& names, const char* dflt) {
  // Index -1 means no selection and shows dflt: blank in the summary, "All" in the dialog.
  fld_puttrunc(f, index == -1 ? std::string(dflt) : name_or_unknown(names, index));
}

// Compares the field's text, trailing blanks removed, with each name; the last equal name wins and
// no match gives -1.
std::int16_t list_index_of_field(const panfcb* f, const std::vector<std::string>& names) {
  std::string text;
  fld_getstring(text, f);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  std::int16_t found = -1;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) found = static_cast<std::int16_t>(i);
  }
  return found;
}

namespace {
// Maps the no_selection marker to the -1 that put_list_name expects.
int selection_index(std::uint16_t sel) { return sel == no_selection ? -1 : sel; }
}  // namespace

// Fills the summary from cur_filter, then marks each field by whether it came out blank.
void show_filter_summary(bool repaint) {
  fld_puttrunc(prod(PRODSCRL::summary_code), cur_filter.code_pattern);
  fld_puttrunc(prod(PRODSCRL::summary_description), cur_filter.descr_pattern);
  put_list_name(prod(PRODSCRL::summary_category), selection_index(cur_filter.category_sel), category_names, "");
  put_list_name(prod(PRODSCRL::summary_occasion), selection_index(cur_filter.occasion_sel), occasion_names, "");
  put_list_name(prod(PRODSCRL::summary_variant), selection_index(cur_filter.variant_sel), variant_names, "");
  fld_puttrunc(prod(PRODSCRL::summary_price), price_summary(cur_filter.min_price.get(), cur_filter.max_price.get()));
  for (int n : summary_fields) {
    prod(n)->att = static_cast<std::uint8_t>(fld_isblank(prod(n)) ? attr_blank : attr_text);
    if (repaint) repaint_field(prod(n));
  }
}

// flags and indicators pair up by position, so both arrays must keep the same order and count of
// 5.
void show_order_indicators(bool display) {
  const bool flags[] = {cur_filter.group_variant, cur_filter.group_occasion, cur_filter.group_category,
                        cur_filter.alpha_order, cur_filter.code_order};
  const int indicators[] = {PRODSCRL::group_by_variant, PRODSCRL::group_by_occasion, PRODSCRL::group_by_category,
                            PRODSCRL::order_by_name, PRODSCRL::order_by_item};
  for (int i = 0; i < 5; ++i) prod(indicators[i])->att = static_cast<std::uint8_t>(flags[i] ? attr_set : attr_clear);
  if (display)
    show_fields(prod(PRODSCRL::group_by_variant), prod(PRODSCRL::group_by_category), prod(PRODSCRL::group_by_occasion),
                prod(PRODSCRL::order_by_name), prod(PRODSCRL::order_by_item), nullptr);
}

namespace {

// from_input is the field being validated during the dialog's edit; null means reading back the
// panel field after the dialog is accepted. Text loses trailing blanks before use.
void read_filter_field(int number, ifcb* from_input) {
  panfcb* f = prod(number);
  auto text_of = [&]() {
    std::string t;
    if (from_input) {
      fld_getstring(t, from_input);
    } else {
      fld_getstring(t, f);
    }
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
  };
  switch (number) {
    case PRODSCRL::filter_code:
      cur_filter.code_pattern = text_of();
      break;
    case PRODSCRL::filter_description:
      cur_filter.descr_pattern = text_of();
      break;
    case PRODSCRL::filter_variant:
    case PRODSCRL::filter_occasion:
    case PRODSCRL::filter_category: {
      const std::vector<std::string>& names = number == PRODSCRL::filter_variant    ? variant_names
                                              : number == PRODSCRL::filter_occasion ? occasion_names
                                                                                    : category_names;
      std::int16_t index;
      if (from_input) {
        std::string t = text_of();
        index = -1;
        for (std::size_t i = 0; i < names.size(); ++i) {
          if (names[i] == t) index = static_cast<std::int16_t>(i);
        }
      } else {
        index = list_index_of_field(f, names);
      }
      // A name not in the table, such as "All", stores no_selection.
      const std::uint16_t sel = index < 0 ? no_selection : static_cast<std::uint16_t>(index);
      (number == PRODSCRL::filter_variant    ? cur_filter.variant_sel
       : number == PRODSCRL::filter_occasion ? cur_filter.occasion_sel
                                             : cur_filter.category_sel) = sel;
      break;
    }
    case PRODSCRL::filter_min_price:
      cur_filter.min_price.from(text_of().c_str());
      break;
    case PRODSCRL::filter_max_price:
      cur_filter.max_price.from(text_of().c_str());
      break;
    default:
      break;
  }
}

// When no criterion is active the whole catalogue counts as matching.
void put_match_count() {
  bool active = false;
  const product_list passing = filter_products(&active);
  fld_putnum(prod(PRODSCRL::match_count), static_cast<long>(active ? passing.size() : products.size()));
}

}  // namespace

// Called for each field the dialog validates, so cur_filter, the summary and the match count
// follow the typing while the dialog is open.
int check_filter_field(ifcb* f) {
  read_filter_field(f->lfldno, f);
  show_filter_summary(true);
  put_match_count();
  paint_field(prod(PRODSCRL::match_count));
  return ifcb_accepting(f);
}

// Opens the filter box over the detail area, loads the inputs from cur_filter, edits them, then
// either clears the filter on escape or reads every input back, and applies the result.
void product_filter_dialog() {
  blank_field(prod(PRODSCRL::detail_area));
  show_field(prod(PRODSCRL::filter_frame));
  const int g = prod(PRODSCRL::filter_code)->group;
  // Clears only the fields in the filter inputs' group.
  pPRODSCRL->clear_all(0, 0, g, g);
  fld_putnum(prod(PRODSCRL::catalogue_count), static_cast<long>(products.size()));
  put_match_count();
  fld_puttrunc(prod(PRODSCRL::filter_code), cur_filter.code_pattern);
  fld_puttrunc(prod(PRODSCRL::filter_description), cur_filter.descr_pattern);
  put_list_name(prod(PRODSCRL::filter_variant), selection_index(cur_filter.variant_sel), variant_names, "All");
  put_list_name(prod(PRODSCRL::filter_occasion), selection_index(cur_filter.occasion_sel), occasion_names, "All");
  put_list_name(prod(PRODSCRL::filter_category), selection_index(cur_filter.category_sel), category_names, "All");
  // A zero price limit means none and is shown blank.
  if (cur_filter.min_price.get() == 0) {
    pa_field_clear(g_rhps, prod(PRODSCRL::filter_min_price), 0);
  } else {
    cur_filter.min_price.to(prod(PRODSCRL::filter_min_price));
  }
  if (cur_filter.max_price.get() == 0) {
    pa_field_clear(g_rhps, prod(PRODSCRL::filter_max_price), 0);
  } else {
    cur_filter.max_price.to(prod(PRODSCRL::filter_max_price));
  }
  filtered_products.clear();

  // The display limit and the edit operation in slot 3 are changed only for the dialog and put
  // back in reverse order, so the rest of the screen keeps its behaviour.
  const PP16 saved_limit = g_rhps->showlimit;
  g_rhps->showlimit = static_cast<PP16>(g + 1);
  pPRODSCRL->display(0, 6, g, g);
  const pa_fieldfn saved_op = g_rhps->editops[3];
  g_rhps->editops[3] = pa_enum_popup;
  const PP16 key = pPRODSCRL->input_validated(EDIT_HELP_LINE, 0, check_filter_field, 0, g, g);
  g_rhps->editops[3] = saved_op;
  g_rhps->showlimit = saved_limit;
  unshow_field(prod(PRODSCRL::filter_frame));
  repaint_field(prod(PRODSCRL::detail_area));

  // Escape drops every criterion and the jump letter.
  if (key == KEY_ESCAPE) {
    cur_filter.jump_letter = ' ';
    cur_filter.code_pattern.clear();
    cur_filter.descr_pattern.clear();
    cur_filter.variant_sel = cur_filter.category_sel = cur_filter.occasion_sel = no_selection;
    cur_filter.min_price.set(0);
    cur_filter.max_price.set(0);
  } else {
    // Reads the inputs in filter_inputs order from the panel fields.
    for (int n : filter_inputs) read_filter_field(n, nullptr);
  }
  show_filter_summary(true);
  apply_product_filter(notice_after(key));
}

// --- pick-list inputs ------------------------------------------------------------------------

namespace {
// Owns the pick texts a field points at while the browser runs, together with the screen file's
// own pointers to put back.
struct pick_texts {
  std::string values, help;
  char* old_values = nullptr;
  char* old_help = nullptr;
};
std::map<panfcb*, pick_texts> pick_inputs;
}  // namespace

void init_subscript_filter_inputs(panfcb* f, const std::vector<std::string>& names) {
  // The field must already carry a value list and a help text, since their pointers are swapped;
  // otherwise the run stops with a fatal message.
  const bool usable = f->xa && (f->xa->xbits & (1u << XA_VALUES)) && (f->xa->xbits & (1u << XA_HELP));
  if (!usable) fatal_message(1, "%s", "Screen file dir_scr: a product filter pick list has no value list or help");
  pick_texts& t = pick_inputs[f];
  // "All" comes first; each name follows, and each entry is closed by a 0xFF byte.
  t.values = "\xff" "All" "\xff";
  for (const std::string& n : names) t.values += n + "\xff";
  t.help = pick_list_help(names);
  t.old_values = f->xa->xattr[XA_VALUES];
  t.old_help = f->xa->xattr[XA_HELP];
  // The field now points into strings held in pick_inputs; map entries keep their place, so these
  // pointers stay valid until free_subscript_filter_inputs erases the entry.
  f->xa->xattr[XA_VALUES] = t.values.data();
  f->xa->xattr[XA_HELP] = t.help.data();
}

// A field with no entry is left unchanged.
void free_subscript_filter_inputs(panfcb* f) {
  auto it = pick_inputs.find(f);
  if (it == pick_inputs.end()) return;
  // The screen file's own texts go back, so that the field never points
  // at a released text.
  f->xa->xattr[XA_VALUES] = it->second.old_values;
  f->xa->xattr[XA_HELP] = it->second.old_help;
  pick_inputs.erase(it);
}

// --- the browser --------------------------------------------------------------------------------

namespace {
// The filtered positions when some but not all products pass, otherwise all_products. It returns a
// reference to a long-lived array, so current_view can keep it.
const product_list& narrowed_view() {
  return !filtered_products.empty() && filtered_products.size() != all_products.size() ? filtered_products
                                                                                          : all_products;
}

// The three orders are sorted again each time a grouping key flips a flag.
void resort_orders() {
  std::sort(products_by_description.begin(), products_by_description.end(), product_less_by_description);
  std::sort(products_by_item_number.begin(), products_by_item_number.end(), product_less_by_item_number);
  std::sort(products_by_sort_key.begin(), products_by_sort_key.end(), product_less_by_sort_key);
}
}  // namespace

// Runs one browser session; ask_code first offers a code prompt whose text becomes the code
// filter. It gives back the accepted product's index, or nothing on escape or an empty list.
product_list eproduct_scroll(bool ask_code) {
  // extproduct_fd is -1 between runs and is reset at the end, so a nested run trips this check.
  TNZ_ASSERT_MSG(extproduct_fd == -1, "no product browser runs inside another");
  extproduct_fd = open_regular_for_reading("extproducts.qnl");
  if (extproduct_fd < 0) fatal_message_errno(1, "%s", "Unable to open extproducts.qnl");
  save_full_screen();
  pa_redraw(g_rhps);

  reset_product_filter();
  show_filter_summary(false);
  init_subscript_filter_inputs(prod(PRODSCRL::filter_occasion), occasion_names);
  init_subscript_filter_inputs(prod(PRODSCRL::filter_category), category_names);
  init_subscript_filter_inputs(prod(PRODSCRL::filter_variant), variant_names);
  show_order_indicators(false);
  pPRODSCRL->display(32, 6, -1, -1);
  // The list starts over the whole catalogue.
  current_view = &all_products;

  if (ask_code) {
    show_field(prod(PRODSCRL::code_prompt));
    pa_field_clear(g_rhps, prod(PRODSCRL::code_input), 0);
    const int key = edit_field(prod(PRODSCRL::code_input), 2);
    if (key != KEY_ESCAPE && !fld_isblank(prod(PRODSCRL::code_input))) {
      std::string code;
      fld_getstring(code, prod(PRODSCRL::code_input));
      while (!code.empty() && code.back() == ' ') code.pop_back();
      cur_filter.code_pattern = code;
      apply_product_filter(notice_after(key));
      show_filter_summary(true);
      current_view = &narrowed_view();
    }
  }

  product_list result;
  // A new scroller is built on each pass, so it reads the current view and indicators anew. The
  // block ends it before the filter dialog or the pop-ups draw.
  for (bool done = false; !done;) {
    eproduct_scroll_element prototype;
    int end;
    {
      eproduct_panel_scroller scroller(&prototype);
      end = scroller.process();
    }
    // A typed character comes back with code 0 and the character in letter.
    const int code = end & 0xFF;
    const int letter = pa_key_char(static_cast<PP16>(end));
    if (end == KEY_ACCEPT) {
      // An accept on an empty view returns an empty list.
      if (!prototype.at_end()) result.push_back(static_cast<std::uint16_t>(prototype.current_product().product_index));
      done = true;
    } else if (end == KEY_ESCAPE) {
      done = true;
    } else if (end == key_filter) {
      product_filter_dialog();
      // After filtering, neither name nor code order holds, so the view falls back to the filtered
      // or full list.
      cur_filter.code_order = false;
      cur_filter.alpha_order = false;
      current_view = &narrowed_view();
    } else if (code == 0 && letter == '0') {
      current_view = &products_by_item_number;
      cur_filter.code_order = true;
      cur_filter.alpha_order = false;
      cur_filter.jump_letter = '0';
      show_order_indicators(true);
    } else if (code == 0 && letter >= 'A' && letter <= 'Z') {
      current_view = &products_by_description;
      cur_filter.alpha_order = true;
      cur_filter.code_order = false;
      cur_filter.jump_letter = static_cast<char>(letter);
      show_order_indicators(true);
    } else if (end == key_group_occasion || end == key_group_variant || end == key_group_category) {
      if (end == key_group_occasion) {
        current_view = cur_filter.alpha_order ? &products_by_description : &products_by_item_number;
        cur_filter.group_occasion = !cur_filter.group_occasion;
      } else {
        current_view = cur_filter.alpha_order ? &products_by_description : &products_by_sort_key;
        bool& flag = end == key_group_variant ? cur_filter.group_variant : cur_filter.group_category;
        flag = !flag;
      }
      resort_orders();
      show_order_indicators(true);
    }
  }

  // The teardown undoes the setup steps: screen, pick lists and file.
  pa_update(g_rhps, 0xFFF);
  restore_full_screen();
  free_subscript_filter_inputs(prod(PRODSCRL::filter_occasion));
  free_subscript_filter_inputs(prod(PRODSCRL::filter_category));
  free_subscript_filter_inputs(prod(PRODSCRL::filter_variant));
  ::close(extproduct_fd);
  // Resetting lets the next run pass the nesting check.
  extproduct_fd = -1;
  // The list element must not be used after the run.
  current_view = nullptr;
  return result;
}
