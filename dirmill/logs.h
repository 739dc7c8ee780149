// The builder's two log streams.
//
// Both write to standard output until the command line says otherwise:
//   release_log  command-line parser, release readers, delta integration;
//                kept only with -v / --verbose.
//   build_log    main phases, delta parser, repository loader; kept only
//                when some argument begins with "-v".
// A silenced stream has no buffer: every insertion is a cheap no-op, which
// matters because the readers log per record.
#pragma once

#include <ostream>

extern std::ostream release_log;
extern std::ostream build_log;

// Send everything written to the stream nowhere (and make writes cheap).
void silence_log(std::ostream& log);
// Point the stream at another buffer (tests capture logs this way).
void redirect_log(std::ostream& log, std::streambuf* to);
