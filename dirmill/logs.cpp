#include "dirmill/logs.h"

#include <iostream>

std::ostream release_log{std::cout.rdbuf()};
std::ostream build_log{std::cout.rdbuf()};

void silence_log(std::ostream& log) {
  // A stream without a buffer is in a failed state: insertions stop at the
  // sentry without formatting anything.
  log.rdbuf(nullptr);
}

void redirect_log(std::ostream& log, std::streambuf* to) {
  log.rdbuf(to);
  log.clear();
}
