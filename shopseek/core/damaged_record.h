// Reading a directory record whole, and the fatal report of one that does
// not decode.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "isam/isam.h"

// The fatal ISAM report of a record of `file` that the handler read without
// fault but that does not decode. The handler's error state still names the
// file of some earlier failed call: the report must name the damaged one.
[[noreturn]] inline void damaged_record_fatal(std::int16_t file, const char* source, int line, const char* activity) {
  isam_error_file = file;
  ct_isam_fatal(source, line, "%s: damaged record", activity);
}

// Reads the file's current record whole (at most size bytes into raw) and
// decodes it; a read that fails or a record that does not decode is the
// fatal report, never a half-filled record.
template <class Record>
void read_current_record(std::int16_t file, unsigned char* raw, std::size_t size, Record& record,
                         bool (*decode)(std::span<const unsigned char>, Record&), const char* activity) {
  if (REDVREC(file, raw, static_cast<std::uint16_t>(size)) != 0) ct_isam_fatal(__FILE__, __LINE__, "%s", activity);
  const std::size_t length = std::min<std::size_t>(CURVLEN(file), size);
  if (!decode({raw, length}, record)) damaged_record_fatal(file, __FILE__, __LINE__, activity);
}
