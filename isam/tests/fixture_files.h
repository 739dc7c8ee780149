// Test files of the ISAM handler: a notes-like file (one short index) and a
// directory-like file (three indexes over florist-sized records), a scratch
// directory to keep them in, and the helper that creates them for tests of
// the multi-user build, which cannot create files itself.
#pragma once

#include <cstdint>
#include <string>

#include "base/testing/scratch_dir.h"
#include "isam/isam.h"

// Notes-like file: fixed part 14, key = 10 characters at 0 and the flag
// byte at 12 (11 bytes, leading compression, no duplicates).
inline constexpr std::int16_t notes_data = 10;
inline constexpr std::int16_t notes_key = 11;
inline constexpr int notes_max_record = 414;
IFIL* notes_ifil();

// Directory-like file: fixed part 668, keys: the 60-character name at 10
// upper-cased with duplicates (key type 12), the 8-character code at 0
// (unique, leading compression, blank code = no key) and the state and city
// with duplicates.
inline constexpr std::int16_t dir_data = 20;
inline constexpr std::int16_t dir_name_key = 21;
inline constexpr std::int16_t dir_code_key = 22;
inline constexpr std::int16_t dir_city_key = 23;
inline constexpr int dir_fixed_part = 668;
inline constexpr int dir_max_record = 668 + 2 * 400;
IFIL* dir_ifil();

// A file whose only index compares backwards (key type 1): sets refuse it.
inline constexpr std::int16_t back_data = 30;
inline constexpr std::int16_t back_key = 31;
IFIL* back_ifil();

// Index-check file: fixed-length records of 20 bytes in 128-byte nodes, so
// that a few records make three levels; an 8-byte key at 0 without
// duplicates and an 8-byte key at 8 with duplicates, neither compressed.
inline constexpr std::int16_t check_data = 40;
inline constexpr std::int16_t check_unique_key = 41;
inline constexpr std::int16_t check_duplicate_key = 42;
inline constexpr int check_record_length = 20;
IFIL* check_ifil();

// Records numbered n for the scan tests: the key text "KEY" and n in five
// digits, as a note's key (then two blanks and the flag 'N') or as a
// directory record's name (its code: n in eight digits).
std::string numbered_key(int n);
std::string numbered_note(int n);
std::string numbered_florist(int n);

// The IFIL of a fixture by name ("notes", "dir", "back" or "check");
// nullptr for others.
IFIL* fixture_ifil(const std::string& name);
// The sectors of the handler that creates a fixture: its node size / 128.
int fixture_sectors(const std::string& name);

// A fresh directory that is the working directory while the object lives.
struct scratch_dir : tnz_test::scratch_cwd {
  scratch_dir() : tnz_test::scratch_cwd("isamtest") {}
};

// Creates the fixture's empty files in the working directory (through the
// single-user build's helper program). 0 on success.
int make_fixture_file(const std::string& name);
// Runs isamcheck over the fixture's files in the working directory; 0 when
// they check clean. Its report goes to the standard error stream.
int check_fixture_file(const std::string& name);
