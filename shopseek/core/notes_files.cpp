// File definitions of the two notes files. Kept apart from the notes code so
// that mknotes (single-user handler) can create the files from the same
// definitions the lookup (multi-user handler) opens them with.
#include "shopseek/core/notes.h"

namespace {

char fnotdat_name[64] = "fnotdat.pos";
char hnotdat_name[64] = "hnotdat.hsp";

// The flag byte is part of the florist key, so the marks of a florist can be
// read from the index alone.
SEGDEF florist_note_segs[] = {{0, 10, SEG_PLAIN}, {12, 1, SEG_PLAIN}};
IDXDEF florist_note_indexes[] = {{note_key_size, KEY_LEADING, 0, 0, 0, 2, florist_note_segs, nullptr}};

SEGDEF facility_note_segs[] = {{0, 11, SEG_PLAIN}};
IDXDEF facility_note_indexes[] = {{note_key_size, KEY_LEADING, 0, 0, 0, 1, facility_note_segs, nullptr}};

constexpr std::int16_t data_mode = ISAM_SHARED | ISAM_VLENGTH;
constexpr std::int16_t index_mode = ISAM_SHARED;
constexpr std::uint16_t extension = 4096;

}  // namespace

IFIL fnotdat_ifil = {fnotdat_name, florist_notes_file, florist_note_fixed, extension, data_mode, 1, extension,
                     index_mode, florist_note_indexes, nullptr, nullptr, -1};
IFIL hnotdat_ifil = {hnotdat_name, facility_notes_file, facility_note_fixed, extension, data_mode, 1, extension,
                     index_mode, facility_note_indexes, nullptr, nullptr, -1};
