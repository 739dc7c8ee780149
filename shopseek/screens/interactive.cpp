// The interactive florist search (search types FloristByCity, FloristByZip
// and none given): the search panel, a search on F10, the florist list and
// the florist picked written to the result file.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/check.h"
#include "base/hooks.h"
#include "base/panel_convert.h"
#include "base/text_utils.h"
#include "dirfiles/directory_files.h"
#include "forms/forms.h"
#include "isam/isam.h"
#include "shopseek/screens/city_list.h"
#include "shopseek/screens/dir_scr.h"
#include "shopseek/core/directory_open.h"
#include "shopseek/core/eproduct.h"
#include "shopseek/screens/facility.h"
#include "shopseek/screens/florist_list.h"
#include "shopseek/core/florist_search.h"
#include "shopseek/core/lookup.h"
#include "shopseek/core/notes.h"
#include "shopseek/screens/notes_screens.h"
#include "shopseek/core/options.h"
#include "shopseek/core/output.h"
#include "shopseek/core/places.h"
#include "shopseek/core/postal.h"
#include "shopseek/screens/product_browser.h"
#include "shopseek/core/rotation.h"
#include "shopseek/core/search_criteria.h"
#include "shopseek/core/search_setup.h"
#include "shopseek/core/wireserv.h"

using namespace dir_scr_fields;

namespace {

constexpr PP16 key_facilities = pa_alt_key('B');
constexpr PP16 key_products = pa_alt_key('P');
constexpr PP16 field_input_flag = 0x4000;

panfcb* srch(int n) { return pFLORSRCH->fld(n); }
panfcb* look(int n) { return pFLORLOOK->fld(n); }

std::string field_string(const panfcb* f) {
  std::string text;
  fld_gettext(text, f);
  return text;
}
std::string field_string(const ifcb* f) {
  std::string text;
  fld_getstring(text, f);
  return text;
}

void put(panfcb* f, const std::string& text) { fld_puttrunc(f, text); }

// --- the directory in force ------------------------------------------------------

// The florist, city and zip files switch between the two directories. The
// facility file goes with them: its served-by entries point into the own
// florist file by position, so it must come from the same build as the
// florist file opened beside it.
void close_switchable_files(const char* failure) {
  for (IFIL* f : {&citydat_ifil, &flordat_ifil, &zip_dat_ifil, &fac_dat_ifil}) {
    if (CLIFIL(f) != 0) ct_isam_fatal(__FILE__, __LINE__, "%s", failure);
  }
}

void open_switchable_files(const char* failure) {
  Cdirectory_opening opening;
  opening.open({&citydat_ifil, &flordat_ifil, &zip_dat_ifil, &fac_dat_ifil}, failure);
}

void switch_directory(char letter, const char* closing, const char* opening) {
  const char name[2] = {letter, '\0'};
  close_switchable_files(closing);
  select_wireserv_files(name);
  open_switchable_files(opening);
}

// The facility lookup reads the own directory's cities whatever directory
// is in force: the facility file's city numbers are the own directory's,
// and a city of the FTD file would list another city's facilities.
int facility_lookup_on_own_directory(Dfacility& record) {
  const char before = current_wireserv();
  if (before != 'Q') {
    switch_directory('Q', "Closing city and florist files pre facility search",
                     "Opening city and florist files pre facility search");
  }
  auto search = std::make_unique<Cflorist_search>();
  save_full_screen();
  const int result = facility_lookup(*search, &record, 'A');
  restore_full_screen();
  if (before != 'Q') {
    switch_directory(before, "Closing city and florist files post facility search",
                     "Opening city and florist files post facility search");
  }
  return result;
}

// --- the product field's count line -------------------------------------------------

// The text of the product field at its last check.
std::string save_products;

// The line below the product field: blanked, then text.
void product_count_line(const std::string& text) {
  const panfcb* field = srch(FLORSRCH::product);
  blank_area(field->col, field->row + 1, 30, 1);
  if (text.empty()) return;
  pa_cursor_move(g_rhps, field->col, field->row + 1);
  screen_puts(text.c_str());
}

// --- the cities of one zip code ------------------------------------------------

const std::vector<Dzip>* zip_city_records = nullptr;

class zip_dup_city_scroll_element : public scroll_element {
 public:
  int set_to_first() override {
    position_ = 0;
    return zip_city_records->empty() ? SCROLL_NONE : SCROLL_OK;
  }
  int set_to_next(scroll_element* from) override {
    position_ = static_cast<zip_dup_city_scroll_element*>(from)->position_ + 1;
    return position_ >= zip_city_records->size() ? SCROLL_NONE : SCROLL_OK;
  }
  int set_to_prior(scroll_element* from) override {
    position_ = static_cast<zip_dup_city_scroll_element*>(from)->position_;
    if (position_ == 0) return SCROLL_NONE;
    --position_;
    return SCROLL_OK;
  }
  void copy_from(scroll_element* other) override {
    position_ = static_cast<zip_dup_city_scroll_element*>(other)->position_;
  }
  void free_element(scroll_element* e) override { delete e; }
  scroll_element* new_element() override { return new zip_dup_city_scroll_element; }
  void output(std::ostream& out, int) override { out.write(current_record().city.data(), current_record().city.maxlen()); }
  const Dzip& current_record() const { return (*zip_city_records)[position_]; }

 private:
  std::size_t position_ = 0;
};

// A zip or postal code typed into the city field: city, state and zip from
// its record (the clerk picks among several cities). True when filled.
bool take_zip_typed(ifcb* f, const std::string& code) {
  const std::vector<Dzip> cities = zip_cities(code);
  if (cities.empty()) {
    message_box("", ("Zip/Postal Code: " + display_postal_code(code) + " was not found.").c_str(), 1);
    return false;
  }
  std::size_t chosen = 0;
  if (cities.size() > 1) {
    panfcb* box = srch(FLORSRCH::zip_cities);
    // The title names the code; the engine reads it while the list runs.
    static std::string title;
    title = "/237/// Select a city for " + display_postal_code(code) + " /238/";
    box->xa->xattr[XA_BOX] = title.data();
    zip_city_records = &cities;
    zip_dup_city_scroll_element prototype;
    save_full_screen();
    panel_scroller list(box, &prototype);
    const int key = list.process();
    restore_full_screen();
    // The picked element's record lives in the list: take it while the
    // list is still set.
    const bool picked = (key & 0xFF) == KEY_ACCEPT || key == KEY_FIELD_ACCEPTED;
    if (picked) chosen = static_cast<std::size_t>(&prototype.current_record() - cities.data());
    zip_city_records = nullptr;
    if (!picked) return false;
  }
  const Dzip& z = cities[chosen];
  fld_puttrunc(f, std::string(z.city.view()));
  put(srch(FLORSRCH::state), std::string(z.state.view()));
  put(srch(FLORSRCH::zip), zip_field_text(std::string(z.code.view())));
  show_fields(srch(FLORSRCH::state), srch(FLORSRCH::zip), nullptr);
  return true;
}

int FLORSRCH_val(ifcb* f) {
  if (f->lexit == key_facilities || f->lexit == key_products) return -1;
  switch (f->lfldno) {
    case FLORSRCH::wireserv: {
      // F or f the FTD directory, any other letter the own one.
      const std::string text = field_string(f);
      const char wanted = !text.empty() && std::toupper(static_cast<unsigned char>(text[0])) == 'F' ? 'F' : 'Q';
      if (wanted != current_wireserv()) {
        const char name[2] = {wanted, '\0'};
        close_switchable_files("Closing city and florist files");
        select_wireserv_files(name);
        read_control_titles(true);
        open_switchable_files("Opening city and florist files");
        eproduct_load();
        // The count below the product field was the other catalogue's.
        save_products.clear();
        product_count_line("");
      }
      fld_puttrunc(f, current_wireserv() == 'F' ? "FTD" : "Quarnelle");
      paint_ifield(f);
      break;
    }
    case FLORSRCH::code: {
      if (auto code = typed_florist_code(field_string(f))) {
        fld_puttrunc(f, *code);
        paint_ifield(f);
      }
      break;
    }
    case FLORSRCH::city: {
      std::string text = field_string(f);
      const std::string code = extract_postal_code(text.c_str(), static_cast<int>(strrlen(text.c_str())));
      if (code.size() < 5) {
        fld_puttrunc(f, capitalise_city(text));
        paint_ifield(f);
        break;
      }
      if (take_zip_typed(f, code)) {
        paint_ifield(f);
        if (is_forward_key(f->lexit)) return FLORSRCH::minimum;
      }
      break;
    }
    case FLORSRCH::minimum: {
      // The field's own check takes any amount it reads, a negative one
      // too; no order total is below nothing.
      std::int64_t cents = 0;
      if (pa_num_get(g_rhps, f, &cents, 2, 1) == NUM_OK && cents < 0) {
        sound_bell();
        pa_tell_refused(f);
        return FLORSRCH::minimum;
      }
      break;
    }
    case FLORSRCH::day: {
      // Only the first letter counts (THURSDAY is T, Tuesday): the field
      // shows the day the search will use, and refuses a letter of none.
      const std::string text = field_string(f);
      if (text.find_first_not_of(' ') == std::string::npos) break;
      const int day = delivery_day_field(text);
      if (day < 0) {
        sound_bell();
        pa_tell_refused(f);
        return FLORSRCH::day;
      }
      fld_puttrunc(f, delivery_day_field_text(day));
      paint_ifield(f);
      break;
    }
    case FLORSRCH::state:
      if (!state_field_acceptable(field_string(f))) {
        message_box("", "Invalid state or province abbreviation.  <F1> for list", 1);
        return FLORSRCH::state;
      }
      break;
    case FLORSRCH::product: {
      TNZ_ASSERT_MSG(f->ldw < 100, "the product field is narrower than save_products");
      const product_field_check check = check_product_field(field_string(f), save_products);
      if (check.result == product_field_check::unchanged) break;
      product_count_line("");
      switch (check.result) {
        case product_field_check::no_match:
          message_box("", check.message.c_str(), 1);
          clear_ifield(f);
          paint_ifield(f);
          return FLORSRCH::product;
        case product_field_check::one_match:
          fld_puttrunc(f, check.field_text);
          break;
        case product_field_check::several:
          product_count_line(check.count_line);
          break;
        default:
          break;
      }
      paint_ifield(f);
      break;
    }
    case FLORSRCH::facility: {
      if (chosen_facility_name.data()[0] == '\0') chosen_facility_name.blank();
      auto typed = std::make_unique<Cflorist_search>();
      typed->facility_name.from(f);
      if (typed->facility_name.allblank()) {
        chosen_facility_number = 0;
      } else if (typed->facility_name != chosen_facility_name) {
        auto record = std::make_unique<Dfacility>();
        if (facility_lookup_on_own_directory(*record) == 1) {
          fld_puttrunc(f, std::string(record->name.view()));
        } else {
          // No facility is chosen now: the field must not show one.
          clear_ifield(f);
        }
        paint_ifield(f);
      }
      break;
    }
    default:
      break;
  }
  return ifcb_accepting(f);
}

// --- the florist list ------------------------------------------------------------

void show_search_line(bool canadian) {
  pa_redraw(g_rhps);
  put(look(FLORLOOK::search_line), search_description(*current_search));
  look(FLORLOOK::us_heading)->group = canadian ? 9 : 1;
  look(FLORLOOK::canadian_heading)->group = canadian ? 1 : 9;
  pFLORLOOK->display(32, 4, 0, 1);
}

// Runs the list over ranked_florists; the index picked, or -1.
int run_florist_list(florist_scroll_element_base& prototype, bool canadian) {
  save_full_screen();
  show_search_line(canadian);
  int picked = -1;
  {
    florist_panel_scroller list(&prototype);
    const int key = list.process();
    if ((key & 0xFF) == KEY_ACCEPT || key == KEY_FIELD_ACCEPTED) picked = prototype.index();
  }
  restore_full_screen();
  return picked;
}

// --- a search ----------------------------------------------------------------------

// The minimum field is a locale money field: once the clerk has left it, it
// reads "$45.00", which only the engine's own reader takes back as 4500
// cents (a plain money text reader stops at the "$"). An amount beyond
// 32-bit cents is held at the nearest one that fits; a field that reads as
// no number (the field check keeps the clerk in it first) is no minimum.
ctmoney minimum_field_value() {
  std::int64_t cents = 0;
  if (pa_num_get(g_rhps, srch(FLORSRCH::minimum), &cents, 2, 1) != NUM_OK) cents = 0;
  ctmoney minimum;
  minimum.set(static_cast<long>(std::clamp<std::int64_t>(cents, INT32_MIN, INT32_MAX)));
  return minimum;
}

void read_criteria(Cflorist_search& search) {
  set_code_or_name(search, field_string(srch(FLORSRCH::code)));
  search.minimum = minimum_field_value();
  search.city.from(field_string(srch(FLORSRCH::city)).c_str());
  search.state.from(field_string(srch(FLORSRCH::state)).c_str());
  normalise_state(search.state);
  search.postcd.from(zip_field_code(field_string(srch(FLORSRCH::zip))).c_str());
  search.deliveryday = static_cast<std::int16_t>(delivery_day_field(field_string(srch(FLORSRCH::day))));
  search.product_filter.clear();
  std::string text = field_string(srch(FLORSRCH::product));
  text.resize(static_cast<std::size_t>(strrlen(text.c_str())));
  if (!text.empty()) {
    search.productcd = text;
    search.product_filter = products_named_by(text);
    std::sort(search.product_filter.begin(), search.product_filter.end());
  }
  search.facility_name.from(field_string(srch(FLORSRCH::facility)).c_str());
  search.facility_number = chosen_facility_number;
}

// The clerk's answer about a city nobody serves whose note names another:
// the note in a box titled for the city, and the question under it, asked
// until it is answered. True to search the named city.
bool ask_cross_reference(const Dcity& city, const std::string& note, const city_reference& named) {
  panfcb* box = srch(FLORSRCH::not_served);
  static std::string title;
  title = "/237/ /AX/ " + city.name.trimmed_text() + ", " +
          std::string(city.state.view()) + " is not served /238/";
  if (box->xa != nullptr) box->xa->xattr[XA_BOX] = title.data();
  const note_box_layout layout = city_note_box(static_cast<int>(note.size()), box->datawidth);
  box->sl = static_cast<std::uint8_t>(layout.width);
  box->col = static_cast<std::uint8_t>(layout.col);
  pa_field_clear(g_rhps, box, 0);
  // The note goes to the second data row, one place in.
  const int room = box->datawidth * box->dataheight - (box->datawidth + 1);
  if (box->data != nullptr && room > 0) {
    std::memcpy(box->data + box->datawidth + 1, note.data(), static_cast<std::size_t>(std::min(layout.shown, room)));
  }
  show_field(box);
  sound_bell();
  const bool yes = ask_yes_or_no(box->col, box->row + box->rows - 2, cross_reference_question(named).c_str());
  unshow_field(box);
  return yes;
}

void refine_search(const std::string& text) { message_box("", text.c_str(), 1); }

std::string no_florists_serve(const std::string& city) {
  return "No florists serve " + city + ".  Please refine your search.";
}

// The city of a search by place, following the notes of cities nobody
// serves to the city they name while the clerk agrees. True with the city
// whose florists (or, for a city without any, the zip's) are listed.
bool settle_search_city(Cflorist_search& search, Dcity& city, bool zip_has_florists) {
  for (;;) {
    const int found = city_search(&city, &search);
    if (found == 2) return false;  // the clerk left the city list
    if (found != 1) {
      // No city to pick from (a state without cities), or the list left
      // with another key: the record holds nothing to list.
      if (found == 0) refine_search(no_florists_serve(search.city.trimmed_text()));
      return false;
    }
    const std::string note = city_note_text(city.city_note.data());
    if (note.empty()) {
      if (city.servedby_count > 0 || zip_has_florists) return true;
      refine_search(no_florists_serve(city.name.trimmed_text()));
      return false;
    }
    if (city.servedby_count > 0) {
      if (city_note_shown(note, zip_has_florists)) refine_search("City Note: " + note);
      return true;
    }
    const city_reference named = note_city_reference(note);
    if (named.city.empty() || !ask_cross_reference(city, note, named)) {
      refine_search("No florists found.  Please refine your search.");
      return false;
    }
    search.city.from(named.city.c_str());
    search.state.from(named.state.c_str());
  }
}

// A search by place; true when the florist picked was written.
bool search_by_place(Cflorist_search& search) {
  auto zip = std::make_unique<Dzip>();
  const bool zip_read = locate_search_place(search, options, *zip);
  auto city = std::make_unique<Dcity>();
  city->servedby_count = 0;
  // No city typed: none of the zip's cities is taken for the clerk (a zip
  // may cover several); the city search lets the clerk pick from the
  // state's cities.
  if (!settle_search_city(search, *city, zip_read && zip->servedby_count > 0)) return false;
  search.city = city->name;
  search.state = city->state;
  std::vector<Cserving_florist> list;
  collect_place_florists(search, *city, zip_read ? zip.get() : nullptr, list);
  rank_candidates(list, current_wireserv() == 'Q');
  florist_scroll_element prototype;
  const int picked =
      run_florist_list(prototype, !ranked_florists.empty() && is_canadian(ranked_florists.front()->record));
  if (picked < 0 || options.output_filename.empty()) return false;
  shopseek_output_results(cbuf_handle(city->name), cbuf_handle(city->state),
                          cbuf_handle(city->aux_text), ranked_florists[static_cast<std::size_t>(picked)]->record);
  return true;
}

bool search_by_shop_name(Cflorist_search& search) {
  // The notice stays up while the name index is walked.
  panfcb* notice = srch(FLORSRCH::reading);
  show_field(notice);
  pa_cursor_move(g_rhps, 0, 0);
  std::vector<Cserving_florist> list;
  collect_shop_name_florists(search.shop_name, list, [](const std::string& w) { message_box("", w.c_str(), 1); });
  rank_candidates(list, false);
  florist_scroll_element prototype;
  unshow_field(notice);
  run_florist_list(prototype, !ranked_florists.empty() && is_canadian(ranked_florists.front()->record));
  return false;
}

bool run_search() {
  auto search = std::make_unique<Cflorist_search>();
  read_criteria(*search);
  current_search = search.get();
  bool written = false;
  switch (choose_search(*search)) {
    case search_kind::shop_name:
      written = search_by_shop_name(*search);
      break;
    case search_kind::place:
      written = search_by_place(*search);
      break;
    case search_kind::florist_code:
    {
      // Browsing only: nothing is written from a code search.
      flstcd_scroll_element prototype;
      run_florist_list(prototype, false);
      break;
    }
  }
  ranked_florists.clear();
  current_search = nullptr;
  return written;
}

void open_search_files() {
  // One opening: every directory file from one build of dirmill.
  Cdirectory_opening opening;
  opening.open({&flordat_ifil, &zip_dat_ifil, &fnotdat_ifil, &hnotdat_ifil, &fac_dat_ifil, &citydat_ifil},
               "Opening Florist lookup Files");
}

void close_search_files() {
  IFIL* files[] = {&citydat_ifil, &fac_dat_ifil, &zip_dat_ifil, &hnotdat_ifil, &flordat_ifil};
  for (IFIL* f : files) {
    if (CLIFIL(f) != 0) ct_isam_fatal(__FILE__, __LINE__, "%s", "Closing shopseekectory files");
  }
}

// The caller's facility: taken when the facility of the number bears a name
// found inside the caller's name text.
void prefill_facility() {
  clear_field(srch(FLORSRCH::facility));
  chosen_facility_number = 0;
  if (options.facility_number.get() == 0 || options.facility_name.empty()) return;
  auto facility = std::make_unique<Dfacility>();
  if (facility_by_number(static_cast<std::uint32_t>(options.facility_number.get()), *facility) != 0) return;
  if (!facility_name_in_option(facility->name, options.facility_name)) return;
  put(srch(FLORSRCH::facility), std::string(facility->name.view()));
  chosen_facility_number = static_cast<std::uint32_t>(options.facility_number.get());
  // The name shown is the one chosen: leaving the field unchanged must not
  // run the lookup again (an escape there would drop the facility).
  chosen_facility_name = facility->name;
}

void prefill_panel(bool ftd_is_available) {
  if (!ftd_is_available) srch(FLORSRCH::wireserv)->flags &= static_cast<PP16>(~field_input_flag);
  put(srch(FLORSRCH::wireserv), wire_service_field_text(options, ftd_is_available));
  // The place given on the command line reads and checks as the same
  // place typed into the fields.
  put_as_typed(srch(FLORSRCH::state), options.state);
  put_as_typed(srch(FLORSRCH::city), options.city);
  put_as_typed(srch(FLORSRCH::zip), options.postcd);
  if (options.minimum.get() != 0) options.minimum.to(srch(FLORSRCH::minimum));
  if (const int day = delivery_day_of(options.deliveryday); day >= 0) {
    put(srch(FLORSRCH::day), delivery_day_field_text(day));
  }
  if (!options.productcd.empty()) {
    cfx<10, 8> code;
    code.from(options.productcd.c_str());
    const product_list found = products_matching_code(code);
    if (!found.empty()) put(srch(FLORSRCH::product), std::string(products[found.front()].description.view()));
  }
  prefill_facility();
}

// Alt+P: the product browser; the product chosen into the product field.
void choose_product() {
  const product_list chosen = eproduct_scroll(false);
  panfcb* field = srch(FLORSRCH::product);
  if (chosen.empty()) {
    put(field, "Nothing selected");
  } else {
    put(field, std::string(products[chosen.front()].description.view()));
  }
  product_count_line("");
  repaint_field(field);
}

// Alt+B: the facility lookup; the facility chosen into the facility field.
void choose_facility() {
  auto record = std::make_unique<Dfacility>();
  panfcb* field = srch(FLORSRCH::facility);
  if (facility_lookup_on_own_directory(*record) == 1) {
    put(field, std::string(record->name.view()));
  } else {
    // The lookup left no facility chosen: the field must not show one.
    clear_field(field);
  }
  paint_field(field);
}

}  // namespace

int shopseek_interactive() {
  open_lookup_screen();
  // Before any directory file opens or the catalogue loads: never search
  // one directory while showing the other's name.
  const bool ftd_is_available = settle_wire_service(options);
  eproduct_load();
  load_directory_weights();
  open_search_files();
  {
    plg_dir_scr screen;
    dir_scr_init_state_help();
    prefill_panel(ftd_is_available);
    read_control_titles(false);
    bool done = false;
    bool redraw = true;
    PP16 start = FLORSRCH::code;
    while (!done) {
      if (redraw) {
        pa_redraw(g_rhps);
        pFLORSRCH->display(32, 4, 0, 1);
        pFLORSRCH->display(32, 2, 0, 1);
      }
      redraw = true;
      g_rhps->startfield = static_cast<std::int16_t>(start);
      const CWMfkey_list saved = g_rhps->CWMfkcs;
      CWMfkey_clear_exits(g_rhps);
      const PP16 at_once[] = {key_facilities, key_products, 0};
      const PP16 exits[] = {KEY_F10, 0};
      CWMfkey_add_exits(g_rhps, FKEY_LEAVE_NOW, at_once);
      CWMfkey_add_exits(g_rhps, FKEY_LEAVE_VALID, exits);
      const PP16 key = pFLORSRCH->input_validated(EDIT_HELP_LINE, 0, FLORSRCH_val, 0, 0, 1);
      const PP16 ended_at = g_rhps->lastfield != 0 ? g_rhps->lastfield : static_cast<PP16>(FLORSRCH::code);
      g_rhps->CWMfkcs = saved;
      start = FLORSRCH::code;
      if (key == key_products || key == key_facilities) {
        if (key == key_products) {
          choose_product();
        } else {
          choose_facility();
        }
        // Input goes on where it stopped, on the panel as it stands.
        start = ended_at;
        redraw = false;
        continue;
      }
      if ((key & 0xFF) == KEY_ESCAPE || key == PANEL_NO_FIELD) break;
      if (key != KEY_F10) continue;
      // The states table has rows with a blank code: a blank state is no state.
      const std::string state = field_string(srch(FLORSRCH::state));
      if (strrlen(field_string(srch(FLORSRCH::code)).c_str()) == 0 &&
          (strrlen(state.c_str()) < 2 || state_number(state.c_str()) == 0)) {
        message_box("", "You must enter a valid state or province abbreviation.  <F1> for list", 1);
        start = FLORSRCH::state;
        continue;
      }
      done = run_search();
    }
  }
  close_search_files();
  screen_close();
  return 0;
}
