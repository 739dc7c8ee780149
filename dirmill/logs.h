// The builder's two log streams. Both write to standard output until the
// program decides, from its command line, to silence one of them:
//   release_log  command-line parser, release readers, delta integration;
//   build_log    main phases, delta parser, repository loader.
// Tests point them at a string stream with set_log_target.
#pragma once

#include <ostream>

extern std::ostream release_log;
extern std::ostream build_log;

// From now on the log discards everything written to it.
void discard_log(std::ostream& log);
// From now on the log writes to target's buffer (standard output: std::cout).
void set_log_target(std::ostream& log, std::ostream& target);
