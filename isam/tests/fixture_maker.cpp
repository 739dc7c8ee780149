// Creates a test fixture's empty ISAM files in the working directory with
// the single-user build: fixture_maker notes|dir|back|check
#include <cstdio>

#include "isam/isam.h"
#include "isam/tests/fixture_files.h"

int main(int argc, char** argv) {
  IFIL* ifil = argc == 2 ? fixture_ifil(argv[1]) : nullptr;
  if (ifil == nullptr) {
    std::fprintf(stderr, "usage: fixture_maker notes|dir|back|check\n");
    return 2;
  }
  isam_sync = 0;
  const auto sectors = static_cast<std::int16_t>(fixture_sectors(argv[1]));
  // The handler creates files new only: an earlier fixture goes first.
  ct_remove_files(ifil);
  if (INTISAM(6, 64, sectors) != 0 || CREIFIL(ifil) != 0 || CLIFIL(ifil) != 0 || CLISAM() != 0) {
    std::fprintf(stderr, "fixture_maker: ISAM error %d on file %d\n", isam_error, isam_error_file);
    return 1;
  }
  return 0;
}
