// The builder's plain side files: the control file, the weights file and the
// check and copy of the category description files.
//
// weights.qnl: 104 signed 16-bit little-endian values, 208 bytes, no header.
//   entry 0        unused (0)
//   entries 1-99   rotation weight of served-by weight class k
//   entry 100..103 weights of the level codes "CR", "CA", "ZR", "ZA"
//
// control.qnl: three text lines; the first is the edition title the lookup
// shows, "Quarnelle " and the newest delta date or the book's period and year.
#pragma once

#include <array>
#include <map>
#include <cstdint>
#include <string>

#include "dirmill/directory_model.h"

inline constexpr int weights_count = 104;
inline constexpr int weights_file_size = 2 * weights_count;
using Cweights_table = std::array<int16_t, weights_count>;

// The table from weight_map rows taken in key order; a later row with the
// same index overwrites an earlier one. Rows without a place are reported on
// release_log and left out.
Cweights_table build_weights(const std::map<std::string, Cdirectory_weight>& rows);

// The 208 bytes of weights.qnl.
std::array<unsigned char, weights_file_size> encode_weights(const Cweights_table& table);

// Writes the file whole; false when it cannot be created or written.
bool write_weights_file(const std::string& path, const Cweights_table& table);

// "Feb-Apr" for fma, ... ; any other book: unchanged below 3 characters,
// else with its first character upper-cased.
std::string book_period(const std::string& book);

// First line of control.qnl, without its line end.
std::string control_title(const std::string& book, int year, const std::string& latest_delta_date);

// Writes the three lines; false when the file cannot be created or written.
bool write_control_file(const std::string& path, const std::string& book, int year,
                        const std::string& latest_delta_date);

// True when both files can be read and hold the same bytes.
bool files_identical(const std::string& a, const std::string& b);

// Copies `from` to `to` (replacing it); false on any failure.
bool copy_whole_file(const std::string& from, const std::string& to);
