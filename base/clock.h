// The clock that dates, times and audit entries read. Tests replace it to
// pin "now"; programs leave the system clock in place.
#pragma once

#include <ctime>

using clock_source = std::time_t (*)();

// The current time from the installed source (the system clock by default).
std::time_t clock_now();
// Install a source; null restores the system clock.
void set_clock_source(clock_source source);
