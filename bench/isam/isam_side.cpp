/*
 * Describes the florist-like file as one static IFIL with a plain code index and an upper-cased
 * name index, and hands out its address; node_buffers lets ISAM_BENCH_BUFFERS override a program's
 * buffer count.
 */
#include "bench/isam/isam_side.h"

#include <cstdlib>

namespace bench {

namespace {
char name[] = "flordat.bnc";
SEGDEF code_segments[] = {{0, code_length, SEG_PLAIN}};
SEGDEF name_segments[] = {{name_offset, name_length, SEG_UPPER}};
IDXDEF indexes[] = {
    {code_length, KEY_LEADING, 0, 1, ' ', 1, code_segments, nullptr},
    {name_length + 4, KEY_BOTH, 1, 1, ' ', 1, name_segments, nullptr},
};
IFIL florist_file{name, florist_data, fixed_part, 0, ISAM_VLENGTH, 2, 0, 0, indexes, nullptr, nullptr,
             -1};
}  // namespace

IFIL* florist_ifil(bool shared) {
  // The modes are written into the one static IFIL, so every caller gets the same object and the
  // latest call's modes hold.
  florist_file.data_mode = shared ? ISAM_SHARED | ISAM_VLENGTH : ISAM_VLENGTH;
  florist_file.index_mode = shared ? ISAM_SHARED : ISAM_EXCLUSIVE;
  return &florist_file;
}

std::int16_t node_buffers(std::int16_t program_count) {
  const char* v = std::getenv("ISAM_BENCH_BUFFERS");
  int n = v ? std::atoi(v) : program_count;
  // Unset, non-numeric or below 3 keeps program_count, and above 30000 is capped, so "50000" gives
  // 30000.
  return static_cast<std::int16_t>(n < 3 ? program_count : n > 30000 ? 30000 : n);
}

}  // namespace bench
