// Loads the small generated book through every release reader of the
// directory and checks the model against the generator's own account.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "delta/repository.h"
#include "delta/store.h"
#include "dirmill/reading/city_zip_readers.h"
#include "dirmill/reading/florist_readers.h"
#include "dirmill/reading/master_readers.h"
#include "dirmill/reading/product_flatfiles.h"
#include "dirmill/reading/product_xml.h"
#include "reader_test_support.h"

namespace {

using reader_test::model_test;
using reader_test::scratch_root;
using testing::HasSubstr;
using testing::Not;

// Runs the release generator script on the scratch root for year 2026 and book ndj, then reads its
// summary into a map. Each line is split at its first '=', lines without one are skipped, and a
// repeated key keeps its last value. A failing script is reported but does not stop the test; the
// lookups later throw if the summary lacks a key.
std::map<std::string, std::string> generate(const scratch_root& dir, const std::string& options) {
  std::string summary = dir.root() + "summary.txt";
  std::string command = "python3 " GENRELEASE_SCRIPT " --root " + dir.root() +
                        " --year 2026 --book ndj --summary " + summary + " " + options;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::map<std::string, std::string> values;
  std::ifstream in(summary);
  for (std::string line; std::getline(in, line);) {
    auto eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

// The release readers in the builder's order.
void read_release(const std::string& root) {
  read_cpf_xml(root, "2026", "ndj");
  enter_cpf_products();
  read_flatfile_productcontainers(root, "ndj");
  read_flatfile_proddescs(root, "ndj");
  read_citymaster(root, "ndj");
  read_expandedtext(root, "ndj");
  read_shopmaster(root, "ndj");
  read_facilitymaster(root, "ndj");
  read_directoryweight(root, "ndj");
  read_zipcodes(root, "ndj");
  read_flatfile_productcustomers(root, "ndj");
  read_directorymaster(root, "ndj");
}

// Summary values are decimal counts: at throws for a missing key and stoul for a non-number, and
// either fails the test.
std::size_t count(const std::map<std::string, std::string>& s, const std::string& key) {
  return std::stoul(s.at(key));
}

// Sums the served-by lists over a model map. get turns a map value into the record, since
// cities_by_number holds pointers while the zip and facility maps hold records.
template <typename Map, typename Get>
std::size_t servedby_total(const Map& map, Get get) {
  std::size_t n = 0;
  for (const auto& entry : map) n += get(entry.second).servedbys.size();
  return n;
}

void expect_counts(const std::map<std::string, std::string>& s, const char* name) {
  EXPECT_EQ(cities_by_number.size(), count(s, "cities")) << name;
  EXPECT_EQ(cities_by_state_name.size(), count(s, "cities_by_state_name")) << name;
  EXPECT_EQ(florist_map.size(), count(s, "florists")) << name;
  EXPECT_EQ(facility_map.size(), count(s, "facilities")) << name;
  EXPECT_EQ(weight_map.size(), count(s, "weights")) << name;
  EXPECT_EQ(expanded_text_map.size(), count(s, "expanded_texts")) << name;
  EXPECT_EQ(zip_map.size(), count(s, "zips")) << name;
  auto deref = [](const Ccity* c) -> const Ccity& { return *c; };
  auto same = [](const auto& v) -> const auto& { return v; };
  // Resident served-bys are counted under both cities and zips, so each side's total adds the
  // shared resident count to its own ASB count.
  EXPECT_EQ(servedby_total(cities_by_number, deref),
            count(s, "servedby.resident") + count(s, "servedby.city_asb"))
      << name;
  EXPECT_EQ(servedby_total(zip_map, same),
            count(s, "servedby.resident") + count(s, "servedby.zip_asb"))
      << name;
  EXPECT_EQ(servedby_total(facility_map, same), count(s, "servedby.facility")) << name;
  EXPECT_EQ(cpf_product_map.size(), count(s, "products.xml")) << name;
  EXPECT_EQ(product_map.size(), count(s, "products")) << name;
  // product_map and product_index must both hold one entry per product.
  EXPECT_EQ(product_index.size(), count(s, "products")) << name;
  EXPECT_EQ(containersCanMake.size(), count(s, "containers")) << name;
  EXPECT_EQ(florist_stocks_products.size(), count(s, "stocking_florists")) << name;
  std::size_t recipe_lines = 0;
  // recipe_map maps each item to its lines, and the summary counts lines, not items.
  for (const auto& [item, lines] : recipe_map) recipe_lines += lines.size();
  EXPECT_EQ(recipe_lines, count(s, "recipe_lines")) << name;
}

TEST(SampleRelease, SmallBookLoadsWhole) {
  // model_test provides the log checked at the end; the root joined with "2026ndj/" is the
  // year-and-book folder the script writes.
  model_test t;
  scratch_root dir;
  auto s = generate(dir, "--scale small --seed 7");
  read_release(dir.root() + "2026ndj/");
  expect_counts(s, "small book");

  // florist_map holds a list per florist number, and the sampled florist is its first entry.
  const Cflorist& f = florist_map.at(s.at("sample.florist")).front();
  EXPECT_EQ(f.names, s.at("sample.florist.names"));
  EXPECT_EQ(f.city_number, std::stoi(s.at("sample.florist.city_number")));
  EXPECT_EQ(f.city, s.at("sample.florist.city"));
  // The florist's state is compared after model_state, while the city's state is compared as the
  // summary gives it.
  EXPECT_EQ(f.state, model_state(s.at("sample.florist.state")));
  EXPECT_EQ(f.phone1, s.at("sample.florist.phone1"));
  const Ccity& c = *cities_by_number.at(std::stoi(s.at("sample.city")));
  EXPECT_EQ(c.name, s.at("sample.city.name"));
  EXPECT_EQ(c.state, s.at("sample.city.state"));
  const Czip& z = zip_map.at(s.at("sample.zip"));
  EXPECT_NEAR(z.latitude, std::stod(s.at("sample.zip.latitude")), 1e-9);
  EXPECT_NEAR(z.longitude, std::stod(s.at("sample.zip.longitude")), 1e-9);
  const Cfacility& fac = facility_map.at(std::stoi(s.at("sample.facility")));
  EXPECT_EQ(fac.name, s.at("sample.facility.name"));
  EXPECT_EQ(fac.city_number, std::stoi(s.at("sample.facility.city_number")));

  // Every served-by record resolves to a listing.
  std::size_t resolved = 0;
  // Each found listing adds one through the comparison's value, and the total must equal every
  // city served-by.
  for (const auto& [number, city] : cities_by_number)
    for (const Cservedby& r : city->servedbys) resolved += find_listing_for_servedby(r) != nullptr;
  EXPECT_EQ(resolved, count(s, "servedby.resident") + count(s, "servedby.city_asb"));

  // A clean book reads without a single complaint.
  for (const char* complaint : {"not in", "invalid", "skipped", "bad length", "too short"})
    EXPECT_THAT(t.log(), Not(HasSubstr(complaint))) << complaint;
}

// --served widens each florist's range of places: the same florists serve
// more places, and the readers keep every one of the records.
TEST(SampleRelease, DenserBookLoadsWhole) {
  std::size_t asb_plain = 0;
  {
    scratch_root dir;
    auto s = generate(dir, "--scale small --seed 7");
    asb_plain = count(s, "servedby.city_asb") + count(s, "servedby.zip_asb");
  }
  model_test t;
  scratch_root dir;
  auto s = generate(dir, "--scale small --seed 7 --served 14,18");
  read_release(dir.root() + "2026ndj/");
  expect_counts(s, "denser small book");
  // The same 40 florists, but more than twice the ASB served-bys of the plain book.
  EXPECT_EQ(count(s, "florists"), 40u);
  EXPECT_GT(count(s, "servedby.city_asb") + count(s, "servedby.zip_asb"), 2 * asb_plain);
  for (const char* complaint : {"not in", "invalid", "skipped"})
    EXPECT_THAT(t.log(), Not(HasSubstr(complaint))) << complaint;
}

TEST(SampleRelease, BadRecordsAreReportedAndTheRestLoads) {
  model_test t;
  scratch_root dir;
  // CRLF line ends and one record of each listed fault; expect_counts still holds because the
  // summary counts what the readers should keep.
  auto s = generate(dir, "--scale small --seed 7 --crlf "
                         "--bad unknown-city,unknown-florist,dup-florist,dup-city,bad-zip,"
                         "bad-weight,long-line");
  read_release(dir.root() + "2026ndj/");
  expect_counts(s, "book with bad records");
  // Exactly one city stays outside the state-and-name map, the one reported below as repeating
  // another city's state and name.
  EXPECT_EQ(cities_outside_state_name_map().size(), 1u);
  for (const char* report : {
           " which is not in city database\n",
           "] not found in florist_map\n",
           " repeats a florist number already read; the first record is kept\n",
           " has the state and name of city ",
           "has zip/postalcode code: 1234 with bad length: \n",
           "Directory weight code [-5] is neither a level from 0 to 99",
           "Data line is longer than 639 characters",
       })
    EXPECT_THAT(t.log(), HasSubstr(report)) << report;
}

TEST(SampleRelease, SameSeedSameBytes) {
  // A missing file reads as an empty string, so the non-empty check keeps two missing files from
  // counting as equal.
  auto file_bytes = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  scratch_root a, b, c;
  generate(a, "--seed 3 --deltas 2");
  generate(b, "--seed 3 --deltas 2");
  generate(c, "--seed 4 --deltas 2");
  for (const char* file : {"dav/shopmaster.txt", "dav/directorymaster.txt",
                           "dirfull/ndj-cd-zipinfo.txt", "xml/2026_Ndj_CPFProducts.xml",
                           "deltas/2026ndjDeltaDirectory00000000000000000001_00000000000000000016.xml"}) {
    std::string book = "2026ndj/";
    EXPECT_EQ(file_bytes(a.root() + book + file), file_bytes(b.root() + book + file)) << file;
    EXPECT_FALSE(file_bytes(a.root() + book + file).empty()) << file;
  }
  // Seed 4 must change the shopmaster bytes, so the output follows the seed and not only the
  // options.
  EXPECT_NE(file_bytes(a.root() + "2026ndj/dav/shopmaster.txt"),
            file_bytes(c.root() + "2026ndj/dav/shopmaster.txt"));
  // Identical category description files: the builder refuses differing ones.
  EXPECT_EQ(file_bytes(a.root() + "2026ndj/dirfull/ndj-us-cdifcatm.txt"),
            file_bytes(a.root() + "2026ndj/dirfull/ndj-cd-cdifcatm.txt"));
  // The params file holds the year, the book, an unchecked line and the root without its trailing
  // slash.
  std::ifstream params(a.root() + "dirmill.params");
  std::string year, book, ignored, root;
  std::getline(params, year);
  std::getline(params, book);
  std::getline(params, ignored);
  std::getline(params, root);
  EXPECT_EQ(year, "2026");
  EXPECT_EQ(book, "ndj");
  EXPECT_EQ(root + "/", a.root());
}

TEST(SampleRelease, DeltaRepositoryLoads) {
  scratch_root dir;
  auto s = generate(dir, "--deltas 3");
  CDeltaStore store;
  std::ostringstream log;
  // The loader's messages go to the log stream, which is not checked.
  LoadXMLFromRepository(store, dir.root() + "2026ndj/deltas/", 2026, "ndj", log);
  // Sequence numbers run from 1 to the summary's delta count, and each kind's map holds the count
  // the summary gives for that kind.
  EXPECT_EQ(store.getMin(), 1);
  EXPECT_EQ(store.getMax(), static_cast<std::int64_t>(count(s, "deltas")));
  EXPECT_EQ(store.city_deltas.size(), count(s, "deltas.Citys"));
  EXPECT_EQ(store.zip_deltas.size(), count(s, "deltas.Zips"));
  EXPECT_EQ(store.shop_deltas.size(), count(s, "deltas.Shops"));
  EXPECT_EQ(store.list_deltas.size(), count(s, "deltas.Lists"));
  EXPECT_EQ(store.etext_deltas.size(), count(s, "deltas.Etext"));
  EXPECT_EQ(store.facl_deltas.size(), count(s, "deltas.Facls"));
  // begin() gives the lowest key among the city deltas, expected to be the generator's first delta
  // town.
  const CDeltaCity& city = *store.city_deltas.begin()->second;
  EXPECT_EQ(city.AxCity, "DELTA TOWN 1");
  EXPECT_EQ(city.AxStatus, "A");
  EXPECT_EQ(LatestDeltaDate(store).empty(), false);
}

TEST(SampleReleaseDeathTest, FatalBadRecords) {
  struct Row {
    const char* bad;
    const char* message;
  } rows[] = {
      {"short-line", "is too short: \n"},
      {"bad-minimum", "Invalid Quarnelle Minimum Code letters [ZZ]\n"},
      {"bad-type", "Unrecognized directorymaster record_type [9]\n"},
  };
  for (const Row& row : rows) {
    model_test t;
    scratch_root dir;
    generate(dir, std::string("--scale small --bad ") + row.bad);
    // release_log_to_stderr inside the death block sends the log to the stderr that EXPECT_EXIT
    // matches the row's message against.
    EXPECT_EXIT(
        {
          reader_test::release_log_to_stderr();
          read_release(dir.root() + "2026ndj/");
        },
        testing::ExitedWithCode(1), HasSubstr(row.message))
        << row.bad;
  }
}

}  // namespace
