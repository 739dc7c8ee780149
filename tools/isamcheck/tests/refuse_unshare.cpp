// refuse_unshare ERRNO COMMAND [ARGUMENT...]: runs COMMAND with unshare(2)
// failing with ERRNO, as in a container that refuses it. Status 125 where
// no such filter can be had here (the tests then use the repair's own seam),
// 127 when COMMAND cannot be run.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/isamcheck/tests/refuse_unshare.h"

int main(int argc, char** argv) {
  if (argc < 3 || std::atoi(argv[1]) <= 0) {
    std::fputs("usage: refuse_unshare ERRNO COMMAND [ARGUMENT...]\n", stderr);
    return 125;
  }
  if (!isamcheck_test::refuse_unshare(std::atoi(argv[1]))) {
    std::fprintf(stderr, "refuse_unshare: no seccomp filter can be had here (%s)\n", std::strerror(errno));
    return 125;
  }
  ::execvp(argv[2], argv + 2);
  std::fprintf(stderr, "refuse_unshare: %s: %s\n", argv[2], std::strerror(errno));
  return 127;
}
