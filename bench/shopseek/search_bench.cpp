// Collecting and ranking the florists of one zip: the zip with the most
// served-by entries of a built directory, looked up as the lookup does it
// (zip record, served-by list, florist reads, distances, note flags, product
// match, rotation), against SQLite answering the same from the same records
// (the zip's served-by rows joined to their florist and note rows in one
// query, tables with indexes, in process) followed by the same ranking.
//
//   search_bench DIRECTORY [runs]      (the directory needs its notes files)
//
// Prints the median and 90th percentile of each over the runs.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/shopseek/busiest_zip.h"
#include "dirfiles/directory_files.h"
#include "dirfiles/records.h"
#include "isam/isam.h"
#include "shopseek/core/directory_open.h"
#include "shopseek/core/eproduct.h"
#include "shopseek/core/notes.h"
#include "shopseek/core/places.h"
#include "shopseek/core/rotation.h"
#include "shopseek/core/serving.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Any failed ISAM step ends the bench at once with the handler's last error code, so no timing is
// taken on a partly opened directory.
void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "search_bench: %s (ISAM error %d)\n", what, isam_error);
    std::exit(1);
  }
}

// Runs one or more statements and exits on the first failure, printing SQLite's message, or a
// question mark when SQLite gives none.
void exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", err ? err : "?");
    std::exit(1);
  }
}

// The same records in SQLite: florists by record position, served-by rows
// by zip, note flags by phone.
void load_sqlite(sqlite3* db, const std::vector<std::unique_ptr<Dzip>>& zips) {
  // Journal and sync are off and the load is one transaction, so the inserts are not committed one
  // by one. servedby's key (zip, city_seq, entry) keeps each zip's entries together in list order.
  exec(db,
       "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;"
       "CREATE TABLE florist(recbyt INTEGER PRIMARY KEY, phone TEXT, record BLOB);"
       "CREATE TABLE servedby(zip TEXT, city_seq INTEGER, entry INTEGER, recbyt INTEGER, flags INTEGER,"
       " weight_class INTEGER, latitude REAL, longitude REAL, PRIMARY KEY(zip, city_seq, entry)) WITHOUT ROWID;"
       "CREATE TABLE note(phone TEXT PRIMARY KEY, flags INTEGER) WITHOUT ROWID;");
  sqlite3_stmt* florist = nullptr;
  sqlite3_stmt* served = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO florist VALUES(?1, ?2, ?3)", -1, &florist, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO servedby VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)", -1, &served, nullptr);
  auto raw = std::make_unique<unsigned char[]>(max_florist_record);
  // isam_current_position after each read is the florist's position in its file. The join matches
  // the served-by entries' recbyt against this value.
  for (int rc = FRSREC(florist_file, raw.get()); rc == 0; rc = NXTREC(florist_file, raw.get())) {
    check(REDVREC(florist_file, raw.get(), max_florist_record) == 0, "reading a florist");
    sqlite3_bind_int64(florist, 1, isam_current_position[florist_file]);
    // The phone column is the 10 bytes at the florist_phone1 offset, copied as text.
    sqlite3_bind_text(florist, 2, reinterpret_cast<const char*>(raw.get()) + record_offset::florist_phone1, 10,
                      SQLITE_TRANSIENT);
    sqlite3_bind_blob(florist, 3, raw.get(), CURVLEN(florist_file), SQLITE_TRANSIENT);
    sqlite3_step(florist);
    sqlite3_reset(florist);
  }
  for (const auto& z : zips) {
    for (int i = 0; i < z->servedby_count; ++i) {
      const Dservedby& e = z->servedbys[static_cast<std::size_t>(i)];
      // Entry i is the position in the zip's served-by list. The zip's own coordinates go on every
      // row, so the query needs no zip table.
      sqlite3_bind_text(served, 1, z->code.data(), z->code.rlen(), SQLITE_TRANSIENT);
      sqlite3_bind_int(served, 2, z->city_seq);
      sqlite3_bind_int(served, 3, i);
      sqlite3_bind_int64(served, 4, e.recbyt);
      sqlite3_bind_int(served, 5, e.flags);
      sqlite3_bind_int(served, 6, e.weight_class);
      sqlite3_bind_double(served, 7, z->latitude);
      sqlite3_bind_double(served, 8, z->longitude);
      sqlite3_step(served);
      sqlite3_reset(served);
    }
  }
  sqlite3_finalize(florist);
  sqlite3_finalize(served);
  exec(db, "COMMIT;");
}

// The products the search asks for: every 7th of the catalogue.
void set_product_filter(Cflorist_search& search) {
  // With 15 products the filter holds 0, 7 and 14. An empty catalogue leaves the filter empty.
  for (std::size_t p = 0; p < products.size(); p += 7) search.product_filter.push_back(static_cast<std::uint16_t>(p));
}

// Rebuilds the shared ranked_florists from pointers into list, so list must outlive the use of the
// ranking. Only asb entries get zip mark 1, and matching runs before the ranking.
void rank(std::vector<Cserving_florist>& list) {
  ranked_florists.clear();
  for (Cserving_florist& f : list) {
    f.zip_mark = f.servedby_kind == servedby_kind_asb ? 1 : 0;
    ranked_florists.push_back(&f);
  }
  match_ranked_florists();
  rank_florists();
}

std::size_t lookup_isam(const std::string& code, Cflorist_search& search) {
  // Static, so the decoded zip and the list keep their storage between runs, and ranked_florists'
  // pointers into list stay valid after return.
  static auto zip = std::make_unique<Dzip>();
  static std::vector<Cserving_florist> list;
  list.clear();
  // A zip that is not found counts as zero florists.
  if (zip_lookup(code, *zip) != 0) return 0;
  search.latitude = zip->latitude;
  search.longitude = zip->longitude;
  load_servedbys(list, zip->servedbys.data(), zip->servedby_count);
  rank(list);
  return ranked_florists.size();
}

std::size_t lookup_sqlite(sqlite3_stmt* query, const std::string& code, Cflorist_search& search) {
  static std::vector<Cserving_florist> list;
  list.clear();
  // The previous call stepped the statement to its end, so it must be reset before it can run
  // again with a new binding.
  sqlite3_reset(query);
  // code outlives the step loop, so SQLite may use its bytes without copying them.
  sqlite3_bind_text(query, 1, code.data(), static_cast<int>(code.size()), SQLITE_STATIC);
  while (sqlite3_step(query) == SQLITE_ROW) {
    // Every row carries the same zip coordinates, so overwriting them on each row leaves the right
    // values.
    search.latitude = sqlite3_column_double(query, 3);
    search.longitude = sqlite3_column_double(query, 4);
    Cserving_florist& f = list.emplace_back();
    const auto* blob = static_cast<const unsigned char*>(sqlite3_column_blob(query, 2));
    decode_florist({blob, static_cast<std::size_t>(sqlite3_column_bytes(query, 2))}, f.record);
    const int flags = sqlite3_column_int(query, 0);
    f.distance_miles = florist_distance(search, f.record, false);
    // The flag bits are tested in order: asb wins over the second mark, and an entry with neither
    // is plain.
    f.servedby_kind = (flags & servedby_asb) ? servedby_kind_asb
                      : (flags & servedby_second_mark) ? servedby_kind_second
                                                          : servedby_kind_plain;
    f.sequence = static_cast<std::int16_t>(flags & servedby_sequence_mask);
    f.weight_class = sqlite3_column_int(query, 1);
    // Column 5 comes from the LEFT JOIN; when no note row matches it is NULL, which
    // sqlite3_column_int reads as 0.
    f.note_flags = sqlite3_column_int(query, 5);
  }
  rank(list);
  return ranked_florists.size();
}

// Returns each run's time in microseconds, sorted ascending, so report can index the median and
// percentile directly.
template <class F>
std::vector<double> time_runs(int runs, F&& run) {
  std::vector<double> us;
  for (int i = 0; i < runs; ++i) {
    const auto t = clock_type::now();
    run();
    us.push_back(std::chrono::duration<double, std::micro>(clock_type::now() - t).count());
  }
  std::sort(us.begin(), us.end());
  return us;
}

void report(const char* name, const std::vector<double>& us) {
  // With 1000 runs the median is element 500 and p90 element 900.
  std::printf("%-44s median %8.1f us   p90 %8.1f us\n", name, us[us.size() / 2], us[us.size() * 9 / 10]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || ::chdir(argv[1]) != 0) {
    std::fprintf(stderr, "usage: search_bench DIRECTORY [runs]\n");
    return 2;
  }
  const int runs = argc > 2 ? std::atoi(argv[2]) : 1000;
  check(INTISAM(12, 135, 4) == 0, "INTISAM");
  // Every file the lookups read is opened before the first one; a failure prints the name of the
  // file that did not open.
  for (IFIL* f : {&flordat_ifil, &citydat_ifil, &zip_dat_ifil, &fnotdat_ifil}) check(open_directory_file(f) == 0, f->name);
  check(read_weights_file("weights.qnl", directory_weights), "reading weights.qnl");
  eproduct_load();
  Cflorist_search search;
  set_product_filter(search);
  // The distance and ranking code read the search through current_search. The pointer refers to
  // this local for the rest of main.
  current_search = &search;

  std::vector<std::unique_ptr<Dzip>> zips;
  // zips receives every decoded zip for the SQLite loads, so the ISAM zip file is walked only
  // once.
  const std::unique_ptr<Dzip> busiest = busiest_zip(&zips);
  const std::string code(busiest->code.data(), static_cast<std::size_t>(busiest->code.rlen()));
  std::printf("busiest zip %s: %d served-by entries\n", code.c_str(), busiest->servedby_count);

  // In memory, and in a file beside the directory (its pages cached by
  // SQLite between queries, as the ISAM files' are by the system).
  sqlite3* db = nullptr;
  check(sqlite3_open(":memory:", &db) == SQLITE_OK, "sqlite3_open");
  load_sqlite(db, zips);
  // Removing the file first keeps the CREATE TABLE statements from failing on tables left by a
  // previous run of the bench.
  std::remove("search_bench.sqlite");
  sqlite3* file_db = nullptr;
  check(sqlite3_open("search_bench.sqlite", &file_db) == SQLITE_OK, "sqlite3_open file");
  load_sqlite(file_db, zips);
  // Both databases get the same statement text, each prepared against its own connection. ORDER BY
  // s.entry returns the rows in served-by list order.
  const char* join =
      "SELECT s.flags, s.weight_class, f.record, s.latitude, s.longitude, n.flags"
      " FROM servedby s JOIN florist f ON f.recbyt = s.recbyt"
      " LEFT JOIN note n ON n.phone = f.phone"
      " WHERE s.zip = ?1 AND s.city_seq = 1 ORDER BY s.entry";
  sqlite3_stmt* query = nullptr;
  sqlite3_prepare_v2(db, join, -1, &query, nullptr);
  sqlite3_stmt* file_query = nullptr;
  sqlite3_prepare_v2(file_db, join, -1, &file_query, nullptr);

  // Fixing rand's seed makes repeated runs of the bench start from the same sequence.
  std::srand(1);
  // One untimed lookup per side gives the two counts printed for comparison.
  const std::size_t isam_count = lookup_isam(code, search);
  const std::size_t sqlite_count = lookup_sqlite(query, code, search);
  std::printf("florists ranked: ISAM %zu, SQLite %zu; runs: %d\n", isam_count, sqlite_count, runs);
  const auto isam_us = time_runs(runs, [&] { lookup_isam(code, search); });
  const auto sqlite_us = time_runs(runs, [&] { lookup_sqlite(query, code, search); });
  const auto file_us = time_runs(runs, [&] { lookup_sqlite(file_query, code, search); });
  report("shopseek (ISAM files) collect and rank", isam_us);
  report("SQLite in memory (one join) collect and rank", sqlite_us);
  report("SQLite file (one join) collect and rank", file_us);
  // A median of 300 us against 600 us prints 0.50: below 1, the ISAM side is faster.
  std::printf("ratio ISAM / SQLite in memory (median): %.2f\n", isam_us[isam_us.size() / 2] / sqlite_us[sqlite_us.size() / 2]);
  std::printf("ratio ISAM / SQLite file (median): %.2f\n", isam_us[isam_us.size() / 2] / file_us[file_us.size() / 2]);
  sqlite3_finalize(query);
  sqlite3_finalize(file_query);
  sqlite3_close(db);
  sqlite3_close(file_db);
  // The file database is deleted once both connections are closed.
  std::remove("search_bench.sqlite");
  CLISAM();
  return 0;
}
