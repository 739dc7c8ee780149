// The florist rotation: the candidates of a city or zip search put into
// bands by their standing and drawn at random within each band, weighted by
// the directory's weights file. The trace goes to davlog_stream.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dirfiles/weights_file.h"
#include "shopseek/core/serving.h"

// The display order of the florist list.
extern std::vector<Cserving_florist*> ranked_florists;

// The directory's weights.qnl as the rotation uses it.
extern Cweights_table directory_weights;

// The random source of the draws: rand() (seeded once per run) unless a
// test installs another. Returns 0 .. 2^31 - 1.
using rotation_random_fn = int (*)();
void set_rotation_random(rotation_random_fn fn);  // nullptr: rand() again

class Cband {
 public:
  struct entry {
    Cserving_florist* florist;
    double chance;
  };
  void add(Cserving_florist* florist, double chance) {
    total += chance;
    entries.push_back({florist, chance});
  }
  std::vector<entry> entries;
  double total = 0.0;
};

// The florist's products split by current_search's product filter (all in
// matched when there is none); a variant right after its base is dropped.
void match_florist_products(Cserving_florist& florist);
void match_ranked_florists();

// Reorders ranked_florists: rows by standing, bands within a row, a
// weighted draw within a band. Only for the own directory.
void rank_florists();
// Moves every entry of the band, in drawn order, to the end of
// ranked_florists.
void draw_band(Cband& band);

// Where rank_florists puts a florist (row 0-9, band 0-7) and its chance.
struct florist_place {
  int row;
  int band;
  double chance;
};
florist_place place_florist(const Cserving_florist& florist);
