// Bulk load of the florist-like workload: the ISAM handler's single-user
// build (sync off and node buffers as the directory builder loads) against SQLite in one
// transaction with synchronous=OFF. Run in an empty directory; leaves the
// files for isam_bench_read.
#include <cstdio>

#include "bench/isam/isam_side.h"

int main() {
  using namespace bench;
  workload w = make_workload();
  isam_sync = 0;
  auto start = std::chrono::steady_clock::now();
  if (INTISAM(node_buffers(builder_buffers), 16, 4) != 0 || CREIFIL(florist_ifil(false)) != 0) {
    std::fprintf(stderr, "create failed: %d on file %d\n", isam_error, isam_error_file);
    return 1;
  }
  long added = 0;
  std::string record;
  for (const florist& f : w.records) {
    record = f.bytes;
    if (ADDVREC(florist_data, record.data(), static_cast<std::uint16_t>(record.size())) != 0) {
      std::fprintf(stderr, "ADDVREC failed: %d on file %d\n", isam_error, isam_error_file);
      return 1;
    }
    ++added;
  }
  if (CLIFIL(florist_ifil(false)) != 0 || CLISAM() != 0) {
    std::fprintf(stderr, "close failed: %d\n", isam_error);
    return 1;
  }
  double isam_ms = elapsed_ms(start);
  double sqlite_ms = sqlite_load("florist.sqlite", w);
  std::printf("%-40s %10s %10s %8s  %8s\n", "phase", "isam ms", "sqlite ms", "ratio", "rows");
  report_row("bulk load 20,000 records", isam_ms, sqlite_ms, added, record_count);
  return 0;
}
