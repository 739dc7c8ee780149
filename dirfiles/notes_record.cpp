/*
 * Encodes and decodes the florist and facility note records and defines the two ISAM files that
 * hold them. An encoder writes the phone and fixed bytes, then the text cut to note_max_text and a
 * NUL, and returns the record's length. The *_length functions give that same length without
 * writing. A decoder copies the fixed fields and takes the text up to its NUL or the end of the
 * bytes given.
 */
#include "dirfiles/notes_record.h"

#include <algorithm>
#include <cstring>

namespace {

char fnotdat_name[64] = "fnotdat.pos";
char hnotdat_name[64] = "hnotdat.hsp";

// The flag byte is part of the florist key, so the marks of a florist can be
// read from the index alone.
SEGDEF florist_note_segs[] = {{note_phone_offset, note_phone_size, SEG_PLAIN},
                              {florist_note_flags_offset, 1, SEG_PLAIN}};
// One unique 11-byte key: the 10 phone bytes and the flag byte at offset 12, skipping the two zero
// bytes between them.
IDXDEF florist_note_indexes[] = {{note_key_size, KEY_LEADING, 0, 0, 0, 2, florist_note_segs, nullptr}};

// The facility key is bytes 0 to 10: the phone and the zero byte after it.
SEGDEF facility_note_segs[] = {{note_phone_offset, note_key_size, SEG_PLAIN}};
IDXDEF facility_note_indexes[] = {{note_key_size, KEY_LEADING, 0, 0, 0, 1, facility_note_segs, nullptr}};

constexpr std::int16_t data_mode = ISAM_SHARED | ISAM_VLENGTH;
constexpr std::int16_t index_mode = ISAM_SHARED;
// Both notes files give 4096 as their data and index extension, where the directory files give 0.
constexpr std::uint16_t extension = 4096;

// The text and its NUL from offset at; returns the record's length.
std::size_t put_text(unsigned char* out, std::size_t at, const std::string& text) {
  const std::string stored = note_stored_text(text);
  std::memcpy(out + at, stored.data(), stored.size());
  out[at + stored.size()] = 0;
  return at + stored.size() + 1;
}

std::string text_at(std::span<const unsigned char> in, std::size_t at) {
  const auto* text = reinterpret_cast<const char*>(in.data() + at);
  // strnlen is bounded by the bytes left, so a text with no NUL ends at the last byte read, and a
  // record of only its fixed part yields an empty text.
  return std::string(text, strnlen(text, in.size() - at));
}

}  // namespace

IFIL fnotdat_ifil = {fnotdat_name, florist_notes_file, florist_note_fixed, extension, data_mode, 1, extension,
                     index_mode, florist_note_indexes, nullptr, nullptr, -1};
IFIL hnotdat_ifil = {hnotdat_name, facility_notes_file, facility_note_fixed, extension, data_mode, 1, extension,
                     index_mode, facility_note_indexes, nullptr, nullptr, -1};

std::string note_stored_text(const std::string& text) { return text.substr(0, std::min(text.size(), note_max_text)); }

std::size_t encode_flornote(const Dflornote& note, unsigned char* out) {
  std::memcpy(out + note_phone_offset, note.phone, note_phone_size);
  std::fill(out + note_phone_offset + note_phone_size, out + florist_note_flags_offset, 0);
  out[florist_note_flags_offset] = note.flags;
  out[florist_note_spare_offset] = note.spare;
  // The length is the fixed part, the text and its NUL: "abc" gives 14 + 3 + 1 = 18.
  return put_text(out, florist_note_fixed, note.text);
}

bool decode_flornote(std::span<const unsigned char> in, Dflornote& note) {
  if (in.size() < florist_note_fixed) return false;
  std::memcpy(note.phone, in.data() + note_phone_offset, note_phone_size);
  note.flags = in[florist_note_flags_offset];
  note.spare = in[florist_note_spare_offset];
  note.text = text_at(in, florist_note_fixed);
  return true;
}

std::size_t encode_facnote(const Dfacnote& note, unsigned char* out) {
  std::memcpy(out + note_phone_offset, note.phone, note_phone_size);
  out[note_phone_offset + note_phone_size] = 0;
  return put_text(out, facility_note_fixed, note.text);
}

bool decode_facnote(std::span<const unsigned char> in, Dfacnote& note) {
  if (in.size() < facility_note_fixed) return false;
  std::memcpy(note.phone, in.data() + note_phone_offset, note_phone_size);
  note.text = text_at(in, facility_note_fixed);
  return true;
}

short florist_note_length(const Dflornote& note) {
  // This matches what encode_flornote returns; the longest record, 414 bytes, fits in a short.
  return static_cast<short>(florist_note_fixed + note_stored_text(note.text).size() + 1);
}
short facility_note_length(const Dfacnote& note) {
  return static_cast<short>(facility_note_fixed + note_stored_text(note.text).size() + 1);
}
