// libFuzzer target for the release readers. The first byte of an input picks
// one file of the release; the rest of the input becomes that file inside a
// small, consistent release tree (the reader tests' fixtures), and the whole
// release is then read in the builder's order through the real readers.
//
// A fatal ending of the build is an expected outcome: end_build and the
// program hooks throw fuzz_exit here, and the model is emptied before every
// input. A products file that libxml2 rejects ends the build inside libxml2's
// error callback, which an exception must not cross; such inputs are
// screened out first (the death tests cover that ending).
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include <unistd.h>

#include <libxml/xmlreader.h>

#include "delta/tests/fuzz/fuzz_hooks.h"
#include "dirmill/reading/city_zip_readers.h"
#include "dirmill/directory_model.h"
#include "dirmill/reading/flatfile.h"
#include "dirmill/reading/florist_readers.h"
#include "dirmill/logs.h"
#include "dirmill/reading/master_readers.h"
#include "dirmill/reading/product_flatfiles.h"
#include "dirmill/reading/product_xml.h"

namespace {

constexpr std::string_view year = "2012";
constexpr std::string_view book = "tst";

struct release_file {
  const char* path;     // inside the release root
  const char* fixture;  // inside the fixtures directory
};

// In the order the builder reads them.
constexpr std::array<release_file, 13> files = {{
    {"xml/2012_Tst_CPFProducts.xml", "products/release/xml/2012_Ndj_CPFProducts.xml"},
    {"xml/2012_Tst_CPFRecipes.xml", "products/release/xml/2012_Ndj_CPFRecipes.xml"},
    {"dav/product-containers.txt", "products/release/dav/product-containers.txt"},
    {"dav/product-arrangements.txt", "products/release/dav/product-arrangements.txt"},
    {"dav/citymaster.txt", "book1/dav/citymaster.txt"},
    {"dav/expandedtext.txt", "book1/dav/expandedtext.txt"},
    {"dav/shopmaster.txt", "book1/dav/shopmaster.txt"},
    {"dav/facilitymaster.txt", "book1/dav/facilitymaster.txt"},
    {"dav/directoryweight.txt", "book1/dav/directoryweight.txt"},
    {"dirfull/tst-us-zipinfo.txt", "book1/dirfull/tst-us-zipinfo.txt"},
    {"dirfull/tst-cd-zipinfo.txt", "book1/dirfull/tst-cd-zipinfo.txt"},
    {"dav/product-customers.txt", "products/release/dav/product-customers.txt"},
    {"dav/directorymaster.txt", "book1/dav/directorymaster.txt"},
}};

// The files before it are XML.
constexpr std::size_t first_flat_file = 2;

std::string root;  // ends with "/"
std::array<std::string, files.size()> fixture_text;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "release fuzzer: cannot read " << path << "\n";
    std::abort();
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void put(std::size_t kind, std::string_view text) {
  std::ofstream out(root + files[kind].path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void read_whole_release() {
  const std::string y(year), b(book);
  read_cpf_xml(root, y, b);
  enter_cpf_products();
  read_flatfile_productcontainers(root, b);
  read_flatfile_proddescs(root, b);
  read_citymaster(root, b);
  read_expandedtext(root, b);
  read_shopmaster(root, b);
  read_facilitymaster(root, b);
  read_directoryweight(root, b);
  read_zipcodes(root, b);
  read_flatfile_productcustomers(root, b);
  read_directorymaster(root, b);
}

void note_error(void* failed, const char*, xmlParserSeverities, xmlTextReaderLocatorPtr) {
  *static_cast<bool*>(failed) = true;
}

void ignore_generic(void*, const char*, ...) {}

// True when libxml2 reads the whole document, opened as the products reader
// opens it, without an error or warning.
bool well_formed(const std::string& path) {
  xmlTextReaderPtr reader = xmlReaderForFile(path.c_str(), nullptr, XML_PARSE_NONET);
  if (!reader) return false;
  bool failed = false;
  xmlTextReaderSetErrorHandler(reader, note_error, &failed);
  int result;
  while ((result = xmlTextReaderRead(reader)) == 1) {
  }
  xmlFreeTextReader(reader);
  return result == 0 && !failed;
}

// True when a flat file's text holds a carriage return that ends no line
// (CR LF) and is not its last byte: reading it must end the build, or the
// lines after the CR are lost.
bool holds_bare_carriage_return(std::string_view text) {
  for (std::size_t at = text.find('\r'); at != std::string_view::npos; at = text.find('\r', at + 1))
    if (at + 1 < text.size() && text[at + 1] != '\n') return true;
  return false;
}

// A place is either without coordinates or somewhere on the globe.
bool sound_place(double latitude, double longitude) {
  if (latitude == no_coordinate && longitude == no_coordinate) return true;
  return std::fabs(latitude) <= latitude_limit && std::fabs(longitude) <= longitude_limit;
}

// What the model must hold whatever the input, even after a fatal ending.
void check_model() {
  if (product_index.size() != product_map.size()) __builtin_trap();
  for (std::size_t i = 0; i < product_index.size(); ++i) {
    const Cproduct_entry* entry = product_index[i];
    if (static_cast<std::size_t>(entry->short_integer) != i) __builtin_trap();
    auto it = product_map.find(entry->item_number);
    if (it == product_map.end() || &it->second != entry) __builtin_trap();
  }
  for (const auto& [number, listings] : florist_map) {
    if (listings.empty() || number.empty()) __builtin_trap();
    for (const Cflorist& listing : listings)
      if (!sound_place(listing.latitude, listing.longitude)) __builtin_trap();
  }
  for (const auto& [number, city] : cities_by_number)
    if (city->city_number != number) __builtin_trap();
  for (const auto& [key, city] : cities_by_state_name)
    if (cities_by_number.find(city->city_number) == cities_by_number.end()) __builtin_trap();
  for (const auto& [code, zip] : zip_map)
    if (zip.code != code || code.empty() || !sound_place(zip.latitude, zip.longitude)) __builtin_trap();
}

}  // namespace

// The readers end the build here instead of leaving the process.
void end_build(int status) { throw fuzz_exit{status}; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  discard_log(release_log);
  discard_log(build_log);
  xmlSetGenericErrorFunc(nullptr, ignore_generic);
  // The run script names a scratch directory of its own; each process (the
  // fuzzer's -jobs and -fork modes run several) keeps its tree in it.
  const char* tree = std::getenv("DIRMILL_FUZZ_TREE");
  root = std::string(tree && *tree ? tree : "dirmill-release-fuzz") + "/" +
         std::to_string(getpid()) + "/";
  for (const char* dir : {"dav", "dirfull", "xml"}) std::filesystem::create_directories(root + dir);
  // The fixtures' folder comes from the run script too, so that the sources
  // this target shares with the delta fuzzer compile alike (one object each).
  const char* fixtures = std::getenv("DIRMILL_FUZZ_FIXTURES");
  const std::string fixture_dir = fixtures && *fixtures ? fixtures : "dirmill/tests/fixtures";
  for (std::size_t kind = 0; kind < files.size(); ++kind) {
    fixture_text[kind] = slurp(fixture_dir + "/" + files[kind].fixture);
    put(kind, fixture_text[kind]);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t kind = data[0] % files.size();
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  put(kind, text);
  if (kind == 0 && !well_formed(root + files[0].path)) {
    put(kind, fixture_text[kind]);
    return 0;
  }
  reset_directory_model();
  bool ended = false;
  try {
    read_whole_release();
  } catch (const fuzz_exit&) {
    ended = true;
  }
  check_model();
  if (kind >= first_flat_file && !ended && holds_bare_carriage_return(text)) __builtin_trap();
  put(kind, fixture_text[kind]);
  return 0;
}
