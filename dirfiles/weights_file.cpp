/*
 * Converts the weights table to and from its 208-byte little-endian image, and reads that image
 * from a file, padding a short file with zeros.
 */
#include "dirfiles/weights_file.h"

#include <algorithm>
#include <cstdio>

#include "base/byte_order.h"
#include "shared_folders/shared_files.h"

std::array<unsigned char, weights_file_size> encode_weights(const Cweights_table& table) {
  std::array<unsigned char, weights_file_size> bytes{};
  // Each entry's bits go in unchanged, so -2 is stored as 0xFFFE.
  for (std::size_t i = 0; i < weights_count; ++i) put_u16(bytes.data() + 2 * i, static_cast<std::uint16_t>(table[i]));
  return bytes;
}

Cweights_table decode_weights(std::span<const unsigned char> bytes) {
  std::array<unsigned char, weights_file_size> whole{};
  // At most 208 bytes are copied into a zeroed buffer: a shorter span leaves the tail entries 0,
  // and a longer one is cut.
  std::copy_n(bytes.begin(), std::min(bytes.size(), whole.size()), whole.begin());
  Cweights_table table{};
  for (std::size_t i = 0; i < weights_count; ++i) table[i] = static_cast<std::int16_t>(get_u16(whole.data() + 2 * i));
  return table;
}

bool read_weights_file(const std::string& path, Cweights_table& table) {
  std::FILE* in = fopen_regular_for_reading(path.c_str());
  if (in == nullptr) return false;
  unsigned char raw[weights_file_size];
  const std::size_t got = std::fread(raw, 1, sizeof raw, in);
  std::fclose(in);
  table = decode_weights({raw, got});
  // The table is replaced even after a short read; only a full 208 bytes returns true.
  return got == sizeof raw;
}
