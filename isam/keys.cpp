// Key building: a record's key for an index from the index's segments.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "isam/internal.h"

namespace isam {
namespace {

const std::uint16_t* alternate_sequence = nullptr;

// Turns a segment's bytes into their key form in place.
void transform_segment(std::uint8_t* seg, int length, std::int16_t mode) {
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
      for (int i = 0; i < length; ++i) {
        if (seg[i] >= 'a' && seg[i] <= 'z') seg[i] = static_cast<std::uint8_t>(seg[i] - 'a' + 'A');
      }
      break;
    case SEG_INTEGER:
      std::reverse(seg, seg + length);
      if (length > 0) seg[0] ^= 0x80;
      break;
    case SEG_FLOAT:
      std::reverse(seg, seg + length);
      if (length > 0) {
        if (!(seg[0] & 0x80)) {
          seg[0] |= 0x80;
        } else {
          for (int i = 0; i < length; ++i) seg[i] = static_cast<std::uint8_t>(~seg[i]);
        }
      }
      break;
    default:
      fatal_stop(226);
  }
  if ((mode & SEG_ALTERNATE) && alternate_sequence != nullptr) {
    for (int i = 0; i < length; ++i) seg[i] = static_cast<std::uint8_t>(alternate_sequence[seg[i]]);
  }
  if (mode & SEG_DESCENDING) {
    for (int i = 0; i < length; ++i) seg[i] = static_cast<std::uint8_t>(~seg[i]);
  }
}

// Bytes of the record for one segment; bytes at or beyond record_length read
// as NUL, so a short record never makes the key read past it.
void segment_bytes(const std::uint8_t* record, std::size_t record_length, std::size_t fixed_part,
                   const key_segment& seg, std::uint8_t* out) {
  const int length = seg.length;
  std::memset(out, 0, static_cast<std::size_t>(length));
  const int kind = seg.mode & 15;
  if (kind == SEG_VARIABLE || kind == SEG_VARIABLE_UPPER) {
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
    if (seg.offset >= 0 && at < record_length) out[i] = record[at];
  }
}

}  // namespace

std::int16_t build_key(std::int16_t keyno, const void* record, std::size_t record_length,
                       void* key, POINTER position) {
  lowlevel_error = 0;
  file_control_block* idx = get_file(keyno);
  if (idx == nullptr) return 0;
  const isam_number_state& st = number_state(keyno);
  if (st.data_file < 0 || idx->header.file_type != type_index) {
    set_error(ERR_FILE_KIND);
    return 0;
  }
  const std::size_t fixed_part = block(st.data_file).header.record_length;
  const int L = idx->header.key_length;
  const bool duplicates = idx->header.duplicates != 0;
  const int room = duplicates ? L - 4 : L;
  auto* out = static_cast<std::uint8_t*>(key);
  const auto* rec = static_cast<const std::uint8_t*>(record);
  int cursor = 0;
  for (int s = 0; s < st.segment_count && s < ISAM_MAX_SEGMENTS; ++s) {
    const key_segment& seg = st.segments[s];
    if (seg.offset == -1 && (seg.mode & 15) != SEG_VARIABLE && (seg.mode & 15) != SEG_VARIABLE_UPPER) {
      break;
    }
    const int length = std::min<int>(seg.length, room - cursor);
    if (length <= 0) break;
    std::uint8_t bytes[ISAM_MAX_KEY];
    key_segment bounded = seg;
    bounded.length = static_cast<std::int16_t>(length);
    segment_bytes(rec, record_length, fixed_part, bounded, bytes);
    transform_segment(bytes, length, seg.mode);
    std::memcpy(out + cursor, bytes, static_cast<std::size_t>(length));
    cursor += length;
  }
  bool null_key = st.null_key;
  for (int i = 0; null_key && i < cursor; ++i) null_key = out[i] == st.empty_char;
  int total = cursor;
  if (duplicates) {
    put_key_position(out + cursor, position);
    total += 4;
  }
  return null_key ? 0 : static_cast<std::int16_t>(total);
}

}  // namespace isam

void set_alternate_sequence(const std::uint16_t* table) { isam::alternate_sequence = table; }

std::int16_t BLDKEY(std::int16_t keyno, const void* record, void* key, POINTER position) {
  return isam::build_key(keyno, record, static_cast<std::size_t>(-1), key, position);
}

void* KEYFORM(std::int16_t keyno, void* value) {
  using namespace isam;
  lowlevel_error = 0;
  file_control_block* idx = get_file(keyno);
  if (idx == nullptr || idx->header.file_type != type_index) return value;
  const isam_number_state& st = number_state(keyno);
  const int L = idx->header.key_length;
  const bool duplicates = idx->header.duplicates != 0;
  const int room = duplicates ? L - 4 : L;
  auto* v = static_cast<std::uint8_t*>(value);
  int cursor = 0;
  for (int s = 0; s < st.segment_count && s < ISAM_MAX_SEGMENTS; ++s) {
    const key_segment& seg = st.segments[s];
    const int length = std::min<int>(seg.length, room - cursor);
    if (length <= 0) break;
    transform_segment(v + cursor, length, seg.mode);
    cursor += length;
  }
  if (duplicates) put_key_position(v + cursor, 0);
  return value;
}
