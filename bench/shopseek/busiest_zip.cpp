/*
 * Reads each zip record into one raw buffer sized for the largest record and decodes it into its
 * own Dzip. The leader is kept as a separate copy, because the decoded record may be handed over
 * to the caller's list.
 */
#include "bench/shopseek/busiest_zip.h"

#include <cstdio>
#include <cstdlib>

#include "dirfiles/directory_files.h"
#include "isam/isam.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "busiest zip: %s (ISAM error %d)\n", what, isam_error);
    std::exit(1);
  }
}

}  // namespace

std::unique_ptr<Dzip> busiest_zip(std::vector<std::unique_ptr<Dzip>>* all) {
  auto raw = std::make_unique<unsigned char[]>(max_zip_record);
  std::unique_ptr<Dzip> best;
  for (int rc = FRSREC(zip_key, raw.get()); rc == 0; rc = NXTREC(zip_key, raw.get())) {
    check(REDVREC(zip_file, raw.get(), max_zip_record) == 0, "reading a zip");
    auto z = std::make_unique<Dzip>();
    check(decode_zip({raw.get(), CURVLEN(zip_file)}, *z), "decoding a zip");
    // The copy is needed because z may be moved into all just below, after which it is empty.
    if (!best || z->servedby_count > best->servedby_count) best = std::make_unique<Dzip>(*z);
    if (all) all->push_back(std::move(z));
  }
  check(best != nullptr, "the zip file has no records");
  return best;
}
