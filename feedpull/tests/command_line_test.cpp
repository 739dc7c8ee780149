// feedpull's command line and parameters file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/testing/scratch_dir.h"
#include "feedpull/feedpull.h"

namespace {

namespace fs = std::filesystem;

// Each row first runs parse_command_line on its arguments, then read_parameters_file on the
// settings that come out of it, and checks the settings after both steps. This is how rows test
// that a parameters file's lines replace the command-line values. For example, "long forms" gives
// --directory /d, but the file's fourth line "/fromfile" ends up as the root. The file's third
// line ("ignored") lands in none of the fields checked here.
TEST(FeedpullSettings, OptionsThenParametersFile) {
  struct row {
    const char* name;
    std::vector<std::string> args;
    const char* params;  // content of the file named "params"; null: no such file
    const char* year_text;
    int year;
    const char* book;
    const char* root;
    bool verbose;
    const char* out;  // standard output of the parse
    const char* log;  // a line the parameters file reading logs
  };
  // Rows to trace. "two lines keep the root": a file with only year and book leaves the -d value
  // "/keep" in place. "second line missing empties the book": the -q value "old" becomes "".
  // "empty fourth line": the root becomes "" and the reading logs why. "year with leading zero":
  // year_text keeps "02015" as typed, while atoi gives 2015.
  const row rows[] = {
      {"no options", {}, nullptr, "", 0, "", "", false, "", ""},
      {"options only", {"-y", "2015", "-q", "ndj", "-d", "/r", "--verbose", "x"}, nullptr, "2015",
       2015, "ndj", "/r", true, "", ""},
      {"long forms", {"--year=2014", "--directory", "/d", "--config", "params"},
       "2016\nfma\nignored\n/fromfile\n", "2016", 2016, "fma", "/fromfile", false, "",
       "Opening file params to retrieve dirmill parameters\n"},
      {"two lines keep the root", {"-f", "params", "-d", "/keep"}, "2014\nmjj\n", "2014", 2014,
       "mjj", "/keep", false, "", ""},
      {"second line missing empties the book", {"-f", "params", "-q", "old", "-d", "/keep"},
       "2014\n", "2014", 2014, "", "/keep", false, "", ""},
      {"empty fourth line", {"-f", "params", "-d", "/keep"}, "2014\nmjj\nx\n\n", "2014", 2014,
       "mjj", "", false, "",
       "The parent directory of the source Quarnelle data files must be specified in file params\n"},
      {"missing file", {"-f", "params", "-y", "2013"}, nullptr, "2013", 2013, "", "", false, "",
       "Unable to open file params\n"},
      {"month is not acted on", {"-m", "5", "-q", "ndj"}, nullptr, "", 0, "ndj", "", false,
       "Unrecognized command option char m\n", ""},
      {"verbose without value", {"-q", "ndj", "-v"}, nullptr, "", 0, "ndj", "", false,
       "Unrecognized command option char ?\n", ""},
      {"year with leading zero", {"-y", "02015"}, nullptr, "02015", 2015, "", "", false, "", ""},
  };
  // The working directory is a scratch folder, so the relative name "params" is written and
  // removed there and not in the folder the tests were started from.
  const tnz_test::scratch_cwd dir("command_line_test");
  for (const row& r : rows) {
    // The file is removed before each row so that a file written for one row is not read by a
    // later row whose params is null.
    fs::remove("params");
    if (r.params) std::ofstream("params") << r.params;
    // argv[0] is the program name, so the parser sees the row's arguments from index 1.
    std::vector<std::string> args = {"feedpull"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    std::vector<char*> argv;
    // a.data() gives the writable char* a char** parser takes, so args must outlive argv. The
    // closing nullptr matches argv[argc] being null in a real main.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();  // the option parser's own diagnostics
    // Standard output is kept for comparison with r.out, e.g. "Unrecognized command option char
    // m\n" for -m. Standard error from the parse is captured only to keep it out of the test
    // output, and is then dropped.
    feedpull_settings settings = parse_command_line(static_cast<int>(args.size()), argv.data());
    const std::string out = ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
    // Log lines of the file reading go to log. Standard error is captured again, apart from them,
    // to catch the refusal printed when a named file cannot be opened.
    std::ostringstream log;
    ::testing::internal::CaptureStderr();
    const bool read = read_parameters_file(settings, log);
    const std::string refusal = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(out, r.out) << r.name;
    // A parameters file named and not read ends the run, saying why.
    const bool unread = !settings.parameters_file.empty() && !r.params;
    EXPECT_EQ(read, !unread) << r.name;
    EXPECT_EQ(refusal.starts_with("The parameters file params could not be opened (No such file or directory)"),
              unread)
        << r.name << ": " << refusal;
    EXPECT_EQ(settings.year_text, r.year_text) << r.name;
    // atoi of "" is 0, which is the expected year in rows that set none.
    EXPECT_EQ(std::atoi(settings.year_text.c_str()), r.year) << r.name;
    EXPECT_EQ(settings.book, r.book) << r.name;
    EXPECT_EQ(settings.root, r.root) << r.name;
    EXPECT_EQ(settings.verbose, r.verbose) << r.name;
    // find of an empty string always succeeds, so rows whose r.log is "" check nothing here.
    EXPECT_NE(log.str().find(r.log), std::string::npos) << r.name << ": " << log.str();
  }
}

// Parses year, book and root, then has prepare_repository build the repository path under the root
// and log the settings.
TEST(FeedpullSettings, RepositoryPathAndNonOptions) {
  const tnz_test::scratch_dir scratch("repository_test");
  const fs::path dir = scratch.path();
  // Only root/2015ndj is made beforehand; the deltas folder under it is left for
  // prepare_repository to create.
  fs::create_directories(dir / "2015ndj");
  // The trailing "a" and "b" are not options; they are collected in non_options, each followed by
  // one blank ("a b ").
  std::vector<std::string> args = {"feedpull", "-y", "2015", "-q", "ndj", "-d", dir.string(), "a", "b"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  feedpull_settings settings = parse_command_line(static_cast<int>(argv.size()), argv.data());
  EXPECT_EQ(settings.non_options, "a b ");
  std::ostringstream log;
  EXPECT_TRUE(prepare_repository(settings, log));
  // The year as typed names the directory; its value goes into the requests.
  EXPECT_EQ(settings.repository, dir.string() + "/2015ndj/deltas");
  EXPECT_EQ(settings.year, 2015);
  EXPECT_TRUE(fs::is_directory(settings.repository));
  // The created folder must give no permission bits to others.
  EXPECT_EQ(fs::status(settings.repository).permissions() & fs::perms::others_all, fs::perms::none);
  // Both log lines are matched verbatim, spelling included.
  EXPECT_NE(log.str().find("Year:  2015\nMonth/Book: ndj\n"), std::string::npos) << log.str();
  EXPECT_NE(log.str().find("Delta Resposiroy Directory: " + settings.repository), std::string::npos);
}

// Year and book become part of the repository's path and of every delta
// file's name: only three letters and four digits are taken, as dirmill
// takes them; a parameters file with CR LF line ends reads as one with LF.
TEST(FeedpullSettings, BookAndYearAreCheckedBeforeAnyPathIsMade) {
  // Each row writes its own parameters file and calls only read_parameters_file and
  // prepare_repository, so year, book and root all come from the file.
  const tnz_test::scratch_dir scratch("book_year_test");
  const fs::path dir = scratch.path();
  fs::create_directories(dir / "root");
  const std::string root = (dir / "root").string();
  struct row {
    const char* name;
    std::string params;
    bool taken;
    std::string error;  // on the standard error stream
  } rows[] = {
      {"plain", "2014\nndj\nx\n" + root + "\n", true, ""},
      {"CR LF line ends", "2014\r\nndj\r\nx\r\n" + root + "\r\n", true, ""},
      {"book climbing out", "2014\n/../../escape\nx\n" + root + "\n", false,
       "The book must be three letters, not: /../../escape\n"},
      {"book with a slash", "2014\nn/j\nx\n" + root + "\n", false, "The book must be three letters, not: n/j\n"},
      {"year of five digits", "02014\nndj\nx\n" + root + "\n", false, "The year must be four digits, not: 02014\n"},
      {"year with a dot", "20.4\nndj\nx\n" + root + "\n", false, "The year must be four digits, not: 20.4\n"},
  };
  for (const row& r : rows) {
    const std::string params = (dir / "params").string();
    // Binary mode writes the CR LF bytes as given, and trunc makes each row replace the previous
    // row's file.
    std::ofstream(params, std::ios::binary | std::ios::trunc) << r.params;
    // Made again on each row because rows that succeed remove it at the end.
    fs::create_directories(dir / "root" / "2014ndj");
    feedpull_settings settings;
    settings.parameters_file = params;
    std::ostringstream log;
    // Reading succeeds even for a bad book or year; the check happens in prepare_repository, whose
    // standard error is compared exactly below.
    ASSERT_TRUE(read_parameters_file(settings, log)) << r.name;
    ::testing::internal::CaptureStderr();
    const bool taken = prepare_repository(settings, log);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), r.error) << r.name;
    EXPECT_EQ(taken, r.taken) << r.name;
    if (r.taken) {
      EXPECT_EQ(settings.repository, root + "/2014ndj/deltas") << r.name;
      EXPECT_TRUE(fs::is_directory(settings.repository)) << r.name;
      fs::remove_all(dir / "root" / "2014ndj");
    }
  }
  // Had "/../../escape" been joined into the path, root/2014/../../escape would resolve to
  // dir/escape. That path must not exist after every row has run.
  EXPECT_FALSE(fs::exists(dir / "escape"));
}

}  // namespace
