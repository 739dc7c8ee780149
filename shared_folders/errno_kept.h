// errno kept as it was for as long as an errno_kept lives: a clean-up after
// a failed call (a close, a removal, a block given back) and a message's
// own look-ups (whose a file is, where a folder is now) make calls of their
// own, and the report that follows names the failed call's errno, not
// theirs.
#pragma once

#include <cerrno>

class errno_kept {
 public:
  errno_kept() = default;
  errno_kept(const errno_kept&) = delete;
  errno_kept& operator=(const errno_kept&) = delete;
  ~errno_kept() { errno = saved_; }

 private:
  int saved_ = errno;
};
