// Forming a record's key for an index from the index's segments (the
// segment modes and flags of the IDXDEF): shared by the handler's BLDKEY and
// by isamcheck, which checks records against their index entries without
// the handler.
#pragma once

#include <cstddef>
#include <cstdint>

namespace isam {

struct key_segment {
  std::int16_t offset;
  std::int16_t length;
  std::int16_t mode;
};

struct key_form {
  const key_segment* segments;
  int segment_count;  // a segment of offset -1 (other than a variable-part one) also ends the list
  int key_length;     // L: with the 4-byte position of an index with duplicates
  bool duplicates;
  bool null_key;      // a key of empty characters only gets no entry
  std::uint8_t empty_char;
  const std::uint16_t* alternate;  // collating table of segment flag 32, or nullptr
};

// Turns a segment's bytes into their key form in place; false for an
// unknown segment mode.
bool transform_segment(std::uint8_t* seg, int length, std::int16_t mode, const std::uint16_t* alternate);

// The key of a record (record_length bytes, of which the first fixed_part
// are the fixed part) at `position`, into out: its length, 0 for a null
// key, -1 for an unknown segment mode. Bytes beyond record_length read as
// NUL, so a short record never makes the key read past it.
int form_key(const key_form& form, const std::uint8_t* record, std::size_t record_length,
             std::size_t fixed_part, std::uint32_t position, std::uint8_t* out);

}  // namespace isam
