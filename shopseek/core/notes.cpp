#include "shopseek/core/notes.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "base/hooks.h"
#include "dirfiles/records.h"
#include "shopseek/core/damaged_record.h"
#include "shopseek/core/serving.h"

namespace {

// The ISAM layer keeps the address of the buffer a record was read into as
// the current record's image (a rewrite or delete takes the old keys from
// it), so each file reads into a buffer that outlives the call.
unsigned char florist_read_buffer[florist_note_read_size];
unsigned char facility_read_buffer[facility_note_read_size];

// What differs between the two notes files.
struct note_file {
  IFIL* ifil;
  unsigned char* buffer;
  short file;
  short key;
  std::size_t read_size;
  const char* lock_activity;
  const char* read_activity;
  const char* complete_activity;
  const char* add_activity;
};

const note_file florist_notes{&fnotdat_ifil,
                              florist_read_buffer,
                              florist_notes_file,
                              florist_notes_key,
                              florist_note_read_size,
                              "Getting Florist Note Lock",
                              "Reading Florist Notes",
                              "Completing Florist Note Read",
                              "Adding Florist Note Record"};
const note_file facility_notes{&hnotdat_ifil,
                               facility_read_buffer,
                               facility_notes_file,
                               facility_notes_key,
                               facility_note_read_size,
                               "Getting facility Note Lock",
                               "Reading facility Notes",
                               "Completing facility Note Read",
                               "Adding facility Note Record"};

// A byte no record can start at. Whoever changes a note's keys (an add, a
// rewrite that changes the flags, a delete) holds it, between every user of
// the file: a rewrite replaces the old key by the new one, and a reader
// between the two would see no note at all and add a second one.
constexpr POINTER key_guard_position = 0x7FFFFFF0u;  // below 2^31: a 32-bit off_t holds it

int lock_wait_ms = 2000;

using clock_type = std::chrono::steady_clock;

[[noreturn]] void fatal_activity(const char* activity) { ct_isam_fatal(__FILE__, __LINE__, "%s", activity); }

void free_locks() { LCKISAM(ISAM_LOCK_FREE); }

void pause_for_other_user() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

// The key of the first note at or after the phone; 0 when there is none or
// it belongs to another phone. A failed index read is the fatal report.
POINTER find_note_key(const note_file& nf, const char* phone, unsigned char* key) {
  unsigned char target[note_key_size] = {};
  std::memcpy(target, phone, note_phone_size);
  POINTER pos = GTEKEY(nf.key, target, key);
  if (pos == 0) {
    if (lowlevel_error != 0) ct_file_error(nf.key, "Reading Notes");
    return 0;
  }
  return std::memcmp(key, phone, note_phone_size) == 0 ? pos : 0;
}

// Takes the key guard; false when another user keeps it past the lock wait.
bool take_key_guard(const note_file& nf) {
  const auto deadline = clock_type::now() + std::chrono::milliseconds(lock_wait_ms);
  for (;;) {
    const std::int16_t rc = LCKREC(nf.file, ISAM_LOCK_READ, key_guard_position);
    if (rc == 0) return true;
    if (rc != ERR_RECORD_LOCKED) {
      // A byte lock answers with a low-level code and leaves the ISAM code
      // as an earlier call (or a lock release) left it: the report names
      // this failure's code.
      isam_error = rc;
      isam_error_file = nf.file;
      fatal_activity(nf.add_activity);
    }
    if (clock_type::now() >= deadline) return false;
    pause_for_other_user();
  }
}

void drop_key_guard(const note_file& nf) { LCKREC(nf.file, ISAM_LOCK_FREE, key_guard_position); }

// What a read without the lock gives for a record it could not read whole:
// another user's save may be under way in it (read_note_as).
constexpr int note_not_whole = -2;

// 1 with the record in the file's buffer (and locked when asked), 0 when
// the phone has no note, note_in_use when another user holds it past the
// lock wait; without the lock, note_not_whole.
// The key is found without a lock and only the record that carries it is
// read with one, so a missing note never locks the next phone's note.
int read_note(const note_file& nf, const char* phone, bool lock, std::size_t& length) {
  unsigned char* buf = nf.buffer;
  const auto deadline = clock_type::now() + std::chrono::milliseconds(lock_wait_ms);
  bool recovered = false;
  for (;;) {
    if (lock && LCKISAM(ISAM_LOCK_READ) != 0) fatal_activity(nf.lock_activity);
    unsigned char key[ISAM_MAX_KEY + 4];
    if (find_note_key(nf, phone, key) == 0) {
      if (lock) free_locks();
      // No key may only mean that another user is changing it: look again
      // while no one can.
      if (!take_key_guard(nf)) return note_in_use;
      const bool none = find_note_key(nf, phone, key) == 0;
      drop_key_guard(nf);
      if (!none) continue;
      std::memset(buf, 0, nf.read_size);
      length = 0;
      return 0;
    }
    std::int16_t rc = EQLREC(nf.key, key, buf);
    const bool completing = rc == 0;
    if (completing) {
      rc = REDVREC(nf.file, buf, static_cast<std::uint16_t>(nf.read_size));
      if (rc == 0) {
        length = CURVLEN(nf.file);
        return 1;
      }
    }
    if (!lock) return note_not_whole;
    if (rc != ERR_RECORD_LOCKED && !recovered) {
      // A save that a process was ended in the middle of reads as a damaged
      // note until it is rolled back: then the note is read once more.
      recovered = true;
      free_locks();
      if (isam_recover(nf.file) == ERR_SAVE_JOURNAL) {
        // A save that cannot be undone: the report asks for the repair.
        isam_error = ERR_SAVE_JOURNAL;
        isam_error_file = nf.file;
        fatal_activity(nf.read_activity);
      }
      continue;
    }
    // Under the lock the record cannot change.
    if (completing) fatal_activity(nf.complete_activity);
    // Only a lock held by another user, or a note changed or deleted
    // between its key and its record, is worth another try. A failure is
    // reported before the locks are freed: freeing them clears the ISAM
    // code the report names (the report frees them itself).
    const bool changed = rc == ERR_NO_RECORD || rc == ERR_RECORD_CHANGED;
    const bool expired = clock_type::now() >= deadline;
    if ((rc != ERR_RECORD_LOCKED && !changed) || (changed && expired)) fatal_activity(nf.read_activity);
    free_locks();
    if (expired) return note_in_use;
    pause_for_other_user();
  }
}

// 1 added, 0 when the phone has a note already (whatever its flags),
// note_in_use when the guard could not be had.
int add_note(const note_file& nf, const char* phone, unsigned char* record, std::size_t length, bool release) {
  if (!take_key_guard(nf)) {
    if (release) free_locks();
    return note_in_use;
  }
  unsigned char key[ISAM_MAX_KEY + 4];
  if (find_note_key(nf, phone, key) != 0) {
    drop_key_guard(nf);
    if (release) free_locks();
    return 0;
  }
  if (LCKISAM(ISAM_LOCK_READ) != 0 || ADDVREC(nf.file, record, static_cast<std::uint16_t>(length)) != 0) {
    fatal_activity(nf.add_activity);
  }
  drop_key_guard(nf);
  if (release) free_locks();
  return 1;
}

// false (nothing written) when the key guard could not be had.
bool rewrite_note(const note_file& nf, unsigned char* record, std::size_t length, bool release) {
  const bool guarded = take_key_guard(nf);
  if (guarded) {
    if (RWTVREC(nf.file, record, static_cast<std::uint16_t>(length)) != 0) fatal_activity("Rewriting");
    drop_key_guard(nf);
  }
  if (release) free_locks();
  return guarded;
}

bool delete_note(const note_file& nf, bool release) {
  const bool guarded = take_key_guard(nf);
  if (guarded) {
    if (DELVREC(nf.file) != 0) fatal_activity("Deleting");
    drop_key_guard(nf);
  }
  if (release) free_locks();
  return guarded;
}

bool is_open(const IFIL& ifil) { return ifil.opened_number >= 0; }

void copy_phone(char* to, const cphone& phone) { std::memcpy(to, phone.data(), note_phone_size); }


// The two note records' file and byte form, for the operations both share.
template <class Note>
struct note_kind;
template <>
struct note_kind<Dflornote> {
  static constexpr std::size_t read_size = florist_note_read_size;
  static const note_file& file() { return florist_notes; }
  static std::size_t encode(const Dflornote& n, unsigned char* out) { return encode_flornote(n, out); }
  static bool decode(std::span<const unsigned char> in, Dflornote& n) { return decode_flornote(in, n); }
};
template <>
struct note_kind<Dfacnote> {
  static constexpr std::size_t read_size = facility_note_read_size;
  static const note_file& file() { return facility_notes; }
  static std::size_t encode(const Dfacnote& n, unsigned char* out) { return encode_facnote(n, out); }
  static bool decode(std::span<const unsigned char> in, Dfacnote& n) { return decode_facnote(in, n); }
};

// Every read of a note, with the lock or without (isam_read_whole). A
// record that a read without the lock could not read whole, or that does
// not decode, may be another user's save met half done: it is read again
// under the lock, which is freed once the note is read, as no lock may be
// held while the user reads or types. Only a record that does not decode
// under the lock is damaged. A note not found comes back empty with the
// phone set, ready to be added.
template <class Note>
int read_note_as(Note& note, const cphone& phone, bool lock) {
  using kind = note_kind<Note>;
  const note_file& nf = kind::file();
  int r = 0;
  bool relocked = false;
  const bool whole = isam_read_whole(lock, [&](bool again) {
    relocked = again;
    std::size_t length = 0;
    r = read_note(nf, phone.data(), lock || again, length);
    note = Note();
    // A record shorter than its fixed part decodes to no phone at all: a
    // rewrite would then file the note under another key.
    return r == 1 ? kind::decode({nf.buffer, length}, note) : r != note_not_whole;
  });
  // Reported with the lock still held: freeing it clears the ISAM code the
  // report names.
  if (!whole) damaged_record_fatal(nf.file, __FILE__, __LINE__, nf.complete_activity);
  if (relocked) free_locks();
  if (r != 1) std::memcpy(note.phone, phone.data(), note_phone_size);
  return r;
}

template <class Note>
bool rewrite_note_as(const Note& note, bool release) {
  using kind = note_kind<Note>;
  unsigned char buf[kind::read_size];
  return rewrite_note(kind::file(), buf, kind::encode(note, buf), release);
}

template <class Note>
int add_note_as(Note& note, const cphone& phone, bool release) {
  using kind = note_kind<Note>;
  std::memcpy(note.phone, phone.data(), note_phone_size);
  unsigned char buf[kind::read_size];
  const std::size_t length = kind::encode(note, buf);
  return add_note(kind::file(), note.phone, buf, length, release);
}

}  // namespace

void set_note_lock_wait(int milliseconds) { lock_wait_ms = milliseconds; }

// --- florist notes -----------------------------------------------------------

void florist_note_key(char* key, const Dflorist& florist) {
  copy_phone(key, florist.phone1);
  key[note_phone_size] = 0;
  key[note_phone_size + 1] = 0;
}

int florist_note_flags(const Dflorist& florist) {
  if (!is_open(fnotdat_ifil)) return 0;
  char phone[note_phone_size];
  copy_phone(phone, florist.phone1);
  unsigned char key[ISAM_MAX_KEY + 4];
  return find_note_key(florist_notes, phone, key) != 0 ? key[florist_note_key_flags] : 0;
}

std::vector<int> florist_note_flags_in_order(const std::vector<const Dflorist*>& by_phone) {
  std::vector<int> flags(by_phone.size(), 0);
  if (!is_open(fnotdat_ifil)) return flags;
  // key holds the first note at or after the last phone probed; a later
  // phone at or below it needs no probe of its own.
  unsigned char key[ISAM_MAX_KEY + 4];
  bool have_key = false;
  bool at_end = false;
  for (std::size_t i = 0; i < by_phone.size() && !at_end; ++i) {
    const char* phone = by_phone[i]->phone1.data();
    if (!have_key || std::memcmp(key, phone, note_phone_size) < 0) {
      unsigned char target[note_key_size] = {};
      std::memcpy(target, phone, note_phone_size);
      if (GTEKEY(florist_notes_key, target, key) == 0) {
        if (lowlevel_error != 0) ct_file_error(florist_notes_key, "Reading Notes");
        at_end = true;
        break;
      }
      have_key = true;
    }
    if (std::memcmp(key, phone, note_phone_size) == 0) flags[i] = key[florist_note_key_flags];
  }
  return flags;
}

int read_florist_note(Dflornote& note, const Dflorist& florist, bool lock) {
  return read_note_as(note, florist.phone1, lock);
}

bool rewrite_florist_note(const Dflornote& note, bool release) { return rewrite_note_as(note, release); }

bool delete_florist_note(bool release) { return delete_note(florist_notes, release); }

bool add_florist_note(Dflornote& note, const Dflorist& florist, bool release) {
  return add_note_as(note, florist.phone1, release) == 1;
}

// --- facility notes ----------------------------------------------------------

void facility_note_key(char* key, const Dfacility& facility) {
  copy_phone(key, facility.phone);
  key[note_phone_size] = 0;
}

int facility_has_notes(const Dfacility& facility) {
  if (!is_open(hnotdat_ifil)) return 0;
  char phone[note_phone_size];
  copy_phone(phone, facility.phone);
  unsigned char key[ISAM_MAX_KEY + 4];
  return find_note_key(facility_notes, phone, key) != 0 ? 1 : 0;
}

int read_facility_note(Dfacnote& note, const Dfacility& facility, bool lock) {
  return read_note_as(note, facility.phone, lock);
}

bool rewrite_facility_note(const Dfacnote& note, bool release) { return rewrite_note_as(note, release); }

bool delete_facility_note(bool release) { return delete_note(facility_notes, release); }

bool add_facility_note(Dfacnote& note, const Dfacility& facility, bool release) {
  return add_note_as(note, facility.phone, release) == 1;
}

// --- the user's side ---------------------------------------------------------

const char* note_outcome_message(note_outcome outcome) {
  switch (outcome) {
    case note_outcome::changed_by_other: return "Update aborted: Notes changed by another user";
    case note_outcome::deleted_by_other: return "Sorry: Notes deleted by another user";
    case note_outcome::added_by_other: return "Sorry: Notes added by another user";
    case note_outcome::in_use: return "Sorry: Notes in use by another user, try again later";
    default: return nullptr;
  }
}

void show_note_outcome(note_outcome outcome) {
  if (const char* text = note_outcome_message(outcome)) message_box("", text, 1);
}

namespace {

note_outcome outcome_of_add(int added) {
  return added == 1 ? note_outcome::written : added == 0 ? note_outcome::added_by_other : note_outcome::in_use;
}

int next_mark(int flags) {
  if (flags & note_preferred) return (flags & ~note_preferred) | note_do_not_use;
  if (flags & note_do_not_use) return flags & ~note_do_not_use;
  return flags | note_preferred;
}

}  // namespace

note_outcome toggle_florist_mark(Cserving_florist& florist) {
  Dflornote note;
  const int found = read_florist_note(note, florist.record, true);
  if (found == note_in_use) return note_outcome::in_use;
  const int flags = next_mark(found ? note.flags : 0);
  note_outcome outcome = note_outcome::written;
  if (found) {
    note.flags = static_cast<std::uint8_t>(flags);
    const bool done = flags != 0 ? rewrite_florist_note(note, true) : delete_florist_note(true);
    if (!done) outcome = note_outcome::in_use;
  } else {
    note.flags = static_cast<std::uint8_t>(flags);
    note.text.clear();
    outcome = outcome_of_add(add_note_as(note, florist.record.phone1, true));
  }
  free_locks();
  florist.note_flags = outcome == note_outcome::written ? flags : florist_note_flags(florist.record);
  return outcome;
}

namespace {

template <class Note>
note_edit<Note> begin_note_edit(const cphone& phone) {
  note_edit<Note> edit;
  const int found = read_note_as(edit.first, phone, false);
  edit.found = found == 1;
  edit.in_use = found == note_in_use;
  edit.shown = edit.first.text;
  return edit;
}

}  // namespace

florist_note_edit begin_florist_note_edit(const Dflorist& florist) {
  return begin_note_edit<Dflornote>(florist.phone1);
}

facility_note_edit begin_facility_note_edit(const Dfacility& facility) {
  return begin_note_edit<Dfacnote>(facility.phone);
}

namespace {

// The optimistic write: the note read again under its lock must still be
// the first copy; then working is written when keep says the record stays,
// else deleted (or, when there was none, added when keep).
template <class Note>
note_outcome commit_note(const cphone& phone, const note_edit<Note>& edit, Note& working, bool keep) {
  if (edit.in_use) return note_outcome::in_use;
  const bool found_first = edit.found;
  const Note& first = edit.first;
  Note now;
  const int found_now = read_note_as(now, phone, true);
  note_outcome outcome = note_outcome::written;
  if (found_now == note_in_use) {
    outcome = note_outcome::in_use;
  } else if (found_first && found_now) {
    if (!(now == first)) {
      outcome = note_outcome::changed_by_other;
    } else if (!(keep ? rewrite_note_as(working, true) : delete_note(note_kind<Note>::file(), true))) {
      outcome = note_outcome::in_use;
    }
  } else if (found_first) {
    outcome = note_outcome::deleted_by_other;
  } else if (found_now) {
    outcome = note_outcome::added_by_other;
  } else if (keep) {
    outcome = outcome_of_add(add_note_as(working, phone, true));
  } else {
    outcome = note_outcome::unchanged;
  }
  free_locks();
  return outcome;
}

}  // namespace

note_outcome commit_florist_note_edit(Cserving_florist& florist, const florist_note_edit& edit,
                                      const std::string& edited) {
  const std::string text = note_stored_text(edited);
  // Compared with the text as the editor gave it back untouched, not with
  // the stored one: opening and leaving the editor must write nothing.
  if (text == note_stored_text(edit.shown)) return note_outcome::unchanged;
  Dflornote working = edit.first;
  working.text = text;
  working.flags = static_cast<std::uint8_t>(text.empty() ? working.flags & ~note_has_text
                                                         : working.flags | note_has_text);
  const note_outcome outcome =
      commit_note(florist.record.phone1, edit, working, working.flags != 0);
  florist.note_flags = florist_note_flags(florist.record);
  return outcome;
}

note_outcome commit_facility_note_edit(const Dfacility& facility, const facility_note_edit& edit,
                                       const std::string& edited) {
  const std::string text = note_stored_text(edited);
  if (text == note_stored_text(edit.shown)) return note_outcome::unchanged;
  Dfacnote working = edit.first;
  working.text = text;
  return commit_note(facility.phone, edit, working, !text.empty());
}
