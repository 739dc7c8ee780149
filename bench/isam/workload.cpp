/*
 * Builds the benchmark's workload from a fixed seed: records, probe codes and name prefixes. It
 * also runs the SQLite side: a load into a table with a unique code and a name index, keyed reads,
 * an ordered scan and prefix ranges. Every read copies the record into a local buffer so that
 * SQLite does the same fetch as the ISAM side. report_row prints the two timings side by side and
 * flags any difference in the counts.
 */
#include "bench/isam/workload.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <random>

#include "base/byte_order.h"

namespace bench {

namespace {

// The words are in mixed case; name_key upper-cases them, so both the ISAM name index and the
// SQLite name column compare them in one case.
const char* const words[] = {
    "ROSE",   "LILY",    "Tulip", "Daisy",   "ORCHID", "Violet",  "IRIS",   "Aster",
    "Petal",  "BLOOM",   "Garden", "Fern",   "IVY",    "Willow",  "Maple",  "OAK",
    "Cedar",  "PINE",    "Meadow", "Valley", "HILL",   "River",   "Brook",  "Lake",
    "SUNNY",  "Golden",  "Silver", "Royal",  "Grand",  "Main St", "Corner", "Village"};
constexpr int word_count = sizeof words / sizeof words[0];

// Every SQLite failure in this file ends here, with SQLite's own message and exit status 1.
void fail_sqlite(sqlite3* db, const char* what) {
  std::fprintf(stderr, "sqlite: %s: %s\n", what, sqlite3_errmsg(db));
  std::exit(1);
}

// synchronous=OFF is set on every connection and its result is not checked.
sqlite3* open_db(const char* path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path, &db) != SQLITE_OK) fail_sqlite(db, "open");
  sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
  return db;
}

// Opens the read transaction of a phase (one_transaction) or does nothing.
void begin_reading(sqlite3* db, sqlite_reading how) {
  // In autocommit mode nothing is opened, so each statement takes its own implicit transaction.
  if (how == sqlite_reading::one_transaction &&
      sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
    fail_sqlite(db, "begin");
  }
}

void end_reading(sqlite3* db, sqlite_reading how) {
  if (how == sqlite_reading::one_transaction &&
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    fail_sqlite(db, "commit");
  }
}

sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) fail_sqlite(db, sql);
  return st;
}

// The smallest key greater than every key that starts with `prefix`.
std::string prefix_end(std::string prefix) {
  while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xFF) prefix.pop_back();
  // Trailing 0xFF bytes are dropped before the last byte is raised, so "ROSE LI" gives "ROSE LJ",
  // and every name starting "ROSE LI" sorts below it.
  if (!prefix.empty()) prefix.back() = static_cast<char>(prefix.back() + 1);
  return prefix;
}

}  // namespace

std::string florist::name_key() const {
  std::string k = bytes.substr(name_offset, name_length);
  // Casting to unsigned char keeps toupper defined for bytes above 127.
  for (char& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return k;
}

workload make_workload() {
  workload w;
  // The seed is fixed, so the load and read programs each rebuild exactly the same records, probes
  // and prefixes.
  std::mt19937 rng(20261212);
  // Codes are unique 8-digit numbers, loaded in random order.
  std::vector<int> numbers(record_count + probe_count / 10);
  // The values i*37+1000 are distinct, so codes are unique; for example i=1 prints as "00001037".
  // The last probe_count/10 numbers are never loaded and serve as misses.
  for (std::size_t i = 0; i < numbers.size(); ++i) numbers[i] = static_cast<int>(i) * 37 + 1000;
  std::shuffle(numbers.begin(), numbers.end(), rng);
  // About four thousand distinct names, so many florists share a name.
  std::vector<std::string> names;
  for (int i = 0; i < 4000; ++i) {
    std::string n = std::string(words[rng() % word_count]) + " " + words[rng() % word_count] +
                    " FLOWERS " + std::to_string(i % 97);
    // Each name is padded with blanks or cut to name_length.
    n.resize(name_length, ' ');
    names.push_back(n);
  }
  for (int i = 0; i < record_count; ++i) {
    // Each record carries 0 to max_products two-byte entries after its fixed part, so its length
    // varies.
    int n = static_cast<int>(rng() % (max_products + 1));
    std::string rec(fixed_part + 2 * n, '\0');
    char code[16];
    std::snprintf(code, sizeof code, "%08d", numbers[i]);
    rec.replace(code_offset, code_length, code);
    rec.replace(10, name_length, names[rng() % names.size()]);
    // Bytes 72 to 609 get a repeating letter pattern shifted by the record index.
    for (int j = 72; j < 610; ++j) rec[j] = static_cast<char>('a' + (i + j) % 26);
    put_u16(rec.data() + count_offset, static_cast<std::uint16_t>(n));
    for (int j = 0; j < 2 * n; ++j) rec[fixed_part + j] = static_cast<char>(rng());
    w.records.push_back({std::move(rec)});
  }
  for (int i = 0; i < probe_count; ++i) {
    char code[16];
    // Probes 9, 19, 29 and so on come from the unloaded tail, so one probe in ten misses.
    int number = i % 10 == 9 ? numbers[record_count + rng() % (probe_count / 10)]
                             : numbers[rng() % record_count];
    std::snprintf(code, sizeof code, "%08d", number);
    w.probes.push_back(code);
  }
  // A prefix is a name's first word, the blank and two letters of the
  // second word: a few dozen florists each, as a typed search would find.
  for (int i = 0; i < prefix_count; ++i) {
    std::string key = w.records[rng() % record_count].name_key();
    // The prefix runs to two letters past the first blank, so "ROSE LILY FLOWERS 5" gives "ROSE
    // LI" and "MAIN ST OAK FLOWERS 1" gives "MAIN S".
    w.prefixes.push_back(key.substr(0, key.find(' ') + 3));
  }
  return w;
}

void report_row(const char* phase, double isam_ms, double sqlite_ms, long isam_count,
                long sqlite_count) {
  // The ratio is ISAM time over SQLite time, and 0 when the SQLite side reports no time.
  std::printf("%-40s %10.1f %10.1f %8.2f  %8ld %s\n", phase, isam_ms, sqlite_ms,
              sqlite_ms > 0 ? isam_ms / sqlite_ms : 0.0, isam_count,
              isam_count == sqlite_count ? "" : "COUNTS DIFFER");
  if (isam_count != sqlite_count)
    std::printf("  isam %ld, sqlite %ld\n", isam_count, sqlite_count);
  // Flushing keeps each row in order with the other output when stdout is piped.
  std::fflush(stdout);
}

double sqlite_load(const char* path, const workload& w) {
  // The old file is removed so the table is created fresh. The timer starts before the open, so
  // this load time, unlike the read times, includes creating the file and the schema.
  std::remove(path);
  auto start = std::chrono::steady_clock::now();
  sqlite3* db = open_db(path);
  sqlite3_exec(db,
               "CREATE TABLE florist(code BLOB NOT NULL UNIQUE, name BLOB NOT NULL, rec BLOB NOT NULL);"
               "CREATE INDEX florist_name ON florist(name);",
               nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = prepare(db, "INSERT INTO florist(code, name, rec) VALUES(?, ?, ?)");
  for (const florist& f : w.records) {
    std::string code = f.code();
    std::string name = f.name_key();
    sqlite3_bind_blob(ins, 1, code.data(), static_cast<int>(code.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(ins, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    // code and name are locals that are replaced on each pass, so SQLite copies them; rec points
    // into the workload, which outlives the step.
    sqlite3_bind_blob(ins, 3, f.bytes.data(), static_cast<int>(f.bytes.size()), SQLITE_STATIC);
    if (sqlite3_step(ins) != SQLITE_DONE) fail_sqlite(db, "insert");
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) fail_sqlite(db, "commit");
  sqlite3_close(db);
  return elapsed_ms(start);
}

double sqlite_keyed_reads(const char* path, const workload& w, sqlite_reading how, long& found) {
  sqlite3* db = open_db(path);
  // The timer starts after the open, so the read phases leave out the cost of the connection.
  auto start = std::chrono::steady_clock::now();
  begin_reading(db, how);
  sqlite3_stmt* sel = prepare(db, "SELECT rec FROM florist WHERE code = ?");
  char buffer[max_record];
  found = 0;
  for (const std::string& code : w.probes) {
    sqlite3_bind_blob(sel, 1, code.data(), static_cast<int>(code.size()), SQLITE_STATIC);
    // Codes are UNIQUE, so one step finds the record or returns no row on a miss.
    if (sqlite3_step(sel) == SQLITE_ROW) {
      int n = sqlite3_column_bytes(sel, 0);
      // The copy mirrors the ISAM side reading into its buffer, and it assumes no record exceeds
      // max_record.
      std::memcpy(buffer, sqlite3_column_blob(sel, 0), static_cast<std::size_t>(n));
      ++found;
    }
    sqlite3_reset(sel);
  }
  sqlite3_finalize(sel);
  end_reading(db, how);
  double ms = elapsed_ms(start);
  sqlite3_close(db);
  return ms;
}

double sqlite_name_scan(const char* path, long& rows) {
  sqlite3* db = open_db(path);
  auto start = std::chrono::steady_clock::now();
  sqlite3_stmt* sel = prepare(db, "SELECT rec FROM florist ORDER BY name");
  char buffer[max_record];
  rows = 0;
  while (sqlite3_step(sel) == SQLITE_ROW) {
    int n = sqlite3_column_bytes(sel, 0);
    std::memcpy(buffer, sqlite3_column_blob(sel, 0), static_cast<std::size_t>(n));
    ++rows;
  }
  sqlite3_finalize(sel);
  double ms = elapsed_ms(start);
  sqlite3_close(db);
  return ms;
}

double sqlite_prefix_sets(const char* path, const workload& w, sqlite_reading how, long& rows) {
  sqlite3* db = open_db(path);
  auto start = std::chrono::steady_clock::now();
  begin_reading(db, how);
  sqlite3_stmt* sel =
      prepare(db, "SELECT rec FROM florist WHERE name >= ? AND name < ? ORDER BY name");
  char buffer[max_record];
  rows = 0;
  for (const std::string& prefix : w.prefixes) {
    std::string end = prefix_end(prefix);
    sqlite3_bind_blob(sel, 1, prefix.data(), static_cast<int>(prefix.size()), SQLITE_STATIC);
    // end is a fresh local on each pass, so SQLite copies it.
    sqlite3_bind_blob(sel, 2, end.data(), static_cast<int>(end.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(sel) == SQLITE_ROW) {
      int n = sqlite3_column_bytes(sel, 0);
      std::memcpy(buffer, sqlite3_column_blob(sel, 0), static_cast<std::size_t>(n));
      ++rows;
    }
    sqlite3_reset(sel);
  }
  sqlite3_finalize(sel);
  end_reading(db, how);
  double ms = elapsed_ms(start);
  sqlite3_close(db);
  return ms;
}

}  // namespace bench
