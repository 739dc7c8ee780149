/*
 * Holds the build's phases as functions: checking the release's category files, entering the
 * staging folder, reading the release and the deltas, filling missing florist coordinates, writing
 * the side files and the directory, and publishing. The phases share the global maps filled by the
 * readers and the delta integrations and read by the writers. The Cstaging_folder wrappers move
 * the process between the working folder, where the release and the deltas are read, and the
 * staging folder, where the build is written. When a move fails they print the staging object's
 * own error text.
 */
#include "dirmill/program.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "base/text_utils.h"
#include "delta/repository.h"
#include "delta/store.h"
#include "dirmill/reading/city_zip_readers.h"
#include "dirmill/directory_model.h"
#include "dirmill/reading/flatfile.h"
#include "dirmill/reading/florist_readers.h"
#include "dirmill/integrating/integrate.h"
#include "dirmill/writing/isam_sink.h"
#include "dirmill/logs.h"
#include "dirmill/reading/master_readers.h"
#include "dirmill/writing/product_files.h"
#include "dirmill/reading/product_flatfiles.h"
#include "dirmill/writing/product_names.h"
#include "dirmill/reading/product_xml.h"
#include "dirmill/writing/side_files.h"
#include "dirmill/writing/writer.h"

namespace {

// Example: root /data/2011ndj/, book ndj and country us give
// /data/2011ndj/dirfull/ndj-us-cdifcatm.txt.
std::string category_file(const Cdirmill_options& options, const char* country) {
  return options.root + "dirfull/" + options.book + "-" + country + "-cdifcatm.txt";
}

// The delta kinds are applied in a fixed order so that later kinds see the
// earlier ones: cities, zips, facilities, expanded texts, products, shops,
// directory lists, product containers; within a kind by sequence number.
// Directory-level, product-master and product-arrangement deltas are loaded
// but not applied.
// The report stream of the integrations is release_log: a dropped delta
// shows with -v.
void integrate_deltas(CDeltaStore& store) {
  std::ostream& report = release_log;
  IntegrateDeltaCities(store.city_deltas, report);
  IntegrateDeltaZips(store.zip_deltas, report);
  IntegrateDeltaFacls(store.facl_deltas, report);
  IntegrateDeltaEtexts(store.etext_deltas, report);
  IntegrateDeltaProducts(store.product_deltas, report);
  IntegrateDeltaShops(store.shop_deltas, report);
  IntegrateDeltaLists(store.list_deltas, report);
  IntegrateDeltaProdContainers(store.prodcontainer_deltas, report);
}

// zip_map entry for a florist's postal code, or null.
const Czip* zip_of_florist(const std::string& code) {
  auto find = [](const std::string& key) -> const Czip* {
    auto it = zip_map.find(key);
    return it == zip_map.end() ? nullptr : &it->second;
  };
  // Five- and nine-character codes are looked up by their first five characters. Six-character
  // ones are tried whole, then by their first five, then by their first three, so "K1A0B1" tries
  // K1A0B1, K1A0B and K1A. Other lengths, such as "K1A 0B1" with its space, are logged and give
  // null.
  switch (code.size()) {
    case 5:
    case 9:
      return find(code.substr(0, 5));
    case 6: {
      const Czip* z = find(code);
      if (z == nullptr) z = find(code.substr(0, 5));
      if (z == nullptr) z = find(code.substr(0, 3));
      return z;
    }
    default:
      build_log << "Strange zip code length in florist record: [" << code << "]" << '\n';
      return nullptr;
  }
}

// The book's folder of the release. Without it every file of the release is
// missing, which the category check would report as two files that differ.
bool release_folder_present(const std::string& root) {
  struct stat st {};
  // A failed stat gives its errno, and anything that is not a folder counts as ENOTDIR. A missing
  // name and a non-folder both get the "is missing" text; any other error gets the system's text.
  const int error = ::stat(root.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (error == 0) return true;
  std::cerr << program_text::release_folder << root;
  if (error == ENOENT || error == ENOTDIR) {
    std::cerr << program_text::is_missing << std::endl;
  } else {
    std::cerr << ": " << std::strerror(error) << std::endl;
  }
  return false;
}

}  // namespace

// us and cd must both be regular files with the same bytes. us_bytes goes to files_identical and
// is what copy_category_file later writes as us-cdifcatm.txt. Each failure is told on the error
// stream and gives false.
bool check_category_files(const Cdirmill_options& options, std::string& us_bytes) {
  if (!release_folder_present(options.root)) return false;
  std::string us = category_file(options, "us");
  std::string cd = category_file(options, "cd");
  release_log << "Comparing " << cd << " with " << us << '\n';
  for (const std::string& file : {us, cd}) {
    if (release_file_kind_error(file) != 0) {
      std::cerr << unable_to_open_file << file << '\n' << file << not_a_regular_file << std::endl;
      return false;
    }
  }
  std::string unreadable;
  if (files_identical(us, cd, unreadable, &us_bytes)) return true;
  if (!unreadable.empty()) {
    // Not a difference: the comparison could not be made.
    const int error = errno;
    std::cerr << open_failure_text(unreadable, error) << std::flush;
    return false;
  }
  for (const char* line : program_text::categories_differ) std::cerr << line << '\n';
  std::cerr << "USA File: " << us << '\n' << "Can File: " << cd << std::endl;
  return false;
}

namespace {

// What the staging step set aside since it was last asked.
void tell_set_aside(Cstaging_folder& staging) {
  // Called after enter and after publish, on success and on failure alike, so what each step set
  // aside is shown before its outcome.
  for (const std::string& note : staging.take_set_aside_notes()) std::cerr << note << std::endl;
}

}  // namespace

bool read_in_working_folder(Cstaging_folder& staging) {
  std::string error;
  if (staging.return_to_working_folder(error)) return true;
  std::cerr << error << std::endl;
  return false;
}

bool write_in_staging_folder(Cstaging_folder& staging) {
  std::string error;
  if (staging.reenter(error)) return true;
  std::cerr << error << std::endl;
  return false;
}

bool enter_staging(Cstaging_folder& staging) {
  std::string error;
  const bool entered = staging.enter(error);
  tell_set_aside(staging);
  if (entered) {
    if (!staging.warning().empty()) std::cerr << staging.warning() << std::endl;
    build_test_point("staging");
    if (staging.earlier() == Cstaging_folder::earlier_publish::completed)
      build_log << "Completed the publish of an earlier dirmill run that was cut off" << '\n';
    if (staging.earlier() == Cstaging_folder::earlier_publish::standing)
      std::cerr << "The publish of an earlier dirmill run could not be completed; the directory is refused to "
                   "readers until this build is published"
                << std::endl;
    return true;
  }
  std::cerr << error << std::endl;
  return false;
}

void copy_category_file(const Cdirmill_options& options, const std::string& us_bytes) {
  std::string us = category_file(options, "us");
  release_log << "Copying " << us << " to us-cdifcatm.txt" << '\n';
  // A failed copy is only logged; the build goes on.
  if (!write_whole_file("us-cdifcatm.txt", us_bytes)) release_log << "Unable to copy " << us << '\n';
}

void read_release(const Cdirmill_options& options) {
  const std::string& root = options.root;
  const std::string& book = options.book;
  // The order is fixed: products from the XML, then the flat-file containers and descriptions,
  // citymaster before shopmaster and facilitymaster, and directorymaster last, after the cities,
  // zips and facilities.
  read_cpf_xml(root, options.year_text, book);
  release_log << "# XML Products from PIM read" << cpf_product_map.size() << "\n\n";
  enter_cpf_products();
  release_log << "Reading Containers database" << '\n';
  read_flatfile_productcontainers(root, book);
  release_log << "Reading (additional - hopefully few!) Lawson Product Descriptions" << '\n';
  read_flatfile_proddescs(root, book);
  release_log << "Reading citymaster.txt" << '\n';
  read_citymaster(root, book);
  release_log << "Read expandedtext.txt" << '\n';
  read_expandedtext(root, book);
  release_log << "Reading shopmaster.txt" << '\n';
  read_shopmaster(root, book);
  release_log << "Reading facilitymaster.txt" << '\n';
  read_facilitymaster(root, book);
  release_log << "Reading directoryweight.txt" << '\n';
  read_directoryweight(root, book);
  release_log << "Reading USPS zipcode and Canadian Postal Code databases" << '\n';
  read_zipcodes(root, book);
  release_log << "Reading Florist Florist->stocks_products records" << '\n';
  read_flatfile_productcustomers(root, book);
  // The linking announced here is done by link_florist_latlongs, not by this function.
  release_log << '\n'
              << "florist main listing count is " << florist_map.size() << '\n'
              << "zip code count is " << zip_map.size() << '\n'
              << "Now linking zip lat/longs to florist record where records missing" << '\n';
  release_log << "Reading directorymaster.txt to build city, zip, and facility served by records" << '\n';
  read_directorymaster(root, book);
}

// The store lives only for this call. The deltas for the year and book are loaded, applied in
// integrate_deltas's order, and the latest delta date is taken while they are still loaded, before
// deleteAll; that date is returned for control.qnl.
std::string apply_deltas(const Cdirmill_options& options) {
  build_log << "LOADING XML FROM REPOSITORY: " << options.repository << '\n';
  CDeltaStore store;
  LoadXMLFromRepository(store, options.repository, options.year, options.book, build_log);
  build_log << "\n\n"
            << "Range of Sequence numbers: " << store.getMin() << "-" << store.getMax() << '\n'
            << "Got " << store.shop_deltas.size() << " shops" << '\n'
            << "Got " << store.product_deltas.size() << " products" << '\n';
  integrate_deltas(store);
  std::string latest = LatestDeltaDate(store);
  store.deleteAll();
  return latest;
}

void link_florist_latlongs() {
  long lacking = 0;
  for (auto& [number, listings] : florist_map) {
    for (Cflorist& listing : listings) {
      // A latitude above -91 is kept as it is. -91 or less marks a listing lacking coordinates,
      // which then takes its zip's, or zip_not_found_coordinate for both when the zip is unknown.
      if (listing.latitude > -91) continue;
      build_log << "*** Shop lacks lat/long records: " << listing.orig_customer;
      if (listing.delta_sequence != 0) build_log << "(delta xml sequence " << listing.delta_sequence << ")" << '\n';
      // Entries not from deltas whose zip is found add no newline of their own; the counter adds
      // one after every fifth lacking listing.
      if (++lacking % 5 == 0) build_log << '\n';
      if (const Czip* zip = zip_of_florist(listing.postal_code)) {
        listing.latitude = zip->latitude;
        listing.longitude = zip->longitude;
      } else {
        listing.latitude = zip_not_found_coordinate;
        listing.longitude = zip_not_found_coordinate;
        build_log << "*** Florist zip code " << listing.postal_code << " is not in zip database !!!" << '\n';
      }
    }
  }
  build_log << '\n' << "*** Total count of shopmaster shops lacking lat/long is " << lacking << '\n';
}

bool write_side_files(const Cdirmill_options& options, const std::string& latest_delta_date) {
  // Each file made new and noted as the build's own (built_files.h).
  if (!write_whole_file("control.qnl", control_file_text(control_lines(options.book, options.year,
                                                                        latest_delta_date)))) {
    // errno is saved before tell_write_failure can change it. Failures of control.qnl and
    // weights.qnl end this phase with false, while write_category_files and write_product_files
    // return nothing here.
    const int error = errno;
    tell_write_failure(std::string(program_text::unable_to_write) + "control.qnl", error);
    return false;
  }
  write_category_files();
  build_log << "writing weights to disk" << '\n';
  // weight_map is turned into records and encoded to bytes, which are written as they are.
  const auto weights = encode_weights(build_weights(weight_map));
  if (!write_whole_file("weights.qnl",
                        std::string_view(reinterpret_cast<const char*>(weights.data()), weights.size()))) {
    const int error = errno;
    tell_write_failure(std::string(program_text::unable_to_write) + "weights.qnl", error);
    return false;
  }
  build_log << "writing products to disk" << '\n';
  write_product_files();
  build_test_point("side-files");
  return true;
}

// The ISAM layer is started and its files created before the sink writes the records, and the
// files are closed after; after is passed on to write_directory_records.
void write_directory(written_places after) {
  start_isam();
  create_directory_files();
  Cisam_directory_sink sink;
  write_directory_records(sink, after);
  close_directory_files();
}

// Like enter_staging: the set-aside notes come first, then the warning on success or the error on
// failure.
bool publish_directory(Cstaging_folder& staging) {
  std::string error;
  const bool published = staging.publish(error);
  tell_set_aside(staging);
  if (published) {
    if (!staging.warning().empty()) std::cerr << staging.warning() << std::endl;
    return true;
  }
  std::cerr << error << std::endl;
  return false;
}
