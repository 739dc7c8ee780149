// The builder's two log streams. Both write to standard output until the
// program decides, from its command line, to silence one of them:
//   release_log  command-line parser, release readers, delta integration;
//   build_log    main phases, delta parser, repository loader.
// Tests point them at a string stream with set_log_target.
#pragma once

#include <ostream>
#include <string_view>

extern std::ostream release_log;
extern std::ostream build_log;

// From now on the log discards everything written to it.
void discard_log(std::ostream& log);
// From now on the log writes to target's buffer (standard output: std::cout).
void set_log_target(std::ostream& log, std::ostream& target);

// A file of the build that could not be written: the message, then (for an
// error number) ": ", the system's text and a line end, and the lines
// naming the probable cause (a full disk, a file size limit, no permission)
// as the ISAM report gives them, on the standard error stream.
void tell_write_failure(std::string_view message, int os_errno);
