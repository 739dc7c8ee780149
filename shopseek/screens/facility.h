// The facility lookup: a facility (hospital, funeral home, retirement or
// nursing home) by name, optionally within one city and of one kind, taken
// at once when the name is exactly one facility's, else picked from a list
// on the facility panel with the highlighted one's details and notes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dirfiles/records.h"
#include "forms/forms.h"
#include "isam/isam.h"
#include "shopseek/core/serving.h"

// The facility chosen for the florist search (0 for none); the facility
// lookup sets it too.
extern std::uint32_t chosen_facility_number;
// Its name as the facility record holds it; a first byte of NUL means no
// lookup has set it yet (blanked before use).
extern cfx<62, 60> chosen_facility_name;

// "Hospital", "Funeral Home", "Retirement Home", "Nursing Home", else
// "Facility".
const char* facility_type_name(char kind);

// 1 with the chosen facility in result, 2 when the list was left with
// escape. kind: 'A' all, 'H', 'F', 'R' (any other letter is 'A').
int facility_search(Dfacility* result, const Cflorist_search* search, ctint4u city_number, char kind);

// The facilities whose whole name is name (within the city when city_number
// is not 0): 1 with the one record in result when exactly one matches, else
// 0. Any ISAM failure but "no more records" is the fatal ISAM report.
int facility_direct_hit(Dfacility* result, const std::string& name, std::uint32_t city_number);

// The facility lookup of the florist search panel: a facility of the city
// that the panel's city, state and zip fields give (any city when city and
// state are blank), of the kind type. 1 with the facility in record; else
// the city search's result (the city not found or its list left) or the
// facility list's (2 escape). Sets chosen_facility_number (0 unless one was
// chosen) and, once the city is settled, chosen_facility_name. The city
// and facility files must be the own directory's.
int facility_lookup(Cflorist_search& search, Dfacility* record, char type);

// The list's title: "/237/// Select a <kind name>[ in <city>, <state>] /238/".
std::string facility_list_title(char kind, std::uint32_t city_number, const Cflorist_search& search);

// The list line without its notes mark: name in 35, two blanks and the
// type, the first phone between blanks, "(n shop[s])", blanks to 72, a blank.
std::string facility_line(const Dfacility& facility);

// The list's cursor over the facility file (name order, or a city's
// facilities in name order), skipping facilities of other kinds.
class facility_scroll_element : public scroll_element {
 public:
  facility_scroll_element();
  // Also sets the search context that every element of the list shares.
  facility_scroll_element(std::uint32_t city_number, const std::string& name, char kind);
  int set_to_first() override;
  int set_to_next(scroll_element* from) override;
  int set_to_prior(scroll_element* from) override;
  void copy_from(scroll_element* other) override;
  void free_element(scroll_element* element) override;
  scroll_element* new_element() override;
  void output(std::ostream& out, int line) override;
  ~facility_scroll_element() override = default;
  virtual void setup_cur_pointers(facility_scroll_element* from);
  virtual int set_to_complete(int result, int direction);

  // The whole record at the element's position.
  const Dfacility* get_scroll_data();
  // The fixed part as positioned (name, type, phones, served-by count).
  const Dfacility& fixed() const { return *fixed_; }

 private:
  int step(int direction);
  void decode_fixed();

  std::unique_ptr<unsigned char[]> record_;
  POINTER position_ = 0;
  std::unique_ptr<Dfacility> fixed_;
  std::unique_ptr<Dfacility> whole_;
};

class facility_panel_scroller : public panel_scroller {
 public:
  explicit facility_panel_scroller(facility_scroll_element* prototype);
  scroll_key_result key_process(int code, int letter, scroll_element* element) override;
  int override_panout(const char* text, int length, int highlight, scroll_element* element) override;
  ~facility_panel_scroller() override = default;
};
