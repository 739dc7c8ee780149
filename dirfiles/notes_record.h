// The shop's notes records: two small ISAM files of variable-length
// records beside the directory, shared by every user of the shop. The
// directory's builder never touches them; mknotes creates them empty, the
// lookup reads and writes them. encode_* / decode_* below are the only code
// that knows these bytes.
//
// Dflornote, 15 + n bytes (fnotdat.pos, file 66; n <= 399):
//   off size field   meaning
//     0 10   phone   the first 10 characters of the florist's phone1
//    10  2   -       0
//    12  1   flags   1 preferred, 2 do not use (never both), 4 has text
//    13  1   spare   not used (0 in new records, written back unchanged)
//    14 n+1  text    NUL-terminated, lines separated by CR
//   index 67: bytes 0-9 then byte 12 (11 bytes, unique), so the florist's
//   marks can be read from the index alone: key byte 10 is the flags.
//
// Dfacnote, 12 + n bytes (hnotdat.hsp, file 95; n <= 399):
//     0 10   phone   the first 10 characters of the facility's phone
//    10  1   -       0
//    11 n+1  text    as above
//   index 96: bytes 0-10 (11 bytes, unique).
//
// A decoder takes the bytes a read gave: the text ends at its NUL or at the
// last byte read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "isam/isam.h"

inline constexpr short florist_notes_file = 66;
inline constexpr short florist_notes_key = 67;
inline constexpr short facility_notes_file = 95;
inline constexpr short facility_notes_key = 96;

// The definitions themselves; mknotes creates the files from the same ones
// the lookup opens them with.
extern IFIL fnotdat_ifil;
extern IFIL hnotdat_ifil;

inline constexpr std::size_t note_phone_size = 10;
inline constexpr std::size_t note_key_size = 11;
inline constexpr std::size_t note_max_text = 399;

// Field offsets.
inline constexpr std::size_t note_phone_offset = 0;
inline constexpr std::size_t florist_note_flags_offset = 12;
inline constexpr std::size_t florist_note_spare_offset = 13;
inline constexpr std::size_t florist_note_fixed = 14;  // where the text starts
inline constexpr std::size_t facility_note_fixed = 11;
// Where a florist note's flags sit in its key.
inline constexpr std::size_t florist_note_key_flags = note_phone_size;

inline constexpr std::size_t florist_note_read_size = florist_note_fixed + note_max_text + 1;
inline constexpr std::size_t facility_note_read_size = facility_note_fixed + note_max_text + 1;
static_assert(florist_note_flags_offset == note_phone_offset + note_phone_size + 2 &&
                  florist_note_spare_offset == florist_note_flags_offset + 1 &&
                  florist_note_fixed == florist_note_spare_offset + 1 &&
                  facility_note_fixed == note_phone_offset + note_phone_size + 1,
              "the notes records' fields follow each other as laid out above");
static_assert(florist_note_read_size == 414 && facility_note_read_size == 411,
              "the longest notes records the lookup reads");
static_assert(note_key_size == note_phone_size + 1 && florist_note_key_flags == note_phone_size,
              "both keys are the phone and one byte more");

inline constexpr int note_preferred = 1;
inline constexpr int note_do_not_use = 2;
inline constexpr int note_has_text = 4;

// A note record decoded. Two notes are equal when their stored bytes are.
struct Dflornote {
  char phone[note_phone_size] = {};
  std::uint8_t flags = 0;
  std::uint8_t spare = 0;
  std::string text;
  bool operator==(const Dflornote&) const = default;
};
struct Dfacnote {
  char phone[note_phone_size] = {};
  std::string text;
  bool operator==(const Dfacnote&) const = default;
};

// The text as a record holds it: cut to note_max_text.
std::string note_stored_text(const std::string& text);

// Encoders write the record (out holds at least the read size) and return
// its length (text + 15 / + 12); decoders take the bytes read and fail only
// on a record shorter than its fixed part.
std::size_t encode_flornote(const Dflornote& note, unsigned char* out);
bool decode_flornote(std::span<const unsigned char> in, Dflornote& note);
std::size_t encode_facnote(const Dfacnote& note, unsigned char* out);
bool decode_facnote(std::span<const unsigned char> in, Dfacnote& note);

// The length encode_* gives the note.
short florist_note_length(const Dflornote& note);
short facility_note_length(const Dfacnote& note);
