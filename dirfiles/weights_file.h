// weights.qnl: the rotation weights of the directory's levels, written by
// dirmill and read by the lookup's florist rotation.
//
//   offset  size  field                 meaning
//        0     2  entry 0               unused (0)
//        2   198  entries 1-99          weight of served-by weight class k
//      200     2  entry 100 ("CR")      city resident florist
//      202     2  entry 101 ("CA")      city ASB florist
//      204     2  entry 102 ("ZR")      zip resident florist
//      206     2  entry 103 ("ZA")      zip ASB florist
//
// 104 signed 16-bit little-endian values, 208 bytes, no header.
// encode_weights / decode_weights are the only code that knows these bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

inline constexpr std::size_t weights_count = 104;
inline constexpr std::size_t weights_file_size = 2 * weights_count;
static_assert(weights_file_size == 208, "the size of weights.qnl the lookup reads");

// The entries of the level codes after the 99 weight classes.
inline constexpr std::size_t weight_city_resident = 100;  // "CR"
inline constexpr std::size_t weight_city_asb = 101;       // "CA"
inline constexpr std::size_t weight_zip_resident = 102;   // "ZR"
inline constexpr std::size_t weight_zip_asb = 103;        // "ZA"
static_assert(weight_zip_asb + 1 == weights_count, "the level codes close the table");

using Cweights_table = std::array<std::int16_t, weights_count>;

// The file's bytes (dirmill writes them whole, as a file of the build's
// own).
std::array<unsigned char, weights_file_size> encode_weights(const Cweights_table& table);

// The table from the bytes of the file; a short file keeps what it holds
// and the entries past its end are 0.
Cweights_table decode_weights(std::span<const unsigned char> bytes);

// Reads the file into table; false when it cannot be opened (table left as
// it was) or is shorter than weights_file_size (table then holds what was
// read, zeros after it).
bool read_weights_file(const std::string& path, Cweights_table& table);
