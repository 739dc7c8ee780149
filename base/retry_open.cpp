#include "base/retry_open.h"

#include <fcntl.h>
#include <unistd.h>

#include "base/hooks.h"
#include "shared_folders/shared_files.h"

namespace {

// The open, and once more when an idle file gave its descriptor up.
template <class Open>
auto open_sparing(Open open, decltype(open()) failed) {
  auto opened = open();
  if (opened == failed && ct_free_descriptor()) opened = open();
  return opened;
}

}  // namespace

int ct_open(const char* path, int flags, ...) {
  // A file only read (a screen file in the working folder, which others
  // may write) is opened without waiting: a FIFO under its name would hold
  // the program up for ever.
  const bool read_only = (flags & (O_ACCMODE | O_CREAT)) == O_RDONLY;
  return open_sparing(
      [&] { return read_only ? open_regular_for_reading(path, flags & O_NOFOLLOW) : ::open(path, flags, 0666); }, -1);
}

int ct_creat(const char* path) {
  return open_sparing([&] { return ::creat(path, 0666); }, -1);
}

std::FILE* ct_fopen(const char* path, const char* mode) {
  return open_sparing([&] { return std::fopen(path, mode); }, static_cast<std::FILE*>(nullptr));
}
