// dirinfo DIR: what a directory that dirmill built holds, counted as a shop
// owner would count it, one "name  count" line each:
//   florists     florists listed by their code
//   cities       city records
//   zip codes    zip and postal codes (a code in several cities counts once)
//   facilities   facility records (hospitals, funeral homes, ...)
//   products     products of the catalogue
//   full lists   cities, zip codes and facilities whose served-by list is
//                full (1,024 entries, what a record holds): the build cut
//                these lists and said so, and the florists it left out of
//                them are found by their code all the same. The files keep
//                no mark of a cut: a list of exactly 1,024 counts too.
// The files are read through the lookup's own readers, shared with a lookup
// that may be running. Exit status 0, or 1 with a message when the
// directory cannot be read.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <memory>
#include <vector>

#include "base/help_option.h"
#include "dirfiles/directory_files.h"
#include "dirfiles/records.h"
#include "isam/format.h"
#include "isam/isam.h"
#include "shared_folders/shared_files.h"
#include "shopseek/core/directory_open.h"
#include "shopseek/core/eproduct.h"
#include "shopseek/core/wireserv.h"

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
  long full_lists = 0;
};

// Why the pair of ifil did not open (rc, error: the open's), told after
// "cannot open ... (ISAM error N)": the file at fault and what is wrong
// with it (too short for its header; the system's refusal, with what
// stands there, whose and its mode), and the way on.
std::string open_failure(const IFIL& ifil, std::int16_t rc, int error) {
  // The data file opens first: a fault of the index leaves it whole.
  const std::string name = isam::part_file_name(ifil.name, isam_error_file != ifil.file_number ? isam::index_part
                                                                                                 : isam::data_part);
  if (const std::string too_short = isam_open_too_short(); !too_short.empty()) {
    return ": " + name + " " + too_short + "; run dirmill again to build the directory anew";
  }
  if ((rc != ERR_OPEN && rc != ERR_READ) || error == 0) return {};
  std::string why = ": " + name + cannot_be_read(error);
  if (const std::string found = found_with_mode_text(AT_FDCWD, name.c_str()); !found.empty()) why += ", " + found;
  if (error == EACCES || error == EPERM) why += ": run dirinfo as a user who may read it";
  if (error == ENOENT) why += ": run dirinfo on the folder of a directory that dirmill built";
  return why;
}

bool open_directory(const char* dir) {
  if (::chdir(dir) != 0) {
    std::perror(dir);
    return false;
  }
  if (INTISAM(12, 135, 4) != 0) {
    std::fprintf(stderr, "dirinfo: %s (error %d)\n", intisam_failed, isam_error);
    return false;
  }
  // Read-only, as the lookup opens them: counting needs no write access.
  for (IFIL* ifil : directory_ifils) {
    // Cleared first: an open refused without a system call's failure
    // leaves no earlier errno to tell.
    errno = 0;
    if (const std::int16_t rc = open_directory_file(ifil); rc != 0) {
      const int error = errno;
      std::fprintf(stderr, "dirinfo: cannot open %s in %s (ISAM error %d)%s\n", ifil->name, dir, rc,
                   open_failure(*ifil, rc, error).c_str());
      return false;
    }
  }
  return true;
}

// Reads every record of a data file in the order of one of its keys and
// hands each, decoded, to count; false with a message when one does not read.
template <class Record, class Decode, class Count>
bool for_each_record(short key, short file, std::size_t longest, Decode decode, Count count) {
  std::vector<unsigned char> bytes(longest);
  auto record = std::make_unique<Record>();
  unsigned char value[128] = {};
  for (POINTER p = FRSKEY(key, value); p != 0; p = NXTKEY(key, value)) {
    std::uint16_t length = 0;
    if (RDVREC(file, p, bytes.data(), static_cast<std::uint16_t>(bytes.size()), length) != 0 ||
        !decode({bytes.data(), length}, *record)) {
      std::fprintf(stderr, "dirinfo: the record at %ld of data file %d does not read\n", static_cast<long>(p),
                   file);
      return false;
    }
    count(*record);
  }
  return lowlevel_error == 0;
}

bool full(std::int16_t servedby_count) {
  return static_cast<std::size_t>(servedby_count) == max_record_servedbys;
}

// A zip code listed in several cities has one record for each, numbered
// from 1, all with the same served-by list: the first ones count the codes.
bool count_places(directory_counts& counts) {
  return for_each_record<Dcity>(city_key, city_file, max_city_record, decode_city,
                                [&](const Dcity& city) { counts.full_lists += full(city.servedby_count); }) &&
         for_each_record<Dzip>(zip_key, zip_file, max_zip_record, decode_zip,
                               [&](const Dzip& zip) {
                                 if (zip.city_seq != 1) return;
                                 ++counts.zip_codes;
                                 counts.full_lists += full(zip.servedby_count);
                               }) &&
         for_each_record<Dfacility>(facility_number_key, facility_file, max_facility_record, decode_facility,
                                    [&](const Dfacility& facility) {
                                      counts.full_lists += full(facility.servedby_count);
                                    });
}

bool count_directory(directory_counts& counts) {
  // The data files hold records of varying length, which keep no count:
  // a key that every record has counts them.
  counts.florists = KEYCNT(florist_code_key);
  counts.cities = KEYCNT(city_key);
  counts.facilities = KEYCNT(facility_number_key);
  if (lowlevel_error != 0 || !count_places(counts)) {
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
  std::printf("full lists  %8ld\n", counts.full_lists);
}

}  // namespace

int main(int argc, char** argv) {
  if (help_requested(argc, argv)) {
    std::fputs(usage, stdout);
    return 0;
  }
  std::vector<const char*> operands;
  if (!take_operands(argc, argv, "dirinfo", usage, operands)) return usage_status;
  if (operands.size() != 1) {
    std::fputs(usage, stderr);
    return usage_status;
  }
  directory_counts counts;
  const bool read = open_directory(operands[0]) && count_directory(counts);
  CLISAM();
  if (!read) return 1;
  print_counts(counts);
  return 0;
}
