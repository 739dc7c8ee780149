// Damaged and hostile release files: each row is a fault found by the release
// fuzzer or by hand, with what the readers must do instead of crashing,
// hanging or losing records without a word.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <utility>

#include "dirmill/reading/city_zip_readers.h"
#include "dirmill/directory_model.h"
#include "dirmill/reading/florist_readers.h"
#include "dirmill/reading/master_readers.h"
#include "dirmill/reading/product_flatfiles.h"
#include "dirmill/reading/product_xml.h"
#include "reader_test_support.h"

namespace {

using reader_test::cols;
using reader_test::model_test;
using reader_test::scratch_root;
using testing::HasSubstr;

// Builds a 236-column citymaster line: city number at column 0, country at 6, state at 12 and name
// at 18, as placed by cols.
std::string city_line(std::string_view number, std::string_view name) {
  return cols(236, {{0, number}, {6, "USA"}, {12, "RI"}, {18, name}});
}
// The rows expect these as 1000 and 1001, so the reader drops the leading zeros of the city
// number.
const std::string providence = city_line("001000", "PROVIDENCE");
const std::string cranston = city_line("001001", "CRANSTON");

// Builds a 383-column shopmaster line for florist 12345678 in city 001000 (PROVIDENCE), with the
// coordinates text at column 276. Because it names that city, read_shops loads the citymaster
// first.
std::string shop_line(std::string_view coordinates) {
  return cols(383, {{4, "12345678"}, {13, "BLOOMS"}, {133, "001000"}, {139, "02903"},
                    {276, coordinates}});
}

// Builds a 121-column zip line with the code at column 42 and the coordinates at 84. In
// "41.8208+071.4119-" each sign follows its number: the good row reads it as 41.8208 and -71.4119.
std::string zip_line(std::string_view code, std::string_view coordinates) {
  return cols(121, {{6, "RI"}, {12, "PROVIDENCE"}, {42, code}, {78, "STD"}, {84, coordinates}});
}

// The zip files a row does not write: one code each, which a zip file must
// take to be read, and which the model texts below leave out.
const std::string other_us_zip = zip_line("99990", "10.0000+010.0000-");
// The Canadian line holds "X0A 0A0", but other_zip looks for "X0A". Canadian codes are kept under
// their first three characters, just as the C1B row below expects "C1B@".
const std::string other_cd_zip = zip_line("X0A 0A0", "63.7467+068.5170-");
// zips() and servedbys() skip these two codes, so each expected text shows only the codes the row
// itself wrote.
bool other_zip(const std::string& code) { return code == "99990" || code == "X0A"; }

// Builds a 233-column facility line: number at column 0, "H" at 6, name at 7 and city 001000 at
// 127.
std::string facility_line(std::string_view number, std::string_view name) {
  return cols(233, {{0, number}, {6, "H"}, {7, name}, {127, "001000"}});
}

// Makes the parent directories before writing, so that paths such as xml/... can be written into a
// fresh scratch root.
void write_file(const scratch_root& dir, const std::string& relative, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(dir.root() + relative).parent_path());
  dir.write(relative, content);
}

// Prints each city as "number:name;" in cities_by_number order. The number is printed as an
// integer, so "001000" shows as 1000.
std::string cities() {
  std::ostringstream out;
  for (const auto& [number, city] : cities_by_number) out << number << ":" << city->name << ";";
  return out.str();
}

// Shows only the first listing of each florist. A shop whose coordinates were rejected shows as
// "@-999,-999", which is the value the readers store in their place.
std::string shops() {
  std::ostringstream out;
  for (const auto& [number, listings] : florist_map)
    out << number << "@" << listings.front().latitude << "," << listings.front().longitude << ";";
  return out.str();
}

std::string zips() {
  std::ostringstream out;
  for (const auto& [code, zip] : zip_map)
    if (!other_zip(code)) out << code << "@" << zip.latitude << "," << zip.longitude << ";";
  return out.str();
}

std::string facilities() {
  std::ostringstream out;
  for (const auto& [number, facility] : facility_map) out << number << ":" << facility.name << ";";
  return out.str();
}

// Counts the served-by records of every city, and of every zip except the other_zip ones, e.g.
// "city 1000:0;zip [02903]:1;".
std::string servedbys() {
  std::ostringstream out;
  for (const auto& [number, city] : cities_by_number) out << "city " << number << ":" << city->servedbys.size() << ";";
  for (const auto& [code, zip] : zip_map)
    if (!other_zip(code)) out << "zip [" << code << "]:" << zip.servedbys.size() << ";";
  return out.str();
}

// Reads the release in the builder's order, as far as the row's file needs.
void read_cities(const std::string& root) { read_citymaster(root, "tst"); }
// The city comes first because shop records name city 001000, which must already be known.
void read_shops(const std::string& root) {
  read_citymaster(root, "tst");
  read_shopmaster(root, "tst");
}
void read_zips(const std::string& root) { read_zipcodes(root, "tst"); }
// Directory master records name florists, cities and zips, so all three are loaded before it, in
// this order.
void read_listings(const std::string& root) {
  read_citymaster(root, "tst");
  read_shopmaster(root, "tst");
  read_zipcodes(root, "tst");
  read_directorymaster(root, "tst");
}
void read_weights(const std::string& root) { read_directoryweight(root, "tst"); }
// Facility records name city 001000, so the citymaster is read first.
void read_facilities(const std::string& root) {
  read_citymaster(root, "tst");
  read_facilitymaster(root, "tst");
}

// One test case. read loads the files, model renders the resulting maps as text to compare with
// expected, and log, when set, must appear somewhere in the release log.
struct file_row {
  const char* name;
  const char* file;  // inside the release root
  std::string content;
  void (*read)(const std::string& root);
  std::string (*model)();
  std::string expected;  // what model() shows afterwards
  std::string log;       // expected on release_log, when not empty
};

TEST(HostileReleaseFiles, BadRecordsAreReportedAndSkippedTheRestIsRead) {
  // Five NUL bytes after the name. The row expects plain "PAWTUCKET", so trailing NULs are trimmed
  // like blanks.
  const std::string nul_padded_name = "PAWTUCKET" + std::string(5, '\0');
  // The literal is split after \x89 because a \x escape goes on taking hex digits, and "A" is one.
  // The same holds for \xC9 below. The row expects both names to be kept byte for byte.
  const std::string utf8_name = "MONTR\xC3\x89" "AL";
  const std::string latin1_name = "MONTR\xC9" "AL";
  // Each row writes one damaged file. The reader must log and skip the bad record, or keep the
  // record without its bad coordinates, and still read the good records around it.
  const file_row rows[] = {
      // A text key read as 0 would turn every such city into city 0 (and the
      // second into "Failed to add city").
      {"city number not a number", "dav/citymaster.txt",
       city_line("ABCDEF", "NOWHERE") + "\n" + providence + "\n", read_cities, cities,
       "1000:PROVIDENCE;", "City number [ABCDEF] is not made of digits; city record skipped\n"},
      {"blank city number", "dav/citymaster.txt",
       city_line("      ", "NOWHERE") + "\n" + providence + "\n", read_cities, cities,
       "1000:PROVIDENCE;", "City number [      ] is not made of digits"},
      // City -1 would be the records' "no city" (all 32 bits set).
      {"negative city number", "dav/citymaster.txt",
       city_line("-00001", "MINUS") + "\n" + providence + "\n", read_cities, cities,
       "1000:PROVIDENCE;", "City number [-00001] is not made of digits; city record skipped\n"},
      {"no final line end", "dav/citymaster.txt", providence + "\n" + cranston, read_cities,
       cities, "1000:PROVIDENCE;1001:CRANSTON;", ""},
      {"CR LF file cut after its last CR", "dav/citymaster.txt",
       providence + "\r\n" + cranston + "\r", read_cities, cities,
       "1000:PROVIDENCE;1001:CRANSTON;", ""},
      {"NUL bytes padding a name", "dav/citymaster.txt",
       providence + "\n" + cols(236, {{0, "001009"}, {6, "USA"}, {12, "RI"}, {18, nul_padded_name}}) +
           "\n",
       read_cities, cities, "1000:PROVIDENCE;1009:PAWTUCKET;", ""},
      {"UTF-8 and latin-1 bytes in names", "dav/citymaster.txt",
       city_line("002000", utf8_name) + "\n" + city_line("002001", latin1_name) + "\n", read_cities,
       cities, "2000:" + utf8_name + ";2001:" + latin1_name + ";", ""},
      {"facility number not a number", "dav/facilitymaster.txt",
       facility_line("00x001", "ST JUDE") + "\n" + facility_line("000002", "MIRIAM") + "\n",
       read_facilities, facilities, "2:MIRIAM;",
       "Facility number [00x001] is not made of digits; facility record skipped\n"},
      // strtod reads "nan" and "inf": such a zip would be nowhere and
      // everywhere at once for the lookup's distances.
      {"zip coordinates nan", "dirfull/tst-us-zipinfo.txt",
       zip_line("02903", "nan    +071.4119-") + "\n", read_zips, zips, "02903@-999,-999;",
       "has latitude/longitude that are not numbers of degrees: nan    +071.4119-; the code is "
       "kept without them\n"},
      {"zip coordinates infinite", "dirfull/tst-us-zipinfo.txt",
       zip_line("02903", "41.8208+inf    -") + "\n", read_zips, zips, "02903@-999,-999;",
       "not numbers of degrees"},
      {"zip coordinates blank would be 0 0", "dirfull/tst-us-zipinfo.txt",
       zip_line("02903", "                 ") + "\n", read_zips, zips, "02903@-999,-999;",
       "not numbers of degrees"},
      {"zip latitude beyond 90", "dirfull/tst-us-zipinfo.txt",
       zip_line("02903", "95.0000+071.4119-") + "\n", read_zips, zips, "02903@-999,-999;",
       "not numbers of degrees"},
      {"zip coordinates with text after them", "dirfull/tst-us-zipinfo.txt",
       zip_line("02903", "41.82x8+071.4119-") + "\n", read_zips, zips, "02903@-999,-999;",
       "not numbers of degrees"},
      // Found by the fuzzer: strtod took "306" and left "+0729", a
      // longitude of 306 degrees.
      {"postal code longitude with a sign inside", "dirfull/tst-cd-zipinfo.txt",
       cols(121, {{6, "PE"}, {12, "STRATFORD"}, {42, "C1B 1A5"}, {78, "STD"}, {84, "46.2067.306+0729-"}}) +
           "\n",
       read_zips, zips, "C1B@-999,-999;", "not numbers of degrees"},
      {"zip coordinates good", "dirfull/tst-us-zipinfo.txt",
       zip_line("02903", "41.8208+071.4119-") + "\n", read_zips, zips, "02903@41.8208,-71.4119;",
       ""},
      {"shop coordinates 1e999", "dav/shopmaster.txt", shop_line("1e999   071.4119 ") + "\n",
       read_shops, shops, "12345678@-999,-999;",
       "has latitude/longitude that are not numbers of degrees: 1e999   071.4119 ; the shop is "
       "kept without them\n"},
      {"shop coordinates blank", "dav/shopmaster.txt", shop_line("") + "\n", read_shops, shops,
       "12345678@-999,-999;", "not numbers of degrees"},
      {"blank florist number", "dav/shopmaster.txt",
       cols(383, {{133, "001000"}}) + "\n" + shop_line("41.8208 071.4119-") + "\n", read_shops,
       shops, "12345678@41.8208,-71.4119;", " has a blank florist number; the record is skipped\n"},
      // A blank code made a zip under an empty key, written to the database.
      {"resident record with a blank zip", "dav/directorymaster.txt",
       cols(126, {{10, "12345678"}, {19, "1"}, {20, "001000"}, {45, "X X "}}) + "\n", read_listings,
       servedbys, "city 1000:1;",
       "Directory Master has zip blank; the record is added to no zip File: "},
      {"zip ASB record with a blank zip", "dav/directorymaster.txt",
       cols(126, {{10, "12345678"}, {19, "3"}, {45, "   X"}}) + "\n" +
           cols(126, {{10, "12345678"}, {19, "3"}, {26, "02903"}, {45, "   X"}}) + "\n",
       read_listings, servedbys, "city 1000:0;zip [02903]:1;",
       "Directory Master has ASB zip blank; the record is added to no zip File: "},
      {"shop coordinates good", "dav/shopmaster.txt", shop_line("41.8208 071.4119-") + "\n",
       read_shops, shops, "12345678@41.8208,-71.4119;", ""},
  };
  // Each row gets a new model_test, whose log t.log() returns, and a new scratch root, so maps and
  // files from earlier rows do not carry over.
  for (const file_row& row : rows) {
    model_test t;
    scratch_root dir;
    // Baseline release: one city, one shop with zero coordinates, an empty directory master and
    // one out-of-view code in each zip file. Every reader a row calls then finds the files it
    // needs.
    dir.write("dav/citymaster.txt", providence + "\n");
    dir.write("dav/shopmaster.txt", shop_line("00.0000 000.0000 ") + "\n");
    dir.write("dav/directorymaster.txt", "");
    dir.write("dirfull/tst-us-zipinfo.txt", other_us_zip + "\n");
    dir.write("dirfull/tst-cd-zipinfo.txt", other_cd_zip + "\n");
    // Replaces the baseline copy when the row targets one of those files.
    dir.write(row.file, row.content);
    row.read(dir.root());
    EXPECT_EQ(row.model(), row.expected) << row.name;
    // With no expected log, the log must not contain "not ". This catches any "is not made of
    // digits" or "not numbers of degrees" report that should not have appeared.
    if (!row.log.empty()) {
      EXPECT_THAT(t.log(), HasSubstr(row.log)) << row.name;
    } else {
      EXPECT_THAT(t.log(), testing::Not(HasSubstr("not "))) << row.name;
    }
  }
}

// Sequences far beyond the range of long long are clamped to LLONG_MAX and LLONG_MIN instead of
// wrapping or failing.
TEST(HostileReleaseFiles, HugeNumbersSaturate) {
  model_test t;
  scratch_root dir;
  write_file(dir, "xml/2012_Tst_CPFProducts.xml",
            "<ProductList><Product><ItemNumber>A</ItemNumber>"
            "<ItemSequence>99999999999999999999999</ItemSequence></Product>"
            "<Product><ItemNumber>B</ItemNumber>"
            "<ItemSequence>-99999999999999999999999</ItemSequence></Product></ProductList>\n");
  // read_cpf_xml fills cpf_product_map, and enter_cpf_products then builds product_map, where
  // sort_key is held.
  read_cpf_xml(dir.root(), "2012", "tst");
  enter_cpf_products();
  ASSERT_EQ(product_map.size(), 2u);
  EXPECT_EQ(product_map.at("A").sort_key, LLONG_MAX);
  EXPECT_EQ(product_map.at("B").sort_key, LLONG_MIN);
}

// A directory where the recipes file should be is reported and skipped. The products are still
// read, and recipe_map stays empty.
TEST(HostileReleaseFiles, RecipesFileThatIsNoFileIsSkipped) {
  model_test t;
  scratch_root dir;
  write_file(dir, "xml/2012_Tst_CPFProducts.xml",
             "<ProductList><Product><ItemNumber>A</ItemNumber></Product></ProductList>\n");
  std::filesystem::create_directories(dir.root() + "xml/2012_Tst_CPFRecipes.xml");
  // This message goes to standard output, not to the release log, so it is captured here.
  testing::internal::CaptureStdout();
  read_cpf_xml(dir.root(), "2012", "tst");
  EXPECT_THAT(testing::internal::GetCapturedStdout(),
              testing::MatchesRegex("Unable to open .*xml/2012_Tst_CPFRecipes.xml\n"));
  EXPECT_EQ(cpf_product_map.size(), 1u);
  EXPECT_TRUE(recipe_map.empty());
}

// The file declares ISO-8859-1, so É is converted to UTF-8 and read. Its two bytes each become a
// blank, giving "CAF" plus two blanks plus the original blank before "ROSE".
TEST(HostileReleaseFiles, DeclaredLatin1ProductTextIsCleaned) {
  model_test t;
  scratch_root dir;
  write_file(dir, "xml/2012_Tst_CPFProducts.xml",
             "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<ProductList><Product>"
             "<ItemNumber>A</ItemNumber><ProductName>CAF\xC9 ROSE</ProductName></Product></ProductList>\n");
  write_file(dir, "xml/2012_Tst_CPFRecipes.xml", "<RecipeList/>\n");
  read_cpf_xml(dir.root(), "2012", "tst");
  ASSERT_EQ(cpf_product_map.size(), 1u);
  // libxml2 hands the letter over as two UTF-8 bytes, each made a blank.
  EXPECT_EQ(cpf_product_map.at("A").ProductName, "CAF   ROSE");
}

TEST(HostileReleaseFiles, ProductsWithoutItemNumbersAreSkipped) {
  // Builds a 95-column product-arrangements line with the item number at column 19.
  const auto arrangement = [](std::string_view item) {
    return cols(95, {{0, "0000001"}, {7, "2000"}, {11, "CONT1"}, {19, item}, {27, "ROSES"}, {77, "12"}}) +
           "\n";
  };
  const struct {
    const char* name;
    std::string products;      // inside ProductList
    std::string arrangements;  // product-arrangements.txt
    std::string expected;      // product_map keys
    std::string log;
  } rows[] = {
      {"XML product without ItemNumber",
       "<Product><ProductName>NAMELESS</ProductName></Product>"
       "<Product><ItemNumber>A</ItemNumber></Product>",
       "", "A;", "Product without an ItemNumber [NAMELESS] in the XML file; the product is skipped\n"},
      {"XML product with a blank ItemNumber", "<Product><ItemNumber>   </ItemNumber></Product>", "",
       "", "Product without an ItemNumber [] in the XML file"},
      {"arrangement without item number", "", arrangement("") + arrangement("PROD1"), "PROD1;",
       "Careful: Product Arrangement without an item number; row skipped\nFile: "},
  };
  // The readers run in the builder's order. The "PROD1;" row shows that arrangement lines reach
  // product_map through the flat-file readers, after the XML products have been entered.
  for (const auto& row : rows) {
    model_test t;
    scratch_root dir;
    write_file(dir, "xml/2012_Tst_CPFProducts.xml", "<ProductList>" + row.products + "</ProductList>\n");
    write_file(dir, "xml/2012_Tst_CPFRecipes.xml", "<RecipeList/>\n");
    // Written empty, so that reading the containers does not stop the run.
    dir.write("dav/product-containers.txt", "");
    dir.write("dav/product-arrangements.txt", row.arrangements);
    read_cpf_xml(dir.root(), "2012", "tst");
    enter_cpf_products();
    read_flatfile_productcontainers(dir.root(), "tst");
    read_flatfile_proddescs(dir.root(), "tst");
    std::string keys;
    for (const auto& [item, entry] : product_map) keys += item + ";";
    EXPECT_EQ(keys, row.expected) << row.name;
    EXPECT_THAT(t.log(), HasSubstr(row.log)) << row.name;
  }
}

// A case the build must not survive. prepare damages the scratch root, read runs inside the
// death-test child, and message must match what that child writes to standard error.
struct fatal_row {
  const char* name;
  std::function<void(const scratch_root&)> prepare;
  void (*read)(const std::string& root);
  std::string message;  // regular expression on the standard error stream
};

// Each row must end the process with exit code 1 and the matching report, rather than read on with
// lost records or wait forever.
TEST(HostileReleaseFilesDeathTest, BrokenFilesEndTheBuild) {
  const fatal_row rows[] = {
      // A directory opens and reads as an empty file: every city would be
      // gone without a word.
      {"directory in place of the file",
       [](const scratch_root& dir) { std::filesystem::create_directories(dir.root() + "dav/citymaster.txt"); },
       read_cities, "Unable to open file .*dav/citymaster.txt\nerrno = 21: Is a directory\nExecution terminated\n"},
      {"directory in place of a zip file",
       [](const scratch_root& dir) {
         // Errno 21 is reported for a directory, as with the citymaster row.
         std::filesystem::create_directories(dir.root() + "dirfull/tst-us-zipinfo.txt");
       },
       read_zips, "Unable to open file .*tst-us-zipinfo.txt\nerrno = 21: Is a directory\n"},
      // Bare CR line ends make the whole file one line: the first record
      // would be read and every later one lost.
      {"bare CR line ends",
       [](const scratch_root& dir) { dir.write("dav/citymaster.txt", providence + "\r" + cranston + "\r"); },
       read_cities, "Data line holds a carriage return before its end \nFile: .*citymaster.txt Line: 1\n"},
      {"CR inside a CR LF line",
       [](const scratch_root& dir) {
         dir.write("dav/citymaster.txt", providence + "\r\n" + cranston.substr(0, 100) + "\r" +
                                             cranston.substr(101) + "\r\n");
       },
       read_cities, "Data line holds a carriage return before its end \nFile: .*Line: 2\n"},
      {"line longer than any buffer",
       [](const scratch_root& dir) { dir.write("dav/citymaster.txt", std::string(100000, 'x') + "\n"); },
       read_cities, "Data line is too long \n"},
      {"NUL line too short",
       [](const scratch_root& dir) {
         // Three NUL bytes make a line far shorter than a record. The regex can only match the
         // text that follows them.
         dir.write("dav/citymaster.txt", std::string(3, '\0') + "\n" + providence + "\n");
       },
       // The report holds the NUL bytes, where the matcher stops reading.
       read_cities, "citymaster.txt Line: 1\n"},
      {"empty products file",
       [](const scratch_root& dir) { write_file(dir, "xml/2012_Tst_CPFProducts.xml", ""); },
       [](const std::string& root) { read_cpf_xml(root, "2012", "tst"); },
       "xmlTextReaderRead\\(\\) has failed with error message\n"},
      // A latin-1 letter in a file that declares no encoding is not UTF-8.
      {"latin-1 byte in the products file",
       [](const scratch_root& dir) {
         // With no encoding declared, libxml2 reads the file as UTF-8, and the lone \xC9 byte
         // makes xmlTextReaderRead fail.
         write_file(dir, "xml/2012_Tst_CPFProducts.xml",
                    "<ProductList><Product><ItemNumber>A</ItemNumber>"
                    "<ProductName>CAF\xC9</ProductName></Product></ProductList>\n");
       },
       [](const std::string& root) { read_cpf_xml(root, "2012", "tst"); },
       "xmlTextReaderRead\\(\\) has failed with error message\n"},
      {"directory in place of the products file",
       [](const scratch_root& dir) {
         // A directory in place of the products file fails when the libxml2 text reader is
         // created, which gives the "or fundamentally allocate" report.
         std::filesystem::create_directories(dir.root() + "xml/2012_Tst_CPFProducts.xml");
       },
       [](const std::string& root) { read_cpf_xml(root, "2012", "tst"); },
       "Unable to open .*CPFProducts.xml or fundamentally allocate xmlNewTextReaderFilename\n"},
      // Opening a FIFO waits for a writer that never comes.
      {"FIFO in place of the file",
       [](const scratch_root& dir) { mkfifo((dir.root() + "dav/citymaster.txt").c_str(), 0600); },
       read_cities, "Unable to open file .*dav/citymaster.txt\nerrno = 22: Invalid argument\n"},
      {"FIFO in place of the products file",
       [](const scratch_root& dir) {
         // mkfifo does not create parent directories, so xml/ is made first.
         std::filesystem::create_directories(dir.root() + "xml");
         mkfifo((dir.root() + "xml/2012_Tst_CPFProducts.xml").c_str(), 0600);
       },
       [](const std::string& root) { read_cpf_xml(root, "2012", "tst"); },
       "Unable to open .*CPFProducts.xml or fundamentally allocate xmlNewTextReaderFilename\n"},
  };
  for (const fatal_row& row : rows) {
    scratch_root dir;
    row.prepare(dir);
    // The log is sent to standard error inside the child, so the regex can see the release-log
    // lines.
    EXPECT_EXIT(
        {
          reader_test::release_log_to_stderr();
          row.read(dir.root());
        },
        testing::ExitedWithCode(1), testing::ContainsRegex(row.message))
        << row.name;
  }
}

// A release file that the directory cannot do without, holding no record (a
// transfer cut short, a file emptied by mistake), would publish a hollow
// directory over the full one: the build ends naming the file. Blank lines
// are no records either.
TEST(HostileReleaseFilesDeathTest, RequiredFileWithoutRecordsEndsTheBuild) {
  struct required_row {
    const char* file;
    void (*read)(const std::string& root);
  };
  // Seven files that must hold records. Each one is paired with the reader chain that reaches it.
  const required_row files[] = {
      {"dav/citymaster.txt", read_cities},
      {"dav/shopmaster.txt", read_shops},
      {"dav/facilitymaster.txt", read_facilities},
      {"dav/directoryweight.txt", read_weights},
      {"dav/directorymaster.txt", read_listings},
      {"dirfull/tst-us-zipinfo.txt", read_zips},
      {"dirfull/tst-cd-zipinfo.txt", read_zips},
  };
  // Four contents that hold no record: nothing at all, a bare line end, mixed LF and CR LF empty
  // lines, and lines of 120 blanks.
  const std::pair<const char*, std::string> contents[] = {
      {"empty", ""},
      {"one line end", "\n"},
      {"blank lines", "\n\r\n\n"},
      {"lines of blanks", std::string(120, ' ') + "\n" + std::string(120, ' ') + "\n"},
  };
  // 7 files times 4 contents gives 28 death tests, each in its own scratch root.
  for (const required_row& file : files) {
    for (const auto& [content_name, content] : contents) {
      scratch_root dir;
      // The baseline lets the readers run before the target file. The US zip file holds 02903
      // here, since the zip map is not inspected.
      dir.write("dav/citymaster.txt", providence + "\n");
      dir.write("dav/shopmaster.txt", shop_line("00.0000 000.0000 ") + "\n");
      dir.write("dirfull/tst-us-zipinfo.txt", zip_line("02903", "41.8208+071.4119-") + "\n");
      dir.write("dirfull/tst-cd-zipinfo.txt", other_cd_zip + "\n");
      write_file(dir, file.file, content);
      EXPECT_EXIT(file.read(dir.root()), testing::ExitedWithCode(1),
                  testing::ContainsRegex(std::string("The release file .*") + file.file + " holds no records\n"))
          << file.file << ": " << content_name;
    }
  }
}

// A blank line before records is still a line too short, and the files a
// release may leave empty are read as empty.
TEST(HostileReleaseFilesDeathTest, BlankLinesBeforeRecordsAndOptionalFiles) {
  {
    scratch_root dir;
    dir.write("dav/citymaster.txt", "\n" + providence + "\n");
    EXPECT_EXIT(read_cities(dir.root()), testing::ExitedWithCode(1),
                testing::ContainsRegex("citymaster.txt Line: 1\n\n\nis too short: \n"));
  }
  // These four files may be empty: each reader returns without ending the build, and florist_map
  // stays empty.
  model_test t;
  scratch_root dir;
  for (const char* file : {"dav/expandedtext.txt", "dav/product-containers.txt", "dav/product-arrangements.txt",
                           "dav/product-customers.txt"})
    dir.write(file, "");
  read_expandedtext(dir.root(), "tst");
  read_flatfile_productcontainers(dir.root(), "tst");
  read_flatfile_proddescs(dir.root(), "tst");
  read_flatfile_productcustomers(dir.root(), "tst");
  EXPECT_TRUE(florist_map.empty());
}

}  // namespace
