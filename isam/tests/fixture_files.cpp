/*
 * Holds the four fixtures' file layouts as static tables of key segments, index definitions and
 * IFILs, and builds numbered sample records that fit those layouts. Fixture names map to those
 * tables. make_fixture_file creates a fixture's files by running the maker program as a child
 * process. check_fixture_file runs isamcheck in this process on the data file and, when there are
 * indexes, on the index file checked against its data file.
 */
#include "isam/tests/fixture_files.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "tools/isamcheck/check.h"

namespace {

char notes_name[] = "notedat.tst";
SEGDEF notes_segments[] = {{0, 10, SEG_PLAIN}, {12, 1, SEG_PLAIN}};
IDXDEF notes_indexes[] = {{11, KEY_LEADING, 0, 0, 0, 2, notes_segments, nullptr}};
IFIL notes{notes_name, notes_data, 14, 4096, ISAM_SHARED | ISAM_VLENGTH, 1, 4096, ISAM_SHARED,
           notes_indexes, nullptr, nullptr, -1};

char dir_name[] = "flordat.tst";
SEGDEF dir_name_segments[] = {{10, 60, SEG_UPPER}};
SEGDEF dir_code_segments[] = {{0, 8, SEG_PLAIN}};
SEGDEF dir_city_segments[] = {{240, 2, SEG_PLAIN}, {208, 31, SEG_UPPER}};
IDXDEF dir_indexes[] = {
    {64, KEY_BOTH, 1, 1, ' ', 1, dir_name_segments, nullptr},
    {8, KEY_LEADING, 0, 1, ' ', 1, dir_code_segments, nullptr},
    {37, KEY_PLAIN, 1, 0, 0, 2, dir_city_segments, nullptr},
};
IFIL dir{dir_name, dir_data, dir_fixed_part, 0, ISAM_SHARED | ISAM_VLENGTH, 3, 0, ISAM_SHARED,
         dir_indexes, nullptr, nullptr, -1};

char back_name[] = "backdat.tst";
SEGDEF back_segments[] = {{0, 10, SEG_PLAIN}};
IDXDEF back_indexes[] = {{10, KEY_BACKWARD, 0, 0, 0, 1, back_segments, nullptr}};
IFIL back{back_name, back_data, 20, 0, ISAM_SHARED | ISAM_VLENGTH, 1, 0, ISAM_SHARED,
          back_indexes, nullptr, nullptr, -1};

char check_name[] = "chekdat.tst";
SEGDEF check_unique_segments[] = {{0, 8, SEG_PLAIN}};
SEGDEF check_duplicate_segments[] = {{8, 8, SEG_PLAIN}};
IDXDEF check_indexes[] = {
    {8, KEY_PLAIN, 0, 0, 0, 1, check_unique_segments, nullptr},
    {12, KEY_PLAIN, 1, 0, 0, 1, check_duplicate_segments, nullptr},
};
IFIL check{check_name, check_data, check_record_length, 0, ISAM_SHARED, 2, 0, ISAM_SHARED,
           check_indexes, nullptr, nullptr, -1};

int run(const std::string& command) {
  int status = std::system(command.c_str());
  // A child stopped by a signal gives 128, so callers still see a failure rather than a raw wait
  // status.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

}  // namespace

std::string numbered_key(int n) {
  char b[16];
  // For n = 42 this gives "KEY00042", eight characters.
  std::snprintf(b, sizeof b, "KEY%05d", n);
  return b;
}

std::string numbered_note(int n) {
  // For n = 7 this builds "KEY00007" and two blanks (the 10-byte key at 0), two NULs, 'N' at 12
  // (the flag byte), a NUL, then the variable part "note text" ending in a NUL. The first 14 bytes
  // fill the fixed part.
  std::string r = numbered_key(n) + "  ";
  r.append(2, '\0');
  r += "N";
  r.append(1, '\0');
  return r + "note text" + std::string(1, '\0');
}

std::string numbered_florist(int n) {
  // The record starts as all blanks. For n = 3, "00000003" goes at 0 as the code and "KEY00003" at
  // 10, leaving the rest of the 60-character name blank.
  std::string r(static_cast<std::size_t>(dir_fixed_part), ' ');
  char code[16];
  std::snprintf(code, sizeof code, "%08d", n);
  r.replace(0, 8, code);
  r.replace(10, 8, numbered_key(n));
  return r;
}

IFIL* notes_ifil() { return &notes; }
IFIL* dir_ifil() { return &dir; }
IFIL* back_ifil() { return &back; }
IFIL* check_ifil() { return &check; }

IFIL* fixture_ifil(const std::string& name) {
  if (name == "notes") return &notes;
  if (name == "dir") return &dir;
  if (name == "back") return &back;
  if (name == "check") return &check;
  return nullptr;
}

int fixture_sectors(const std::string& name) { return name == "check" ? 1 : 4; }

int make_fixture_file(const std::string& name) {
  return run(std::string(ISAM_FIXTURE_MAKER) + " " + name);
}

int check_fixture_file(const std::string& name) {
  IFIL* ifil = fixture_ifil(name);
  // An unknown name gives 2, kept apart from 1 for files that fail the check.
  if (ifil == nullptr) return 2;
  std::string data = ifil->name;
  std::string index = data;
  // Each fixture name has "dat" at offset 4, so "chekdat.tst" becomes "chekidx.tst".
  index.replace(4, 3, "idx");
  // As isamcheck --quiet checks them, in this process: the tests check
  // after every call they fail, hundreds of times a test.
  const auto sound = [](const isamcheck::result& r) { return r.readable && r.problems.empty(); };
  const bool data_sound = sound(isamcheck::check_file(data));
  const bool index_sound = ifil->index_count == 0 || sound(isamcheck::check_file(index, nullptr, data));
  return data_sound && index_sound ? 0 : 1;
}
