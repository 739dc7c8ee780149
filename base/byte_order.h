// Byte order of the stored formats.
//
// Every file this system writes (ISAM headers, nodes and records, the
// directory's records and side files, screen files) keeps its numbers
// little-endian, whatever the machine; an index key keeps them big-endian,
// so that comparing key bytes left to right orders the numbers. These are
// the only routines that know either order: a format's encode/decode pair
// calls them and the rest of the code works on decoded values.
//
// Each takes the bytes as unsigned char (std::uint8_t) or as char, the two
// ways record buffers are held.
#pragma once

#include <cstdint>
#include <cstring>

namespace byte_order_detail {

inline const unsigned char* bytes(const char* p) { return reinterpret_cast<const unsigned char*>(p); }
inline const unsigned char* bytes(const unsigned char* p) { return p; }
inline unsigned char* bytes(char* p) { return reinterpret_cast<unsigned char*>(p); }
inline unsigned char* bytes(unsigned char* p) { return p; }

template <class T>
constexpr T get_le(const unsigned char* p) {
  T v = 0;
  for (int i = static_cast<int>(sizeof(T)) - 1; i >= 0; --i) v = static_cast<T>((v << 8) | p[i]);
  return v;
}

template <class T>
constexpr void put_le(unsigned char* p, T v) {
  for (std::size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace byte_order_detail

// --- little-endian: the stored numbers ---------------------------------------

template <class Byte>
std::uint16_t get_u16(const Byte* p) {
  return byte_order_detail::get_le<std::uint16_t>(byte_order_detail::bytes(p));
}
template <class Byte>
std::uint32_t get_u32(const Byte* p) {
  return byte_order_detail::get_le<std::uint32_t>(byte_order_detail::bytes(p));
}
template <class Byte>
std::uint64_t get_u64(const Byte* p) {
  return byte_order_detail::get_le<std::uint64_t>(byte_order_detail::bytes(p));
}
template <class Byte>
void put_u16(Byte* p, std::uint16_t v) {
  byte_order_detail::put_le(byte_order_detail::bytes(p), v);
}
template <class Byte>
void put_u32(Byte* p, std::uint32_t v) {
  byte_order_detail::put_le(byte_order_detail::bytes(p), v);
}
template <class Byte>
void put_u64(Byte* p, std::uint64_t v) {
  byte_order_detail::put_le(byte_order_detail::bytes(p), v);
}

// A double as the 8 bytes of its IEEE 754 form, little-endian.
template <class Byte>
double get_f64(const Byte* p) {
  const std::uint64_t bits = get_u64(p);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}
template <class Byte>
void put_f64(Byte* p, double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  put_u64(p, bits);
}

// --- big-endian: numbers inside index keys -----------------------------------

// The low `bytes` bytes of v (1 to 4), high byte first; returns the byte
// after them.
template <class Byte>
Byte* put_big_endian(Byte* p, std::uint32_t v, int bytes) {
  unsigned char* out = byte_order_detail::bytes(p);
  for (int i = bytes - 1; i >= 0; --i) {
    out[i] = static_cast<unsigned char>(v & 0xFF);
    v >>= 8;
  }
  return p + bytes;
}
template <class Byte>
std::uint32_t get_big_endian(const Byte* p, int bytes) {
  const unsigned char* in = byte_order_detail::bytes(p);
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | in[i];
  return v;
}
