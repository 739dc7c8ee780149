// dirinfo DIR: what a directory that dirmill built holds, counted as a shop
// owner would count it, one "name  count" line each:
//   florists     florists listed by their code
//   cities       city records
//   zip codes    zip and postal codes (a code in several cities counts once)
//   facilities   facility records (hospitals, funeral homes, ...)
//   products     products of the catalogue
// The files are read through the lookup's own readers, shared with a lookup
// that may be running. Exit status 0, or 1 with a message when the
// directory cannot be read.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "base/help_option.h"
#include "dirmill/files/directory_files.h"
#include "dirmill/files/records.h"
#include "isam/isam.h"
#include "shopseek/eproduct.h"
#include "shopseek/wireserv.h"

namespace {

constexpr char usage[] =
    "usage: dirinfo DIR\n"
    "Counts what the directory that dirmill built in DIR holds: florists,\n"
    "cities, zip codes, facilities and products.\n";

struct directory_counts {
  long florists = 0;
  long cities = 0;
  long zip_codes = 0;
  long facilities = 0;
  long products = 0;
};

bool open_directory(const char* dir) {
  if (::chdir(dir) != 0) {
    std::perror(dir);
    return false;
  }
  if (INTISAM(12, 135, 4) != 0) {
    std::fprintf(stderr, "dirinfo: %s (error %d)\n", intisam_failed, isam_error);
    return false;
  }
  for (IFIL* ifil : directory_ifils) {
    if (OPNIFIL(ifil) != 0) {
      std::fprintf(stderr, "dirinfo: cannot open %s in %s (ISAM error %d)\n", ifil->name, dir, isam_error);
      return false;
    }
  }
  return true;
}

// A zip code listed in several cities has one record for each, numbered
// from 1: the first ones count the codes.
bool count_zip_codes(long& codes) {
  std::vector<unsigned char> bytes(max_zip_record);
  auto zip = std::make_unique<Dzip>();
  unsigned char key[128] = {};
  for (POINTER p = FRSKEY(zip_key, key); p != 0; p = NXTKEY(zip_key, key)) {
    std::uint16_t length = 0;
    if (RDVREC(zip_file, p, bytes.data(), static_cast<std::uint16_t>(bytes.size()), length) != 0 ||
        !decode_zip({bytes.data(), length}, *zip)) {
      std::fprintf(stderr, "dirinfo: the zip record at %ld does not read\n", static_cast<long>(p));
      return false;
    }
    if (zip->city_seq == 1) ++codes;
  }
  return lowlevel_error == 0;
}

bool count_directory(directory_counts& counts) {
  // The data files hold records of varying length, which keep no count:
  // a key that every record has counts them.
  counts.florists = KEYCNT(florist_code_key);
  counts.cities = KEYCNT(city_key);
  counts.facilities = KEYCNT(facility_number_key);
  if (lowlevel_error != 0 || !count_zip_codes(counts.zip_codes)) {
    std::fprintf(stderr, "dirinfo: the directory does not read (ISAM error %d)\n", lowlevel_error);
    return false;
  }
  // A products file that cannot be read ends the program with its message.
  eproduct_load_files(products_filename(), categories_filename(), variants_filename(), occasions_filename());
  counts.products = static_cast<long>(products.size());
  return true;
}

void print_counts(const directory_counts& counts) {
  std::printf("florists    %8ld\n", counts.florists);
  std::printf("cities      %8ld\n", counts.cities);
  std::printf("zip codes   %8ld\n", counts.zip_codes);
  std::printf("facilities  %8ld\n", counts.facilities);
  std::printf("products    %8ld\n", counts.products);
}

}  // namespace

int main(int argc, char** argv) {
  if (help_requested(argc, argv)) {
    std::fputs(usage, stdout);
    return 0;
  }
  if (argc != 2) {
    std::fputs(usage, stderr);
    return 2;
  }
  directory_counts counts;
  const bool read = open_directory(argv[1]) && count_directory(counts);
  CLISAM();
  if (!read) return 1;
  print_counts(counts);
  return 0;
}
