// isamcheck: verifies ISAM data and index files and dumps them as text.
// With --keys it checks records against the programs' file definitions: the
// directory's four files and the shop's two notes files; --repair rebuilds
// a notes file pair that a crash damaged.
#include <iostream>

#include "dirfiles/directory_files.h"
#include "dirfiles/notes_record.h"
#include "tools/isamcheck/check.h"

namespace {
// The florist file keeps a florist's further listings beside the keyed one,
// reached through the served-by entries by position alone.
const isamcheck::file_definition known_definitions[] = {
    {&flordat_ifil, false}, {&citydat_ifil},  {&zip_dat_ifil},
    {&fac_dat_ifil},
    // A florist has one note: its phone is the first 10 bytes of the key.
    {&fnotdat_ifil, true, static_cast<int>(note_phone_size), "mknotes"},
    {&hnotdat_ifil, true, 0, "mknotes"},
};
}  // namespace

int main(int argc, char** argv) {
  return isamcheck::run(argc, argv, std::cout, std::cerr, known_definitions);
}
