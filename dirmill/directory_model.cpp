/*
 * Defines the program-wide maps of the directory model and the pools behind Cpooled_text and
 * Cpooled_minimums. Each pool keeps one copy of each distinct value in chunked storage that never
 * moves, and a hash index maps a value to its number, so a pooled object holds only that number.
 * Cities are owned by a store here, and the city maps hold raw pointers into it. The remaining
 * functions look up minimum codes and level weights and compare florist listings.
 */
#include "dirmill/directory_model.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>
#include <functional>
#include <sstream>

#include "dirfiles/weights_file.h"
#include "dirmill/logs.h"

std::map<std::string, florist_listings> florist_map;
std::map<int, Ccity*> cities_by_number;
std::map<std::string, Ccity*> cities_by_state_name;
std::map<std::string, Czip> zip_map;
std::map<int, Cfacility> facility_map;
std::map<std::string, std::string> expanded_text_map;
std::map<std::string, Cproduct_entry> product_map;
std::vector<Cproduct_entry*> product_index;
std::map<std::string, std::vector<std::string>> containersCanMake;
std::map<std::string, std::vector<std::uint16_t>> florist_stocks_products;
std::map<std::string, CExtendedProduct> cpf_product_map;
std::map<std::string, CExtendedProduct> keepsake_product_map;
std::map<std::string, std::vector<CRecipeItem>> recipe_map;
std::map<std::string, Cdirectory_weight> weight_map;
std::map<std::string, std::uint16_t> category_index_map;
std::map<std::string, std::uint16_t> variant_index_map;
std::map<std::string, std::uint16_t> occasion_index_map;

namespace {

// Values that stay where they are while more are added, a thousand to a
// chunk: the chunk of a value is found in a table of a few hundred entries
// that stays in the cache. (A deque's blocks hold sixteen texts, and its
// table of blocks grew as big as the pool's index: one more cache miss at
// every text read at random in a big book.)
template <class Value>
class Cstable_values {
 public:
  // A power of two, so operator[] splits an index cheaply: value 2050 is at chunks_[2][2].
  static constexpr std::size_t chunk = 1024;

  explicit Cstable_values(Value first) { emplace_back(std::move(first)); }
  const Value& operator[](std::size_t i) const { return chunks_[i / chunk][i % chunk]; }
  const Value& front() const { return chunks_.front().front(); }
  std::size_t size() const { return size_; }
  template <class Arg>
  void emplace_back(Arg&& arg) {
    // A new chunk starts at sizes 0, 1024, 2048 and so on; because it is reserved whole, later
    // appends never reallocate it, and references from operator[] stay valid.
    if (size_ % chunk == 0) chunks_.emplace_back().reserve(chunk);
    // Within the reserved chunk: no value moves.
    chunks_.back().emplace_back(std::forward<Arg>(arg));
    ++size_;
  }

 private:
  std::vector<std::vector<Value>> chunks_;
  std::size_t size_ = 0;
};

// Never emptied: a pooled value names its copy for as long as the value
// lives. Every copy stays where it is while the pool grows. The index
// is an open-addressed table of value numbers (0 = a free slot: value 0, the
// empty one, is never looked up), some eight bytes a value where a node-based
// map took over fifty for each of the quarter million texts of a full book.
// Key is what a value is looked up by (a text by its view).
template <class Value, class Key, class Hash>
class Cvalue_pool {
 public:
  // Number 0 is a default-constructed value, stored before any lookup.
  Cstable_values<Value> values{Value()};

  std::uint32_t number_of(const Key& key) {
    // The default value never enters the index, which is why 0 can mark a free slot.
    if (key == values.front()) return 0;
    // Keeps the table at most half full, counting the value about to be added: with 1024 slots a
    // values.size() of 511 passes and 512 grows it to 2048. The first other lookup grows the empty
    // table to 1024.
    if ((values.size() + 1) * 2 > slots_.size()) grow();
    std::size_t mask = slots_.size() - 1;
    // Linear probing; the size is always a power of two, so the mask wraps the index.
    for (std::size_t at = Hash{}(key) & mask;; at = (at + 1) & mask) {
      std::uint32_t number = slots_[at];
      if (number == 0) {
        // Not found: the value is built from the key and appended, and its number is written into
        // the free slot reached.
        values.emplace_back(key);
        slots_[at] = number = static_cast<std::uint32_t>(values.size() - 1);
        return number;
      }
      if (key == values[number]) return number;
    }
  }

 private:
  std::vector<std::uint32_t> slots_;

  void grow() {
    std::vector<std::uint32_t> old = std::move(slots_);
    slots_.assign(std::max<std::size_t>(1024, old.size() * 2), 0);
    std::size_t mask = slots_.size() - 1;
    for (std::uint32_t number : old) {
      if (number == 0) continue;
      // Each stored value is rehashed through Key, so it lands where number_of will probe for it.
      std::size_t at = Hash{}(Key(values[number])) & mask;
      while (slots_[at] != 0) at = (at + 1) & mask;
      slots_[at] = number;
    }
  }
};

template <std::size_t N>
struct Cminimums_hash {
  std::size_t operator()(const std::array<Cminimum_amount, N>& amounts) const {
    std::size_t h = 0;
    for (const Cminimum_amount& m : amounts)
      h = h * 1000003u + std::hash<int>{}(m.cents) * 2 + (m.holiday ? 1 : 0);
    return h;
  }
};

using Ctext_pool = Cvalue_pool<std::string, std::string_view, std::hash<std::string_view>>;
template <std::size_t N>
using Cminimums_pool =
    Cvalue_pool<std::array<Cminimum_amount, N>, std::array<Cminimum_amount, N>, Cminimums_hash<N>>;

Ctext_pool& text_pool() {
  // Allocated once and never deleted, so the pool is never destroyed, and reset_directory_model
  // does not touch it.
  static auto* pool = new Ctext_pool;
  return *pool;
}

template <std::size_t N>
Cminimums_pool<N>& minimums_pool() {
  static auto* pool = new Cminimums_pool<N>;
  return *pool;
}

std::vector<std::unique_ptr<Ccity>>& city_store() {
  static std::vector<std::unique_ptr<Ccity>> store;
  return store;
}

}  // namespace

// Equal texts get the same number, so comparing two pooled texts compares numbers only.
Cpooled_text::Cpooled_text(std::string_view text) : index_(text_pool().number_of(text)) {}

const std::string& Cpooled_text::str() const { return text_pool().values[index_]; }

template <std::size_t N>
Cpooled_minimums<N>::Cpooled_minimums(const amounts& a) : index_(minimums_pool<N>().number_of(a)) {}

template <std::size_t N>
const typename Cpooled_minimums<N>::amounts& Cpooled_minimums<N>::terms() const {
  return minimums_pool<N>().values[index_];
}

template <std::size_t N>
void Cpooled_minimums<N>::set(std::size_t i, Cminimum_amount amount) {
  // The changed array is pooled as a whole; the previous one stays in the pool.
  amounts changed = terms();
  changed[i] = amount;
  *this = changed;
}

// The two sizes the listings use: the three list minimums and the other seventeen of twenty.
template class Cpooled_minimums<list_minimum_codes.size()>;
template class Cpooled_minimums<Cshop_minimums::size() - list_minimum_codes.size()>;

Cshop_minimums::Cshop_minimums(const amounts& all) {
  Cminimum_terms list;
  // The first three go to the list pool and the other seventeen to their own pool, so listings
  // that share the seventeen share one pooled entry.
  std::copy_n(all.begin(), list.size(), list.begin());
  std::array<Cminimum_amount, size() - list_minimum_codes.size()> others;
  std::copy(all.begin() + list.size(), all.end(), others.begin());
  list_ = list;
  others_ = others;
}

// Entries 0 to 2 change the list part; i = 5, for example, changes entry 2 of the others.
void Cshop_minimums::set(std::size_t i, Cminimum_amount amount) {
  if (i < list_.size())
    list_.set(i, amount);
  else
    others_.set(i - list_.size(), amount);
}

// Returns the first match, so a repeated code yields its earliest position.
int minimum_code_index(std::span<const std::string_view> table, std::string_view code) {
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table[i] == code) return static_cast<int>(i);
  return -1;
}

Ccity* make_city() {
  // The store owns the city; the pointer stays valid until reset_directory_model clears the store.
  city_store().push_back(std::make_unique<Ccity>());
  return city_store().back().get();
}

std::vector<Ccity*> cities_outside_state_name_map() {
  std::vector<Ccity*> out;
  for (const auto& [number, city] : cities_by_number) {
    auto it = cities_by_state_name.find(state_name_key(city->state, city->name));
    // A city counts when its key is absent or leads to another city; cities_by_number's order
    // makes the result ascend by number.
    if (it == cities_by_state_name.end() || it->second != city) out.push_back(city);
  }
  return out;
}

int weight_index(std::string_view code) {
  // In the order of their entries, from weight_city_resident on.
  static constexpr std::array<std::string_view, 4> letters = {"CR", "CA", "ZR", "ZA"};
  static_assert(weight_city_resident + letters.size() == weights_count);
  // The level letters must match exactly: " CR" falls through and fails as a non-digit.
  for (std::size_t i = 0; i < letters.size(); ++i)
    if (code == letters[i]) return static_cast<int>(weight_city_resident + i);
  // Leading spaces are skipped and a blank code gives -1. Every other character must be a digit: "
  // 7" and "007" give 7, while "7 " gives -1.
  std::size_t pos = code.find_first_not_of(' ');
  if (pos == std::string_view::npos) return -1;
  int value = 0;
  for (; pos < code.size(); ++pos) {
    if (code[pos] < '0' || code[pos] > '9') return -1;
    value = value * 10 + (code[pos] - '0');
    // Checked after each digit, so "100" fails at its third digit and a long digit string cannot
    // overflow.
    if (value > 99) return -1;
  }
  return value;
}

void reset_directory_model() {
  florist_map.clear();
  cities_by_number.clear();
  cities_by_state_name.clear();
  zip_map.clear();
  facility_map.clear();
  expanded_text_map.clear();
  // product_index holds pointers into product_map entries and is emptied first; the city store is
  // freed only after both city maps.
  product_index.clear();
  product_map.clear();
  containersCanMake.clear();
  florist_stocks_products.clear();
  cpf_product_map.clear();
  keepsake_product_map.clear();
  recipe_map.clear();
  weight_map.clear();
  category_index_map.clear();
  variant_index_map.clear();
  occasion_index_map.clear();
  city_store().clear();
}

bool Cflorist::isLike(const Cflorist& b, std::string* report) const {
  const Cflorist& a = *this;
  std::ostringstream out;
  if (a.customer != b.customer) out << "Dir customer is " << a.customer << " and " << b.customer;
  if (a.has_mirt != b.has_mirt) out << "has mirt\n";
  if (a.has_fax != b.has_fax) out << "has fax";
  if (a.has_24hour != b.has_24hour) out << "has 24hour\n";
  if (a.has_sunday != b.has_sunday) out << "has sunday\n";
  // Compares all twenty minimums through Cshop_minimums::operator[], the cents and the holiday
  // flag separately.
  for (std::size_t i = 0; i < a.minimums.size(); ++i) {
    if (a.minimums[i].cents != b.minimums[i].cents)
      out << "Minimum amount #" << i << " is " << a.minimums[i].cents << " vs "
          << b.minimums[i].cents << "\n";
    if (a.minimums[i].holiday != b.minimums[i].holiday)
      out << "Holiday #" << i << " is " << (a.minimums[i].holiday ? 1 : 0) << " vs "
          << (b.minimums[i].holiday ? 1 : 0) << "\n";
  }
  auto text = [&](const char* label, const std::string& x, const std::string& y) {
    if (x != y) out << label << x << "/" << y << "\n";
  };
  text("Names are changed: ", a.names, b.names);
  text("address1s are changed: ", a.address1, b.address1);
  text("address2s are changed: ", a.address2, b.address2);
  text("citys are changed: ", a.city, b.city);
  text("states are changed: ", a.state, b.state);
  text("postal_codes are changed: ", a.postal_code, b.postal_code);
  text("phone1s are changed: ", a.phone1, b.phone1);
  text("expanded_texts are changed: ", a.expanded_text, b.expanded_text);
  text("phone2s are changed: ", a.phone2, b.phone2);
  if (a.closed_days != b.closed_days)
    out << "closed days are changed: " << std::hex << int(a.closed_days) << "/"
        << int(b.closed_days) << std::dec << "\n";
  std::string diff = out.str();
  // The report is appended to, not replaced, and nothing is added when the listings agree.
  if (report) *report += diff;
  return diff.empty();
}
