// Reads a release through the directory readers, in the builder's order, and
// prints the time of each reader, the size of the model it leaves and the
// peak resident memory.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "dirmill/reading/city_zip_readers.h"
#include "dirmill/directory_model.h"
#include "dirmill/reading/florist_readers.h"
#include "dirmill/logs.h"
#include "dirmill/reading/master_readers.h"

namespace {

// Runs the step once and prints its wall-clock milliseconds from the steady clock, the name padded
// to 22 columns; a step's return value is dropped, so it counts only for its side effects.
template <typename Step>
void timed(const char* name, Step step) {
  auto start = std::chrono::steady_clock::now();
  step();
  std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  std::printf("%-22s %9.1f ms\n", name, took.count());
}

}  // namespace

int main(int argc, char** argv) {
  // Anything but exactly two arguments prints the usage and exits with status 2.
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <book directory ending in /> <book>\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  const std::string book = argv[2];
  discard_log(release_log);
  // The total runs from here to the end of the resolve pass, so it takes in all seven readers, the
  // resolve loop and the printing between them.
  auto start = std::chrono::steady_clock::now();
  timed("read_citymaster", [&] { read_citymaster(root, book); });
  timed("read_expandedtext", [&] { read_expandedtext(root, book); });
  timed("read_shopmaster", [&] { read_shopmaster(root, book); });
  timed("read_facilitymaster", [&] { read_facilitymaster(root, book); });
  timed("read_directoryweight", [&] { read_directoryweight(root, book); });
  timed("read_zipcodes", [&] { read_zipcodes(root, book); });
  timed("read_directorymaster", [&] { read_directorymaster(root, book); });
  std::size_t listings = 0;
  timed("resolve city listings", [&] {
    // The comparison yields 0 or 1, so listings counts the city served-by records whose listing
    // lookup returns non-null.
    for (const auto& [number, city] : cities_by_number)
      for (const Cservedby& r : city->servedbys) listings += find_listing_for_servedby(r) != nullptr;
  });
  std::chrono::duration<double, std::milli> total = std::chrono::steady_clock::now() - start;
  std::printf("%-22s %9.1f ms\n", "total", total.count());
  std::size_t variants = 0;
  // Each florist number maps to a list, and every entry past the first counts as a variant, so a
  // list of three adds two.
  for (const auto& [number, list] : florist_map) variants += list.size() - 1;
  std::printf("cities %zu, zips %zu, florists %zu (+%zu variants), facilities %zu, "
              "city service records resolved %zu\n",
              cities_by_number.size(), zip_map.size(), florist_map.size(), variants,
              facility_map.size(), listings);
  // Sums served-by records over cities, zips and facilities; it is printed beside the size of one
  // Cservedby so their memory can be estimated.
  std::size_t rows = 0;
  for (const auto& [number, city] : cities_by_number) rows += city->servedbys.size();
  for (const auto& [code, zip] : zip_map) rows += zip.servedbys.size();
  for (const auto& [number, facility] : facility_map) rows += facility.servedbys.size();
  rusage usage{};
  // ru_maxrss is the process's peak resident set, which Linux reports in kilobytes; usage starts
  // zeroed.
  getrusage(RUSAGE_SELF, &usage);
  std::printf("served-by rows %zu of %zu bytes, peak RSS %ld kB\n", rows, sizeof(Cservedby), usage.ru_maxrss);
  return 0;
}
