// The repository: scanning, loading, dating and installing delta files.
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "delta/parse.h"
#include "delta/repository.h"
#include "delta/tests/test_support.h"

namespace {

namespace fs = std::filesystem;

// Each name holds the year, the book, the kind (Directory or Product), then a first and a last
// sequence number of exactly 20 digits, and ends in .xml; the scan takes a kind's highest sequence
// from the last number of its files, so d201_350 gives 350.
const std::string d1_200 = "2013ndjDeltaDirectory00000000000000000001_00000000000000000200.xml";
const std::string d201_350 = "2013ndjDeltaDirectory00000000000000000201_00000000000000000350.xml";
const std::string p5_9 = "2013ndjDeltaProduct00000000000000000005_00000000000000000009.xml";

// Which filesystem object create makes under an entry's name; the scan rows use it to show which
// objects are taken as delta files.
enum entry_kind { plain_file, link_to_file, directory, link_to_directory, dangling_link };

struct entry {
  std::string name;
  entry_kind kind = plain_file;
};

// Link kinds first make their target inside dir under the fixed names target-file or target-dir,
// which match no delta pattern and so never show up in scan results; a dangling link points at
// dir/nowhere, which is never created.
void create(const std::string& dir, const entry& e) {
  const std::string path = dir + "/" + e.name;
  switch (e.kind) {
    // The byte written only makes the file non-empty; the scan looks at names alone.
    case plain_file: std::ofstream(path) << "x"; break;
    case directory: fs::create_directory(path); break;
    case link_to_file:
      std::ofstream(dir + "/target-file") << "x";
      fs::create_symlink(dir + "/target-file", path);
      break;
    case link_to_directory:
      fs::create_directory(dir + "/target-dir");
      fs::create_directory_symlink(dir + "/target-dir", path);
      break;
    case dangling_link: fs::create_symlink(dir + "/nowhere", path); break;
  }
}

// One scan case: the entries to create, the year and book to scan for, the expected sorted lists
// of each kind, and the expected highest sequences as {directory, product}, with 0 for a kind that
// has no file.
struct scan_row {
  const char* label;
  std::vector<entry> entries;
  int year;
  std::string book;
  std::vector<std::string> directory_files;
  std::vector<std::string> product_files;
  highest_sequences highest;
};

TEST(ScanRepository, Table) {
  // Both numbers are above 2^31, so the scan must keep sequences in 64 bits; the row below expects
  // 5000000000 as the highest.
  const std::string big = "2013ndjDeltaDirectory00000000004000000000_00000000005000000000.xml";
  // Book, kind and extension differ in case only, and the row using this name expects it to be
  // taken with 401 as the highest.
  const std::string upper = "2013NDJdeltadirectory00000000000000000400_00000000000000000401.XML";
  // The rows show that each list comes back sorted by range whatever the creation order, that a
  // zero first or last number, a .tmp, a 19-digit number or one beyond 64 bits is not taken, and
  // that the book is matched literally, so "n.j" does not match ndj and "(nd[" works as plain
  // text.
  const scan_row rows[] = {
      {"two directory files", {{d201_350}, {d1_200}}, 2013, "ndj", {d1_200, d201_350}, {}, {350, 0}},
      {"both kinds", {{p5_9}, {d1_200}}, 2013, "ndj", {d1_200}, {p5_9}, {200, 9}},
      {"empty", {}, 2013, "ndj", {}, {}, {0, 0}},
      {"other year and book",
       {{"2012ndjDeltaDirectory00000000000000000001_00000000000000000900.xml"},
        {"2013mamDeltaDirectory00000000000000000001_00000000000000000900.xml"}},
       2013, "ndj", {}, {}, {0, 0}},
      {"temporary and zero numbers",
       {{"2013ndjDeltaDirectory00000000000000000001_00000000000000000900.tmp"},
        {"2013ndjDeltaDirectory00000000000000000000_00000000000000000900.xml"},
        {"2013ndjDeltaProduct00000000000000000007_00000000000000000000.xml"}},
       2013, "ndj", {}, {}, {0, 0}},
      {"other case", {{upper}}, 2013, "ndj", {upper}, {}, {401, 0}},
      {"no dot before xml", {{"2013ndjDeltaDirectory00000000000000000001_00000000000000000900Xxml"}}, 2013,
       "ndj", {}, {}, {0, 0}},
      {"short number", {{"2013ndjDeltaDirectory0000000000000000001_00000000000000000900.xml"}}, 2013, "ndj",
       {}, {}, {0, 0}},
      {"link to a file is taken", {{d1_200, link_to_file}}, 2013, "ndj", {d1_200}, {}, {200, 0}},
      {"directory", {{d1_200, directory}}, 2013, "ndj", {}, {}, {0, 0}},
      // A link is taken for the file it leads to, even when that is none or
      // no file: loading it says it cannot be read.
      {"link to a directory, dangling link", {{d201_350, link_to_directory}, {p5_9, dangling_link}}, 2013, "ndj",
       {d201_350}, {p5_9}, {350, 9}},
      {"numbers above 2^31", {{big}, {d1_200}}, 2013, "ndj", {d1_200, big}, {}, {5000000000LL, 0}},
      {"numbers beyond 64 bits",
       {{"2013ndjDeltaDirectory00000000000000000001_99999999999999999999.xml"}}, 2013, "ndj", {}, {}, {0, 0}},
      {"book with a pattern character", {{d1_200}}, 2013, "n.j", {}, {}, {0, 0}},
      {"book that is a broken pattern", {{d1_200}}, 2013, "(nd[", {}, {}, {0, 0}},
      {"book matched literally", {{"2013(nd[DeltaProduct00000000000000000001_00000000000000000002.xml"}}, 2013,
       "(nd[", {}, {"2013(nd[DeltaProduct00000000000000000001_00000000000000000002.xml"}, {0, 2}},
  };
  // Each row gets a fresh directory, so entries of one row never reach the next.
  for (const auto& r : rows) {
    temp_directory dir;
    for (const auto& e : r.entries) create(dir.path, e);
    captured_logs logs;
    // Seeding the lists with "stale" checks that the scan replaces their contents rather than
    // appending to them.
    std::vector<std::string> directory_files{"stale"};
    std::vector<std::string> product_files{"stale"};
    highest_sequences highest = ScanRepository(directory_files, product_files, dir.path.c_str(), r.year, r.book);
    EXPECT_EQ(directory_files, r.directory_files) << r.label;
    EXPECT_EQ(product_files, r.product_files) << r.label;
    EXPECT_EQ(highest, r.highest) << r.label;
    // The trailing slash checks that a path ending in "/" gives the same result, and that the
    // stand-alone scan agrees with ScanRepository.
    EXPECT_EQ(FindHighestSequences(dir.path + "/", r.year, r.book), r.highest) << r.label;
  }
}

// The scan reports both patterns, the count of each kind, and the lowest and highest file by
// range, or a separate line when a kind has none.
TEST(ScanRepository, LogsPatternsAndFiles) {
  temp_directory dir;
  create(dir.path, {d201_350});
  create(dir.path, {d1_200});
  captured_logs logs;
  FindHighestSequences(dir.path, 2013, "ndj");
  // The literal text is compared in full, so any change in wording or spacing of the scan's log
  // breaks this test.
  EXPECT_EQ(logs.log.str(),
            "Scanning for Filenames of forms ^2013ndjDeltaDirectory([0-9]{20})_([0-9]{20})\\.xml$ and "
            "^2013ndjDeltaProduct([0-9]{20})_([0-9]{20})\\.xml$ in Directory " + dir.path + "\n"
            "2 Directory XML files\n"
            "\t first" + d1_200 + "\n"
            "\t last" + d201_350 + "\n"
            "No Product XML files found\n");
}

// A missing directory ends the process with exit code 1 and the one-line message on stderr, which
// EXPECT_EXIT matches.
TEST(ScanRepositoryDeathTest, MissingDirectory) {
  EXPECT_EXIT(FindHighestSequences("/nonexistent/deltas", 2013, "ndj"), testing::ExitedWithCode(1),
              "^Can't open directory /nonexistent/deltas\n$");
}

// Builds a response with status "0" holding one city delta at the given sequence, with the city
// name and CreateDate placed in the record.
std::string city_response(std::int64_t sequence, const std::string& city, const std::string& date) {
  return make_response(status_element("0"),
                       {{"Citys", std::to_string(sequence),
                         "<C><AxCity>" + city + "</AxCity><CreateDate>" + date + "</CreateDate></C>"}});
}

TEST(LoadXMLFromRepository, ParsesDirectoryFilesThenProductFiles) {
  temp_directory dir;
  // Both directory files hold sequence 150: the file with the lower range wins.
  std::ofstream(dir.path + "/" + d201_350) << city_response(150, "Later", "3/15/2013");
  // The lower range is written second, so parsing order must come from sorting and not from
  // directory order.
  std::ofstream(dir.path + "/" + d1_200) << city_response(150, "Earlier", "3/1/2013");
  // The product file uses its own result element name, GetProductDeltaUpdatesResult, which the
  // product parse expects.
  std::ofstream(dir.path + "/" + p5_9)
      << make_response(status_element("0"), {{"ProdContai", "7", "<P><Customer>1</Customer></P>"}},
                       "GetProductDeltaUpdatesResult");
  std::ostringstream log;
  // LoadXMLFromRepository points the global delta_log and delta_warning_log at the given stream
  // and leaves them there, as the checks below show, so the test saves and restores them itself.
  std::ostream* saved_log = delta_log;
  std::ostream* saved_warning = delta_warning_log;
  CDeltaStore store;
  LoadXMLFromRepository(store, dir.path, 2013, "ndj", log);
  EXPECT_EQ(delta_log, &log);
  EXPECT_EQ(delta_warning_log, &log);
  delta_log = saved_log;
  delta_warning_log = saved_warning;
  // Sequence 150 appears once and holds "Earlier": the first file parsed keeps the record, and the
  // later duplicate does not replace it.
  ASSERT_EQ(store.city_deltas.count(150), 1u);
  EXPECT_EQ(store.city_deltas.at(150)->AxCity, "Earlier");
  EXPECT_EQ(store.prodcontainer_deltas.count(7), 1u);
  const std::string text = log.str();
  const auto first = text.find("Parsing Directory XML from file " + dir.path + "/" + d1_200 + "\n");
  const auto second = text.find("Parsing Directory XML from file " + dir.path + "/" + d201_350 + "\n");
  const auto third = text.find("Parsing Product XML from file " + dir.path + "/" + p5_9 + "\n");
  // If any find fails it yields npos, the largest value, so first < second < third together with
  // third != npos proves all three lines exist in that order.
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  EXPECT_NE(third, std::string::npos);
  // The date comes from the record that was kept: "3/1/2013" is shown as "Mar 01, 2013".
  EXPECT_EQ(LatestDeltaDate(store), "Mar 01, 2013");
}

TEST(LoadXMLFromRepository, EmptyRepository) {
  temp_directory dir;
  std::ostringstream log;
  std::ostream* saved_log = delta_log;
  std::ostream* saved_warning = delta_warning_log;
  CDeltaStore store;
  LoadXMLFromRepository(store, dir.path, 2013, "ndj", log);
  delta_log = saved_log;
  delta_warning_log = saved_warning;
  EXPECT_TRUE(store.empty());
  const std::string text = log.str();
  EXPECT_NE(text.find("No Directory XML files found\nNo Product XML files found\n"
                      "There are no XML files in the repository"),
            std::string::npos);
  // The closing message has no newline after it, so the last character is the "y" of "repository".
  EXPECT_EQ(text.back(), 'y');
}

TEST(CreateDate, Numbers) {
  struct row {
    const char* text;
    int expected;
  };
  // The number is year*10000 + month*100 + day, so "3/15/2013" gives 2013*10000 + 3*100 + 15 =
  // 20130315. Spaces also split parts, an empty or non-digit part counts as 0 ("/3/15" gives
  // 15*10000 + 0 + 3 = 150003), and fewer than three parts, a day of 150 or an oversized year
  // gives -1.
  const row rows[] = {
      {"3/15/2013 10:22:01 AM", 20130315}, {"12/1/2012", 20121201}, {"3/15", -1},
      {"", -1},                            {"/3/15", 150003},        {"a/b/c", 0},
      {"3 15 2013", 20130315},             {"3//2013", 20130300},         {"3/150/2013", -1},
      {"3/15/99999999999", -1},
  };
  for (const auto& r : rows) {
    // The sequence passed to the constructor plays no part here; only CreateDate is read.
    CDeltaCity city(1);
    city.CreateDate = r.text;
    EXPECT_EQ(create_date_number(city), r.expected) << r.text;
  }
}

TEST(LatestDeltaDate, NewestRecordOfEachMap) {
  struct row {
    const char* label;
    std::vector<std::pair<int, std::string>> cities;  // sequence, CreateDate
    std::string zip_date;                             // one zip delta at 1000, if not empty
    std::string expected;
  };
  // Only the highest-sequence record of each map is looked at, and the latest of those wins: with
  // cities at 5 and 9, the 1/2/2013 at 9 beats the 2014 date at 5. A year before 2000, two parts
  // or month 13 give an empty result, while day 0 is printed as "May 00, 2013".
  const row rows[] = {
      {"no record", {}, "", ""},
      {"two maps", {{5, "12/1/2012"}}, "3/15/2013 10:22:01 AM", "Mar 15, 2013"},
      {"only the highest sequence counts", {{5, "6/30/2014"}, {9, "1/2/2013"}}, "", "Jan 02, 2013"},
      {"before 2000", {{5, "1/1/1999"}}, "", ""},
      {"two parts", {{5, "3/15"}}, "", ""},
      {"month 13", {{5, "13/1/2013"}}, "", ""},
      {"day 0", {{5, "5/0/2013"}}, "", "May 00, 2013"},
  };
  for (const auto& r : rows) {
    captured_logs logs;
    CDeltaStore store;
    for (const auto& [seq, date] : r.cities) {
      auto city = std::make_unique<CDeltaCity>(seq);
      city->CreateDate = date;
      // Records are keyed by their sequence, which is also what decides the newest record of a
      // map.
      store.insert(seq, std::move(city));
    }
    if (!r.zip_date.empty()) {
      // The zip record at 1000 is the highest of its own map and sits in a different map from the
      // cities.
      auto zip = std::make_unique<CDeltaZip>(1000);
      zip->CreateDate = r.zip_date;
      store.insert(1000, std::move(zip));
    }
    EXPECT_EQ(LatestDeltaDate(store), r.expected) << r.label;
  }
}

TEST(InstallDeltaFile, WritesTemporaryThenRenames) {
  temp_directory dir;
  captured_logs logs;
  CDeltaStore store;
  // Sequences 1 and 200 sit in two different maps, and the file name spans both, so its range is
  // taken over the whole store.
  store.insert(1, std::make_unique<CDeltaCity>(1));
  store.insert(200, std::make_unique<CDeltaZip>(200));
  const std::string prefix = dir.path + "/2013ndjDeltaDirectory";
  const std::string response = "<response>as received</response>\n";
  // The request goes unused on success: the installed file holds only the response, byte for byte.
  EXPECT_TRUE(InstallDeltaFile(response, "<request/>", prefix, store));
  const std::string base = prefix + "00000000000000000001_00000000000000000200";
  std::ifstream in(base + ".xml");
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), response);
  EXPECT_FALSE(fs::exists(base + ".tmp"));
  // 33 is the length of the response: 10 for "<response>", 11 for "as received", 11 for
  // "</response>" and 1 for the newline.
  EXPECT_EQ(logs.log.str(), "Got sequence # 1\nGot sequence # 200\n"
                            "Writing downloaded delta XML to " + base + ".tmp\n"
                            "Successful write of 33 to " + base + ".tmp\n"
                            "Successful installation of delta File: " + base + ".xml\n");
  // The installed file is found by the scan of its kind.
  EXPECT_EQ(FindHighestSequences(dir.path, 2013, "ndj"), (highest_sequences{200, 0}));
}

TEST(InstallDeltaFile, ReplacesAFileOfTheSameRange) {
  temp_directory dir;
  captured_logs logs;
  CDeltaStore store;
  // A single record gives a range whose first and last numbers are equal, both 5000000000 padded
  // to 20 digits.
  store.insert(5000000000LL, std::make_unique<CDeltaProduct>(5000000000LL));
  const std::string prefix = dir.path + "/2013ndjDeltaProduct";
  InstallDeltaFile("first", "", prefix, store);
  // A second install of the same range replaces the installed file, so the content read back is
  // "second".
  InstallDeltaFile("second", "", prefix, store);
  std::ifstream in(prefix + "00000000005000000000_00000000005000000000.xml");
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "second");
}

// What a cut-off run left at the temporary name: this user's own .tmp goes
// with the next download of the range, with no kept copy; a second name of
// another file there is set aside and that file left as it was.
TEST(InstallDeltaFile, TemporaryLeftByACutOffRunGoes) {
  struct row {
    const char* what;
    bool second_name;
  };
  for (const row& r : {row{"this user's leftover", false}, row{"a second name of another file", true}}) {
    SCOPED_TRACE(r.what);
    temp_directory dir;
    captured_logs logs;
    CDeltaStore store;
    store.insert(7, std::make_unique<CDeltaProduct>(7));
    const std::string prefix = dir.path + "/2013ndjDeltaProduct";
    const std::string base = prefix + "00000000000000000007_00000000000000000007";
    const std::string other = dir.path + "/other";
    // In one case the .tmp is a plain leftover; in the other, a separate file is made first and
    // the .tmp becomes a second hard link to it.
    std::ofstream(r.second_name ? other : base + ".tmp") << "left";
    if (r.second_name) {
      // The hard link gives the .tmp a link count of 2, which is what sets it apart from this
      // user's own leftover.
      ASSERT_EQ(::link(other.c_str(), (base + ".tmp").c_str()), 0);
    }
    EXPECT_TRUE(InstallDeltaFile("fresh", "", prefix, store));
    EXPECT_FALSE(fs::exists(base + ".tmp"));
    // A .kept copy appears only for the hard-linked case; a plain leftover is removed with nothing
    // kept.
    EXPECT_EQ(fs::exists(base + ".tmp.kept"), r.second_name);
    if (r.second_name) {
      std::ifstream in(other);
      std::string content;
      std::getline(in, content);
      EXPECT_EQ(content, "left");
    }
    std::ifstream in(base + ".xml");
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "fresh");
  }
}

// Months count from 0, so tm_mon 2 is March, and tm_isdst -1 lets mktime settle daylight saving;
// the error file name therefore carries 20130305090703.
std::time_t fixed_clock() {
  std::tm local{};
  local.tm_year = 2013 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 5;
  local.tm_hour = 9;
  local.tm_min = 7;
  local.tm_sec = 3;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

// The payload error file's name in a shared repository: a link put there is
// set aside, never written through; a file that cannot be written is told
// as that, not pointed to.
TEST(InstallDeltaFileDeathTest, PayloadErrorFileNeverWrittenThroughAndNeverPointedToUnwritten) {
  temp_directory dir;
  const std::string prefix = dir.path + "/2013ndjDeltaDirectory";
  // On a "<s:Fault/>" response with an empty store, the install writes prefix + timestamp +
  // "XMLPayloadError.xml" and ends the program.
  const std::string error_file = prefix + "20130305090703XMLPayloadError.xml";
  const std::string victim = dir.path + "/victim.txt";
  std::ofstream(victim) << "untouched";
  fs::create_symlink(victim, error_file);
  // The clock is set inside the lambda, so it takes effect in the death test's child process,
  // where the install runs.
  auto install = [](const std::string& to) {
    set_delta_clock(fixed_clock);
    CDeltaStore store;
    InstallDeltaFile("<s:Fault/>", "<r/>", to, store);
  };
  EXPECT_EXIT(install(prefix), testing::ExitedWithCode(1),
              "^Major problems in received XML.  Check username, password, and the received data in" + error_file +
                  "\n$");
  std::ifstream in(victim);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "untouched");
  // The link is moved aside to .kept, still a link, and a regular file is made at the error name
  // in its place.
  EXPECT_TRUE(fs::is_symlink(error_file + ".kept"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(error_file)));
  // When the error file cannot be made, the message gives the system's reason instead of naming a
  // file that does not exist.
  EXPECT_EXIT(install(dir.path + "/missing/2013ndjDeltaDirectory"), testing::ExitedWithCode(1),
              "^Major problems in received XML.  Check username and password; the received data could not be "
              "written to " + dir.path + "/missing/2013ndjDeltaDirectory20130305090703XMLPayloadError.xml \\(No "
              "such file or directory\\)\n$");
  // The repository reached through a link that someone else can have
  // named (the runner's, in a folder its group may write): why, after.
  const std::string shared = dir.path + "/shared";
  fs::create_directory(dir.path + "/real");
  fs::create_directory(shared);
  // The folder grants group write, so someone other than the owner may have put the deltas link in
  // it.
  fs::permissions(shared, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read | fs::perms::others_exec);
  fs::create_directory_symlink(dir.path + "/real", shared + "/deltas");
  // The install refuses to follow a link in such a folder: the message reports Permission denied,
  // then names the link and its folder.
  EXPECT_EXIT(install(shared + "/deltas/2013ndjDeltaDirectory"), testing::ExitedWithCode(1),
              "^Major problems in received XML.  Check username and password; the received data could not be "
              "written to " + shared + "/deltas/2013ndjDeltaDirectory20130305090703XMLPayloadError.xml \\(Permission "
              "denied\\)\n" + shared + "/deltas is a symbolic link of .*, not followed: its folder " + shared +
              " belongs to .*, or put the folder itself in its place\n$");
  // Nothing was written through the link, so the folder it leads to stays empty.
  EXPECT_TRUE(fs::is_empty(dir.path + "/real"));
}

// A file already at the payload error file's name (another member's, who
// would read the copy of the request through it): set aside with its
// bytes, and the copy made a file of its own.
TEST(InstallDeltaFileDeathTest, PayloadErrorFileIsMadeNew) {
  temp_directory dir;
  const std::string prefix = dir.path + "/2013ndjDeltaDirectory";
  const std::string error_file = prefix + "20130305090703XMLPayloadError.xml";
  std::ofstream(error_file) << "planted";
  // The planted file's inode is recorded, so the check below can tell a new file from writing into
  // the old one.
  struct stat planted {};
  ASSERT_EQ(::stat(error_file.c_str(), &planted), 0);
  EXPECT_EXIT(
      {
        set_delta_clock(fixed_clock);
        CDeltaStore store;
        InstallDeltaFile("<s:Fault/>", "<r/>", prefix, store);
      },
      testing::ExitedWithCode(1), "^Major problems in received XML");
  std::ifstream kept(error_file + ".kept");
  std::string content;
  std::getline(kept, content);
  EXPECT_EQ(content, "planted");
  struct stat made {};
  ASSERT_EQ(::stat(error_file.c_str(), &made), 0);
  EXPECT_NE(made.st_ino, planted.st_ino) << "written into the file planted";
}

// With no records there is no range to name a file by, so only the payload error file is written.
TEST(InstallDeltaFileDeathTest, EmptyBatchWritesThePayloadErrorFile) {
  temp_directory dir;
  const std::string prefix = dir.path + "/2013ndjDeltaDirectory";
  const std::string error_file = prefix + "20130305090703XMLPayloadError.xml";
  const std::string request =
      "<soap:Envelope>\n<wsse:Username>shop1</wsse:Username>\n<wsse:Password>s3cret&amp;</wsse:Password>\n"
      "<b:Year>2013</b:Year>\n</soap:Envelope>\n";
  EXPECT_EXIT(
      {
        set_delta_clock(fixed_clock);
        CDeltaStore store;
        InstallDeltaFile("<s:Fault/>", request, prefix, store);
      },
      testing::ExitedWithCode(1),
      "^Major problems in received XML.  Check username, password, and the received data in" + error_file +
          "\n$");
  std::ifstream in(error_file);
  std::stringstream content;
  content << in.rdbuf();
  // The error file holds the request with the password replaced by eight asterisks, then a blank
  // line, a "received" marker and the response as is.
  EXPECT_EQ(content.str(),
            "<soap:Envelope>\n<wsse:Username>shop1</wsse:Username>\n<wsse:Password>********</wsse:Password>\n"
            "<b:Year>2013</b:Year>\n</soap:Envelope>\n\n<!-- received: -->\n<s:Fault/>");
  // Any .tmp or .xml left in the directory would fail this loop.
  for (const auto& e : fs::directory_iterator(dir.path)) {
    EXPECT_EQ(e.path().string(), error_file) << "no delta file is made";
  }
}

// Opening the temporary file in a missing folder fails first, and the message names the file, then
// the folder with the system's reason.
TEST(InstallDeltaFileDeathTest, FailuresEndTheProgram) {
  temp_directory dir;
  const std::string prefix = dir.path + "/2013ndjDeltaDirectory";
  const std::string base = prefix + "00000000000000000003_00000000000000000003";
  auto install = [](const std::string& to) {
    captured_logs logs;
    CDeltaStore store;
    store.insert(3, std::make_unique<CDeltaCity>(3));
    InstallDeltaFile("data", "", to, store);
  };
  // The line the shop knows, then why.
  EXPECT_EXIT(install(dir.path + "/missing/2013ndjDeltaDirectory"), testing::ExitedWithCode(1),
              "^Could not open " + dir.path + "/missing/2013ndjDeltaDirectory00000000000000000003_00000000000000000003.tmp\n" +
                  dir.path + "/missing: No such file or directory\n$");
  // A directory in the way of the final name: the rename fails, the .tmp stays.
  fs::create_directory(base + ".xml");
  // A file inside the directory keeps the rename from replacing it, so the rename fails and the
  // .tmp is left behind.
  std::ofstream(base + ".xml/keep") << "x";
  EXPECT_EXIT(install(prefix), testing::ExitedWithCode(1),
              "^Failed to rename tempFilename to " + base + ".xml$");
  EXPECT_TRUE(fs::exists(base + ".tmp"));
}

// A write that fails midway (the file-size limit stands in for a full disk).
TEST(InstallDeltaFileDeathTest, FailedWriteEndsTheProgram) {
  temp_directory dir;
  const std::string prefix = dir.path + "/x";
  auto limit_file_size = [] {
    // With SIGXFSZ ignored, going past the size limit makes the write fail with "File too large"
    // instead of killing the process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    // The 200000-byte response goes past this 65536-byte limit partway through the write.
    limit.rlim_cur = limit.rlim_max = 65536;  // room for the death test's report
    setrlimit(RLIMIT_FSIZE, &limit);
  };
  EXPECT_EXIT(
      {
        limit_file_size();
        captured_logs logs;
        CDeltaStore store;
        store.insert(3, std::make_unique<CDeltaCity>(3));
        InstallDeltaFile(std::string(200000, 'x'), "", prefix, store);
      },
      testing::ExitedWithCode(1),
      "^Could not complete write to " + prefix + "00000000000000000003_00000000000000000003.tmp\n" + prefix +
          "00000000000000000003_00000000000000000003.tmp: File too large\n$");
  // The partly written .tmp is removed when the write fails.
  EXPECT_FALSE(fs::exists(prefix + "00000000000000000003_00000000000000000003.tmp"));
}

// Whatever is planted under the temporary name in a shared repository (a
// link to another file, a FIFO, a folder) is set aside, never written
// through or waited on: the file is made afresh and installed.
TEST(InstallDeltaFile, PlantAtTheTemporaryNameIsSetAside) {
  enum class plant { link, fifo, folder };
  for (plant p : {plant::link, plant::fifo, plant::folder}) {
    SCOPED_TRACE(static_cast<int>(p));
    temp_directory dir;
    captured_logs logs;
    const std::string prefix = dir.path + "/x";
    const std::string base = prefix + "00000000000000000003_00000000000000000003";
    const std::string target = dir.path + "/elsewhere.txt";
    std::ofstream(target) << "untouched";
    switch (p) {
      case plant::link: fs::create_symlink(target, base + ".tmp"); break;
      // Opening a FIFO for writing would wait for a reader, so an install that opened it would
      // hang instead of setting it aside.
      case plant::fifo: ASSERT_EQ(::mkfifo((base + ".tmp").c_str(), 0666), 0); break;
      case plant::folder: fs::create_directory(base + ".tmp"); break;
    }
    // The type is read without following links before the install, so it can be compared with what
    // ends up at .tmp.kept.
    const auto planted = fs::symlink_status(base + ".tmp").type();
    CDeltaStore store;
    store.insert(3, std::make_unique<CDeltaCity>(3));
    EXPECT_TRUE(InstallDeltaFile("data", "", prefix, store));
    std::ifstream in(target);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "untouched");
    std::ifstream installed(base + ".xml");
    std::getline(installed, content);
    EXPECT_EQ(content, "data");
    // symlink_status does not follow links, so this proves the installed name is a real file, not
    // a link.
    EXPECT_EQ(fs::symlink_status(base + ".xml").type(), fs::file_type::regular);
    EXPECT_EQ(fs::symlink_status(base + ".tmp.kept").type(), planted);
    EXPECT_NE(logs.log.str().find("it is kept as " + base + ".tmp.kept"), std::string::npos) << logs.log.str();
  }
}

}  // namespace
