// The run modes with the full-screen dialogue: the facility lookup and the
// product browser (the interactive florist search is interactive.cpp).
#include <unistd.h>

#include <memory>

#include "base/hooks.h"
#include "base/panel_convert.h"
#include "dirfiles/directory_files.h"
#include "forms/forms.h"
#include "isam/isam.h"
#include "shopseek/screens/city_list.h"
#include "shopseek/screens/dir_scr.h"
#include "shopseek/core/directory_open.h"
#include "shopseek/screens/facility.h"
#include "shopseek/core/lookup.h"
#include "shopseek/core/notes.h"
#include "shopseek/core/options.h"
#include "shopseek/core/output.h"
#include "shopseek/screens/product_browser.h"

// Refuses to run without a terminal on standard input before screen_open, so the screen is never
// opened over a pipe or file; both modes call this first.
void open_lookup_screen() {
  if (!::isatty(STDIN_FILENO)) {
    fatal_message(1, "%s", "The screen modes need a terminal: standard input is not a terminal");
  }
  screen_open();
}

using namespace dir_scr_fields;

namespace {

// Opens the five files the facility lookup reads; a nonzero result from any of them goes to
// ct_isam_fatal with this source position.
void open_facility_files() {
  for (IFIL* f : {&flordat_ifil, &zip_dat_ifil, &hnotdat_ifil, &fac_dat_ifil, &citydat_ifil}) {
    if (open_directory_file(f) != 0) ct_isam_fatal(__FILE__, __LINE__, "%s", "Opening Facility lookup Files");
  }
}

// The criteria of the facility mode from the command line.
void facility_criteria(Cflorist_search& search) {
  // Each criterion is cut with substr to 60, 30 and 2 characters before from(); the postcode is
  // passed uncut.
  search.facility_name.from(options.facility_name.substr(0, 60).c_str());
  // The place given on the command line is searched for as the same place
  // typed into the search panel's fields (--state=ri as RI).
  search.city.from(as_typed(pFLORSRCH->fld(FLORSRCH::city), options.city).substr(0, 30).c_str());
  search.state.from(as_typed(pFLORSRCH->fld(FLORSRCH::state), options.state).substr(0, 2).c_str());
  search.postcd.from(as_typed(pFLORSRCH->fld(FLORSRCH::zip), options.postcd).c_str());
}

}  // namespace

int facility_mode() {
  open_lookup_screen();
  open_facility_files();
  {
    // The panels live in this block so they are destroyed before screen_close below.
    plg_dir_scr panels;
    dir_scr_init_state_help();
    fld_puttrunc(pFLORSRCH->fld(FLORSRCH::title), "Facility Lookup");
    repaint_field(pFLORSRCH->fld(FLORSRCH::title));
    read_control_titles(true);

    auto search = std::make_unique<Cflorist_search>();
    facility_criteria(*search);
    // Cleared first, so a run that picks no facility leaves 0.
    chosen_facility_number = 0;

    auto city = std::make_unique<Dcity>();
    std::uint32_t city_number = 0;
    bool search_facilities = true;
    if (!search->city.allblank() || !search->state.allblank()) {
      // The city is looked up only when a city or state was given; any result other than 1 skips
      // the facility search entirely.
      search_facilities = city_search(city.get(), search.get()) == 1;
      if (search_facilities) city_number = city->city_number;
    }
    if (search_facilities) {
      auto facility = std::make_unique<Dfacility>();
      ctint4u number;
      // Stays 0 when no city or state was given, so the facility search is not tied to a city.
      number = city_number;
      if (facility_search(facility.get(), search.get(), number, options.facility_type) == 1) {
        if (!options.output_filename.empty()) shopseek_output_facility_results(*facility);
        chosen_facility_number = facility->facility_number;
      }
    }
  }
  screen_close();
  return 0;
}

int product_mode() {
  open_lookup_screen();
  eproduct_load();
  {
    plg_dir_scr panels;
    dir_scr_init_state_help();
    read_control_titles(false);
    // True asks for a product code first; the picked positions are written only when some were
    // picked and an output file was named.
    const product_list chosen = eproduct_scroll(true);
    if (!chosen.empty() && !options.output_filename.empty()) shopseek_output_product_results(chosen);
  }
  screen_close();
  return 0;
}
