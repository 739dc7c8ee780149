// The shop's own notes on florists and facilities (their records and files
// in dirfiles/notes_record.h): reading, adding, rewriting and deleting a
// note between the shop's users, and the edits and mark toggles of the
// list panels.
//
// Edits are optimistic: read without a lock, let the user type, then read
// again under the record lock and write only when the note is still what
// was read. No lock is held while a user types or reads a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dirfiles/notes_record.h"

struct Dflorist;
struct Dfacility;
class Cserving_florist;

// Record operations. read_* give 1 (found), 0 (none; the note is emptied)
// or note_in_use when another user holds the record longer than the lock
// wait. Found with lock: the record stays locked until a write with release
// or LCKISAM(0). Every other ISAM failure is the fatal ISAM report.
inline constexpr int note_in_use = -1;

// The phone, then two 0 bytes: key must hold note_phone_size + 2 bytes,
// one more than the index's key (note_key_size).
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

// The phone, then a 0 byte: key must hold note_key_size bytes.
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
// field and reading it back cuts it and turns line ends into CRs). in_use:
// the note could not be read whole without the lock, and another user held
// it past the lock wait; there is nothing to edit.
template <class Note>
struct note_edit {
  bool found = false;
  bool in_use = false;
  Note first;
  std::string shown;
};
using florist_note_edit = note_edit<Dflornote>;
using facility_note_edit = note_edit<Dfacnote>;

// The unlocked read that starts an edit (read again under the lock, freed
// at once, when it meets another user's save half done); shown is set to
// the note's text (the screen replaces it with its field's round trip).
florist_note_edit begin_florist_note_edit(const Dflorist& florist);
facility_note_edit begin_facility_note_edit(const Dfacility& facility);

// The edit decision: nothing when edited equals shown, in_use when the
// edit began so; otherwise re-read under the lock and write only when the
// note is still the first copy.
// Sets the florist's note_flags to what the file now says.
note_outcome commit_florist_note_edit(Cserving_florist& florist, const florist_note_edit& edit,
                                      const std::string& edited);
note_outcome commit_facility_note_edit(const Dfacility& facility, const facility_note_edit& edit,
                                       const std::string& edited);
