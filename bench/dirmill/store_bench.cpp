// Where dirmill's time goes, and the directory write against SQLite.
//
//   dirmill_store_bench ROOT YEAR BOOK WORKDIR
//
// Reads the release of ROOT/<year><book>/ as dirmill does (timed), then
// writes the same florist, city, zip and facility records twice: into the
// ISAM files (WORKDIR/isam) and into SQLite (WORKDIR/sqlite.db: one
// transaction, synchronous=OFF, the same indexes). Prints key=value lines.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/dirmill/sqlite_sink.h"
#include "dirmill/directory_model.h"
#include "dirmill/isam_sink.h"
#include "dirmill/logs.h"
#include "dirmill/program.h"
#include "dirmill/writer.h"

namespace fs = std::filesystem;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// User and system time of this process: on a loaded machine the wall time
// of a phase also counts the time other programs had the core.
double cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

void forget_positions() {
  for (auto& [number, listings] : florist_map)
    for (Cflorist& listing : listings) listing.recbyt = 0;
}

std::uintmax_t size_of(const fs::path& dir, std::initializer_list<const char*> names) {
  std::uintmax_t total = 0;
  for (const char* n : names) total += fs::file_size(dir / n);
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: dirmill_store_bench ROOT YEAR BOOK WORKDIR\n");
    return 2;
  }
  discard_log(release_log);
  discard_log(build_log);
  Cdirmill_options options;
  options.year_text = argv[2];
  options.year = std::atoi(argv[2]);
  options.book = argv[3];
  options.root = fs::absolute(argv[1]).string() + "/" + options.year_text + options.book + "/";
  fs::path work = fs::absolute(argv[4]);
  fs::remove_all(work);
  fs::create_directories(work / "isam");

  auto t = std::chrono::steady_clock::now();
  read_release(options);
  link_florist_latlongs();
  double read_s = seconds_since(t);

  if (::chdir((work / "isam").c_str()) != 0) return 1;
  t = std::chrono::steady_clock::now();
  write_side_files(options, "");
  double side_s = seconds_since(t);

  t = std::chrono::steady_clock::now();
  double cpu = cpu_seconds();
  write_directory();
  double isam_s = seconds_since(t);
  double isam_cpu_s = cpu_seconds() - cpu;

  forget_positions();
  t = std::chrono::steady_clock::now();
  cpu = cpu_seconds();
  {
    Csqlite_directory_sink sink((work / "sqlite.db").string());
    write_directory_records(sink);
    sink.finish();
  }
  double sqlite_s = seconds_since(t);
  double sqlite_cpu_s = cpu_seconds() - cpu;

  forget_positions();
  t = std::chrono::steady_clock::now();
  {
    // The writer alone: records built and encoded, stored nowhere.
    struct Cnull_sink : Cdirectory_sink {
      POINTER next = 1;
      int add_florist_keyed(std::span<unsigned char>, POINTER& p) override { p = next++; return 0; }
      POINTER add_florist_unkeyed(std::span<unsigned char>) override { return next++; }
      bool add_florist_keys(std::span<unsigned char>, POINTER) override { return true; }
      void add_city(std::span<unsigned char>) override {}
      void add_zip(std::span<unsigned char>) override {}
      void add_facility(std::span<unsigned char>) override {}
      void florist_add_failed() override { std::exit(1); }
    } sink;
    write_directory_records(sink);
  }
  double model_s = seconds_since(t);

  fs::path isam = work / "isam";
  std::printf("florists=%zu\ncities=%zu\nzips=%zu\nfacilities=%zu\n", florist_map.size(), cities_by_number.size(),
              zip_map.size(), facility_map.size());
  std::printf("read_release_s=%.3f\nside_files_s=%.3f\nwriter_without_storage_s=%.3f\n", read_s, side_s, model_s);
  std::printf("isam_directory_write_s=%.3f\nsqlite_directory_write_s=%.3f\nisam_over_sqlite=%.2f\n", isam_s,
              sqlite_s, isam_s / sqlite_s);
  std::printf("isam_directory_write_cpu_s=%.3f\nsqlite_directory_write_cpu_s=%.3f\nisam_over_sqlite_cpu=%.2f\n",
              isam_cpu_s, sqlite_cpu_s, isam_cpu_s / sqlite_cpu_s);
  std::printf("isam_bytes=%ju\nsqlite_bytes=%ju\n",
              size_of(isam, {"flordat.qnl", "floridx.qnl", "citydat.qnl", "cityidx.qnl", "zip_dat.qnl",
                             "zip_idx.qnl", "fac_dat.qnl", "fac_idx.qnl"}),
              static_cast<std::uintmax_t>(fs::file_size(work / "sqlite.db")));
  return 0;
}
