/*
 * Finds the facility a search names. facility_lookup reads city, state and zip from the search
 * panel, resolves the city through city_search, then facility_search takes a single exact name
 * match directly or else opens the list on the facility panel. facility_scroll_element walks the
 * facility file by the city key when a city is known and by the name key otherwise, skipping
 * records of other kinds. The list's city, name and kind sit in file-scope variables that the
 * prototype's constructor sets and every element reads, so one list is open at a time. A kind
 * letter pressed in the list ends it and reopens it for that kind.
 */
#include "shopseek/screens/facility.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "base/panel_convert.h"
#include "base/text_utils.h"
#include "dirfiles/directory_files.h"
#include "forms/forms.h"
#include "shopseek/screens/city_list.h"
#include "shopseek/core/damaged_record.h"
#include "shopseek/screens/dir_scr.h"
#include "shopseek/core/messages.h"
#include "shopseek/core/notes.h"
#include "shopseek/screens/notes_screens.h"
#include "shopseek/core/screen_attributes.h"
#include "shopseek/core/search_criteria.h"

// Set by facility_lookup after every search, from a result that is reset first, so a search
// without a choice leaves the number zero.
std::uint32_t chosen_facility_number = 0;
cfx<62, 60> chosen_facility_name;  // static storage: NUL, not set

using namespace dir_scr_fields;

namespace {

// The search context of the list: set by the element constructor that takes
// it, read by every element of that list.
std::uint32_t context_city = 0;
std::string context_name;
// 'A' is no kind filter: set_to_complete then takes every record.
char context_kind = 'A';

// The name key compares its first 20 bytes; the city key compares the 4-byte city number first,
// and 24 bytes (city plus name) for the exact lookup.
constexpr int name_key_bytes = 20;
constexpr int city_key_bytes = 4;

// A facility record image holding the name (blank-padded, as the record
// stores it) and the city number: the key of index 90 or 91.
void build_facility_key(short keyno, const std::string& name, std::uint32_t city_number, unsigned char* key) {
  // The key is built by BLDKEY from an encoded record image, so it has exactly the layout the
  // index stores; the name is cut to the field's 60 characters and the other fields are zero.
  Dfacility image;
  image.name.from(name.substr(0, 60).c_str());
  image.city_number = city_number;
  image.facility_number = 0;
  image.servedby_count = 0;
  unsigned char raw[facility_fixed_size] = {};
  encode_facility(image, std::span<unsigned char>(raw, facility_fixed_size));
  BLDKEY(keyno, raw, key, 0);
}

// The facility file's current record read whole and decoded; a failed read
// or a record that does not decode is the fatal ISAM report, never a
// half-filled facility on the screen or in the result file.
void read_whole_facility(unsigned char* raw, Dfacility& facility, const char* activity) {
  read_current_record(facility_file, raw, max_facility_record, facility, decode_facility, activity);
}

}  // namespace

// Any other letter, 'A' among them, gives "Facility", so a list of all kinds is titled "Select a
// Facility".
const char* facility_type_name(char kind) {
  switch (kind) {
    case 'H':
      return "Hospital";
    case 'F':
      return "Funeral Home";
    case 'R':
      return "Retirement Home";
    case 'N':
      return "Nursing Home";
    default:
      return "Facility";
  }
}

// With a city, the walk covers the facilities of that city whose names share the first 20 key
// bytes; without one, every facility sharing those bytes. Only the full 60-character name decides
// a match.
int facility_direct_hit(Dfacility* result, const std::string& name, std::uint32_t city_number) {
  const short keyno = city_number != 0 ? facility_city_key : facility_name_key;
  const std::int16_t significant = city_number != 0 ? city_key_bytes + name_key_bytes : name_key_bytes;
  unsigned char key[ISAM_MAX_KEY] = {};
  build_facility_key(keyno, name, city_number, key);
  cfx<62, 60> wanted;
  wanted.from(name.substr(0, 60).c_str());

  auto raw = std::make_unique<unsigned char[]>(max_facility_record);
  auto positioned = std::make_unique<Dfacility>();
  int matches = 0;
  POINTER last = 0;
  // FRSSET reads the first record of the set and NXTSET the rest, all into raw.
  std::int16_t rc = FRSSET(keyno, key, raw.get(), significant);
  // Every result but "no more records" ends the walk: an error is reported,
  // never taken for the end of the set.
  while (rc == 0) {
    decode_facility_fixed({raw.get(), facility_fixed_size}, *positioned);
    if (positioned->name == wanted) {
      ++matches;
      last = isam_current_position[facility_file];
    }
    rc = NXTSET(keyno, raw.get());
  }
  if (rc != ERR_NO_RECORD) ct_isam_fatal(__FILE__, __LINE__, "%s", "Looking up facility by name");
  // Zero matches or two or more, e.g. two facilities of the same name in one city, give 0 so the
  // caller shows the list instead.
  if (matches != 1) return 0;
  // The walk has moved past the match, so the file is put back on the last match before the whole
  // record is read.
  isam_current_position[facility_file] = last;
  isam_current_buffer[facility_file] = raw.get();
  read_whole_facility(raw.get(), *result, "Reading facility record");
  return 1;
}

std::string facility_list_title(char kind, std::uint32_t city_number, const Cflorist_search& search) {
  std::string title = std::string("/237/// Select a ") + facility_type_name(kind);
  // E.g. kind 'H' with the city "Dover" in "DE" adds " in Dover, DE"; without a city, only the
  // kind is named.
  if (city_number != 0) {
    title += " in " + search.city.trimmed_text() + ", " + std::string(search.state.view());
  }
  return title + " /238/";
}

std::string facility_line(const Dfacility& facility) {
  char name[36];
  // The name is padded or cut to 35 characters, so the type letter and phone start in the same
  // column on every line.
  std::snprintf(name, sizeof name, "%-35.35s", std::string(facility.name.view()).c_str());
  std::ostringstream phone;
  phone << facility.phone;
  std::string line = std::string(name) + "  " + facility.type + " " + phone.str() + " ";
  // The served-by count is shown only when nonzero: 1 gives "(1 shop)", 3 gives "(3 shops)".
  if (facility.servedby_count != 0) {
    line.append("(").append(std::to_string(facility.servedby_count));
    line.append(facility.servedby_count == 1 ? " shop)" : " shops)");
  }
  // A line of up to 71 characters is padded to 72, so with the final space every line has at least
  // 73; override_panout adds 5 for the note mark.
  if (line.size() <= 71) line.resize(72, ' ');
  return line + " ";
}

// --- the list element ------------------------------------------------------------

facility_scroll_element::facility_scroll_element()
    : record_(new unsigned char[max_facility_record]()), fixed_(std::make_unique<Dfacility>()),
      whole_(std::make_unique<Dfacility>()) {}

facility_scroll_element::facility_scroll_element(std::uint32_t city_number, const std::string& name, char kind)
    : facility_scroll_element() {
  // The default constructor leaves these alone, so the elements the scroller makes with
  // new_element() read what the prototype set here.
  context_city = city_number;
  context_name = name;
  context_kind = kind;
}

void facility_scroll_element::decode_fixed() {
  if (!decode_facility_fixed({record_.get(), facility_fixed_size}, *fixed_)) {
    damaged_record_fatal(facility_file, __FILE__, __LINE__, shopseek_text::facility_list_complete);
  }
}

// In a city, GTEREC opens the list at the first key at or after the typed name; when that record
// is in the city, CURSET limits later steps to the city's 4-byte prefix.
int facility_scroll_element::set_to_first() {
  unsigned char key[ISAM_MAX_KEY] = {};
  std::int16_t rc;
  int direction = +1;
  if (context_city > 0) {
    build_facility_key(facility_city_key, context_name, context_city, key);
    rc = GTEREC(facility_city_key, key, record_.get());
    if (rc == 0) {
      decode_fixed();
      if (fixed_->city_number == context_city) rc = CURSET(facility_city_key, record_.get(), city_key_bytes);
    } else if (rc == ERR_NO_RECORD) {
      // Past the end of the file, the list opens on the city's last facility and the kind filter
      // then walks backward.
      rc = LSTSET(facility_city_key, key, record_.get(), city_key_bytes);
      direction = -1;
    }
    if (rc == 0) {
      decode_fixed();
      // A first record of another city gives SCROLL_NONE: the list is empty.
      if (fixed_->city_number != context_city) return SCROLL_NONE;
    }
  } else {
    build_facility_key(facility_name_key, context_name, 0, key);
    rc = GTEREC(facility_name_key, key, record_.get());
    if (rc == ERR_NO_RECORD) {
      // Without a city the same is done over the whole name order, with LSTREC for a name past the
      // last one.
      rc = LSTREC(facility_name_key, record_.get());
      direction = -1;
    }
  }
  return set_to_complete(rc, direction);
}

// With a city the set calls keep the walk inside the city; without one, the record calls step
// through the whole file in name order.
int facility_scroll_element::step(int direction) {
  if (context_city > 0) {
    return direction > 0 ? NXTSET(facility_city_key, record_.get()) : PRVSET(facility_city_key, record_.get());
  }
  return direction > 0 ? NXTREC(facility_name_key, record_.get()) : PRVREC(facility_name_key, record_.get());
}

int facility_scroll_element::set_to_complete(int result, int direction) {
  // Records of other kinds are skipped in the direction of travel, so a backward step lands on the
  // previous record of the kind, not the next one.
  while (result == 0 && context_kind != 'A') {
    decode_fixed();
    if (fixed_->type == context_kind) break;
    result = step(direction);
  }
  if (result == 0) {
    position_ = isam_current_position[facility_file];
    // The decoded fixed part is what override_panout draws and copy_from carries.
    decode_fixed();
    return SCROLL_OK;
  }
  if (result == ERR_NO_RECORD) return SCROLL_NONE;
  ct_isam_fatal(__FILE__, __LINE__, "%s", shopseek_text::facility_list_complete);
}

void facility_scroll_element::setup_cur_pointers(facility_scroll_element* from) {
  if (isam_current_position[facility_file] != from->position_ ||
      isam_current_buffer[facility_file] != from->record_.get()) {
    isam_current_position[facility_file] = from->position_;
    isam_current_buffer[facility_file] = from->record_.get();
    // Only the city walk needs its set rebuilt; the name walk steps on from the file's current
    // position.
    if (context_city > 0 && CURSET(facility_city_key, from->record_.get(), city_key_bytes) != 0) {
      ct_isam_fatal(__FILE__, __LINE__, "%s", "facility_scroll_element::setup_cur_pointers()");
    }
  }
}

// from keeps its record; this element ends on the next facility of the kind, or SCROLL_NONE at the
// end.
int facility_scroll_element::set_to_next(scroll_element* from) {
  auto* other = static_cast<facility_scroll_element*>(from);
  setup_cur_pointers(other);
  // The step reads into this element's own buffer from the other's place.
  std::memcpy(record_.get(), other->record_.get(), facility_fixed_size);
  isam_current_buffer[facility_file] = record_.get();
  return set_to_complete(step(+1), +1);
}

int facility_scroll_element::set_to_prior(scroll_element* from) {
  auto* other = static_cast<facility_scroll_element*>(from);
  setup_cur_pointers(other);
  std::memcpy(record_.get(), other->record_.get(), facility_fixed_size);
  isam_current_buffer[facility_file] = record_.get();
  return set_to_complete(step(-1), -1);
}

void facility_scroll_element::copy_from(scroll_element* other) {
  auto* o = static_cast<facility_scroll_element*>(other);
  std::memcpy(record_.get(), o->record_.get(), max_facility_record);
  position_ = o->position_;
  *fixed_ = *o->fixed_;
}

void facility_scroll_element::free_element(scroll_element* element) { delete element; }

scroll_element* facility_scroll_element::new_element() { return new facility_scroll_element(); }

// Empty: each line is drawn by facility_panel_scroller::override_panout.
void facility_scroll_element::output(std::ostream&, int) {}

const Dfacility* facility_scroll_element::get_scroll_data() {
  isam_current_position[facility_file] = position_;
  isam_current_buffer[facility_file] = record_.get();
  read_whole_facility(record_.get(), *whole_, "facility_scroll_element::get_scroll_data()");
  return whole_.get();
}

// --- the list on the facility panel ---------------------------------------------------

namespace {
// Accept selects; an exit key ends process() and is returned, which facility_search reads as
// escape or as a new kind.
const int facility_select_keys[] = {KEY_ACCEPT, 0};
// Escape and the kind letters (a character key has its letter in the high byte).
const int facility_exit_keys[] = {KEY_ESCAPE,       pa_char_key('A'), pa_char_key('H'),
                                  pa_char_key('F'), pa_char_key('R'), 0};
}  // namespace

facility_panel_scroller::facility_panel_scroller(facility_scroll_element* prototype)
    : panel_scroller(pHOSPPNL->fld(HOSPPNL::facility_list), prototype, facility_select_keys, facility_exit_keys,
                     1, 1) {}

scroll_key_result facility_panel_scroller::key_process(int code, int letter, scroll_element* element) {
  // A null element, e.g. in an empty list, passes the key on unchanged.
  if (!element) return SCROLL_KEY_MOVE;
  if (is_notes_key(code, letter)) {
    edit_facility_notes(*static_cast<facility_scroll_element*>(element)->get_scroll_data());
    // The note may have changed, so the list is repainted with its NOTE* marks.
    return SCROLL_KEY_REPAINT;
  }
  return SCROLL_KEY_MOVE;
}

int facility_panel_scroller::override_panout(const char*, int, int highlight, scroll_element* element) {
  auto* e = static_cast<facility_scroll_element*>(element);
  const Dfacility& f = e->fixed();
  const std::string line = facility_line(f);
  pa_put_string(g_rhps, line.c_str());
  if (facility_has_notes(f)) {
    pa_set_attribute(g_rhps, att_note_mark);
    pa_put_string(g_rhps, "NOTE*");
    // Back to the detail attribute after the mark unless the line is highlighted.
    if (!highlight) pa_set_attribute(g_rhps, att_detail);
  } else {
    pa_put_string(g_rhps, "     ");
  }
  // The highlighted line also fills the detail fields below the list with the facility's name,
  // address, city line and phones.
  if (highlight) {
    panfcb* name = pHOSPPNL->fld(HOSPPNL::name);
    panfcb* address = pHOSPPNL->fld(HOSPPNL::address);
    panfcb* city = pHOSPPNL->fld(HOSPPNL::city_line);
    panfcb* phone1 = pHOSPPNL->fld(HOSPPNL::phone1);
    panfcb* phone2 = pHOSPPNL->fld(HOSPPNL::phone2);
    panfcb* phone3 = pHOSPPNL->fld(HOSPPNL::phone3);
    for (panfcb* p : {name, address, city, phone1, phone2, phone3}) p->att = att_detail;
    fld_puttrunc(name, std::string(f.name.view()));
    fld_puttrunc(address, std::string(f.address.data(), f.address.strbuflen));
    fld_puttrunc(city, f.city.trimmed_text() + ", " + std::string(f.state.view()) + " " +
                           std::string(f.postal_code.view()));
    f.phone.to(phone1);
    // An empty toll-free or fax number clears its field, so the previous facility's number is not
    // left on the screen.
    if (!f.tollfree_phone.allblank() && !f.tollfree_phone.empty()) {
      f.tollfree_phone.to(phone2);
    } else {
      pa_field_clear(g_rhps, phone2, 0);
    }
    if (!f.fax_phone.allblank() && !f.fax_phone.empty()) {
      f.fax_phone.to(phone3);
    } else {
      pa_field_clear(g_rhps, phone3, 0);
    }
    show_fields(name, address, city, phone1, phone2, phone3, nullptr);
  }
  // The width drawn: the line plus the five characters of "NOTE*" or its blanks.
  return static_cast<int>(line.size()) + 5;
}

int facility_search(Dfacility* result, const Cflorist_search* search, ctint4u city_number, char kind) {
  // strchr also finds the terminating NUL, hence the separate check for '\0'; any letter outside
  // A, H, F and R becomes 'A'.
  if (!std::strchr("AHFR", kind) || kind == '\0') kind = 'A';
  const std::string name = search->facility_name.trimmed_text();
  const std::uint32_t city = city_number.get();
  // The direct hit is tried only when a name was typed; a miss opens the list at that name.
  if (!name.empty() && facility_direct_hit(result, name, city) == 1) return 1;

  // Declared outside the loop, so the text the box points at stays valid while the list runs.
  std::string title;
  for (;;) {
    title = facility_list_title(kind, city, *search);
    panfcb* box = pHOSPPNL->fld(HOSPPNL::facility_list);
    box->xa->xattr[XA_BOX] = title.data();
    facility_scroll_element prototype(city, name, kind);
    int end;
    {
      facility_panel_scroller scroller(&prototype);
      show_field(pHOSPPNL->fld(HOSPPNL::keys));
      show_field(pHOSPPNL->fld(HOSPPNL::details_frame));
      end = scroller.process();
      unshow_field(pHOSPPNL->fld(HOSPPNL::details_frame));
      unshow_field(pHOSPPNL->fld(HOSPPNL::keys));
    }
    if (end == KEY_ACCEPT) {
      *result = *prototype.get_scroll_data();
      return 1;
    }
    const int letter = std::toupper(pa_key_char(static_cast<PP16>(end)));
    // A character key has nothing in its low byte; its letter, upper-cased, picks the new kind and
    // the list reopens, e.g. F shows funeral homes only.
    if ((end & 0xFF) == 0 && std::strchr("AHFR", letter) && letter != 0) {
      kind = static_cast<char>(letter);
      continue;
    }
    // Escape, or any other key the list returns, gives 2.
    return 2;
  }
}

int facility_lookup(Cflorist_search& search, Dfacility* result, char type) {
  chosen_facility_number = 0;
  search.city.from(pFLORSRCH->fld(FLORSRCH::city));
  search.state.from(pFLORSRCH->fld(FLORSRCH::state));
  // As the search will look the city up: the directory files NT under NW.
  normalise_state(search.state);
  std::string zip;
  fld_getstring(zip, pFLORSRCH->fld(FLORSRCH::zip));
  search.postcd.from(zip_field_code(zip).c_str());
  std::uint32_t city_number = 0;
  // Only with a city or state given is the city resolved; a 0 or escape from the city list is
  // returned as it stands, and with neither given the list runs over every facility in name order.
  if (!search.city.allblank() || !search.state.allblank()) {
    auto city = std::make_unique<Dcity>();
    const int found = city_search(city.get(), &search);
    if (found != 1) return found;
    city_number = city->city_number;
  }
  *result = Dfacility();
  ctint4u number;
  number = city_number;
  const int chosen = facility_search(result, &search, number, type);
  // Whatever the list ended with: a list left without a choice leaves the
  // record empty, so no facility stays chosen.
  chosen_facility_number = result->facility_number;
  // Copies the whole name field, so the chosen name keeps the record's padding.
  std::memcpy(chosen_facility_name.data(), result->name.data(), sizeof result->name);
  return chosen;
}
