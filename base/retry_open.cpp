#include "base/retry_open.h"

#include <fcntl.h>
#include <unistd.h>

#include "base/hooks.h"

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
  return open_sparing([&] { return ::open(path, flags, 0666); }, -1);
}

int ct_creat(const char* path) {
  return open_sparing([&] { return ::creat(path, 0666); }, -1);
}

std::FILE* ct_fopen(const char* path, const char* mode) {
  return open_sparing([&] { return std::fopen(path, mode); }, static_cast<std::FILE*>(nullptr));
}
