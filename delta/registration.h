// Helpers the delta kinds register their numbered elements with.
#pragma once

#include <string>
#include <string_view>

#include "delta/offcycle.h"

// Registers stem + number for each entry of a numbered array: the element
// numbered first_number fills index first_index, the next the next index.
// width is the number of digits in the element names (1 for "AxComment1",
// 2 for "AxMinimumCd01").
template <std::size_t N>
void register_numbered(Cxml_map& map, std::string_view stem, std::array<std::string, N>& members,
                       int first_number, std::size_t first_index, int width) {
  for (std::size_t index = first_index; index < N; ++index) {
    int number = first_number + static_cast<int>(index - first_index);
    std::string digits = std::to_string(number);
    if (static_cast<int>(digits.size()) < width) {
      digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    }
    map.emplace(std::string(stem) + digits, &members[index]);
  }
}
