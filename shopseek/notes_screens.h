// The notes edit screens: the shop's own notes on a florist (from the
// florist list) or a facility (from the facility list) edited in a pop-up,
// then written only when nobody changed the note meanwhile.
#pragma once

struct Dfacility;
class Cserving_florist;
struct panfcb;

// Each returns 1: the list is shown again.
int edit_florist_notes(Cserving_florist* florist);
int edit_facility_notes(const Dfacility& facility);
