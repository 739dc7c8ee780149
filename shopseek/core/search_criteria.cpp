/*
 * Reads the search panel's fields into criteria and the text they show, describes a search in one
 * line, reads a city note's cross-reference and lays out its box, and merges the served-by lists
 * of a zip, a city and a facility. Each function works only on what it is passed, apart from the
 * regex that starts_like_florist_code compiles once and keeps. The mark functions set each list's
 * own mark before the merges: merge_zip_list keeps a found entry's city mark and takes the rest
 * from the zip entry, and each appended entry carries the marks of its own list.
 */
#include "shopseek/core/search_criteria.h"

#include <regex.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/check.h"
#include "base/text_utils.h"
#include "shopseek/core/options.h"
#include "shopseek/core/postal.h"
#include "shopseek/core/wireserv.h"

namespace {

// The cast keeps a Latin-1 byte, negative where char is signed, inside the range std::isdigit
// accepts.
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
// A digit or a letter, a Latin-1 one too: a '*' after it stands for any text.
bool word_char(char c) { return is_digit(c) || latin1_letter(static_cast<unsigned char>(c)); }

// The florist-code shape a search by code starts with; anchored at the start
// only, so "12-3456 ROSES" still searches the code.
bool starts_like_florist_code(const std::string& text) {
  static regex_t re;
  // Compiled by the initialisation of compiled on the first call only; every later call reuses re.
  static const bool compiled = [] {
    // REG_NOSUB because only the yes or no is wanted: "123456" and "12-3456" match, "1-23456" does
    // not, since the first two characters must be digits.
    const int regcomp_retval = regcomp(&re, "^[0-9]{2}-{0,1}[0-9]{4,6}", REG_EXTENDED | REG_ICASE | REG_NOSUB);
    TNZ_ASSERT(regcomp_retval == 0);
    return true;
  }();
  (void)compiled;
  // regexec returns 0 for a match; no match and an error both read as no code.
  return regexec(&re, text.c_str(), 0, nullptr, 0) == 0;
}

}  // namespace

// Any character other than a digit or a blank is passed over, not only the '-'.
std::optional<std::string> typed_florist_code(std::string_view field) {
  std::string digits;
  for (std::size_t i = 0; i < 9; ++i) {
    // The field is blank-padded to its width: a text read without its
    // trailing blanks ends in blanks all the same.
    const char c = i < field.size() ? field[i] : ' ';
    if (is_digit(c)) {
      digits += c;
    } else if (c == ' ' && digits.size() > 5 && digits.size() < 8) {
      // Only a blank after 6 or 7 digits pads: for "12-3456", position 7 reads as a blank, so
      // 123456 becomes 12345600. A digit read after the padding brings the count to 9.
      digits.resize(8, '0');
    }
  }
  // Exactly 8 digits or nothing: five digits and then blanks stay at 5 and give nullopt.
  if (digits.size() != 8) return std::nullopt;
  return digits.substr(0, 2) + "-" + digits.substr(2);
}

std::string capitalise_city(std::string_view field) {
  std::string city(field);
  for (std::size_t i = 0; i < city.size(); ++i) {
    // Only a letter at the start or right after a blank rises: "new york" gives "New York", and
    // "o'neil" gives "O'neil".
    if ((i == 0 || city[i - 1] == ' ') && std::islower(static_cast<unsigned char>(city[i]))) {
      city[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(city[i])));
    }
  }
  return city;
}

bool state_field_acceptable(std::string_view field) {
  // A field shorter than 2, or a NUL in it, reads as blanks, so "N" is looked up as "N ".
  char code[3] = {' ', ' ', '\0'};
  for (std::size_t i = 0; i < 2 && i < field.size(); ++i) code[i] = field[i] == '\0' ? ' ' : field[i];
  if (code[0] == ' ' && code[1] == ' ') return true;
  return state_number(code) != 0;
}

std::string zip_field_text(std::string_view code) {
  // The part before the trailing blanks; only a 6-character result gets a blank at index 3
  // ("K1A0B1" gives "K1A 0B1"), and "12345" stays.
  std::string shown(code.substr(0, static_cast<std::size_t>(rlen(code.data(), static_cast<int>(code.size())))));
  if (shown.size() == 6) shown.insert(3, 1, ' ');
  return shown;
}

int delivery_day_of(char letter) {
  // std::strchr finds the terminating NUL of any string, which would turn '\0' into the table's
  // length rather than -1.
  if (letter == '\0') return -1;
  const char* p = std::strchr(delivery_day_letters, letter);
  return p ? static_cast<int>(p - delivery_day_letters) : -1;
}

int delivery_day_field(std::string_view field) {
  // An empty or all-blank field finds no character and gives -1.
  const std::size_t at = field.find_first_not_of(' ');
  return at == std::string_view::npos ? -1 : delivery_day_of(field[at]);
}

std::string delivery_day_field_text(int day) {
  static const char* const names[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  TNZ_ASSERT_MSG(day >= 0 && day < 7, "a weekday is 0 to 6");
  return std::string(1, delivery_day_letters[day]) + " " + names[day];
}

std::string zip_field_code(std::string_view field) {
  std::string code;
  // Reading stops at the first NUL; every blank, inside or around, is dropped, and the rest is cut
  // to 9.
  for (char c : field) {
    if (c == '\0') break;
    if (c != ' ') code += c;
  }
  return code.substr(0, std::min<std::size_t>(code.size(), 9));
}

product_list products_named_by(std::string_view text) {
  const std::string typed(text.substr(0, static_cast<std::size_t>(rlen(text.data(), static_cast<int>(text.size())))));
  product_list named = products_matching_description(typed);
  cfx<10, 8> code;
  // Only a code of two or more characters, counted by rlen, searches the item numbers.
  code.from(typed.c_str());
  if (code.rlen() > 1) {
    for (std::uint16_t p : products_matching_code(code)) {
      // A product found both ways stays once, at its place among the description matches.
      if (std::find(named.begin(), named.end(), p) == named.end()) named.push_back(p);
    }
  }
  return named;
}

product_field_check check_product_field(std::string_view field, std::string& saved) {
  // Cut at the first NUL (npos when there is none, which min turns into the whole field), then the
  // trailing blanks are dropped.
  std::string text(field.substr(0, std::min(field.size(), field.find('\0'))));
  text.resize(static_cast<std::size_t>(rlen(text.data(), static_cast<int>(text.size()))));
  product_field_check check;
  // Compared before the blank test, so a blank field reports blank only when the last text checked
  // was not blank.
  if (text == saved) return check;
  saved = text;
  if (text.empty()) {
    check.result = product_field_check::blank;
    return check;
  }
  const product_list named = products_named_by(text);
  if (named.empty()) {
    check.result = product_field_check::no_match;
    check.message = "No codified products contain " + text;
    // The field is blanked: the same text typed again is checked again,
    // never taken as a product that was found.
    saved.clear();
  } else if (named.size() == 1) {
    check.result = product_field_check::one_match;
    check.field_text = std::string(products[named.front()].description.view());
  } else {
    check.result = product_field_check::several;
    // Three matches give "3 products match".
    check.count_line = std::to_string(named.size()) + " products match";
  }
  return check;
}

void set_code_or_name(Cflorist_search& search, std::string_view field) {
  // Both are cleared first, so one call sets at most one of them; a blank field leaves both empty.
  search.flstcd.blank();
  search.shop_name.clear();
  std::string text(field.substr(0, std::min<std::size_t>(field.size(), 59)));
  if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  text.resize(static_cast<std::size_t>(rlen(text.data(), static_cast<int>(text.size()))));
  if (starts_like_florist_code(text)) {
    // "12-3456" reaches from as "12-345600".
    text += "00";
    search.flstcd.from(text.c_str());
  } else {
    search.shop_name = text;
  }
}

void normalise_state(cfx<4, 2>& state) {
  if (state[0] == 'N' && state[1] == 'T') state.from("NW");
}

search_kind choose_search(const Cflorist_search& search) {
  // Positions 0 and 5 must both be digits, so a blank flstcd fails. The code comes first, then the
  // name; when both are empty, the place is searched.
  if (is_digit(search.flstcd[0]) && is_digit(search.flstcd[5])) return search_kind::florist_code;
  if (!search.shop_name.empty()) return search_kind::shop_name;
  return search_kind::place;
}

// Appended, not "text" + a temporary: GCC 12 at -O3 reads that as an
// overlapping copy (a false -Wrestrict).
std::string search_description(const Cflorist_search& search, char wireserv) {
  if (!search.flstcd.allblank()) {
    char code[16];
    search.flstcd.tostr(code);
    return std::string("Flstcd=").append(code);
  }
  if (!search.shop_name.empty()) return "Shop Name contains: " + search.shop_name;
  std::string text;
  if (!search.city.allblank()) {
    text += search.city.trimmed_text() + ", " + std::string(search.state.view());
  }
  // Each part is added only when it is set, so without a city the text starts with the blank
  // before the postal code.
  if (!search.postcd.allblank()) text.append(" ").append(display_postal_code(search.postcd.trimmed_text()));
  if (!search.productcd.empty()) text += "/" + search.productcd;
  if (search.minimum.get() > 0) {
    char money[32];
    search.minimum.tostr(money);
    text.append("/$").append(money);
  }
  // A day outside 0..6, such as -1 for any day, adds nothing.
  if (search.deliveryday >= 0 && search.deliveryday <= 6) text.append("/").append(weekday(search.deliveryday));
  if (wireserv == 'Q' && !search.facility_name.allblank() && search.facility_number.get() > 0) {
    text.append("/").append(search.facility_name.trimmed_text());
  }
  return text;
}

std::string search_description(const Cflorist_search& search) {
  // The directory is the one current_wireserv reads from the florist file's name at the time of
  // the call.
  return search_description(search, current_wireserv());
}

bool facility_name_in_option(const cfx<62, 60>& name, std::string_view option) {
  const std::string wanted = name.trimmed_text();
  // A blank name, or one holding a NUL, is never found; any other name is a plain substring search
  // of option, in the case written.
  if (wanted.empty() || std::memchr(wanted.data(), '\0', wanted.size()) != nullptr) return false;
  return option.find(wanted) != std::string_view::npos;
}

std::string shop_name_pattern(std::string_view typed) {
  std::string pattern;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    // The '.' goes in before the '*': "*ROSE" gives ".*ROSE"; a '*' after a blank or after another
    // '*' is copied alone.
    if (typed[i] == '*' && (i == 0 || word_char(typed[i - 1]))) pattern += '.';
    // The keys hold capitals; ASCII is left to the match's case folding,
    // which keeps an escape such as \w as typed.
    const auto c = static_cast<unsigned char>(typed[i]);
    pattern += static_cast<char>(c < 0x80 ? c : latin1_upper(c));
  }
  return pattern;
}

std::string shop_name_key_text(const unsigned char* key) {
  const char* name = reinterpret_cast<const char*>(key);
  // strnlen stops at the field's capacity when there is no NUL, so the record position stored
  // after the name never enters the text.
  return std::string(name, strnlen(name, decltype(Dflorist::names)::maxlen()));
}

std::string city_note_text(const char* note100) {
  std::string note(note100, strnlen(note100, decltype(Dcity::city_note)::maxlen()));
  note.resize(static_cast<std::size_t>(rlen(note.data(), static_cast<int>(note.size()))));
  return note;
}

bool city_note_shown(std::string_view note, bool zip_has_florists) {
  // "Not Paris" (9 long) is held back when the zip list has florists; "Not abc" is only 7 long and
  // is still shown.
  const bool not_note = note.size() > 7 && note.starts_with("Not ");
  return !(zip_has_florists && not_note);
}

city_reference note_city_reference(std::string_view note) {
  city_reference named;
  const std::size_t n = note.size();
  auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  // The note must be longer than 8, end in two capitals and have a ',' four from the end; the
  // character between the comma and the state is not checked.
  if (n <= 8 || !upper(note[n - 1]) || !upper(note[n - 2]) || note[n - 4] != ',') return named;
  std::string_view city;
  if (note.starts_with("See ")) {
    // "See Ottawa, ON" is 14 long: the city starts at 4 and runs 14 - 8 = 6 characters, which
    // leaves out "See " and ", ON".
    city = note.substr(4, n - 8);
  } else if (n > 12 && note.starts_with("Part of ")) {
    // "Part of " takes 8 characters where "See " takes 4, so the city runs n - 12 characters from
    // position 8.
    city = note.substr(8, n - 12);
  } else {
    return named;
  }
  city = city.substr(0, 30);
  named.city = std::string(city.substr(0, static_cast<std::size_t>(rlen(city.data(), static_cast<int>(city.size())))));
  // An empty city leaves the state empty too.
  if (named.city.empty()) return named;
  named.state = std::string(note.substr(n - 2));
  if (named.state == "NT") named.state = "NW";
  return named;
}

note_box_layout city_note_box(int note_length, int data_width) {
  note_box_layout box{};
  // A 50-character note in a data width of 70 gives shown min(50, 66) = 50, width min(79, 69) = 69
  // and col (80 - 69) / 2 = 5. A width of 0 gives an empty box at column 40.
  box.shown = std::max(0, std::min(note_length, data_width - 4));
  box.width = std::max(0, std::min(box.shown + 29, data_width - 1));
  box.col = std::max(0, (80 - box.width) / 2);
  return box;
}

std::string cross_reference_question(const city_reference& named) {
  return " Search " + named.city + ", " + named.state + " Y/N ?";
}

void mark_zip_entries(std::vector<Cserving_florist>& zip_list) {
  // An ASB entry gets 1; every other kind gets 0.
  for (auto& z : zip_list) z.zip_mark = z.servedby_kind == servedby_kind_asb ? 1 : 0;
}

void mark_city_entries(std::vector<Cserving_florist>& city_list) {
  // ASB and second entries get 1; plain entries get 0.
  for (auto& c : city_list) {
    c.city_mark = (c.servedby_kind == servedby_kind_asb || c.servedby_kind == servedby_kind_second) ? 1 : 0;
  }
}

void mark_facility_entries(std::vector<Cserving_florist>& facility_list) {
  for (auto& f : facility_list) f.facility_mark = 0;
}

void merge_zip_list(std::vector<Cserving_florist>& city_list, const std::vector<Cserving_florist>& zip_list,
                    bool ftd) {
  // n is taken before any append, so each zip entry is compared only with the city's own entries
  // and never with zip entries appended before it.
  const std::size_t n = city_list.size();
  const std::size_t compared = ftd ? 6 : 8;
  for (const auto& z : zip_list) {
    auto same = [&](const Cserving_florist& c) {
      return std::memcmp(c.record.orig_customer.data(), z.record.orig_customer.data(), compared) == 0;
    };
    auto found = std::find_if(city_list.begin(), city_list.begin() + static_cast<std::ptrdiff_t>(n), same);
    if (found != city_list.begin() + static_cast<std::ptrdiff_t>(n)) {
      const int city_mark = found->city_mark;
      *found = z;
      // The zip entry replaces the city entry whole, its zip and facility marks included; only the
      // city mark is kept.
      found->city_mark = city_mark;
    } else {
      city_list.push_back(z);
    }
  }
}

void merge_facility_list(std::vector<Cserving_florist>& city_list,
                         const std::vector<Cserving_florist>& facility_list) {
  // n counts what city_list holds at the call, so after merge_zip_list the zip florists appended
  // there are matched too.
  const std::size_t n = city_list.size();
  for (const auto& f : facility_list) {
    auto same = [&](const Cserving_florist& c) {
      // The whole orig_customer must match; there is no FTD shortening here.
      return c.record.orig_customer == f.record.orig_customer;
    };
    auto found = std::find_if(city_list.begin(), city_list.begin() + static_cast<std::ptrdiff_t>(n), same);
    if (found != city_list.begin() + static_cast<std::ptrdiff_t>(n)) {
      found->facility_mark = 0;
    } else {
      city_list.push_back(f);
    }
  }
}
