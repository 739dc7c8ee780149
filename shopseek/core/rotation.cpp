/*
 * Orders the candidates in ranked_florists: place_florist gives each a row, band and chance,
 * rank_florists files them into an 80-cell grid and empties the list, and draw_band refills it
 * cell by cell, row 0 band 0 first. match_florist_products has to run first, since a florist
 * without matched products under a filter falls two rows.
 */
#include "shopseek/core/rotation.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shopseek/core/eproduct.h"
#include "shopseek/core/options.h"

std::vector<Cserving_florist*> ranked_florists;
Cweights_table directory_weights{};

namespace {

rotation_random_fn random_source = nullptr;

int draw_random() { return random_source ? random_source() : std::rand(); }

constexpr int rows = 10;
constexpr int bands = 8;

std::string display_code(const Dflorist& f) {
  char code[16];
  f.customer.tostr(code);
  return code;
}

// Drops a variant ("...DX" with item ...B, "...PM" with item ...C) that
// follows its base product in the list.
void add_product(std::vector<std::uint16_t>& list, std::uint16_t p) {
  // After item "1234", an item "1234B" whose description ends "DX" is dropped, because the first
  // k-1 item bytes match.
  if (!list.empty() && p < products.size() && list.back() < products.size()) {
    const Dproduct& prod = products[p];
    const int n = prod.description.rlen();
    const int k = prod.item_number.rlen();
    if (n > 3 && k > 2) {
      const char* d = prod.description.data();
      const char last = prod.item_number[k - 1];
      const bool variant = (d[n - 2] == 'D' && d[n - 1] == 'X' && last == 'B') ||
                           (d[n - 2] == 'P' && d[n - 1] == 'M' && last == 'C');
      if (variant && std::memcmp(products[list.back()].item_number.data(), prod.item_number.data(),
                                 static_cast<std::size_t>(k - 1)) == 0) {
        return;
      }
    }
  }
  list.push_back(p);
}

long order_minimum_dollars() {
  if (current_search == nullptr) return 0;
  // Rounds up by hundreds: 2550 gives 26, 2500 gives 25; with no search the minimum moves no
  // florist down.
  return (current_search->minimum.get() + 99) / 100;
}

void trace_place(int row, int band, const Cserving_florist& f, double chance) {
  if (davlog_stream == nullptr) return;
  std::fprintf(davlog_stream, "%3d%3d Chance for: %s\t%g\n", row, band, display_code(f.record).c_str(), chance);
  std::fflush(davlog_stream);
}

}  // namespace

void set_rotation_random(rotation_random_fn fn) { random_source = fn; }

void match_florist_products(Cserving_florist& florist) {
  florist.matched_products.clear();
  florist.other_products.clear();
  const std::vector<std::uint16_t>* filter = current_search ? &current_search->product_filter : nullptr;
  const Dflorist& r = florist.record;
  for (std::size_t i = 0; i < r.product_count; ++i) {
    const std::uint16_t p = r.products[i];
    // binary_search needs product_filter sorted ascending.
    if (filter == nullptr || filter->empty() || std::binary_search(filter->begin(), filter->end(), p)) {
      add_product(florist.matched_products, p);
    } else {
      add_product(florist.other_products, p);
    }
  }
}

void match_ranked_florists() {
  for (Cserving_florist* f : ranked_florists) match_florist_products(*f);
}

florist_place place_florist(const Cserving_florist& f) {
  const bool filtering = current_search != nullptr && !current_search->product_filter.empty();
  int row;
  if (is_send_only(f.record)) {
    row = 8;
  } else if (f.note_flags & 2) {
    row = 9;
  } else {
    const long m = order_minimum_dollars();
    // Rows 0-3 for is_mirt_member florists, 4-7 for the rest; a non-member with no filter match
    // and too high a minimum gets 4+2+1 = 7.
    row = (is_mirt_member(f.record) ? 0 : 4) + (filtering && f.matched_products.empty() ? 2 : 0) +
          (m > 0 && florist_minimum(f.record) > m ? 1 : 0);
  }
  // Rows 8 and 9 share band 7.
  int band = 7;
  if (row < 8) {
    band = ((f.note_flags & 1) ? 0 : 4) + (f.facility_mark != 0 ? 2 : 0) + (f.zip_mark != 0 && f.zip_mark != 1 ? 1 : 0);
  }
  double chance = 0.0;
  if (f.city_mark == 0) chance += directory_weights[weight_city_resident];
  if (f.city_mark == 1) chance += directory_weights[weight_city_asb];
  if (f.zip_mark == 0) chance += directory_weights[weight_zip_resident];
  if (f.zip_mark == 1) chance += directory_weights[weight_zip_asb];
  // Weight classes outside 1-99 add nothing.
  if (f.weight_class >= 1 && f.weight_class <= 99) chance += directory_weights[static_cast<std::size_t>(f.weight_class)];
  return {row, band, chance};
}

void rank_florists() {
  std::vector<Cband> grid(rows * bands);
  for (Cserving_florist* f : ranked_florists) {
    const florist_place place = place_florist(*f);
    // Row-major: row 4, band 2 is cell 4*8+2 = 34.
    grid[static_cast<std::size_t>(place.row * bands + place.band)].add(f, place.chance);
    trace_place(place.row, place.band, *f, place.chance);
  }
  ranked_florists.clear();
  for (Cband& band : grid) draw_band(band);
}

void draw_band(Cband& band) {
  while (!band.entries.empty()) {
    std::size_t chosen = 0;
    if (band.entries.size() > 1) {
      const double total = band.total;
      // r falls in [0, total) for draws of 0 .. 2^31-1.
      const double r = total == 0.0 ? 0.0 : static_cast<double>(draw_random()) * total / 2147483648.0;
      if (davlog_stream) {
        std::fprintf(davlog_stream, "%zu Band Elements - and random number is %g out of %g\n", band.entries.size(), r,
                     total);
        std::fflush(davlog_stream);
      }
      // The lower half sums from the front, the upper half subtracts from the back; both take the
      // entry whose share holds r. With chances 1, 2, 3 (total 6), r = 2 gives entry 1 and r = 5
      // gives entry 2.
      if (r < total / 2.0) {
        double sum = 0.0;
        chosen = band.entries.size() - 1;
        for (std::size_t i = 0; i < band.entries.size(); ++i) {
          sum += band.entries[i].chance;
          if (sum > r) {
            chosen = i;
            break;
          }
        }
      } else {
        double remainder = total;
        std::size_t i = band.entries.size() - 1;
        for (; i > 0; --i) {
          remainder -= band.entries[i].chance;
          if (r > remainder) break;
        }
        chosen = i;
      }
    }
    const Cband::entry e = band.entries[chosen];
    ranked_florists.push_back(e.florist);
    band.total -= e.chance;
    if (band.total < 0.00001) band.total = 100000.0;
    if (davlog_stream) {
      std::fprintf(davlog_stream, "Candidate removed is %s\n", display_code(e.florist->record).c_str());
      std::fflush(davlog_stream);
    }
    // The next draw is over the rest, with the total lowered by this entry's chance.
    band.entries.erase(band.entries.begin() + static_cast<std::ptrdiff_t>(chosen));
  }
}
