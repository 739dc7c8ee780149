// Helpers the delta kinds register their numbered elements with.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "delta/offcycle.h"

// The names stem + number for count consecutive numbers from first_number,
// written with width digits ("AxComment1", "AxMinimumCd01"). Callers keep
// the result in a static: registration runs once per record parsed.
template <std::size_t Count>
std::array<std::string, Count> numbered_names(std::string_view stem, int first_number, int width) {
  std::array<std::string, Count> names;
  for (std::size_t i = 0; i < Count; ++i) {
    std::string digits = std::to_string(first_number + static_cast<int>(i));
    if (static_cast<int>(digits.size()) < width) {
      digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    }
    names[i] = std::string(stem) + digits;
  }
  return names;
}

// Registers names[i] for members[first_index + i].
template <std::size_t Count, std::size_t N>
void register_numbered(Cxml_map& map, const std::array<std::string, Count>& names,
                       std::array<std::string, N>& members, std::size_t first_index) {
  static_assert(Count <= N);
  for (std::size_t i = 0; i < Count && first_index + i < N; ++i) {
    map.emplace(names[i], &members[first_index + i]);
  }
}
