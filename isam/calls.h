// State and helpers shared by the ISAM-level calls (record calls, reading
// calls and sets).
#pragma once

#include <cstdint>

#include "isam/internal.h"

namespace isam {

// isam_error = code with its file number; returns code.
std::int16_t isam_fail(std::int16_t code, std::int16_t file);

// The data file `datno` of an ISAM call: started, inside the table, opened
// through OPNIFIL/CREIFIL. nullptr with isam_error set otherwise.
file_control_block* isam_data_file(std::int16_t datno);

// Key length of key number `keyno` as its index header holds it.
int key_length_of(std::int16_t keyno);

// Reading calls: the key whose check waits for REDVREC (the key depends on
// the variable part), -1 when none.
extern std::int16_t deferred_check_key;

// Forgets the sets and checks that refer to a data file being closed.
void forget_reading_state(std::int16_t datno);
// Frees the saved sets (CLISAM).
void free_reading_state();

}  // namespace isam
