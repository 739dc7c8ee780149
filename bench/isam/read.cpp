// Reading the loaded florist-like files: keyed reads with misses, an ordered
// scan by name fetching every record, and prefix sets, on the ISAM
// handler's multi-user build against SQLite. `isam_bench_read exclusive`
// opens the ISAM files exclusively instead of shared (as the lookup does).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/isam/isam_side.h"

namespace {

using namespace bench;

char buffer[max_record];

bool read_whole() { return REDVREC(florist_data, buffer, sizeof buffer) == 0; }

double keyed_reads(const workload& w, long& found) {
  auto start = std::chrono::steady_clock::now();
  found = 0;
  for (const std::string& code : w.probes) {
    int rc = EQLREC(code_key, code.data(), buffer);
    if (rc == 0 && read_whole()) ++found;
  }
  return elapsed_ms(start);
}

double name_scan(long& rows) {
  auto start = std::chrono::steady_clock::now();
  rows = 0;
  for (int rc = FRSREC(name_key, buffer); rc == 0; rc = NXTREC(name_key, buffer))
    if (read_whole()) ++rows;
  return elapsed_ms(start);
}

double prefix_sets(const workload& w, long& rows) {
  auto start = std::chrono::steady_clock::now();
  rows = 0;
  for (const std::string& prefix : w.prefixes) {
    for (int rc = FRSSET(name_key, prefix.data(), buffer, static_cast<std::int16_t>(prefix.size())); rc == 0;
         rc = NXTSET(name_key, buffer))
      if (read_whole()) ++rows;
  }
  return elapsed_ms(start);
}

}  // namespace

int main(int argc, char** argv) {
  bool shared = !(argc > 1 && std::strcmp(argv[1], "exclusive") == 0);
  // A second argument runs one phase only (keyed, scan or sets), for
  // counting its system calls.
  std::string only = argc > 2 ? argv[2] : "";
  auto run = [&](const char* phase) { return only.empty() || only == phase; };
  workload w = make_workload();
  if (INTISAM(node_buffers(lookup_buffers), 16, 4) != 0 || OPNIFIL(florist_ifil(shared)) != 0) {
    std::fprintf(stderr, "open failed: %d on file %d\n", isam_error, isam_error_file);
    return 1;
  }
  std::printf("(ISAM files opened %s)\n", shared ? "shared, as the lookup opens them" : "exclusive");
  long isam_n = 0;
  long sqlite_n = 0;
  bool sqlite = std::getenv("ISAM_BENCH_NO_SQLITE") == nullptr;
  // Phases of many statements are set against SQLite both ways: autocommit
  // takes SQLite's file lock per read, one read transaction is its best.
  struct sqlite_mode {
    sqlite_reading how;
    const char* suffix;
  };
  const sqlite_mode modes[] = {{sqlite_reading::autocommit, ", autocommit"},
                               {sqlite_reading::one_transaction, ", one transaction"}};
  if (run("keyed")) {
    double isam_ms = keyed_reads(w, isam_n);
    for (const sqlite_mode& m : modes) {
      double sqlite_ms = sqlite ? sqlite_keyed_reads("florist.sqlite", w, m.how, sqlite_n) : 0;
      report_row((std::string("keyed reads (10% misses)") + m.suffix).c_str(), isam_ms, sqlite_ms, isam_n,
                 sqlite ? sqlite_n : isam_n);
    }
  }
  if (run("scan")) {
    double isam_ms = name_scan(isam_n);
    double sqlite_ms = sqlite ? sqlite_name_scan("florist.sqlite", sqlite_n) : 0;
    report_row("scan by name + fetch", isam_ms, sqlite_ms, isam_n, sqlite ? sqlite_n : isam_n);
  }
  if (run("sets")) {
    double isam_ms = prefix_sets(w, isam_n);
    for (const sqlite_mode& m : modes) {
      double sqlite_ms = sqlite ? sqlite_prefix_sets("florist.sqlite", w, m.how, sqlite_n) : 0;
      report_row((std::string("prefix sets (2,000)") + m.suffix).c_str(), isam_ms, sqlite_ms, isam_n,
                 sqlite ? sqlite_n : isam_n);
    }
  }
  CLIFIL(florist_ifil(shared));
  CLISAM();
  return 0;
}
