#include "bench/dirmill/sqlite_sink.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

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
  sqlite3_bind_blob(s, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

bool all_blank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' '; });
}

}  // namespace

Csqlite_directory_sink::Csqlite_directory_sink(const std::string& path) {
  std::remove(path.c_str());
  if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) die(db_, "open");
  exec("PRAGMA synchronous=OFF");
  exec("PRAGMA journal_mode=OFF");
  // Index 62 unique (blank codes and unkeyed records have none), 63 with
  // duplicates; 65; 69 unique; 89, 90, 91 unique.
  exec("CREATE TABLE florist(pos INTEGER PRIMARY KEY, code BLOB, name BLOB, record BLOB)");
  exec("CREATE UNIQUE INDEX florist_code ON florist(code)");
  exec("CREATE INDEX florist_name ON florist(name)");
  exec("CREATE TABLE city(state BLOB, name BLOB, record BLOB)");
  exec("CREATE INDEX city_key ON city(state, name)");
  exec("CREATE TABLE zip(code BLOB, seq INTEGER, record BLOB)");
  exec("CREATE UNIQUE INDEX zip_key ON zip(code, seq)");
  exec("CREATE TABLE facility(number BLOB, name BLOB, city BLOB, record BLOB)");
  exec("CREATE UNIQUE INDEX facility_number ON facility(number)");
  exec("CREATE UNIQUE INDEX facility_name ON facility(name, number)");
  exec("CREATE UNIQUE INDEX facility_city ON facility(city, name, number)");
  exec("BEGIN");
  florist_ = prepare("INSERT INTO florist(code, name, record) VALUES(?, ?, ?)");
  florist_keys_ = prepare("UPDATE florist SET code = ?, name = ? WHERE pos = ?");
  city_ = prepare("INSERT INTO city VALUES(?, ?, ?)");
  zip_ = prepare("INSERT INTO zip VALUES(?, ?, ?)");
  facility_ = prepare("INSERT INTO facility VALUES(?, ?, ?, ?)");
}

Csqlite_directory_sink::~Csqlite_directory_sink() {
  for (sqlite3_stmt* s : {florist_, florist_keys_, city_, zip_, facility_}) sqlite3_finalize(s);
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

POINTER Csqlite_directory_sink::insert_florist(std::span<unsigned char> record, bool keyed, int& rc) {
  std::string code(reinterpret_cast<const char*>(record.data()), 8);
  std::string name = upper(record.data() + 10, 60);
  sqlite3_reset(florist_);
  if (keyed && !all_blank(code))
    bind_text(florist_, 1, code);
  else
    sqlite3_bind_null(florist_, 1);
  if (keyed && !all_blank(name))
    bind_text(florist_, 2, name);
  else
    sqlite3_bind_null(florist_, 2);
  sqlite3_bind_blob(florist_, 3, record.data(), static_cast<int>(record.size()), SQLITE_STATIC);
  int r = sqlite3_step(florist_);
  if (r == SQLITE_CONSTRAINT) {
    rc = 2;
    return 0;
  }
  if (r != SQLITE_DONE) die(db_, "insert florist");
  rc = 0;
  return static_cast<POINTER>(sqlite3_last_insert_rowid(db_));
}

int Csqlite_directory_sink::add_florist_keyed(std::span<unsigned char> record, POINTER& position) {
  int rc = 0;
  position = insert_florist(record, true, rc);
  return rc;
}

POINTER Csqlite_directory_sink::add_florist_unkeyed(std::span<unsigned char> record) {
  int rc = 0;
  return insert_florist(record, false, rc);
}

bool Csqlite_directory_sink::add_florist_keys(std::span<unsigned char> record, POINTER position) {
  sqlite3_reset(florist_keys_);
  bind_text(florist_keys_, 1, std::string(reinterpret_cast<const char*>(record.data()), 8));
  std::string name = upper(record.data() + 10, 60);
  if (all_blank(name))
    sqlite3_bind_null(florist_keys_, 2);
  else
    bind_text(florist_keys_, 2, name);
  sqlite3_bind_int64(florist_keys_, 3, position);
  return sqlite3_step(florist_keys_) == SQLITE_DONE;
}

void Csqlite_directory_sink::add_city(std::span<unsigned char> record) {
  sqlite3_reset(city_);
  bind_text(city_, 1, std::string(reinterpret_cast<const char*>(record.data()), 2));
  bind_text(city_, 2, upper(record.data() + 4, 30));
  sqlite3_bind_blob(city_, 3, record.data(), static_cast<int>(record.size()), SQLITE_STATIC);
  if (sqlite3_step(city_) != SQLITE_DONE) die(db_, "insert city");
}

void Csqlite_directory_sink::add_zip(std::span<unsigned char> record) {
  sqlite3_reset(zip_);
  bind_text(zip_, 1, std::string(reinterpret_cast<const char*>(record.data()), 9));
  sqlite3_bind_int(zip_, 2, record[10] | (record[11] << 8));
  sqlite3_bind_blob(zip_, 3, record.data(), static_cast<int>(record.size()), SQLITE_STATIC);
  if (sqlite3_step(zip_) != SQLITE_DONE) die(db_, "insert zip");
}

void Csqlite_directory_sink::add_facility(std::span<unsigned char> record) {
  sqlite3_reset(facility_);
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
