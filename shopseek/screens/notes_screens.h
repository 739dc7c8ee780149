// The notes edit screens: the shop's own notes on a florist (from the
// florist list) or a facility (from the facility list) edited in a pop-up,
// then written only when nobody changed the note meanwhile.
#pragma once

#include "forms/forms.h"

struct Dfacility;
class Cserving_florist;
struct panfcb;

// Each returns 1: the list is shown again.
int edit_florist_notes(Cserving_florist* florist);
int edit_facility_notes(const Dfacility& facility);

// The key that opens the notes of the line a list highlights: Alt+N, or N,
// n or Ctrl+N typed (code 0, the character in letter).
inline constexpr PP16 key_notes = pa_alt_key('N');
inline constexpr bool is_notes_key(int code, int letter) {
  return code == key_notes || (code == 0 && (letter == 'N' || letter == 'n' || letter == 'N' - '@'));
}
