// ISAM side of the benchmark: the florist-like file, loaded with the
// single-user build and read with the multi-user build.
#pragma once

#include "bench/isam/workload.h"
#include "isam/isam.h"

namespace bench {

inline constexpr std::int16_t florist_data = 0;
inline constexpr std::int16_t code_key = 1;
inline constexpr std::int16_t name_key = 2;

// The florist-like IFIL: unique 8-byte code (leading compression, blank =
// no key) and the 60-byte name upper-cased with duplicates (both
// compressions), as the directory's florist file. `shared` picks the modes
// the lookup opens it with (5 and 1) or exclusive ones (4 and 0).
IFIL* florist_ifil(bool shared);

// Node buffers to start the handler with: the program's own count (the
// directory builder's for the load, the lookup's for the reads), or the
// value of ISAM_BENCH_BUFFERS.
inline constexpr std::int16_t builder_buffers = 4096;
inline constexpr std::int16_t lookup_buffers = 12;
std::int16_t node_buffers(std::int16_t program_count);

}  // namespace bench
