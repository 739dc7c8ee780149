#include "dirmill/writing/writer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <utility>
#include <vector>

#include "base/check.h"
#include "base/word_wrap.h"
#include "dirmill/reading/florist_readers.h"
#include "dirmill/logs.h"
#include "dirmill/messages.h"

namespace {

// ISAM's "key already in an index without duplicates".
constexpr int key_exists = 2;

template <class Field>
void fill(Field& field, std::string_view text) {
  field.from(cbuf_handle(text.data(), static_cast<int>(text.size())));
}
template <class Field>
void fill(Field& field, const std::string& text) {
  fill(field, std::string_view(text));
}

// A listing's expanded text: four lines of 60 characters.
constexpr std::size_t expanded_text_width = 60, expanded_text_lines = 4;

// Kept from record to record: a record is built without allocating.
struct Cbuffers {
  Dflorist florist;
  Dcity city;
  Dzip zip;
  Dfacility facility;
  std::vector<unsigned char> bytes = std::vector<unsigned char>(max_florist_record);
  // An expanded text's lines as wrap_into lays them out.
  std::array<char, (expanded_text_width + 1) * expanded_text_lines> wrapped_text;
  // Two texts of a facility joined.
  std::string joined_text;
  // A place's entries being sorted: how many keys have each byte, and the
  // entries between two passes.
  std::array<std::array<std::uint16_t, 256>, 4> byte_counts;
  std::array<Dservedby, max_record_servedbys> sorting;
};

Cbuffers& buffers() {
  static auto b = std::make_unique<Cbuffers>();
  return *b;
}

// Asks for the cache line at p to be fetched, without waiting for it.
inline void fetch_soon(const void* p) { __builtin_prefetch(p); }

// A florist code's eight bytes as one number, for the set of keyed codes.
std::uint64_t code_number(const char* code) {
  std::uint64_t n = 0;
  std::memcpy(&n, code, sizeof n);
  return n;
}

std::uint64_t florist_code_key(const Dflorist& r) { return code_number(r.orig_customer.data()); }

// The code key of a listing as its florist number gives it: the first eight
// characters, padded with blanks.
std::uint64_t florist_code_key(const Cflorist& listing) {
  std::array<char, 8> code;
  code.fill(' ');
  const std::string& number = listing.orig_customer.str();
  std::memcpy(code.data(), number.data(), std::min(number.size(), code.size()));
  return code_number(code.data());
}

// text word-wrapped into count lines of width characters and a NUL each
// (wrap_lines), into lines; what does not fit is dropped.
void wrap_into(const std::string& text, std::size_t width, std::size_t count, char* lines) {
  wrap_lines(lines, static_cast<int>(width) + 1, static_cast<int>(count), text.c_str(),
             static_cast<int>(text.size()) + 1, 1, nullptr, 0, "expanded_text");
}

// Line i of lines wrapped by wrap_into, without trailing blanks.
std::string_view wrapped_line(const char* lines, std::size_t width, std::size_t i) {
  const char* line = lines + i * (width + 1);
  std::string_view shown(line, strnlen(line, width));
  while (!shown.empty() && shown.back() == ' ') shown.remove_suffix(1);
  return shown;
}

// The four 60-character lines of a listing's expanded text; what does not fit
// is dropped.
void fill_expanded_text(const std::string& text,
                        std::array<cfx<expanded_text_width + 2, expanded_text_width>, expanded_text_lines>& lines) {
  // Most listings have none: no line to wrap.
  if (text.empty()) {
    for (auto& line : lines) line.blank();
    return;
  }
  constexpr std::size_t width = expanded_text_width;
  std::array<char, (width + 1) * expanded_text_lines>& wrapped = buffers().wrapped_text;
  wrap_into(text, width, lines.size(), wrapped.data());
  // As wrap_expanded_text: the empty lines after the last text are blanked.
  std::size_t used = lines.size();
  while (used > 0 && wrapped_line(wrapped.data(), width, used - 1).empty()) --used;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i < used)
      fill(lines[i], wrapped_line(wrapped.data(), width, i));
    else
      lines[i].blank();
  }
}

// A listing's texts, terms and products each lie in a cache line of their
// own, far from the listing and from each other once the book is big: asked
// for together before the record is filled, they are fetched side by side
// instead of one after the other.
void fetch_listing_soon(const Cflorist& listing, std::span<const std::uint16_t> products) {
  for (const Cpooled_text* text :
       {&listing.orig_customer, &listing.customer, &listing.names, &listing.address1, &listing.address2,
        &listing.city, &listing.state, &listing.postal_code, &listing.name_on_dir, &listing.fax_phone,
        &listing.phone1, &listing.phone2, &listing.expanded_text})
    fetch_soon(text->str().data());
  fetch_soon(listing.minimums.list_terms().terms().data());
  // Seventeen amounts: three cache lines.
  const auto& others = listing.minimums.other_terms().terms();
  for (std::size_t i = 0; i < others.size(); i += 64 / sizeof others[0]) fetch_soon(&others[i]);
  fetch_soon(&others.back());
  fetch_soon(products.data());
}

// fill_florist_record after fetch_listing_soon.
void fill_fetched_listing(const Cflorist& listing, std::span<const std::uint16_t> products, Dflorist& r);

std::span<unsigned char> bytes_of(std::size_t length) { return {buffers().bytes.data(), length}; }

// How an unwritten listing met by a zip or facility is announced.
using unwritten_note = void (*)(const Cflorist& listing, const void* place);

enum class place_kind { city, zip, facility };

// The place of a florist in the state's florists, or -1 when florist_map
// lacks it.
std::ptrdiff_t florist_place(const Cwriter_state& state, const Cpooled_text& florist_number) {
  const std::uint32_t number = florist_number.number();
  if (number >= state.florist_by_number.size()) return -1;
  return static_cast<std::ptrdiff_t>(state.florist_by_number[number]) - 1;
}

// The served-by records of a writing step in the order the writer meets
// them: the lists of its places, one after the other.
class Cservedby_cursor {
 public:
  explicit Cservedby_cursor(std::span<const servedby_list* const> lists) : lists_(lists) {}

  // The next record; nullptr past the last.
  const Cservedby* next() {
    for (; list_ < lists_.size(); ++list_, index_ = 0)
      if (index_ < lists_[list_]->size()) return &(*lists_[list_])[index_++];
    return nullptr;
  }

 private:
  std::span<const servedby_list* const> lists_;
  std::size_t list_ = 0, index_ = 0;
};

// Fetches the florist entries of the records to come while the writer works
// on the ones at hand. The records name florists in no order, so in a big
// book nearly every entry they name is out of the cache, and the writer
// would wait for each in turn. Two cursors run ahead over the same records:
// the far one fetches a record's slot of florist_by_number, the near one,
// some records later, reads that slot and fetches the florist's entry. The
// lists must stay as they are until the writer has passed them.
class Cflorist_lookahead {
 public:
  Cflorist_lookahead(const Cwriter_state& state, std::span<const servedby_list* const> lists)
      : state_(state), far_(lists), near_(lists) {
    for (std::size_t i = 0; i < far_distance; ++i) step_far();
    for (std::size_t i = 0; i < near_distance; ++i) step_near();
  }

  // The writer takes its next record.
  void step() {
    step_far();
    step_near();
  }

 private:
  static constexpr std::size_t far_distance = 16, near_distance = 8;
  const Cwriter_state& state_;
  Cservedby_cursor far_, near_;

  void step_far() {
    if (const Cservedby* r = far_.next()) {
      const std::uint32_t number = r->florist_number.number();
      if (number < state_.florist_by_number.size()) fetch_soon(&state_.florist_by_number[number]);
    }
  }
  void step_near() {
    if (const Cservedby* r = near_.next()) {
      const std::ptrdiff_t place = florist_place(state_, r->florist_number);
      if (place >= 0) fetch_soon(&state_.florists[static_cast<std::size_t>(place)]);
    }
  }
};

// r's expanded text (find_expanded_text), among its florist's; nullptr when
// the map lacks it.
const Cpooled_text* expanded_text_of(Cwriter_state& state, Cwriter_florist_rest& florist, const Cservedby& r) {
  static const Cpooled_text no_text;
  if (r.expanded_text_seq.empty()) return &no_text;
  const std::uint32_t sequence = r.expanded_text_seq.number();
  for (std::uint32_t at = florist.first_text; at != 0; at = state.texts[at - 1].next) {
    Cwriter_text& text = state.texts[at - 1];
    if (text.sequence != sequence) continue;
    if (text.unpooled != nullptr) text.text = *std::exchange(text.unpooled, nullptr);
    return &text.text;
  }
  return nullptr;
}

// A look found for a served-by record and the rest of its florist; with its
// listing when the look is new (or not kept), so that the listing is at hand
// for its first writing.
struct Cfound_look {
  Cwriter_look* look = nullptr;
  Cflorist* listing = nullptr;
  Cwriter_florist_rest* florist = nullptr;
};

// find_listing_for_servedby, through the state's florists: the look that
// answers r, kept for the next record with r's terms; no look when the
// florist is unknown.
Cfound_look find_listing(Cwriter_state& state, const Cservedby& r) {
  const std::ptrdiff_t place = florist_place(state, r.florist_number);
  if (place < 0) {
    // An unknown florist is reported at each record that names it.
    find_listing_for_servedby(r);
    return {};
  }
  Cwriter_florist& florist = state.florists[static_cast<std::size_t>(place)];
  // Taken by its address: the rest is read only when no near look answers.
  Cwriter_florist_rest& rest = state.florists_rest[static_cast<std::size_t>(place)];
  std::size_t free = 0;
  for (; free < florist.near.size() && florist.near[free].taken; ++free)
    if (florist.near[free].answers(r)) return {&florist.near[free], nullptr, &rest};
  if (free == florist.near.size())
    for (std::uint32_t at = rest.first_far; at != 0; at = state.far_looks[at - 1].next) {
      Cwriter_far_look& far = state.far_looks[at - 1];
      if (far.look.answers(r)) return {&far.look, nullptr, &rest};
    }

  const Cpooled_text* text = expanded_text_of(state, rest, r);
  if (text == nullptr) {
    // A text the map lacks is reported at each look: the answer is not kept.
    Cflorist* listing = find_listing_in(*rest.listings, r);
    state.passing_look = Cwriter_look{};
    state.passing_look.recbyt = listing->recbyt;
    return {&state.passing_look, listing, &rest};
  }
  Cflorist* listing = find_listing_with_text(*rest.listings, r, *text);
  Cwriter_look look;
  look.recbyt = listing->recbyt;
  look.minimums = r.minimums;
  look.sequence = r.expanded_text_seq;
  look.taken = true;
  look.open_sunday = r.open_sunday;
  if (free < florist.near.size()) {
    florist.near[free] = look;
    return {&florist.near[free], listing, &rest};
  }
  state.far_looks.push_back({look, rest.first_far});
  rest.first_far = static_cast<std::uint32_t>(state.far_looks.size());
  return {&state.far_looks.back().look, listing, &rest};
}

// The listing that a kept look answers r with, found again: the first of the
// florist's listings with r's terms and text, as when the look was made (a
// florist's listings only grow at the end of its list).
const Cflorist& listing_of(Cwriter_state& state, Cwriter_florist_rest& florist, const Cservedby& r) {
  const Cpooled_text* text = expanded_text_of(state, florist, r);
  TNZ_ASSERT_MSG(text != nullptr, "a kept look has its text");
  return *find_listing_with_text(*florist.listings, r, *text);
}

// The weight class of a record, its directory level's number.
char weight_class(Cwriter_state& state, const Cpooled_text& level) {
  for (const auto& [number, weight] : state.weight_classes)
    if (number == level.number()) return weight;
  const char weight = static_cast<char>(std::atoi(level.c_str()));
  state.weight_classes.emplace_back(level.number(), weight);
  return weight;
}

// The list of a place with more served-by records than a record holds is
// cut to what it holds (empty: the list fits whole); the cut is told
// whatever the verbosity, with the florists left out (each of them keeps
// its own record and keys). The place's name is made only for a cut.
template <class PlaceName>
std::vector<bool> kept_and_reported(const servedby_list& list, place_kind kind, PlaceName place_name) {
  std::vector<bool> kept = servedbys_kept(list, max_record_servedbys);
  if (kept.empty()) return kept;
  const std::string place = place_name();
  std::size_t left_out = 0, resident_left_out = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (kept[i]) continue;
    ++left_out;
    if (list[i].kind == 0) ++resident_left_out;
  }
  std::cout << "Too many service records for " << place << ": " << list.size() << ", a record holds "
            << max_record_servedbys << "; " << list.size() - left_out << " kept, " << left_out << " left out";
  if (kind != place_kind::facility) std::cout << " (" << resident_left_out << " of them resident)";
  std::cout << "; the florists left out keep their own records:";
  std::size_t on_line = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (kept[i]) continue;
    std::cout << (on_line++ % 8 == 0 ? "\n  " : " ") << list[i].florist_number;
  }
  std::cout << std::endl;
  return kept;
}

// Resolves a place's served-by records to written florist records and fills
// the entries; returns their count. A record that the cut leaves out gets no
// entry, but its listing is written and keyed as if it had one: the florist
// must not be lost because a big place ran out of room. The lookahead goes
// over the same records, a step a record.
int build_servedbys(Cdirectory_sink& sink, Cwriter_state& state, Cflorist_lookahead& ahead, const servedby_list& list,
                    place_kind kind, const std::vector<bool>& kept, Dservedby* entries, unwritten_note note,
                    const void* place) {
  int count = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    ahead.step();
    const Cservedby& r = list[i];
    bool with_keys = kind == place_kind::city && servedby_wants_keys(r);
    const Cfound_look found = find_listing(state, r);
    if (found.look == nullptr) continue;
    Cwriter_look& look = *found.look;
    // A look is made with its listing's position, and a listing met unwritten
    // is written at once: only a new look can lack the position.
    if (look.recbyt == 0) {
      TNZ_ASSERT_MSG(found.listing != nullptr, "a look without a position is new");
      Cflorist& listing = *found.listing;
      if (note != nullptr) note(listing, place);
      listing.recbyt = look.recbyt = florist_write(sink, state, listing, found.florist->stocked(), with_keys);
      TNZ_ASSERT_MSG(listing.recbyt != 0, "mcity_servedby_florist->recbyt != 0");
    } else if (with_keys && !look.keyed) {
      // A resident reference to a listing first written without keys (by an
      // ASB reference of a bigger city) makes it findable by code and name.
      const Cflorist& listing = found.listing ? *found.listing : listing_of(state, *found.florist, r);
      const std::uint64_t code = florist_code_key(listing);
      if (state.keyed_florists.contains(code)) {
        look.keyed = true;
      } else {
        Dflorist& record = buffers().florist;
        fill_florist_record(listing, found.florist->stocked(), record);
        if (sink.add_florist_keys(bytes_of(encode_florist(record, buffers().bytes)), listing.recbyt)) {
          state.keyed_florists.insert(code);
          look.keyed = true;
        }
      }
    }
    if (!kept.empty() && !kept[i]) continue;
    Dservedby& entry = entries[count];
    entry.flags = kind == place_kind::facility ? 0 : servedby_flags(r);
    set_servedby(entry, look.recbyt, weight_class(state, r.dir_level));
    ++count;
  }
  sort_servedbys(entries, count);
  return count;
}

// Index of the first pair of neighbouring entries with the same position, or -1.
int first_duplicate(const Dservedby* entries, int count) {
  for (int i = 1; i < count; ++i)
    if (entries[i].recbyt == entries[i - 1].recbyt) return i;
  return -1;
}

// The place of each product in the order of product_order_less, products of
// one sort key at one place: a florist's products are sorted by these small
// numbers, each comparison a read of two of them rather than of two product
// entries.
std::vector<std::uint16_t> product_ranks() {
  std::vector<std::uint16_t> order(product_index.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint16_t>(i);
  std::stable_sort(order.begin(), order.end(), product_order_less);
  std::vector<std::uint16_t> ranks(product_index.size());
  std::uint16_t rank = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i > 0 && product_order_less(order[i - 1], order[i])) ++rank;
    ranks[order[i]] = rank;
  }
  return ranks;
}

// A florist's products in the order of product_order_less, kept in place
// as a stable sort keeps them. Most florists stock a few dozen products: an
// insertion sort, without a buffer to allocate.
void sort_stocked(std::vector<std::uint16_t>& products, const std::vector<std::uint16_t>& ranks) {
  // An index that names no product comes after every product.
  auto rank = [&](std::uint16_t product) -> std::uint32_t {
    return product < ranks.size() ? ranks[product] : std::uint32_t{0x10000};
  };
  constexpr std::size_t insertion_limit = 64;
  if (products.size() > insertion_limit) {
    std::stable_sort(products.begin(), products.end(),
                     [&](std::uint16_t a, std::uint16_t b) { return rank(a) < rank(b); });
    return;
  }
  for (std::size_t i = 1; i < products.size(); ++i) {
    const std::uint16_t product = products[i];
    std::size_t at = i;
    for (; at > 0 && rank(product) < rank(products[at - 1]); --at) products[at] = products[at - 1];
    products[at] = product;
  }
}

// The cities in key order (state, then name); a second city with the state
// and name of another is written right after it.
std::vector<Ccity*> cities_in_key_order() {
  // Each key made once, not at each comparison.
  std::vector<std::pair<std::string, Ccity*>> keyed;
  keyed.reserve(cities_by_number.size());
  auto add = [&](Ccity* city) { keyed.emplace_back(state_name_key(city->state, city->name), city); };
  for (const auto& [key, city] : cities_by_state_name) add(city);
  for (Ccity* extra : cities_outside_state_name_map()) add(extra);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Ccity*> cities;
  cities.reserve(keyed.size());
  for (const auto& [key, city] : keyed) cities.push_back(city);
  return cities;
}

}  // namespace

// --- rules -------------------------------------------------------------------

std::vector<std::string> wrap_expanded_text(std::string_view text, std::size_t width, std::size_t count) {
  std::vector<std::string> lines;
  if (count == 0 || width == 0) return lines;
  std::vector<char> wrapped((width + 1) * count);
  wrap_into(std::string(text), width, count, wrapped.data());
  for (std::size_t i = 0; i < count; ++i) lines.emplace_back(wrapped_line(wrapped.data(), width, i));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::uint16_t minimum_units(const Cminimum_amount& m) {
  long units = (static_cast<long>(m.cents) + 99) / 100;
  // Bit 15 is the holiday mark: an amount must not reach it.
  units = std::clamp(units, 0L, 0x7FFFL);
  auto v = static_cast<std::uint16_t>(units);
  if (m.holiday) v |= minimum_holiday;
  return v;
}

std::uint16_t servedby_flags(const Cservedby& r) {
  // Only 14 bits carry the rotation number; the two above are the kind marks.
  auto flags = static_cast<std::uint16_t>(static_cast<unsigned>(r.rotation_number) & servedby_sequence_mask);
  if (r.kind == 2) flags |= servedby_asb;
  if (r.kind == 1) flags |= servedby_second_mark;
  return flags;
}

bool servedby_wants_keys(const Cservedby& r) { return r.kind != 1 && r.kind != 2; }

bool city_in_first_pass(const Ccity& city) { return city.servedbys.size() > 19; }

std::vector<bool> servedbys_kept(const servedby_list& list, std::size_t room) {
  std::vector<bool> kept;
  if (list.size() <= room) return kept;
  kept.assign(list.size(), false);
  for (int resident = 1; resident >= 0; --resident)
    for (std::size_t i = 0; i < list.size() && room > 0; ++i)
      if (!kept[i] && (list[i].kind == 0) == (resident == 1)) {
        kept[i] = true;
        --room;
      }
  return kept;
}

void set_servedby(Dservedby& entry, POINTER position, char weight_class) {
  entry.recbyt = position;
  entry.weight_class = static_cast<std::uint8_t>(weight_class);
}

void sort_servedbys(Dservedby* first, int n) {
  if (n < 2) return;
  TNZ_ASSERT_MSG(static_cast<std::size_t>(n) <= max_record_servedbys, "a place's entries fit a record");
  const auto count = static_cast<std::size_t>(n);
  // The key of an entry: its position as a signed number, the sign bit
  // turned so that the key orders as the number does.
  auto key = [](const Dservedby& e) { return e.recbyt ^ 0x80000000u; };
  constexpr std::size_t insertion_limit = 16;
  if (count <= insertion_limit) {
    for (std::size_t i = 1; i < count; ++i) {
      const Dservedby entry = first[i];
      std::size_t at = i;
      for (; at > 0 && key(entry) < key(first[at - 1]); --at) first[at] = first[at - 1];
      first[at] = entry;
    }
    return;
  }
  // A byte of the key a pass, the lowest first, each pass keeping the order
  // of the last among equal bytes: the work an entry is the same at any
  // length of list, where a comparison sort's grows with it. A byte that is
  // the same in every key is passed over.
  std::array<std::array<std::uint16_t, 256>, 4>& counts = buffers().byte_counts;
  for (auto& c : counts) c.fill(0);
  for (std::size_t i = 0; i < count; ++i)
    for (std::size_t b = 0; b < counts.size(); ++b) ++counts[b][key(first[i]) >> (8 * b) & 0xFF];
  Dservedby* from = first;
  Dservedby* to = buffers().sorting.data();
  for (std::size_t b = 0; b < counts.size(); ++b) {
    const unsigned shift = static_cast<unsigned>(8 * b);
    if (counts[b][key(first[0]) >> shift & 0xFF] == count) continue;
    std::uint16_t start = 0;
    for (std::uint16_t& c : counts[b]) start = static_cast<std::uint16_t>(start + std::exchange(c, start));
    for (std::size_t i = 0; i < count; ++i) to[counts[b][key(from[i]) >> shift & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  if (from != first) std::copy(from, from + count, first);
}

bool product_order_less(std::uint16_t a, std::uint16_t b) {
  std::size_t size = product_index.size();
  if (a >= size) return false;
  if (b >= size) return true;
  return static_cast<std::uint64_t>(product_index[a]->sort_key) <
         static_cast<std::uint64_t>(product_index[b]->sort_key);
}

void fill_florist_record(Cflorist& listing, Dflorist& r) {
  std::span<const std::uint16_t> products;
  auto stocked = florist_stocks_products.find(listing.orig_customer);
  if (stocked != florist_stocks_products.end()) {
    std::stable_sort(stocked->second.begin(), stocked->second.end(), product_order_less);
    products = stocked->second;
  }
  fill_florist_record(listing, products, r);
}

void fill_florist_record(const Cflorist& listing, std::span<const std::uint16_t> products, Dflorist& r) {
  fetch_listing_soon(listing, products);
  fill_fetched_listing(listing, products, r);
}

namespace {

void fill_fetched_listing(const Cflorist& listing, std::span<const std::uint16_t> products, Dflorist& r) {
  r.orig_customer.from(listing.orig_customer.c_str());
  r.customer.from(listing.customer.c_str());
  fill(r.names, listing.names);
  std::memcpy(r.sort_name.data(), r.names.data(), r.sort_name.size());
  fill(r.address1, listing.address1);
  fill(r.address2, listing.address2);
  fill(r.city, listing.city);
  fill(r.state, listing.state);
  fill(r.postal_code, listing.postal_code);
  fill(r.name_on_dir, listing.name_on_dir);
  r.flags = 0;
  if (listing.has_mirt) r.flags |= florist_flag_mirt;
  if (listing.has_fax) r.flags |= florist_flag_fax;
  if (listing.has_sunday) r.flags |= florist_flag_sunday;
  if (listing.has_24hour) r.flags |= florist_flag_24hour;
  if (listing.send_only) r.flags |= florist_flag_send_only;
  if (listing.canadian) r.flags |= florist_flag_canadian;
  if (listing.has_fax)
    r.fax_phone.parse(listing.fax_phone.c_str());
  else
    r.fax_phone.blank();
  r.phone1.parse(listing.phone1.c_str());
  r.phone2.parse(listing.phone2.c_str());
  r.phone1_ext.blank();
  r.phone2_ext.blank();
  r.phone1_type = 0;
  r.phone2_type = 0;
  r.closed_days = listing.closed_days;
  r.closed_pm_days = listing.closed_pm_days;
  fill_expanded_text(listing.expanded_text, r.expanded_text);
  const Cminimum_terms& listed = listing.minimums.list_terms().terms();
  const auto& others = listing.minimums.other_terms().terms();
  static_assert(std::tuple_size_v<decltype(r.minimums)> ==
                std::tuple_size_v<Cminimum_terms> + std::tuple_size_v<std::remove_cvref_t<decltype(others)>>);
  for (std::size_t i = 0; i < listed.size(); ++i) r.minimums[i] = minimum_units(listed[i]);
  for (std::size_t i = 0; i < others.size(); ++i) r.minimums[listed.size() + i] = minimum_units(others[i]);
  r.latitude = listing.latitude;
  r.longitude = listing.longitude;
  if (products.size() > max_florist_products)
    build_log << "Florist " << listing.orig_customer << " stocks " << products.size() << " products; the first "
              << max_florist_products << " are written" << '\n';
  r.set_products(products.first(std::min(products.size(), max_florist_products)));
}

}  // namespace

void fill_city_record(const Ccity& city, Dcity& r) {
  fill(r.name, city.name);
  r.sort_name.fill('\0');
  std::memcpy(r.sort_name.data(), city.name.data(), std::min(city.name.size(), r.sort_name.size()));
  fill(r.state, city.state);
  r.aux_text.blank();
  fill(r.city_note, city.cross_reference);
  r.city_number = static_cast<std::uint32_t>(city.city_number);
  r.servedby_count = 0;
}

void fill_facility_record(const Cfacility& f, Dfacility& r) {
  // Two texts joined by a blank.
  auto join = [](const Cpooled_text& a, const Cpooled_text& b) -> const std::string& {
    if (b.empty()) return a.str();
    return buffers().joined_text.assign(a.str()).append(" ").append(b.str());
  };
  r.facility_number = static_cast<std::uint32_t>(f.number);
  fill(r.name, join(f.name, f.name2));
  fill(r.postal_code, f.postal_code);
  fill(r.state, f.state);
  fill(r.city, f.city);
  r.city_number = static_cast<std::uint32_t>(f.city_number);  // -1: all 32 bits set
  r.aux_text.blank();
  fill(r.address, join(f.address1, f.address2));
  r.phone.parse(f.phone.c_str());
  r.tollfree_phone.parse(f.tollfree_phone.c_str());
  r.fax_phone.parse(f.fax_phone.c_str());
  fill(r.email, f.email);
  r.type = f.type;
}

// --- writing -----------------------------------------------------------------

POINTER florist_write(Cdirectory_sink& sink, Cwriter_state& state, const Cflorist& listing,
                      std::span<const std::uint16_t> products, bool with_keys) {
  // The code's slot is fetched with the listing's texts, while the record
  // is filled.
  fetch_listing_soon(listing, products);
  if (with_keys) state.keyed_florists.fetch_soon(florist_code_key(listing));
  Dflorist& record = buffers().florist;
  fill_fetched_listing(listing, products, record);
  auto bytes = bytes_of(encode_florist(record, buffers().bytes));
  const std::uint64_t code = florist_code_key(record);
  if (with_keys && !state.keyed_florists.contains(code)) {
    POINTER position = 0;
    int rc = sink.add_florist_keyed(bytes, position);
    if (rc == 0) {
      state.keyed_florists.insert(code);
      return position;
    }
    // A second variant of a keyed florist cannot take key 62 again: it is
    // written without keys like a delta listing.
    if (rc != key_exists && listing.delta_sequence == 0) {
      char shown[16];
      record.orig_customer.tostr(shown);
      std::cerr << writer_text::addvrec_failure << shown << std::endl;
      sink.florist_add_failed();
    }
  }
  return sink.add_florist_unkeyed(bytes);
}

void Cflorist_code_set::reserve(std::size_t count) {
  std::size_t want = 16;
  while (want < count * 2) want *= 2;
  if (want <= slots_.size()) return;
  std::vector<std::uint64_t> old = std::move(slots_);
  slots_.assign(want, 0);
  for (std::uint64_t code : old)
    if (code != 0) slots_[slot_of(code)] = code;
}

std::size_t Cflorist_code_set::home_of(std::uint64_t code) const {
  return static_cast<std::size_t>((code * 0x9E3779B97F4A7C15u) >> 20) & (slots_.size() - 1);
}

std::size_t Cflorist_code_set::slot_of(std::uint64_t code) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = home_of(code);
  while (slots_[at] != 0 && slots_[at] != code) at = (at + 1) & mask;
  return at;
}

void Cflorist_code_set::fetch_soon(std::uint64_t code) const {
  if (!slots_.empty())
    __builtin_prefetch(&slots_[home_of(code)]);
}

bool Cflorist_code_set::contains(std::uint64_t code) const {
  if (code == 0) return has_zero_;
  return !slots_.empty() && slots_[slot_of(code)] == code;
}

bool Cflorist_code_set::insert(std::uint64_t code) {
  if (code == 0) return !std::exchange(has_zero_, true);
  if ((size_ + 1) * 2 > slots_.size()) reserve(size_ + 1);
  std::uint64_t& slot = slots_[slot_of(code)];
  if (slot == code) return false;
  slot = code;
  ++size_;
  return true;
}

void meet_florists(Cwriter_state& state) {
  state.keyed_florists.reserve(florist_map.size());
  state.florists.resize(florist_map.size());
  state.florists_rest.reserve(florist_map.size());
  state.texts.reserve(expanded_text_map.size());
  // The three maps in florist number order: one walk, no look-up. A
  // florist's expanded texts are the keys that begin with its number, one
  // run of keys from the first not below it.
  auto stocked = florist_stocks_products.begin();
  const std::vector<std::uint16_t> ranks = product_ranks();
  auto texts_from = expanded_text_map.begin();
  std::uint32_t numbers = 0;
  for (auto& [number, listings] : florist_map) {
    Cwriter_florist_rest& rest = state.florists_rest.emplace_back();
    while (stocked != florist_stocks_products.end() && stocked->first < number) ++stocked;
    if (stocked != florist_stocks_products.end() && stocked->first == number) {
      sort_stocked(stocked->second, ranks);
      rest.products = stocked->second.data();
      rest.product_count = static_cast<std::uint32_t>(stocked->second.size());
    }
    rest.listings = &listings;
    while (texts_from != expanded_text_map.end() && texts_from->first < number) ++texts_from;
    for (auto text = texts_from; text != expanded_text_map.end() && text->first.starts_with(number); ++text) {
      const std::string_view sequence = std::string_view(text->first).substr(number.size());
      if (sequence.empty()) continue;
      state.texts.push_back({Cpooled_text(sequence).number(), rest.first_text, &text->second, {}});
      rest.first_text = static_cast<std::uint32_t>(state.texts.size());
    }
    // The release listing carries the number pooled already.
    const bool pooled_in_listing = !listings.empty() && listings.front().orig_customer == number;
    rest.number = pooled_in_listing ? listings.front().orig_customer.number() : Cpooled_text(number).number();
    numbers = std::max(numbers, rest.number + 1);
  }
  state.florist_by_number.assign(numbers, 0);
  for (std::size_t place = 0; place < state.florists_rest.size(); ++place)
    state.florist_by_number[state.florists_rest[place].number] = static_cast<std::uint32_t>(place + 1);
}

void write_cities(Cdirectory_sink& sink, Cwriter_state& state) {
  std::vector<Ccity*> cities = cities_in_key_order();
  // Decided before any city is written: a written city may have dropped its
  // served-by records by the second pass.
  std::vector<bool> first_pass(cities.size());
  for (std::size_t i = 0; i < cities.size(); ++i) first_pass[i] = city_in_first_pass(*cities[i]);
  Dcity& record = buffers().city;
  std::vector<const servedby_list*> lists;
  for (int pass = 1; pass <= 2; ++pass) {
    lists.clear();
    for (std::size_t i = 0; i < cities.size(); ++i)
      if (first_pass[i] == (pass == 1)) lists.push_back(&cities[i]->servedbys);
    Cflorist_lookahead ahead(state, lists);
    std::string last_state;
    for (std::size_t i = 0; i < cities.size(); ++i) {
      if (first_pass[i] != (pass == 1)) continue;
      Ccity* city = cities[i];
      if (city->name.size() > record.sort_name.size())
        build_log << "City name longer than " << record.sort_name.size() << " characters cut: " << city->state
                  << " " << city->name << '\n';
      fill_city_record(*city, record);
      if (pass == 1)
        build_log << "Adding " << city->state << " " << city->name << '\n';
      else if (city->state != last_state)
        build_log << "Adding smaller cities for " << city->state << '\n';
      last_state = city->state;

      const std::vector<bool> kept = kept_and_reported(city->servedbys, place_kind::city,
                                                       [&] { return "city " + city->state + " " + city->name; });
      int count = build_servedbys(sink, state, ahead, city->servedbys, place_kind::city, kept,
                                  record.servedbys.data(), nullptr, nullptr);
      record.servedby_count = static_cast<std::int16_t>(count);
      for (int i = 1; i < count; ++i)
        if (record.servedbys[static_cast<std::size_t>(i)].recbyt ==
            record.servedbys[static_cast<std::size_t>(i - 1)].recbyt)
          build_log << writer_text::same_florists << record.state.view().substr(0, 2) << " "
                    << record.name.view() << '\n';
      sink.add_city(bytes_of(encode_city(record, buffers().bytes)));
      if (state.after == written_places::released) servedby_list().swap(city->servedbys);
    }
  }
}

void write_zips(Cdirectory_sink& sink, Cwriter_state& state) {
  build_log << "Adding " << zip_map.size() << " zip and postal codes" << '\n';
  Dzip& record = buffers().zip;
  std::string group = "     ";
  bool first_group = true;
  long group_codes = 0;
  std::vector<const servedby_list*> lists;
  lists.reserve(zip_map.size());
  for (const auto& [code, zip] : zip_map) lists.push_back(&zip.servedbys);
  Cflorist_lookahead ahead(state, lists);
  for (auto it = zip_map.begin(); it != zip_map.end();) {
    const Czip& zip = it->second;
    fill(record.code, zip.code);
    record.latitude = zip.latitude;
    record.longitude = zip.longitude;
    fill(record.state, zip.state);

    auto note = [](const Cflorist& listing, const void* place) {
      const Czip& z = *static_cast<const Czip*>(place);
      build_log << "Caution: Zip service record for " << listing.orig_customer << " serving " << '\n'
                << z.state << z.code << dirmill_text::not_in_city_records << '\n';
    };
    const std::vector<bool> kept =
        kept_and_reported(zip.servedbys, place_kind::zip, [&] { return "zip " + zip.code; });
    int count =
        build_servedbys(sink, state, ahead, zip.servedbys, place_kind::zip, kept, record.servedbys.data(), note, &zip);
    record.servedby_count = static_cast<std::int16_t>(count);
    if (first_duplicate(record.servedbys.data(), count) >= 0)
      build_log << "* Caution Zip service record for " << record.code.view() << dirmill_text::duplicate_entries << '\n';
    record.city_seq = 1;
    record.city_count = static_cast<std::uint16_t>(zip.cities.size());

    std::string prefix = zip.code.substr(0, 3);
    if (prefix != group.substr(0, 3)) {
      if (!first_group) build_log << group_codes << " records" << '\n';
      build_log << "Adding zip code " << prefix << "..";
      group = prefix;
      group_codes = 0;
      first_group = false;
    }
    ++group_codes;

    // One record per city name: a code that no zip line named (one that only
    // a listing refers to) has nowhere to carry its florists.
    if (zip.cities.empty() && count > 0) {
      release_log << "Zip code " << zip.code << " has " << count
                  << " served-by records but no city names: no zip record is written" << '\n';
    }
    for (const std::string& name : zip.cities) {
      fill(record.city, name);
      sink.add_zip(bytes_of(encode_zip(record, buffers().bytes)));
      ++record.city_seq;
    }
    it = state.after == written_places::released ? zip_map.erase(it) : std::next(it);
  }
  if (!first_group) build_log << group_codes << " records" << '\n';
}

void write_facilities(Cdirectory_sink& sink, Cwriter_state& state) {
  Dfacility& record = buffers().facility;
  bool first = true;
  int last_group = 0;
  std::vector<const servedby_list*> lists;
  lists.reserve(facility_map.size());
  for (const auto& [number, facility] : facility_map) lists.push_back(&facility.servedbys);
  Cflorist_lookahead ahead(state, lists);
  for (auto it = facility_map.begin(); it != facility_map.end();) {
    const Cfacility& facility = it->second;
    if (first || facility.number / 2000 != last_group) build_log << "Adding facility " << facility.number << '\n';
    first = false;
    last_group = facility.number / 2000;

    fill_facility_record(facility, record);
    auto note = [](const Cflorist& listing, const void* place) {
      const Cfacility& f = *static_cast<const Cfacility*>(place);
      build_log << "Caution: facility service record for " << listing.orig_customer << " serving " << '\n'
                << f.name << " in " << '\n'
                << f.city << ", " << f.state << dirmill_text::not_in_city_records << '\n';
    };
    const std::vector<bool> kept = kept_and_reported(facility.servedbys, place_kind::facility,
                                                     [&] { return "facility " + std::to_string(facility.number); });
    int count = build_servedbys(sink, state, ahead, facility.servedbys, place_kind::facility, kept,
                                record.servedbys.data(), note, &facility);
    record.servedby_count = static_cast<std::int16_t>(count);
    if (first_duplicate(record.servedbys.data(), count) >= 0)
      build_log << "* Caution facility service record for " << facility.number << dirmill_text::duplicate_entries
                << '\n';
    sink.add_facility(bytes_of(encode_facility(record, buffers().bytes)));
    it = state.after == written_places::released ? facility_map.erase(it) : std::next(it);
  }
}

void write_directory_records(Cdirectory_sink& sink, written_places after) {
  Cwriter_state state;
  state.after = after;
  meet_florists(state);
  write_cities(sink, state);
  write_zips(sink, state);
  write_facilities(sink, state);
}
