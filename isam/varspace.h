// Helpers of the variable-length record space shared with the record and
// reading calls.
#pragma once

#include <cstdint>
#include <vector>

#include "isam/internal.h"

namespace isam {

// Reads the block header in front of a position (position - 6).
std::int16_t read_block_header(file_control_block& data, POINTER position, block_header& h);
std::int16_t write_block_header(file_control_block& data, POINTER position, const block_header& h);
bool known_mark(std::uint16_t mark);

// Checks that the position holds an active record that fits in `size`
// bytes; its length in `length`. 29, 33, 123, 153, 160 (154 single-user), 158.
std::int16_t check_for_reading(file_control_block& data, POINTER position, const void* buffer,
                               std::uint32_t size, std::uint16_t& length);

// One read of up to `max` bytes at a position (less at the end of the
// file): the count read, or -1 with lowlevel_error 36.
long read_upto(file_control_block& data, POINTER position, void* buffer, std::uint32_t max);

// What becomes of the header of a block taken at the end of the file:
// written at once; left to the caller, whose write_record writes it with the
// record (or who gives the block back); or, in a file this process holds
// alone, left to the file's next I/O (unwritten_block), which as a rule is
// the record's write.
enum class new_header { write, to_caller, to_next_io };

// NEWVREC for the record calls: the block's length comes back.
POINTER allocate_block(std::int16_t datno, std::uint16_t length, std::uint16_t& block_length,
                       new_header header);

// A record shorter than the last block of the file leaves the block's end
// unwritten: the file is then grown to the block's end, so that it always
// holds what its header claims.
std::int16_t cover_block(file_control_block& data, POINTER position, std::uint16_t block_length);

// A block just taken at the end of the file whose bytes were never written
// gives its space back: the logical end returns to where it was. False
// when the block no longer ends the file (another process took space after
// it) or the header cannot be changed.
bool give_back_end(file_control_block& data, POINTER position, std::uint16_t block_length);

// WRTVREC with the block's length known (0: read it from the block header).
std::int16_t write_record(std::int16_t datno, file_control_block& data, POINTER position,
                          const void* record, std::uint16_t length, std::uint16_t block_length);

// The block header and the first bytes of the record a reading call read
// last, kept for the REDVREC that as a rule follows at once; any change to
// the file's blocks by this process drops it.
struct record_snapshot {
  std::int16_t datno = -1;
  POINTER position = 0;
  std::uint32_t length = 0;  // bytes held, block header included
  std::vector<std::uint8_t> bytes;
};
extern record_snapshot last_read;
// The block the last NEWVREC took in a file this process holds alone, with
// its length, so the WRTVREC that as a rule follows need not read its header
// back. Dropped together with the snapshot, and when a file is closed.
struct allocated_block {
  std::int16_t datno = -1;
  POINTER position = 0;
  std::uint16_t block_length = 0;
};
extern allocated_block last_allocated;
inline void forget_last_read() {
  last_read.datno = -1;
  last_allocated.datno = -1;
}

// The checks of check_for_reading on a block header already read.
std::int16_t check_header_for_reading(const block_header& h, std::uint32_t size);
// Checks and reads the record at a position into buffer (size bytes at
// most), mostly in one read; its length in `length`.
std::int16_t read_record(file_control_block& data, POINTER position, void* buffer,
                         std::uint32_t size, std::uint16_t& length);

// The variable-length data file `datno`, open and writable; nullptr with
// lowlevel_error set (the get_file code, 48 or 54) otherwise.
file_control_block* variable_file(std::int16_t datno, bool for_update);

}  // namespace isam
