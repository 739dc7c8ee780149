// The search panel's field checks, the criteria read from it, the search
// descriptions and the merge of the served-by lists.
#include <gtest/gtest.h>

#include <cstring>

#include "base/text_utils.h"
#include "shopseek/core/search_criteria.h"

namespace {

TEST(SearchPanel, FloristCodeField) {
  struct row {
    const char* typed;
    const char* code;  // null: the field keeps what was typed
  };
  const row rows[] = {
      {"12-3456 ", "12-345600"}, {"1234567 ", "12-345670"}, {"12345678", "12-345678"},
      {"12-345678", "12-345678"}, {"123456 ", "12-345600"}, {"12-34", nullptr},
      {"12-3456AA", nullptr},  // six digits and no blank
      {"ROSES", nullptr},      {"", nullptr},           {"12345 ", nullptr},  // five digits do not pad
      {"123456789", nullptr},  // nine digits
      // The panel hands the field over without its trailing blanks.
      {"100080", "10-008000"}, {"1234567", "12-345670"}, {"12-3456", "12-345600"}, {"12345", nullptr},
  };
  for (const auto& r : rows) {
    const auto code = typed_florist_code(r.typed);
    if (r.code == nullptr) {
      EXPECT_FALSE(code.has_value()) << r.typed;
    } else {
      ASSERT_TRUE(code.has_value()) << r.typed;
      EXPECT_EQ(*code, r.code) << r.typed;
    }
  }
}

TEST(SearchPanel, CityCapitals) {
  const std::pair<const char*, const char*> rows[] = {
      {"new york", "New York"}, {"NEW york", "NEW York"}, {"st. louis", "St. Louis"}, {"", ""}, {" a b", " A B"}};
  for (const auto& [typed, shown] : rows) EXPECT_EQ(capitalise_city(typed), shown) << typed;
}

TEST(SearchPanel, StateField) {
  const std::pair<const char*, bool> rows[] = {{"  ", true}, {"", true}, {"MA", true}, {"ON", true},
                                               {"ZZ", false}, {"XX", false}, {"M", false}};
  for (const auto& [typed, ok] : rows) EXPECT_EQ(state_field_acceptable(typed), ok) << "'" << typed << "'";
}

TEST(SearchPanel, ZipFieldText) {
  EXPECT_EQ(zip_field_text("K1A0B1   "), "K1A 0B1");
  EXPECT_EQ(zip_field_text("02134    "), "02134");
  EXPECT_EQ(zip_field_text("021341234"), "021341234");
}

TEST(SearchPanel, DeliveryDay) {
  const std::pair<char, int> rows[] = {{'N', 0}, {'R', 4}, {'S', 6}, {' ', -1}, {'X', -1}, {'\0', -1}};
  for (const auto& [c, day] : rows) EXPECT_EQ(delivery_day_of(c), day) << "'" << c << "'";
}

// The day field as the search reads it and as the panel shows it once left:
// only the first letter counts, so THURSDAY is Tuesday and says so.
TEST(SearchPanel, DeliveryDayField) {
  const struct {
    const char* field;
    int day;
    const char* shown;  // null: no day
  } rows[] = {{"THURSDAY", 2, "T Tuesday"}, {"R", 4, "R Thursday"}, {"R Thursday", 4, "R Thursday"},
              {"  F", 5, "F Friday"},     {"N", 0, "N Sunday"},   {"S", 6, "S Saturday"},
              {"", -1, nullptr},          {"   ", -1, nullptr},   {"XMAS", -1, nullptr}, {"1", -1, nullptr}};
  for (const auto& r : rows) {
    EXPECT_EQ(delivery_day_field(r.field), r.day) << "'" << r.field << "'";
    if (r.shown != nullptr) {
      EXPECT_EQ(delivery_day_field_text(r.day), r.shown) << "'" << r.field << "'";
    }
  }
}

TEST(SearchCriteria, CodeOrName) {
  struct row {
    const char* field;
    const char* flstcd;  // 8 characters, or null for a shop name
    search_kind kind;
  };
  const row rows[] = {
      {"12-3456", "12345600", search_kind::florist_code},
      {"123456", "12345600", search_kind::florist_code},
      {"12345678", "12345678", search_kind::florist_code},
      {"12-345678", "12345678", search_kind::florist_code},
      {"1234", nullptr, search_kind::shop_name},
      {"ROSE*", nullptr, search_kind::shop_name},
      {"", nullptr, search_kind::place},
  };
  for (const auto& r : rows) {
    Cflorist_search s;
    set_code_or_name(s, r.field);
    if (r.flstcd) {
      EXPECT_EQ(std::string(s.flstcd.data(), 8), r.flstcd) << r.field;
      EXPECT_TRUE(s.shop_name.empty()) << r.field;
    } else {
      EXPECT_TRUE(s.flstcd.allblank()) << r.field;
      EXPECT_EQ(s.shop_name, r.field) << r.field;
    }
    EXPECT_EQ(choose_search(s), r.kind) << r.field;
  }
}

TEST(SearchCriteria, NorthwestTerritories) {
  cfx<4, 2> st;
  st.from("NT");
  normalise_state(st);
  EXPECT_EQ(std::string(st.data(), 2), "NW");
  st.from("MA");
  normalise_state(st);
  EXPECT_EQ(std::string(st.data(), 2), "MA");
}

TEST(SearchDescription, Forms) {
  Cflorist_search code;
  code.flstcd.from("12345600");
  EXPECT_EQ(search_description(code, 'Q'), "Flstcd=12-345600");

  Cflorist_search name;
  name.shop_name = "ROSE*";
  EXPECT_EQ(search_description(name, 'Q'), "Shop Name contains: ROSE*");

  Cflorist_search place;
  place.city.from("Springfield");
  place.state.from("IL");
  place.postcd.from("62701");
  place.productcd = "RSE";
  place.minimum.set(4500);
  place.deliveryday = 5;
  EXPECT_EQ(search_description(place, 'Q'), "Springfield, IL 62701/RSE/$45.00/Fri");

  Cflorist_search facility;
  facility.city.from("Boston");
  facility.state.from("MA");
  facility.postcd.from("K1A0B1");
  facility.facility_name.from("MERCY HOSPITAL");
  facility.facility_number = 123;
  EXPECT_EQ(search_description(facility, 'Q'), "Boston, MA K1A 0B1/MERCY HOSPITAL");
  // The facility belongs to the own directory's search only.
  EXPECT_EQ(search_description(facility, 'F'), "Boston, MA K1A 0B1");
  facility.facility_number = 0;
  EXPECT_EQ(search_description(facility, 'Q'), "Boston, MA K1A 0B1");

  Cflorist_search zip_only;
  zip_only.postcd.from("021341234");
  EXPECT_EQ(search_description(zip_only, 'Q'), " 02134-1234");
}

TEST(ShopName, Pattern) {
  const std::pair<const char*, const char*> rows[] = {
      {"ROSE*", "ROSE.*"}, {"*ROSE", ".*ROSE"}, {"ROSE", "ROSE"}, {"A *B", "A *B"}, {"A.*", "A.*"}, {"**", ".**"},
      // Latin-1 small letters as the capitals the keys hold; ASCII, escapes
      // and the letters without a capital (sharp s, y diaeresis, micro) as
      // typed.
      {"caf\xE9", "caf\xC9"}, {"\xE9lan*", "\xC9lan.*"}, {"\\w\xDF\xFF\xB5\xF7", "\\w\xDF\xFF\xB5\xF7"},
      // A Latin-1 letter before '*' is a letter as the upper-case map has
      // them: the '*' stands for any text; after a sign it repeats the sign.
      {"STRA\xDF*", "STRA\xDF.*"}, {"ni\xF1*", "ni\xD1.*"}, {"ha\xFF*", "ha\xFF.*"}, {"\xE9*", "\xC9.*"},
      {"\xD8*", "\xD8.*"}, {"\xB5*", "\xB5.*"}, {"9\xD7*", "9\xD7*"}, {"\xF7*", "\xF7*"}, {"\xAB*", "\xAB*"}};
  for (const auto& [typed, pattern] : rows) EXPECT_EQ(shop_name_pattern(typed), pattern) << typed;
}

TEST(ShopName, KeyTextIsTheNameOnly) {
  // The record position follows the 60 name bytes in the key: a position
  // whose bytes read "ROSE" must not make a florist match ROSE.
  unsigned char key[128] = {};
  std::memset(key, ' ', 60);
  std::memcpy(key, "ACME FLOWERS", 12);
  std::memcpy(key + 60, "ROSE", 4);
  const std::string text = shop_name_key_text(key);
  EXPECT_EQ(text.size(), 60u);
  EXPECT_EQ(text.find("ROSE"), std::string::npos);
}

Cserving_florist candidate(const char* code, int kind) {
  Cserving_florist f;
  f.record.orig_customer.from(code);
  f.servedby_kind = kind;
  return f;
}

TEST(CityNote, CrossReference) {
  struct row {
    const char* note;
    const char* city;  // "" when the note names no city
    const char* state;
  };
  const row rows[] = {
      {"See BOSTON, MA", "BOSTON", "MA"},
      {"See YELLOWKNIFE, NT", "YELLOWKNIFE", "NW"},
      {"Part of WARWICK, RI", "WARWICK", "RI"},
      {"Part of ST. JOHN'S, NL", "ST. JOHN'S", "NL"},
      {"See A, RI", "A", "RI"},                  // 9 characters: the shortest that names one
      {"See , RI", "", ""},                      // 8: too short
      {"See  , RI", "", ""},                     // a blank name names none
      {"Part of , RI", "", ""},                  // 12: too short for "Part of "
      {"Part of X, RI", "X", "RI"},              // 13
      {"See BOSTON, ma", "", ""},                // the state must be upper case
      {"See BOSTON MA", "", ""},                 // no comma
      {"See BOSTON,MA", "", ""},                 // the comma must stand 4 from the end
      {"Not BOSTON, MA", "", ""},                // neither "See " nor "Part of "
      {"Near BOSTON, MA", "", ""},
      {"", "", ""},
      {"See THIS IS A VERY LONG CITY NAME OF MORE THAN THIRTY, MA", "THIS IS A VERY LONG CITY NAME", "MA"},
      {"See NEWPORT   , RI", "NEWPORT", "RI"},   // cut blanks off the name
  };
  for (const auto& r : rows) {
    const city_reference named = note_city_reference(r.note);
    EXPECT_EQ(named.city, r.city) << r.note;
    EXPECT_EQ(named.state, named.city.empty() ? "" : r.state) << r.note;
  }
}

TEST(CityNote, NotNotesKeptBackForTheZipsFlorists) {
  struct row {
    const char* note;
    bool zip_has_florists;
    bool shown;
  };
  const row rows[] = {
      {"Not NEWPORT NEWS", true, false}, {"Not NEWPORT NEWS", false, true}, {"Not ABC", true, true},  // 7: shown
      {"Not ABCD", true, false},         {"NOT NEWPORT NEWS", true, true},  {"See also WARWICK", true, true},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(city_note_shown(r.note, r.zip_has_florists), r.shown) << r.note << " " << r.zip_has_florists;
  }
}

TEST(CityNote, NoteText) {
  char note[100];
  std::memset(note, 'x', sizeof note);  // no NUL at all: 99 characters
  EXPECT_EQ(city_note_text(note).size(), 99u);
  std::memcpy(note, "See BOSTON, MA   ", 17);
  note[17] = '\0';
  EXPECT_EQ(city_note_text(note), "See BOSTON, MA");
}

TEST(CityNote, BoxCentredOnTheScreen) {
  struct row {
    int note_length, data_width;
    note_box_layout box;
  };
  const row rows[] = {
      {14, 79, {14, 43, 18}},   // See BOSTON, MA
      {75, 79, {75, 78, 1}},    // the widest note
      {99, 79, {75, 78, 1}},    // cut to the data width - 4
      {40, 79, {40, 69, 5}},
      {9, 79, {9, 38, 21}},
      {0, 79, {0, 29, 25}},
      {10, 3, {0, 2, 39}},      // a field too narrow shows nothing of the note
      {99, 200, {99, 128, 0}},  // wider than the screen: from its left edge
  };
  for (const auto& r : rows) {
    const note_box_layout box = city_note_box(r.note_length, r.data_width);
    EXPECT_EQ(box.shown, r.box.shown) << r.note_length << "/" << r.data_width;
    EXPECT_EQ(box.width, r.box.width) << r.note_length << "/" << r.data_width;
    EXPECT_EQ(box.col, r.box.col) << r.note_length << "/" << r.data_width;
  }
  EXPECT_EQ(cross_reference_question({"BOSTON", "MA"}), " Search BOSTON, MA Y/N ?");
}

TEST(ServedByMerge, ZipEntriesJoinTheCity) {
  std::vector<Cserving_florist> city{candidate("11111100", servedby_kind_plain),
                                     candidate("22222200", servedby_kind_asb)};
  std::vector<Cserving_florist> zip{candidate("22222200", servedby_kind_plain),
                                    candidate("33333300", servedby_kind_asb)};
  zip[0].distance_miles = 4.5;
  mark_city_entries(city);
  mark_zip_entries(zip);
  EXPECT_EQ(city[0].city_mark, 0);
  EXPECT_EQ(city[1].city_mark, 1);
  EXPECT_EQ(zip[0].zip_mark, 0);
  EXPECT_EQ(zip[1].zip_mark, 1);
  merge_zip_list(city, zip, false);
  ASSERT_EQ(city.size(), 3u);
  // Listed by both: the zip entry's kind and distance, the city's mark.
  EXPECT_EQ(city[1].servedby_kind, servedby_kind_plain);
  EXPECT_DOUBLE_EQ(city[1].distance_miles, 4.5);
  EXPECT_EQ(city[1].city_mark, 1);
  EXPECT_EQ(city[1].zip_mark, 0);
  EXPECT_EQ(std::string(city[2].record.orig_customer.data(), 8), "33333300");
  EXPECT_EQ(city[2].city_mark, 2);
}

TEST(ServedByMerge, FtdCodesCompareSixCharacters) {
  std::vector<Cserving_florist> city{candidate("12345600", servedby_kind_plain)};
  std::vector<Cserving_florist> zip{candidate("123456AA", servedby_kind_plain)};
  auto own = city;
  merge_zip_list(city, zip, true);
  EXPECT_EQ(city.size(), 1u);
  merge_zip_list(own, zip, false);
  EXPECT_EQ(own.size(), 2u);
}

TEST(ServedByMerge, FacilityMarksOrAppends) {
  std::vector<Cserving_florist> city{candidate("11111100", servedby_kind_plain)};
  city[0].distance_miles = 2.0;
  std::vector<Cserving_florist> fac{candidate("11111100", servedby_kind_asb), candidate("44444400", 0)};
  mark_facility_entries(fac);
  merge_facility_list(city, fac);
  ASSERT_EQ(city.size(), 2u);
  EXPECT_EQ(city[0].facility_mark, 0);
  EXPECT_EQ(city[0].servedby_kind, servedby_kind_plain);  // nothing else changes
  EXPECT_DOUBLE_EQ(city[0].distance_miles, 2.0);
  EXPECT_EQ(city[1].facility_mark, 0);
}

TEST(SearchPanel, ZipFieldCode) {
  const std::pair<const char*, const char*> rows[] = {
      {"02134", "02134"}, {"K1A 0B1", "K1A0B1"}, {"  02134", "02134"}, {"12345 6789 01", "123456789"}, {"", ""}};
  for (const auto& [field, code] : rows) EXPECT_EQ(zip_field_code(field), code) << field;
}

// The caller's facility name text must hold the facility's name.
TEST(FacilityPrefill, NameInsideTheCallersText) {
  struct row {
    const char* facility;
    const char* option;
    bool taken;
  };
  const row rows[] = {
      {"MERCY HOSPITAL", "MERCY HOSPITAL OF SPRINGFIELD", true},
      {"MERCY HOSPITAL", "MERCY HOSPITAL", true},
      {"MERCY HOSPITAL", "THE MERCY HOSPITAL", true},
      {"MERCY HOSPITAL", "MERCY HOSP", false},
      {"MERCY HOSPITAL", "mercy hospital", false},  // as the caller wrote it
      {"ST JUDE", "MERCY HOSPITAL", false},
      {"", "MERCY HOSPITAL", false},  // a blank name is no facility
  };
  for (const auto& r : rows) {
    cfx<62, 60> name;
    name.from(r.facility);
    EXPECT_EQ(facility_name_in_option(name, r.option), r.taken) << r.facility << " in " << r.option;
  }
  cfx<62, 60> unset;
  std::memset(unset.data(), 0, sizeof unset);
  EXPECT_FALSE(facility_name_in_option(unset, "MERCY HOSPITAL")) << "a name never set";
}

}  // namespace
