// What the end-to-end checkers share: reading a built directory's records and
// key orders through the ISAM handler.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "isam/isam.h"

namespace directory_reading {

// Fixed text without its trailing blanks and NUL bytes.
inline std::string trimmed(std::string_view text) {
  std::string s(text);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// The whole record at a position; empty when it cannot be read.
inline std::vector<unsigned char> read_record(short file, POINTER position) {
  std::uint16_t length = GETVLEN(file, position);
  if (length == 0) return {};
  std::vector<unsigned char> bytes(length);
  if (RDVREC(file, position, bytes.data(), length) != 0) return {};
  return bytes;
}

// Positions of every key of an index, in key order; lowlevel_error tells a
// walk that ended early.
inline std::vector<POINTER> positions_of(short key) {
  std::vector<POINTER> out;
  unsigned char buffer[128] = {};
  for (POINTER p = FRSKEY(key, buffer); p != 0; p = NXTKEY(key, buffer)) out.push_back(p);
  return out;
}

}  // namespace directory_reading
