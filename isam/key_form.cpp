/*
 * Builds an index key from a record in three steps. segment_bytes copies each segment's bytes out
 * of the record, either from a byte offset or from a NUL-ended field after the fixed part.
 * transform_segment then rewrites those bytes in place so that plain unsigned byte comparison
 * gives the key order. form_key lays the segments side by side, cuts the last one to the room
 * left, and appends the 4-byte position when the index allows duplicates.
 */
#include "isam/key_form.h"

#include <algorithm>
#include <cstring>

#include "base/text_utils.h"
#include "isam/format.h"
#include "isam/isam.h"

namespace isam {
namespace {

// Bytes of the record for one segment.
void segment_bytes(const std::uint8_t* record, std::size_t record_length, std::size_t fixed_part,
                   const key_segment& seg, std::uint8_t* out) {
  const int length = seg.length;
  std::memset(out, 0, static_cast<std::size_t>(length));
  // Only the low four bits choose the segment kind; the higher bits are flags, handled in
  // transform_segment.
  const int kind = seg.mode & 15;
  if (kind == SEG_VARIABLE || kind == SEG_VARIABLE_UPPER) {
    // For a variable segment, offset counts fields, not bytes. Example: offset 2 with a variable
    // part "AB\0CD\0EF\0" skips two fields and copies "EF"; the rest of out stays zero from the
    // memset.
    std::size_t p = fixed_part;
    for (int field = 0; field < seg.offset && p < record_length; ++field) {
      while (p < record_length && record[p] != 0) ++p;
      ++p;
    }
    for (int i = 0; i < length && p < record_length && record[p] != 0; ++i, ++p) out[i] = record[p];
    return;
  }
  for (int i = 0; i < length; ++i) {
    const std::size_t at = static_cast<std::size_t>(seg.offset) + static_cast<std::size_t>(i);
    // A negative offset, or a byte past record_length, leaves the zero from the memset.
    if (seg.offset >= 0 && at < record_length) out[i] = record[at];
  }
}

}  // namespace

bool transform_segment(std::uint8_t* seg, int length, std::int16_t mode, const std::uint16_t* alternate) {
  switch (mode & 15) {
    case SEG_PLAIN:
    case SEG_SERIAL:
    case SEG_VARIABLE:
      break;
    case SEG_REVERSE:
      std::reverse(seg, seg + length);
      break;
    case SEG_UPPER:
    case SEG_VARIABLE_UPPER:
      // Names are Latin-1: an accented small letter keys as its capital,
      // as the fields upper-case it when typed.
      for (int i = 0; i < length; ++i) seg[i] = static_cast<std::uint8_t>(latin1_upper(seg[i]));
      break;
    case SEG_INTEGER:
      // Reversing puts the most significant byte first, and flipping its top bit sorts negatives
      // below positives. Example with two bytes: -1 (FF FF) becomes 7F FF, and 1 (01 00) becomes
      // 80 01, which compares higher.
      std::reverse(seg, seg + length);
      if (length > 0) seg[0] ^= 0x80;
      break;
    case SEG_FLOAT:
      std::reverse(seg, seg + length);
      if (length > 0) {
        // A positive float gets its sign bit set so it sorts above every negative. A negative one
        // has all its bits inverted, so a larger magnitude sorts lower.
        if (!(seg[0] & 0x80)) {
          seg[0] |= 0x80;
        } else {
          for (int i = 0; i < length; ++i) seg[i] = static_cast<std::uint8_t>(~seg[i]);
        }
      }
      break;
    default:
      return false;
  }
  // The collating table is applied after the kind's transform, and only when the flag is set and a
  // table is given.
  if ((mode & SEG_ALTERNATE) && alternate != nullptr) {
    for (int i = 0; i < length; ++i) seg[i] = static_cast<std::uint8_t>(alternate[seg[i]]);
  }
  // Inverting every byte last turns the whole order around.
  if (mode & SEG_DESCENDING) {
    for (int i = 0; i < length; ++i) seg[i] = static_cast<std::uint8_t>(~seg[i]);
  }
  return true;
}

int form_key(const key_form& form, const std::uint8_t* record, std::size_t record_length,
             std::size_t fixed_part, std::uint32_t position, std::uint8_t* out) {
  // Example: key_length 10 with duplicates leaves room 6, so segments of 4 and 4 bytes give 4 and
  // then 2 bytes, and a third stops at length 0.
  const int room = form.duplicates ? form.key_length - 4 : form.key_length;
  int cursor = 0;
  for (int s = 0; s < form.segment_count && s < ISAM_MAX_SEGMENTS; ++s) {
    const key_segment& seg = form.segments[s];
    // Offset -1 ends the segment list early, except on a variable segment, whose offset is a field
    // count.
    if (seg.offset == -1 && (seg.mode & 15) != SEG_VARIABLE && (seg.mode & 15) != SEG_VARIABLE_UPPER) {
      break;
    }
    const int length = std::min<int>(seg.length, room - cursor);
    if (length <= 0) break;
    std::uint8_t bytes[ISAM_MAX_KEY];
    key_segment bounded = seg;
    bounded.length = static_cast<std::int16_t>(length);
    segment_bytes(record, record_length, fixed_part, bounded, bytes);
    if (!transform_segment(bytes, length, seg.mode, form.alternate)) return -1;
    std::memcpy(out + cursor, bytes, static_cast<std::size_t>(length));
    cursor += length;
  }
  bool null_key = form.null_key;
  // Every formed byte must equal empty_char. With no bytes formed, a null_key form counts the key
  // as null.
  for (int i = 0; null_key && i < cursor; ++i) null_key = out[i] == form.empty_char;
  int total = cursor;
  if (form.duplicates) {
    put_key_position(out + cursor, position);
    total += 4;
  }
  return null_key ? 0 : total;
}

}  // namespace isam
