// Helpers of the variable-length record space shared with the record and
// reading calls.
#pragma once

#include <cstdint>

#include "isam/internal.h"

namespace isam {

// Reads the block header in front of a position (position - 6).
std::int16_t read_block_header(file_control_block& data, POINTER position, block_header& h);
std::int16_t write_block_header(file_control_block& data, POINTER position, const block_header& h);
bool known_mark(std::uint16_t mark);

// The free-space key of a block: its length, then its position, both high
// byte first.
void space_key(std::uint8_t key[space_key_length], std::uint16_t length, POINTER position);

// Checks that the position holds an active record that fits in `size`
// bytes; its length in `length`. 29, 33, 123, 153, 160 (154 single-user), 158.
std::int16_t check_for_reading(file_control_block& data, POINTER position, const void* buffer,
                               std::uint32_t size, std::uint16_t& length);

// The variable-length data file `datno`, open and writable; nullptr with
// lowlevel_error set (the get_file code, 48 or 54) otherwise.
file_control_block* variable_file(std::int16_t datno, bool for_update);

}  // namespace isam
