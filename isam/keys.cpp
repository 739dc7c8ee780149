// Key building: a record's key for an index from the index's segments.
#include <algorithm>

#include "isam/internal.h"

namespace isam {
namespace {

// The collating table shared by build_key and KEYFORM. It stays null until set_alternate_sequence
// is called, and until then segments with the alternate flag go untranslated.
const std::uint16_t* alternate_sequence = nullptr;

}  // namespace

std::int16_t build_key(std::int16_t keyno, const void* record, std::size_t record_length,
                       void* key, POINTER position) {
  // Cleared first, so that an error seen after the call belongs to it. A 0 result can mean a null
  // key or a failure.
  lowlevel_error = 0;
  file_control_block* idx = get_file(keyno);
  if (idx == nullptr) return 0;
  const isam_number_state& st = number_state(keyno);
  if (st.data_file < 0 || idx->header.file_type != type_index) {
    set_error(ERR_FILE_KIND);
    return 0;
  }
  const key_form form{st.segments, st.segment_count, idx->header.key_length,
                      idx->header.duplicates != 0, st.null_key, st.empty_char, alternate_sequence};
  const int length = form_key(form, static_cast<const std::uint8_t*>(record), record_length,
                              block(st.data_file).header.record_length, position,
                              static_cast<std::uint8_t*>(key));
  // A negative length only comes from an unknown segment mode, which stops the program.
  if (length < 0) fatal_stop(226);
  return static_cast<std::int16_t>(length);
}

}  // namespace isam

void set_alternate_sequence(const std::uint16_t* table) { isam::alternate_sequence = table; }

std::int16_t BLDKEY(std::int16_t keyno, const void* record, void* key, POINTER position) {
  // The largest size_t as the record length means no segment byte is ever treated as lying past
  // the record.
  return isam::build_key(keyno, record, static_cast<std::size_t>(-1), key, position);
}

// Turns a value already laid out in key order into its key form in place, with the same room cut
// as form_key. The 4-byte position slot is zeroed for an index with duplicates. A non-index file
// returns the value untouched.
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
    if (!transform_segment(v + cursor, length, seg.mode, alternate_sequence)) fatal_stop(226);
    cursor += length;
  }
  if (duplicates) put_key_position(v + cursor, 0);
  return value;
}
