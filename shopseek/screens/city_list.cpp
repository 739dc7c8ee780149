/*
 * Lets the user pick a city from the city file. city_search asks find_city first and opens the
 * pick list only when the answer is a choice; the list starts from the state and typed name left
 * in city_list_start_state and city_list_start_city. Each city_scroll_element keeps its own record
 * buffer and file position. The city file has one current record and buffer, so each step first
 * points the file back at the element it starts from.
 */
#include "shopseek/screens/city_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "base/text_utils.h"
#include "dirfiles/directory_files.h"
#include "forms/forms.h"
#include "shopseek/core/damaged_record.h"
#include "shopseek/screens/dir_scr.h"
#include "shopseek/core/places.h"

// Read by set_to_first; city_search sets both before each list it opens.
std::string city_list_start_state;
std::string city_list_start_city;

using namespace dir_scr_fields;

namespace {
// CURSET compares only this many leading key bytes when it forms the set, so NXTSET and PRVSET
// stay among records sharing them.
constexpr std::int16_t state_key_bytes = 2;
}

std::string city_list_line(const char* name30, const char* note99) {
  char name[26];
  // The name is read only up to its field's maximum length, so a name filling its field is still
  // bounded; "%-25.25s" then pads or cuts it to 25, e.g. a 5-character name gets 20 spaces.
  std::snprintf(name, sizeof name, "%-25.25s", std::string(name30, strnlen(name30, decltype(Dcity::name)::maxlen())).c_str());
  return std::string(name) + std::string(note99, strnlen(note99, decltype(Dcity::city_note)::maxlen()));
}

city_scroll_element::city_scroll_element()
    : record_(new unsigned char[max_city_record]()), whole_(std::make_unique<Dcity>()) {}

int city_scroll_element::set_to_first() {
  auto located = std::make_unique<Dcity>();
  const int rc = city_list_start(city_list_start_city, city_list_start_state.c_str(), *located);
  if (rc != 0) return set_to_complete(rc);
  // The located city is the file's current record: take it over as ours.
  std::memcpy(record_.get(), isam_current_buffer[city_file], city_fixed_size);
  // From here the file reads into this element's buffer, and setup_cur_pointers finds the file
  // already on this element.
  isam_current_buffer[city_file] = record_.get();
  return set_to_complete(0);
}

// Zero records the file's position for later steps; end of set becomes SCROLL_NONE, and any other
// code ends the program with the ISAM report.
int city_scroll_element::set_to_complete(int result) {
  if (result == 0) {
    position_ = isam_current_position[city_file];
    return SCROLL_OK;
  }
  if (result == ERR_NO_RECORD) return SCROLL_NONE;
  ct_isam_fatal(__FILE__, __LINE__, "%s", "city_Scroll_element::set_to_complete()");
}

void city_scroll_element::setup_cur_pointers(city_scroll_element* from) {
  if (isam_current_position[city_file] == from->position_ && isam_current_buffer[city_file] == from->record_.get()) {
    return;
  }
  isam_current_position[city_file] = from->position_;
  isam_current_buffer[city_file] = from->record_.get();
  // The set is rebuilt from from's record, so the next NXTSET or PRVSET continues from that city
  // and not from wherever another element left the file.
  if (CURSET(city_key, from->record_.get(), state_key_bytes) != 0) {
    ct_isam_fatal(__FILE__, __LINE__, "%s", "city_Scroll_element::setup_cur_pointers()");
  }
}

int city_scroll_element::set_to_next(scroll_element* from) {
  setup_cur_pointers(static_cast<city_scroll_element*>(from));
  return set_to_complete(NXTSET(city_key, record_.get()));
}

int city_scroll_element::set_to_prior(scroll_element* from) {
  setup_cur_pointers(static_cast<city_scroll_element*>(from));
  return set_to_complete(PRVSET(city_key, record_.get()));
}

void city_scroll_element::copy_from(scroll_element* other) {
  auto* o = static_cast<city_scroll_element*>(other);
  // whole_ is not copied: get_scroll_data decodes it afresh from the record.
  std::memcpy(record_.get(), o->record_.get(), max_city_record);
  position_ = o->position_;
}

void city_scroll_element::free_element(scroll_element* element) { delete element; }

scroll_element* city_scroll_element::new_element() { return new city_scroll_element(); }

void city_scroll_element::output(std::ostream& out, int) {
  out << city_list_line(reinterpret_cast<const char*>(record_.get()) + record_offset::city_name,
                        reinterpret_cast<const char*>(record_.get()) + record_offset::city_note);
}

const Dcity* city_scroll_element::get_scroll_data() {
  isam_current_position[city_file] = position_;
  isam_current_buffer[city_file] = record_.get();
  // The whole record is read into record_ and decoded into whole_, which the returned pointer
  // shows while the element lives.
  read_current_record(city_file, record_.get(), max_city_record, *whole_, decode_city, "Reading city record");
  return whole_.get();
}

int city_search(Dcity* city, const Cflorist_search* search) {
  switch (find_city(*city, *search)) {
    case city_found:
      return 1;
    case city_not_found:
      return 0;
    case city_choose:
      break;
  }
  const std::string st(search->state.view());
  // Static because the box keeps a pointer to the text, not a copy, so the title must outlive this
  // call.
  static std::string title;
  title = "/237/// Select a city in " + st + " /238/";
  panfcb* box = pFLORSRCH->fld(FLORSRCH::state_cities);
  box->xa->xattr[XA_BOX] = title.data();
  city_list_start_state = st;
  city_list_start_city = search->city.trimmed_text();
  city_scroll_element prototype;
  int end;
  {
    panel_scroller list(box, &prototype);
    end = list.process();
  }
  // Any other end, such as escape, is handed back as the key itself; on accept the prototype holds
  // the chosen city.
  if (end != KEY_ACCEPT) return end;
  *city = *prototype.get_scroll_data();
  return 1;
}
