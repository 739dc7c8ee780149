// The florist search's criteria as the clerk typed them: the checks and
// completions of the search panel's fields, the criteria read from it, the
// one-line description of a search, and the merge of the served-by lists of
// a zip, a city and a facility into one candidate list. Nothing here
// touches the screen; the panel code calls these with the fields' text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shopseek/core/eproduct.h"
#include "shopseek/core/serving.h"

// --- search panel fields ------------------------------------------------------

// The florist code field left by the clerk: the first 9 characters give 8
// digits (a "-" at position 2 skipped, a blank after more than 5 digits pads
// with "0" to 8) -> the code's display form NN-NNNNNN; anything else ->
// nothing (the field keeps what was typed). A text shorter than 9 reads as
// blank-padded, as the field holds it: 123456 gives 12-345600.
std::optional<std::string> typed_florist_code(std::string_view field);

// A city name as typed: the lower-case letter that starts the field or
// follows a blank becomes upper case, the rest stays as typed.
std::string capitalise_city(std::string_view field);

// A blank state or one of the states table passes.
bool state_field_acceptable(std::string_view field);

// The zip field's text for a code found by zip lookup: a Canadian code gets
// its middle blank (K1A0B1 -> K1A 0B1), any other stays.
std::string zip_field_text(std::string_view code);

// The delivery day field's letter as a weekday 0..6, -1 for none.
int delivery_day_of(char letter);
// The delivery day field read as the search reads it: the weekday of its
// first character that is not a blank; -1 for a blank field (any day) and
// for a character that names no day.
int delivery_day_field(std::string_view field);
// The day field for weekday 0..6 as the search will use it: the letter, a
// blank and the weekday's name (R Thursday).
std::string delivery_day_field_text(int day);

// The zip field read as a code: its blanks dropped (K1A 0B1 -> K1A0B1), at
// most 9 characters.
std::string zip_field_code(std::string_view field);

// The products a product text names: those whose description contains it,
// then those whose item number contains its first 8 characters (when more
// than one of them is not blank) that are not named already.
product_list products_named_by(std::string_view text);

// The product field left by the clerk. saved is the text of the field's
// last check: a text checked already is not searched again.
struct product_field_check {
  enum outcome { unchanged, blank, no_match, one_match, several };
  outcome result = unchanged;
  std::string field_text;  // one_match: the product's description (30 characters)
  std::string count_line;  // several: "<n> products match" for the line below the field
  std::string message;     // no_match: "No codified products contain <text>"
};
product_field_check check_product_field(std::string_view field, std::string& saved);

// The code-or-name field read for a search (at most 59 characters, trailing
// blanks dropped): a text starting like a florist code (2 digits, an
// optional "-", 4 to 6 digits) sets flstcd (with "00" appended), any other
// text is the shop name.
void set_code_or_name(Cflorist_search& search, std::string_view field);

// "NT" is searched as "NW" (the directory files the Northwest Territories
// under NW).
void normalise_state(cfx<4, 2>& state);

enum class search_kind { florist_code, shop_name, place };
search_kind choose_search(const Cflorist_search& search);

// The one-line description of the criteria shown above the florist list.
// The facility part belongs to the own directory only (wireserv 'Q').
std::string search_description(const Cflorist_search& search, char wireserv);
std::string search_description(const Cflorist_search& search);

// --- facility ---------------------------------------------------------------

// A facility given by the caller (number and name) is taken when its name,
// trailing blanks dropped, lies inside the caller's name text; a blank name
// lies inside nothing.
bool facility_name_in_option(const cfx<62, 60>& name, std::string_view option);

// --- shop-name search ---------------------------------------------------------

// The clerk's name pattern as an extended expression: a "*" at the start or
// after a letter or digit gets a "." before it (ROSE* -> ROSE.*), and a
// Latin-1 small letter becomes its capital, as the name keys hold it (the
// match folds a..z itself).
std::string shop_name_pattern(std::string_view typed);

// The name part of a key of the shop-name index: the 60 characters of the
// sort name, cut at a NUL. The index stores the record position right after
// them, and those bytes must never take part in a match.
std::string shop_name_key_text(const unsigned char* key);

// --- city notes -------------------------------------------------------------

// A city's note as text: at most its 99 characters, up to a NUL, trailing
// blanks off (a damaged record may lack the NUL).
std::string city_note_text(const char* note100);

// Whether the note of a city with florists is shown ("City Note: ..."). A
// note longer than 7 that starts "Not " (which other place the name does not
// mean) says nothing the zip's own florists need: it is kept back when the
// zip list has florists.
bool city_note_shown(std::string_view note, bool zip_has_florists);

// The city that the note of a city nobody serves sends the clerk to. The
// note ends with ", ST" (two upper-case letters): "See CITY, ST" or "Part of
// CITY, ST". The city is cut to 30 characters, trailing blanks off, and
// empty when the note names none; a state NT is searched as NW.
struct city_reference {
  std::string city;
  std::string state;
};
city_reference note_city_reference(std::string_view note);

// The box that shows the note of a city nobody serves: how many characters
// of the note fit (at most the data width - 4), the box's visible width
// (that + 29, at most the data width - 1) and its column centring it on the
// 80-column screen.
struct note_box_layout {
  int shown;
  int width;
  int col;
};
note_box_layout city_note_box(int note_length, int data_width);

// The question under the note: " Search CITY, ST Y/N ?".
std::string cross_reference_question(const city_reference& named);

// --- served-by lists ----------------------------------------------------------

// The marks each list sets on its entries.
void mark_zip_entries(std::vector<Cserving_florist>& zip_list);
void mark_city_entries(std::vector<Cserving_florist>& city_list);
void mark_facility_entries(std::vector<Cserving_florist>& facility_list);

// The zip's florists merged into the city's: a florist listed by both keeps
// the zip entry (kind, distance, ...) and the city entry's city mark; one
// only in the zip list is appended. With FTD the first 6 characters of the
// codes decide (12345600 and 123456AA are the same florist).
void merge_zip_list(std::vector<Cserving_florist>& city_list, const std::vector<Cserving_florist>& zip_list,
                    bool ftd);
// The facility's florists: one listed already is only marked as serving the
// facility, one not listed is appended.
void merge_facility_list(std::vector<Cserving_florist>& city_list,
                         const std::vector<Cserving_florist>& facility_list);
