// The city of a florist or facility search: found by name, or picked from
// the state's cities in a list that opens at the name typed.
#pragma once

#include <memory>
#include <string>

#include "dirfiles/records.h"
#include "forms/forms.h"
#include "isam/isam.h"
#include "shopseek/core/serving.h"

// 1 with the city record (read whole) in city; otherwise the key with which
// the user left the pick list (2 escape), or 0 when the state has no city
// to pick from (no state given, or one without cities).
int city_search(Dcity* city, const Cflorist_search* search);

// A line of the city pick list: the name in exactly 25 characters, then the
// city's cross-reference note.
std::string city_list_line(const char* name30, const char* note99);

// The cursor of the city pick list over the city file, in key order within
// the start state.
class city_scroll_element : public scroll_element {
 public:
  city_scroll_element();
  int set_to_first() override;
  int set_to_next(scroll_element* from) override;
  int set_to_prior(scroll_element* from) override;
  void copy_from(scroll_element* other) override;
  void free_element(scroll_element* element) override;
  scroll_element* new_element() override;
  void output(std::ostream& out, int line) override;
  ~city_scroll_element() override = default;
  virtual void setup_cur_pointers(city_scroll_element* from);
  virtual int set_to_complete(int result);

  // The element's city read whole.
  const Dcity* get_scroll_data();

 private:
  std::unique_ptr<unsigned char[]> record_;
  POINTER position_ = 0;
  std::unique_ptr<Dcity> whole_;
};

// Where the next city list opens.
extern std::string city_list_start_state;
extern std::string city_list_start_city;
