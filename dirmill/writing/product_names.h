// The product name files categories.qnl, variants.qnl and occasions.qnl.
//
// Plain text, one word per line, each line ended by a line feed, no header.
// The lines are the distinct non-empty Category, VariantType or Occasion
// values of cpf_product_map (and of keepsake_product_map, whose copies the
// product writer may use) in ascending byte order. A product record names
// its word by line number from 0 (-1: the product has no such word).
//
// The lookup numbers only the non-empty lines of these files, so an empty
// word is never written: its line would shift every later index by one.
#pragma once

#include <string>
#include <vector>

#include "dirmill/directory_model.h"

// The distinct texts of words in ascending byte order.
std::vector<std::string> sorted_unique(const std::vector<std::string>& words);

// Writes each text and a line feed as the build's file file_name, made new
// (write_whole_file). A file that cannot be written ends the build.
void write_strings_to_file(const char* file_name, const std::vector<std::string>& words);

// Inserts (words[i], i) for every position i.
template <typename Map>
void index_strings(Map& map, const std::vector<std::string>& words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    map.insert({words[i], static_cast<typename Map::mapped_type>(i)});
  }
}

// Writes the three files into dir (empty: the working directory; else ending
// with "/") and fills category_index_map, variant_index_map and
// occasion_index_map.
void write_category_files(const std::string& dir = "");
