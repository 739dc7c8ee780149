// The shop's own notes on florists and facilities: two small ISAM files
// shared by every user of the shop, beside the directory (which never
// touches them).
//
// fnotdat.pos (file 66, index 67: bytes 0-9 then byte 12, 11 bytes, unique)
//   off size field
//     0 10   key: the first 10 characters of the florist's phone1
//    10  2   0
//    12  1   flags: 1 preferred, 2 do not use (never both), 4 has text
//    13  1   not used (0 in new records, written back unchanged)
//    14 n+1  text, NUL-terminated, lines separated by CR; n <= 399
// hnotdat.hsp (file 95, index 96: bytes 0-10, 11 bytes, unique)
//     0 10   key: the first 10 characters of the facility's phone
//    10  1   0
//    11 n+1  text as above
//
// Edits are optimistic: read without a lock, let the user type, then read
// again under the record lock and write only when the note is still what
// was read. No lock is held while a user types or reads a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "isam/isam.h"

struct Dflorist;
struct Dfacility;
class Cserving_florist;

inline constexpr short florist_notes_file = 66;
inline constexpr short florist_notes_key = 67;
inline constexpr short facility_notes_file = 95;
inline constexpr short facility_notes_key = 96;

extern IFIL fnotdat_ifil;
extern IFIL hnotdat_ifil;

inline constexpr std::size_t note_phone_size = 10;
inline constexpr std::size_t note_key_size = 11;
inline constexpr std::size_t note_max_text = 399;
inline constexpr std::size_t florist_note_fixed = 14;
inline constexpr std::size_t facility_note_fixed = 11;
inline constexpr std::size_t florist_note_read_size = florist_note_fixed + note_max_text + 1;  // 414
inline constexpr std::size_t facility_note_read_size = facility_note_fixed + note_max_text + 1;  // 411
static_assert(florist_note_read_size == 414 && facility_note_read_size == 411);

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

// Encoders write the record and return its length (text + 15 / + 12);
// decoders take the bytes read (the text ends at its NUL or the last byte).
std::size_t encode_flornote(const Dflornote& note, unsigned char* out);
bool decode_flornote(std::span<const unsigned char> in, Dflornote& note);
std::size_t encode_facnote(const Dfacnote& note, unsigned char* out);
bool decode_facnote(std::span<const unsigned char> in, Dfacnote& note);

short florist_note_length(const Dflornote& note);
short facility_note_length(const Dfacnote& note);

// Record operations. read_* give 1 (found), 0 (none; the note is emptied)
// or note_in_use when another user holds the record longer than the lock
// wait. Found with lock: the record stays locked until a write with release
// or LCKISAM(0). Every other ISAM failure is the fatal ISAM report.
inline constexpr int note_in_use = -1;

void florist_note_key(char* key, const Dflorist& florist);
// The flag byte of the florist's note from the index alone, 0 when none (or
// when the notes file is not open: the facility lookup does not open it).
int florist_note_flags(const Dflorist& florist);
// The flags of many florists at once, their phones given in ascending
// order: one index probe per note met instead of one per florist.
std::vector<int> florist_note_flags_in_order(const std::vector<const Dflorist*>& by_phone);
int read_florist_note(Dflornote& note, const Dflorist& florist, bool lock);
// Rewrite and delete take the key guard too; false (nothing written) when
// another user keeps it past the lock wait.
bool rewrite_florist_note(const Dflornote& note, bool release);
bool delete_florist_note(bool release);
// Adds the note under the key guard (which every change of a note's keys
// holds); false (nothing written) when a note for the same phone, whatever
// its flags, exists already or the guard could not be had.
bool add_florist_note(Dflornote& note, const Dflorist& florist, bool release);

void facility_note_key(char* key, const Dfacility& facility);
int facility_has_notes(const Dfacility& facility);
int read_facility_note(Dfacnote& note, const Dfacility& facility, bool lock);
bool rewrite_facility_note(const Dfacnote& note, bool release);
bool delete_facility_note(bool release);
bool add_facility_note(Dfacnote& note, const Dfacility& facility, bool release);

// How long a locked read waits for another user's lock before the note
// counts as in use (milliseconds; tests shorten it).
void set_note_lock_wait(int milliseconds);

// What became of an edit or a mark toggle.
enum class note_outcome {
  unchanged,         // nothing to write; no lock was taken
  written,
  changed_by_other,  // "Update aborted: Notes changed by another user"
  deleted_by_other,  // "Sorry: Notes deleted by another user"
  added_by_other,    // "Sorry: Notes added by another user"
  in_use,            // another user holds the note: nothing written
};
// The user's message for an outcome, null when there is none.
const char* note_outcome_message(note_outcome outcome);
// Shows the outcome's message (with the bell) when it has one.
void show_note_outcome(note_outcome outcome);

// The mark toggle: preferred -> do not use -> no mark -> preferred, under
// the record lock from read to write. Sets note_flags when written.
note_outcome toggle_florist_mark(Cserving_florist& florist);

// A note as the editor was given it: first is the unlocked read, shown the
// text as the editor's field gives it back untouched (putting text into a
// field and reading it back cuts it and turns line ends into CRs).
struct florist_note_edit {
  bool found = false;
  Dflornote first;
  std::string shown;
};
struct facility_note_edit {
  bool found = false;
  Dfacnote first;
  std::string shown;
};

// The unlocked read that starts an edit; shown is set to the note's text
// (the screen replaces it with its field's round trip).
florist_note_edit begin_florist_note_edit(const Dflorist& florist);
facility_note_edit begin_facility_note_edit(const Dfacility& facility);

// The edit decision: nothing when edited equals shown; otherwise re-read
// under the lock and write only when the note is still the first copy.
// Sets the florist's note_flags to what the file now says.
note_outcome commit_florist_note_edit(Cserving_florist& florist, const florist_note_edit& edit,
                                      const std::string& edited);
note_outcome commit_facility_note_edit(const Dfacility& facility, const facility_note_edit& edit,
                                       const std::string& edited);
