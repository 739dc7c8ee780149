// Copies every florist record of flordat.qnl into an SQLite table keyed on
// the florist code, so that the same keyed lookup can be timed on both.
//
//   florists_to_sqlite <directory> <database>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "dirfiles/directory_files.h"
#include "dirfiles/records.h"
#include "isam/isam.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: florists_to_sqlite <directory> <database>\n");
    return 2;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open(argv[2], &db) != SQLITE_OK) return 1;
  // The handler derives the index name from the data file's own name.
  if (::chdir(argv[1]) != 0 || INTISAM(12, 135, 4) != 0 || OPNIFIL(&flordat_ifil) != 0) {
    std::fprintf(stderr, "cannot open %s/flordat.qnl (error %d)\n", argv[1], isam_error);
    return 1;
  }
  sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN;"
                   "CREATE TABLE florist(code TEXT PRIMARY KEY, record BLOB) WITHOUT ROWID;",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO florist VALUES(?1, ?2)", -1, &insert, nullptr);
  auto raw = std::make_unique<unsigned char[]>(max_florist_record);
  int count = 0;
  for (int rc = FRSREC(florist_file, raw.get()); rc == 0; rc = NXTREC(florist_file, raw.get())) {
    if (REDVREC(florist_file, raw.get(), max_florist_record) != 0) break;
    const int length = CURVLEN(florist_file);
    sqlite3_bind_text(insert, 1, reinterpret_cast<const char*>(raw.get()), 8, SQLITE_TRANSIENT);
    sqlite3_bind_blob(insert, 2, raw.get(), length, SQLITE_TRANSIENT);
    if (sqlite3_step(insert) == SQLITE_DONE) ++count;
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  CLIFIL(&flordat_ifil);
  CLISAM();
  std::printf("%d florist records copied\n", count);
  return 0;
}
