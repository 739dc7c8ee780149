// Program hooks for the fuzzer: ending the program becomes an exception the
// fuzz target catches, so one input cannot end the whole run.
#pragma once

struct fuzz_exit {
  int status;
};
