// The in-memory directory that dirmill builds before it writes any record.
//
// The release readers fill the program-wide maps below, the delta integration
// changes them, and the writers read them in key order. Every map is ordered
// by its key (byte-wise for strings, numeric for integers); the writers rely
// on that order.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dirfiles/product_model.h"

// Record position in an ISAM data file; 0 = none.
typedef std::uint32_t POINTER;

// Coordinate values with a meaning of their own.
inline constexpr double no_coordinate = -999.0;
inline constexpr double zip_not_found_coordinate = 1000.0;

// The longest city name a record holds.
inline constexpr std::size_t city_name_max = 30;
// product_map must stay below this many entries (16-bit product indexes).
inline constexpr std::size_t product_map_limit = 32767;

struct Cminimum_amount {
  bool holiday = false;  // the amount applies on holidays (marked X)
  int cents = 0;         // 0 = no minimum

  bool operator==(const Cminimum_amount&) const = default;
};

// Minimum-order codes, in index order: a code's position is the index of the
// minimums entry it fills. The padded forms serve the fixed-column files.
inline constexpr std::array<std::string_view, 12> shop_minimum_codes = {
    "MO", "DC", "RDC", "AR", "BN", "CD", "DS", "FF", "FA", "BP", "RA", "GB"};
inline constexpr std::array<std::string_view, 12> shop_minimum_codes_padded = {
    "MO ", "DC ", "RDC", "AR ", "BN ", "CD ", "DS ", "FF ", "FA ", "BP ", "RA ", "GB "};
// The first three shop codes: entry i of a served-by record and entry i of a
// listing describe the same code for i = 0, 1, 2.
inline constexpr std::array<std::string_view, 3> list_minimum_codes = {"MO", "DC", "RDC"};
inline constexpr std::array<std::string_view, 3> list_minimum_codes_padded = {"MO ", "DC ", "RDC"};

// Position of code in table, or -1.
int minimum_code_index(std::span<const std::string_view> table, std::string_view code);

// A short text that the model keeps once, however many records name it: the
// served-by records repeat some twenty thousand florist numbers and a dozen
// levels and sequences several hundred thousand times. Two pooled texts are
// equal when they name the same copy. The pool lives as long as the
// program (a record may outlive reset_directory_model in a test).
class Cpooled_text {
 public:
  Cpooled_text() : index_(0) {}  // the empty text
  explicit Cpooled_text(std::string_view text);
  Cpooled_text& operator=(std::string_view text) { return *this = Cpooled_text(text); }
  Cpooled_text& operator=(const std::string& text) { return *this = Cpooled_text(text); }
  Cpooled_text& operator=(const char* text) { return *this = Cpooled_text(text); }

  const std::string& str() const;
  operator const std::string&() const { return str(); }
  const char* c_str() const { return str().c_str(); }
  bool empty() const { return str().empty(); }
  // The text's number in the pool: equal texts, equal numbers.
  std::uint32_t number() const { return index_; }

  friend bool operator==(const Cpooled_text& a, const Cpooled_text& b) { return a.index_ == b.index_; }
  friend bool operator==(const Cpooled_text& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const Cpooled_text& a, std::string_view b) { return a.str() == b; }
  friend bool operator==(const Cpooled_text& a, const char* b) { return a.str() == b; }
  friend std::ostream& operator<<(std::ostream& out, const Cpooled_text& t) { return out << t.str(); }

 private:
  // An index, not a pointer: a served-by record carries three.
  std::uint32_t index_;
};

// Minimum amounts kept once, like a pooled text: the served-by records of a
// book ask for a few hundred different terms some million times, and a copy
// in each record would be half its size. Equal amounts, equal numbers.
template <std::size_t N>
class Cpooled_minimums {
 public:
  using amounts = std::array<Cminimum_amount, N>;

  Cpooled_minimums() : index_(0) {}  // no minimums
  Cpooled_minimums(const amounts& a);  // implicit: the amounts stand for their copy
  Cpooled_minimums& operator=(const amounts& a) { return *this = Cpooled_minimums(a); }

  const amounts& terms() const;
  const Cminimum_amount& operator[](std::size_t i) const { return terms()[i]; }
  static constexpr std::size_t size() { return N; }
  // Entry i replaced by amount, the others kept.
  void set(std::size_t i, Cminimum_amount amount);

  friend bool operator==(const Cpooled_minimums& a, const Cpooled_minimums& b) { return a.index_ == b.index_; }

 private:
  std::uint32_t index_;
};

// The minimums a served-by record asks for, indexed by list_minimum_codes.
using Cminimum_terms = std::array<Cminimum_amount, list_minimum_codes.size()>;
using Clist_minimums = Cpooled_minimums<list_minimum_codes.size()>;
extern template class Cpooled_minimums<list_minimum_codes.size()>;
extern template class Cpooled_minimums<20 - list_minimum_codes.size()>;

// A listing's twenty minimums, indexed by shop_minimum_codes: the first three
// (a served-by record's, list_minimum_codes) and the others are pooled
// apart. The listings of a florist differ in the first three only, and the
// writer makes more listings than the release has florists.
class Cshop_minimums {
 public:
  using amounts = std::array<Cminimum_amount, 20>;

  Cshop_minimums() = default;
  Cshop_minimums(const amounts& all);  // implicit, as a pooled text

  const Cminimum_amount& operator[](std::size_t i) const {
    return i < list_.size() ? list_[i] : others_[i - list_.size()];
  }
  static constexpr std::size_t size() { return std::tuple_size_v<amounts>; }
  // Entry i replaced by amount, the others kept.
  void set(std::size_t i, Cminimum_amount amount);
  // The first three, as a served-by record asks for them.
  const Clist_minimums& list_terms() const { return list_; }
  void set_list_terms(const Clist_minimums& terms) { list_ = terms; }
  // The other seventeen, entry i of shop_minimum_codes at i - 3.
  const Cpooled_minimums<std::tuple_size_v<amounts> - list_minimum_codes.size()>& other_terms() const {
    return others_;
  }

  bool operator==(const Cshop_minimums&) const = default;

 private:
  Clist_minimums list_;
  Cpooled_minimums<std::tuple_size_v<amounts> - list_minimum_codes.size()> others_;
};

// One listing of one florist. All listings of a florist share orig_customer
// and differ in what a served-by record asks for (minimums, Sunday, text).
// The shop's texts are pooled: the writer makes a listing for every other set
// of terms a served-by record asks for, close to two a florist, and each
// would otherwise copy all of them.
class Cflorist {
 public:
  bool has_mirt = false;
  bool has_fax = false;
  bool has_24hour = false;
  bool has_sunday = false;
  bool send_only = false;
  bool canadian = false;
  // What a served-by record's look compares (Sunday, the first minimums, the
  // text) and the position, near the start: the look walks a florist's
  // listings, and reads one cache line of each.
  Cshop_minimums minimums;
  Cpooled_text expanded_text;
  POINTER recbyt = 0;  // 0 until the florist writer has written the listing
  Cpooled_text customer;
  Cpooled_text orig_customer;  // 8 characters, the key of florist_map
  Cpooled_text names;
  Cpooled_text name_on_dir;
  Cpooled_text address1;
  Cpooled_text address2;
  int city_number = 0;
  Cpooled_text city;
  Cpooled_text state;
  Cpooled_text postal_code;
  Cpooled_text phone1;
  Cpooled_text phone2;
  std::int64_t delta_sequence = 0;  // 0 = the listing comes from the release
  double latitude = no_coordinate;
  double longitude = no_coordinate;
  std::uint8_t closed_days = 0;     // bit 0 Sunday ... bit 6 Saturday
  std::uint8_t closed_pm_days = 0;
  Cpooled_text fax_phone;

  // True when this listing and other (of the same florist) agree; the
  // differences are appended to report when it is given.
  bool isLike(const Cflorist& other, std::string* report = nullptr) const;
};

// One served-by record: a florist listing serves a city, a zip or a facility.
// A book holds millions of them: every text and the minimums are pooled.
struct Cservedby {
  std::uint8_t kind = 0;  // 0 resident, 2 ASB (1 known to the writer only)
  bool open_sunday = false;
  int rotation_number = 0;
  Cpooled_text dir_level;
  Cpooled_text florist_number;
  Cpooled_text expanded_text_seq;  // empty = no expanded text
  Clist_minimums minimums;

  bool operator==(const Cservedby&) const = default;
};

using servedby_list = std::vector<Cservedby>;

class Ccity {
 public:
  std::string name;   // at most 30 characters
  std::string state;  // "NT" is kept as "NW"
  int city_number = 0;
  servedby_list servedbys;
  std::string cross_reference;
};

class Czip {
 public:
  std::string code;
  double latitude = no_coordinate;
  double longitude = no_coordinate;
  std::string state;
  std::vector<std::string> cities;  // each name once, in the order first met
  servedby_list servedbys;

  bool lacks_coordinates() const { return latitude < -900 || longitude < -900; }
};

// The texts are pooled: most facilities leave several of them blank and
// repeat their city's name and state, and the model holds some forty
// thousand facilities until the last of the writing.
class Cfacility {
 public:
  int number = 0;
  char type = ' ';
  Cpooled_text name;
  Cpooled_text name2;
  Cpooled_text address1;
  Cpooled_text address2;
  Cpooled_text city;
  Cpooled_text state;
  Cpooled_text postal_code;
  Cpooled_text phone;
  Cpooled_text tollfree_phone;
  Cpooled_text fax_phone;
  Cpooled_text email;
  int city_number = -1;  // -1 = none
  servedby_list servedbys;
};

struct Cproduct_entry {
  std::string item_number;
  std::string description;
  std::int64_t sort_key = 0;
  std::int16_t short_integer = 0;  // position in product_index
};

struct Cdirectory_weight {
  std::string code;  // a number or one of "CR", "CA", "ZR", "ZA"
  std::string name;
  std::int16_t weight = 0;
};

// Program-wide maps. A florist's listings live in a std::list so that a
// pointer to a listing stays valid while variants are appended.
using florist_listings = std::list<Cflorist>;
extern std::map<std::string, florist_listings> florist_map;
extern std::map<int, Ccity*> cities_by_number;
extern std::map<std::string, Ccity*> cities_by_state_name;  // state + name
extern std::map<std::string, Czip> zip_map;
extern std::map<int, Cfacility> facility_map;
extern std::map<std::string, std::string> expanded_text_map;  // florist number + sequence
extern std::map<std::string, Cproduct_entry> product_map;
extern std::vector<Cproduct_entry*> product_index;
extern std::map<std::string, std::vector<std::string>> containersCanMake;
extern std::map<std::string, std::vector<std::uint16_t>> florist_stocks_products;
extern std::map<std::string, CExtendedProduct> cpf_product_map;
extern std::map<std::string, CExtendedProduct> keepsake_product_map;
extern std::map<std::string, std::vector<CRecipeItem>> recipe_map;
extern std::map<std::string, Cdirectory_weight> weight_map;
extern std::map<std::string, std::uint16_t> category_index_map;
extern std::map<std::string, std::uint16_t> variant_index_map;
extern std::map<std::string, std::uint16_t> occasion_index_map;

// A new city owned by the model (it lives until the program ends, whatever
// the two city maps do with it).
Ccity* make_city();

// Key of cities_by_state_name.
inline std::string state_name_key(std::string_view state, std::string_view name) {
  std::string key(state);
  key += name;
  return key;
}

// Cities of cities_by_number that cities_by_state_name does not lead to
// (a second city with the state and name of an earlier one), in number order.
// A writer that walks cities_by_state_name walks these too, or loses them.
std::vector<Ccity*> cities_outside_state_name_map();

// Index of a directory level code in the 104 weights: 100 to 103 for "CR",
// "CA", "ZR", "ZA", the number for a code of digits from 0 to 99, else -1.
int weight_index(std::string_view code);

// Empties every map and frees the cities (tests build one model after another).
void reset_directory_model();
