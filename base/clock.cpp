/*
 * Keeps one installed time source; without one, clock_now reads std::time.
 */
#include "base/clock.h"

namespace {
clock_source current_source = nullptr;
}

std::time_t clock_now() { return current_source ? current_source() : std::time(nullptr); }

void set_clock_source(clock_source source) { current_source = source; }
