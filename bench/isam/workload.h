// The florist-like workload shared by the ISAM and SQLite sides of the
// benchmark: the same records, keys and probes in both programs, generated
// from a fixed seed.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

inline constexpr int record_count = 20000;
inline constexpr int fixed_part = 668;
inline constexpr int code_offset = 0;
inline constexpr int code_length = 8;
inline constexpr int name_offset = 10;
inline constexpr int name_length = 60;
inline constexpr int count_offset = 666;
inline constexpr int max_products = 60;
inline constexpr int max_record = fixed_part + 2 * max_products;
// Keyed reads per run, one in ten for a code that is not on file.
inline constexpr int probe_count = 20000;
// Name prefixes looked up as sets.
inline constexpr int prefix_count = 2000;

struct florist {
  std::string bytes;  // the whole record, 668 + 2n bytes
  std::string code() const { return bytes.substr(code_offset, code_length); }
  // The name as the name index holds it: upper-cased.
  std::string name_key() const;
};

struct workload {
  std::vector<florist> records;     // in load order
  std::vector<std::string> probes;  // codes to read, some missing
  std::vector<std::string> prefixes;
};

workload make_workload();

// Milliseconds since `start`.
inline double elapsed_ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// One row of the report: the phase, both times and the ratio ISAM / SQLite
// (below 1 = the ISAM handler is faster), with a count both sides must agree
// on.
void report_row(const char* phase, double isam_ms, double sqlite_ms, long isam_count,
                long sqlite_count);

// SQLite side: the same workload in one table with a unique code column and
// an index on the upper-cased name.
double sqlite_load(const char* path, const workload& w);
// Reads of many statements run either each in its own transaction
// (autocommit: SQLite takes and drops its file lock per statement) or all
// inside one read transaction, SQLite's fastest fair setting for a reader.
enum class sqlite_reading { autocommit, one_transaction };
double sqlite_keyed_reads(const char* path, const workload& w, sqlite_reading how, long& found);
double sqlite_name_scan(const char* path, long& rows);
double sqlite_prefix_sets(const char* path, const workload& w, sqlite_reading how, long& rows);

}  // namespace bench
