// The directory write of dirmill against SQLite, one side a process.
//
//   dirmill_store_bench ROOT YEAR BOOK WORKDIR SIDE MODE
//
// Reads the release of ROOT/<year><book>/ as dirmill does (timed apart),
// then writes the florist, city, zip and facility records into one store:
// SIDE isam (the directory's ISAM files in WORKDIR, as dirmill writes them),
// sqlite (WORKDIR/sqlite.db: one transaction, synchronous=OFF, the same
// indexes, each key in a table of its own) or none (the records built and
// encoded, stored nowhere). MODE writer times the writer with the store, as
// a build does; MODE storage first runs the writer into memory (untimed),
// then times the store alone taking the same calls with the records already
// encoded. Prints key=value lines.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/dirmill/sqlite_sink.h"
#include "dirmill/directory_model.h"
#include "dirmill/writing/isam_sink.h"
#include "dirmill/logs.h"
#include "dirmill/program.h"
#include "dirmill/writing/writer.h"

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

// The records built and encoded, stored nowhere; positions count up.
struct Cnull_sink : Cdirectory_sink {
  POINTER next = 1;
  // Key 62 is unique: a second listing of a code goes unkeyed, as in a store.
  // A code's eight bytes as one number: the stand-in for a store should cost
  // the same per florist at any size.
  Cflorist_code_set codes;
  bool add_code(std::span<const unsigned char> r) {
    std::uint64_t code = 0;
    std::memcpy(&code, r.data(), sizeof code);
    return codes.insert(code);
  }
  int add_florist_keyed(std::span<unsigned char> r, POINTER& p) override {
    if (!add_code(r)) return 2;
    p = next++;
    return 0;
  }
  POINTER add_florist_unkeyed(std::span<unsigned char>) override { return next++; }
  bool add_florist_keys(std::span<unsigned char> r, POINTER) override { return add_code(r); }
  void add_city(std::span<unsigned char>) override {}
  void add_zip(std::span<unsigned char>) override {}
  void add_facility(std::span<unsigned char>) override {}
  void florist_add_failed() override { std::exit(1); }
};

// Every call the writer makes, with its record, to be made again on a store.
// A florist position is kept as the number of the florist record (from 1)
// and mapped to the store's own position on the replay.
class Crecording_sink : public Cnull_sink {
 public:
  enum class call { keyed, unkeyed, keys, city, zip, facility };
  struct Ccall {
    call what;
    POINTER florist;  // keys: the florist record's number
    std::vector<unsigned char> record;
  };
  std::vector<Ccall> calls;

  int add_florist_keyed(std::span<unsigned char> r, POINTER& p) override {
    int rc = Cnull_sink::add_florist_keyed(r, p);
    if (rc == 0) calls.push_back({call::keyed, p, {r.begin(), r.end()}});
    return rc;
  }
  POINTER add_florist_unkeyed(std::span<unsigned char> r) override {
    POINTER p = Cnull_sink::add_florist_unkeyed(r);
    calls.push_back({call::unkeyed, p, {r.begin(), r.end()}});
    return p;
  }
  bool add_florist_keys(std::span<unsigned char> r, POINTER p) override {
    if (!Cnull_sink::add_florist_keys(r, p)) return false;
    calls.push_back({call::keys, p, {r.begin(), r.end()}});
    return true;
  }
  void add_city(std::span<unsigned char> r) override { calls.push_back({call::city, 0, {r.begin(), r.end()}}); }
  void add_zip(std::span<unsigned char> r) override { calls.push_back({call::zip, 0, {r.begin(), r.end()}}); }
  void add_facility(std::span<unsigned char> r) override {
    calls.push_back({call::facility, 0, {r.begin(), r.end()}});
  }

  void replay(Cdirectory_sink& sink) {
    std::vector<POINTER> position(next, 0);
    for (Ccall& c : calls) {
      std::span<unsigned char> r(c.record);
      switch (c.what) {
        case call::keyed:
          if (sink.add_florist_keyed(r, position[c.florist]) != 0) sink.florist_add_failed();
          break;
        case call::unkeyed: position[c.florist] = sink.add_florist_unkeyed(r); break;
        case call::keys: sink.add_florist_keys(r, position[c.florist]); break;
        case call::city: sink.add_city(r); break;
        case call::zip: sink.add_zip(r); break;
        case call::facility: sink.add_facility(r); break;
      }
    }
  }
};

std::uintmax_t size_of(const fs::path& dir, std::initializer_list<const char*> names) {
  std::uintmax_t total = 0;
  for (const char* n : names) total += fs::file_size(dir / n);
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string side = argc == 7 ? argv[5] : "", mode = argc == 7 ? argv[6] : "";
  if (argc != 7 || (side != "isam" && side != "sqlite" && side != "none") ||
      (mode != "writer" && mode != "storage")) {
    std::fprintf(stderr, "usage: dirmill_store_bench ROOT YEAR BOOK WORKDIR isam|sqlite|none writer|storage\n");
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
  fs::create_directories(work);

  auto t = std::chrono::steady_clock::now();
  read_release(options);
  link_florist_latlongs();
  std::printf("read_release_s=%.3f\n", seconds_since(t));
  if (::chdir(work.c_str()) != 0) return 1;
  write_side_files(options, "");

  // storage: the writer's calls first, into memory, untimed.
  std::unique_ptr<Crecording_sink> recorded;
  if (mode == "storage") {
    recorded = std::make_unique<Crecording_sink>();
    write_directory_records(*recorded, written_places::released);
  }
  auto run = [&](Cdirectory_sink& sink) {
    if (recorded)
      recorded->replay(sink);
    else
      write_directory_records(sink, written_places::released);
  };

  t = std::chrono::steady_clock::now();
  double cpu = cpu_seconds();
  if (side == "isam") {
    start_isam();
    create_directory_files();
    Cisam_directory_sink sink;
    run(sink);
    close_directory_files();
  } else if (side == "sqlite") {
    Csqlite_directory_sink sink((work / "sqlite.db").string());
    run(sink);
    sink.finish();
  } else {
    Cnull_sink sink;
    run(sink);
  }
  std::printf("write_s=%.3f\nwrite_cpu_s=%.3f\n", seconds_since(t), cpu_seconds() - cpu);
  if (side == "isam")
    std::printf("bytes=%ju\n", size_of(work, {"flordat.qnl", "floridx.qnl", "citydat.qnl", "cityidx.qnl",
                                              "zip_dat.qnl", "zip_idx.qnl", "fac_dat.qnl", "fac_idx.qnl"}));
  else if (side == "sqlite")
    std::printf("bytes=%ju\n", static_cast<std::uintmax_t>(fs::file_size(work / "sqlite.db")));
  std::printf("florists=%zu\n", florist_map.size());
  return 0;
}
