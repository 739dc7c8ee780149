// The writer's records into SQLite, with the indexes of the four ISAM files:
// the reference the directory build is measured against.
#pragma once

#include <sqlite3.h>

#include <string>

#include "dirmill/writing/writer.h"

class Csqlite_directory_sink : public Cdirectory_sink {
 public:
  // Creates the tables and indexes in a fresh database file and begins one
  // transaction, with synchronous=OFF.
  explicit Csqlite_directory_sink(const std::string& path);
  ~Csqlite_directory_sink() override;
  // Commits the transaction.
  void finish();

  int add_florist_keyed(std::span<unsigned char> record, POINTER& position) override;
  POINTER add_florist_unkeyed(std::span<unsigned char> record) override;
  bool add_florist_keys(std::span<unsigned char> record, POINTER position) override;
  void add_city(std::span<unsigned char> record) override;
  void add_zip(std::span<unsigned char> record) override;
  void add_facility(std::span<unsigned char> record) override;
  [[noreturn]] void florist_add_failed() override;

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* florist_ = nullptr;
  sqlite3_stmt* florist_code_ = nullptr;
  sqlite3_stmt* florist_name_ = nullptr;
  sqlite3_stmt* city_ = nullptr;
  sqlite3_stmt* zip_ = nullptr;
  sqlite3_stmt* facility_ = nullptr;
  void exec(const char* sql);
  sqlite3_stmt* prepare(const char* sql);
  POINTER last_florist_ = 0;
  POINTER insert_florist(std::span<unsigned char> record);
  // False when a unique key is already there.
  bool add_key(sqlite3_stmt* s, const std::string& key, POINTER position);
};
