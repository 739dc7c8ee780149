/*
 * Writes the directory writer's records into a fresh SQLite file whose tables mirror the ISAM
 * indexes. The constructor creates the schema, opens one transaction and prepares one insert
 * statement per table; each add method resets, binds and steps its statement, and finish commits.
 * Florist positions count up in last_florist_. A duplicate florist key returns false or 2, and any
 * other SQLite failure prints the error and exits.
 */
#include "bench/dirmill/sqlite_sink.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "base/byte_order.h"

namespace {

[[noreturn]] void die(sqlite3* db, const char* what) {
  std::fprintf(stderr, "sqlite: %s: %s\n", what, sqlite3_errmsg(db));
  std::exit(1);
}

// The key bytes as the ISAM segments build them.
std::string upper(const unsigned char* p, std::size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

void bind_text(sqlite3_stmt* s, int i, const std::string& text) {
  // Keys are bound as blobs with SQLITE_TRANSIENT because callers pass temporary strings that are
  // destroyed before the step; blobs compare byte by byte.
  sqlite3_bind_blob(s, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

bool all_blank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' '; });
}

}  // namespace

Csqlite_directory_sink::Csqlite_directory_sink(const std::string& path) {
  // Removing the old file gives every run empty tables; a failed remove, such as when there is no
  // file, is ignored.
  std::remove(path.c_str());
  if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) die(db_, "open");
  exec("PRAGMA synchronous=OFF");
  exec("PRAGMA journal_mode=OFF");
  // The florist records in their own table and each florist key in a table
  // of its own, WITHOUT ROWID: a key added later for a record written
  // without keys is one small insert, as in the ISAM index, not a rewrite of
  // the record's row. Index 62 unique (blank codes and unkeyed records have
  // none), 63 with duplicates (name and position); 65; 69 unique; 89, 90,
  // 91 unique.
  exec("CREATE TABLE florist(pos INTEGER PRIMARY KEY, record BLOB)");
  exec("CREATE TABLE florist_code(code BLOB PRIMARY KEY, pos INTEGER) WITHOUT ROWID");
  exec("CREATE TABLE florist_name(name BLOB, pos INTEGER, PRIMARY KEY(name, pos)) WITHOUT ROWID");
  exec("CREATE TABLE city(state BLOB, name BLOB, record BLOB)");
  exec("CREATE INDEX city_key ON city(state, name)");
  exec("CREATE TABLE zip(code BLOB, seq INTEGER, record BLOB)");
  exec("CREATE UNIQUE INDEX zip_key ON zip(code, seq)");
  exec("CREATE TABLE facility(number BLOB, name BLOB, city BLOB, record BLOB)");
  exec("CREATE UNIQUE INDEX facility_number ON facility(number)");
  exec("CREATE UNIQUE INDEX facility_name ON facility(name, number)");
  exec("CREATE UNIQUE INDEX facility_city ON facility(city, name, number)");
  exec("BEGIN");
  florist_ = prepare("INSERT INTO florist(pos, record) VALUES(?, ?)");
  florist_code_ = prepare("INSERT INTO florist_code VALUES(?, ?)");
  florist_name_ = prepare("INSERT INTO florist_name VALUES(?, ?)");
  city_ = prepare("INSERT INTO city VALUES(?, ?, ?)");
  zip_ = prepare("INSERT INTO zip VALUES(?, ?, ?)");
  facility_ = prepare("INSERT INTO facility VALUES(?, ?, ?, ?)");
}

Csqlite_directory_sink::~Csqlite_directory_sink() {
  for (sqlite3_stmt* s : {florist_, florist_code_, florist_name_, city_, zip_, facility_}) sqlite3_finalize(s);
  sqlite3_close(db_);
}

void Csqlite_directory_sink::finish() { exec("COMMIT"); }

void Csqlite_directory_sink::exec(const char* sql) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) die(db_, sql);
}

sqlite3_stmt* Csqlite_directory_sink::prepare(const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) die(db_, sql);
  return s;
}

// A constraint failure on a key table returns false instead of ending the run.
bool Csqlite_directory_sink::add_key(sqlite3_stmt* s, const std::string& key, POINTER position) {
  sqlite3_reset(s);
  bind_text(s, 1, key);
  sqlite3_bind_int64(s, 2, position);
  int r = sqlite3_step(s);
  if (r == SQLITE_CONSTRAINT) return false;
  if (r != SQLITE_DONE) die(db_, "insert florist key");
  return true;
}

POINTER Csqlite_directory_sink::insert_florist(std::span<unsigned char> record) {
  // Positions start at 1 and rise by one for every florist record, keyed or not.
  POINTER position = ++last_florist_;
  sqlite3_reset(florist_);
  sqlite3_bind_int64(florist_, 1, position);
  sqlite3_bind_blob(florist_, 2, record.data(), static_cast<int>(record.size()), SQLITE_STATIC);
  if (sqlite3_step(florist_) != SQLITE_DONE) die(db_, "insert florist");
  return position;
}

int Csqlite_directory_sink::add_florist_keyed(std::span<unsigned char> record, POINTER& position) {
  // As ADDVREC: a code already in the unique index leaves no record.
  std::string code(reinterpret_cast<const char*>(record.data()), 8);
  if (!all_blank(code) && !add_key(florist_code_, code, last_florist_ + 1)) return 2;
  position = insert_florist(record);
  // The name key is 60 bytes from offset 10, uppercased; a blank name gets no key, and the
  // insert's result is ignored.
  std::string name = upper(record.data() + 10, 60);
  if (!all_blank(name)) add_key(florist_name_, name, position);
  return 0;
}

POINTER Csqlite_directory_sink::add_florist_unkeyed(std::span<unsigned char> record) {
  return insert_florist(record);
}

bool Csqlite_directory_sink::add_florist_keys(std::span<unsigned char> record, POINTER position) {
  // Unlike add_florist_keyed, this inserts a blank code too, so a second blank code fails the
  // unique key and no name key is added.
  if (!add_key(florist_code_, std::string(reinterpret_cast<const char*>(record.data()), 8), position)) return false;
  std::string name = upper(record.data() + 10, 60);
  if (!all_blank(name)) add_key(florist_name_, name, position);
  return true;
}

void Csqlite_directory_sink::add_city(std::span<unsigned char> record) {
  sqlite3_reset(city_);
  // The state is bytes 0 to 1 and the uppercased name bytes 4 to 33; the index is not unique, so
  // duplicates are kept.
  bind_text(city_, 1, std::string(reinterpret_cast<const char*>(record.data()), 2));
  bind_text(city_, 2, upper(record.data() + 4, 30));
  sqlite3_bind_blob(city_, 3, record.data(), static_cast<int>(record.size()), SQLITE_STATIC);
  if (sqlite3_step(city_) != SQLITE_DONE) die(db_, "insert city");
}

void Csqlite_directory_sink::add_zip(std::span<unsigned char> record) {
  sqlite3_reset(zip_);
  bind_text(zip_, 1, std::string(reinterpret_cast<const char*>(record.data()), 9));
  // A repeated pair of code and 16-bit sequence violates the unique index and ends the run.
  sqlite3_bind_int(zip_, 2, get_u16(record.data() + 10));
  sqlite3_bind_blob(zip_, 3, record.data(), static_cast<int>(record.size()), SQLITE_STATIC);
  if (sqlite3_step(zip_) != SQLITE_DONE) die(db_, "insert zip");
}

void Csqlite_directory_sink::add_facility(std::span<unsigned char> record) {
  sqlite3_reset(facility_);
  // The facility number is bytes 62 to 65, the uppercased name bytes 0 to 19 and the city bytes 66
  // to 69.
  bind_text(facility_, 1, std::string(reinterpret_cast<const char*>(record.data()) + 62, 4));
  bind_text(facility_, 2, upper(record.data(), 20));
  bind_text(facility_, 3, std::string(reinterpret_cast<const char*>(record.data()) + 66, 4));
  sqlite3_bind_blob(facility_, 4, record.data(), static_cast<int>(record.size()), SQLITE_STATIC);
  if (sqlite3_step(facility_) != SQLITE_DONE) die(db_, "insert facility");
}

void Csqlite_directory_sink::florist_add_failed() {
  std::fprintf(stderr, "sqlite: florist add failed\n");
  std::exit(1);
}
