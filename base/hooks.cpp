// The parts of the hook set that are the same in every program.
#include "base/hooks.h"

namespace {
descriptor_release_fn descriptor_release = nullptr;
}

int check_abort_print() {
  return escape_pending() ? ask_abort_print(15) : 0;
}

void set_descriptor_release(descriptor_release_fn fn) { descriptor_release = fn; }

int ct_free_descriptor() { return descriptor_release ? descriptor_release() : 0; }
