/*
 * Reports a failed TNZ_ASSERT on stderr after screen_end runs, then aborts the process.
 */
#include "base/check.h"

#include <cstdio>
#include <cstdlib>

#include "base/hooks.h"

void tnz_assert_fail(const char* what, const char* file, int line, const char* function) {
  screen_end();
  std::fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", file, line, function, what);
  std::fflush(stderr);
  std::abort();
}
