// Kept apart from the readers so that a harness that must outlive a fatal
// ending (the release fuzzer) can link its own end_build in place of this one.
#include <cstdlib>
#include <iostream>

#include "dirmill/reading/flatfile.h"
#include "dirmill/logs.h"

void end_build(int status) {
  release_log.flush();
  build_log.flush();
  std::cout.flush();
  std::cerr.flush();
  std::exit(status);
}
