/*
 * Tests parse_command_line by running it on argument lists with standard output and standard error
 * captured, then comparing whether the run proceeds, its status, the exact error text and a
 * fragment of the output. run puts the program name first, builds a null-terminated argv that
 * points into the strings, and points both logs at std::cout so that their lines land in the
 * captured output.
 */
#include "dirmill/options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/testing/scratch_dir.h"
#include "dirmill/logs.h"

namespace {

struct run_result {
  Coptions_result result;
  Cdirmill_options options;
  std::string out;
  std::string err;
};

// args is taken by value so that data() gives writable characters, and argv points into it, so the
// strings must stay alive through the parse.
run_result run(std::vector<std::string> args) {
  args.insert(args.begin(), "dirmill");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  set_log_target(release_log, std::cout);
  set_log_target(build_log, std::cout);
  run_result r;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  r.result = parse_command_line(static_cast<int>(args.size()), argv.data(), r.options);
  // Buffered log lines are flushed before the capture ends; otherwise they would be missing from
  // the captured text.
  std::cout.flush();
  r.out = testing::internal::GetCapturedStdout();
  r.err = testing::internal::GetCapturedStderr();
  // The parse chooses which logs are kept, so both targets are put back for the next run.
  set_log_target(release_log, std::cout);
  set_log_target(build_log, std::cout);
  return r;
}

std::string write_params(const tnz_test::scratch_dir& dir, const std::string& name, const std::string& text) {
  std::string path = dir.file(name);
  // The stream is a temporary, so the file is written and closed before the path is returned.
  std::ofstream(path) << text;
  return path;
}

// Exact standard error expected whenever a required option is missing or rejected.
const std::string usage =
    "Options -d -q and -y are required. -x optional\nExample:\n"
    "./dirmill -d /home/somewhere/qnldata -q ndj -y 2011\n";

TEST(CommandLine, StatusesAndMessages) {
  tnz_test::scratch_dir dir("dirmill_options");
  // A parameters file holds four lines: the year, the book, an unread line and the release root;
  // the second file stops after the book.
  std::string params = write_params(dir, "params_ok.txt", "2026\nndj\nignored\n/data/qnl\n");
  std::string params_no_root = write_params(dir, "params_noroot.txt", "2026\nndj\n");
  struct row {
    const char* name;
    std::vector<std::string> args;
    bool proceed;
    int status;
    std::string err;           // exact standard error
    std::string out_contains;  // text standard output must hold
  } rows[] = {
      {"no arguments", {}, false, 1, usage, ""},
      {"book missing", {"-d", "/r", "-y", "2026"}, false, 1, usage, ""},
      {"complete", {"-d", "/r", "-q", "ndj", "-y", "2026"}, true, 0, "", ""},
      {"long options", {"--directory=/r", "--quarter=ndj", "--year=2026"}, true, 0, "", ""},
      {"book of four letters", {"-d", "/r", "-q", "ndjx", "-y", "2026"}, false, 1,
       "The book must be three letters, not: ndjx\n" + usage, ""},
      {"book with a slash", {"-d", "/r", "-q", "n/j", "-y", "2026"}, false, 1,
       "The book must be three letters, not: n/j\n" + usage, ""},
      {"year of two digits", {"-d", "/r", "-q", "ndj", "-y", "26"}, false, 1,
       "The year must be four digits, not: 26\n" + usage, ""},
      {"year with a shell character", {"-d", "/r", "-q", "ndj", "-y", "202;"}, false, 1,
       "The year must be four digits, not: 202;\n" + usage, ""},
      {"exit test before the checks", {"-e", "3"}, false, 3, "", ""},
      {"exit test logs with -v", {"-v", "1", "-e", "3", "-q", "ndj"}, false, 3, "",
       "Exit test with value 3 will be performed\nExiting now.\n"},
      {"parameters file replaces -d", {"-d", "/other", "-f", params}, true, 0, "", ""},
      {"parameters file missing", {"-f", "/nonexistent/params"}, false, 1,
       "Unable to open file /nonexistent/params\nThe parameters file /nonexistent/params could not be opened (No "
       "such file or directory); name a readable file of four lines with -f (the year, the book, a line not "
       "read, the release root), or give -y, -q and -d in its place\n",
       ""},
      {"parameters file without root", {"-v", "1", "-f", params_no_root}, false, 1, usage,
       "The parent directory of the source Quarnelle data files must be specified in file " +
           params_no_root + "\n"},
      {"unknown option goes on", {"-z", "-d", "/r", "-q", "ndj", "-y", "2026"}, true, 0, "",
       "Unrecognized command option char ?\n"},
      {"non-option arguments", {"-d", "/r", "-q", "ndj", "-y", "2026", "extra", "more"}, true, 0, "",
       "non-option ARGV-elements: extra more \n"},
  };
  // An empty out_contains always matches, since find of the empty string returns 0.
  for (const auto& r : rows) {
    run_result got = run(r.args);
    EXPECT_EQ(got.result.proceed, r.proceed) << r.name;
    EXPECT_EQ(got.result.status, r.status) << r.name;
    // getopt_long reports an unknown option itself, in the C library's words.
    if (r.name != std::string("unknown option goes on")) {
      EXPECT_EQ(got.err, r.err) << r.name;
    }
    EXPECT_NE(got.out.find(r.out_contains), std::string::npos) << r.name << "\n" << got.out;
  }
}

TEST(CommandLine, ParametersFileAndFinalPaths) {
  tnz_test::scratch_dir dir("dirmill_options");
  // Carriage returns at line ends are dropped, and the file's year and root override -y 1999 and
  // -d /other; the root becomes the given root plus year and book, here /data/qnl/2026ndj/, and
  // the repository is its deltas/ folder unless -x names one.
  std::string params = write_params(dir, "params_crlf.txt", "2026\r\nndj\r\nx\r\n/data/qnl\r\n");
  run_result got = run({"-d", "/other", "-y", "1999", "-f", params});
  ASSERT_TRUE(got.result.proceed);
  EXPECT_EQ(got.options.year, 2026);
  EXPECT_EQ(got.options.book, "ndj");
  EXPECT_EQ(got.options.root, "/data/qnl/2026ndj/");
  EXPECT_EQ(got.options.repository, "/data/qnl/2026ndj/deltas/");

  got = run({"-d", "/r", "-q", "ndj", "-y", "2026", "-x", "/repo/"});
  EXPECT_EQ(got.options.repository, "/repo/");
}

// -v 1 keeps both the release and the build log, --verbose=1 only the release log; the parameters
// summary reaches standard output only when the release log is kept.
TEST(CommandLine, VerboseChoosesTheLogs) {
  struct row {
    const char* name;
    std::vector<std::string> args;
    bool release_kept;
    bool build_kept;
  } rows[] = {
      {"quiet", {"-d", "/r", "-q", "ndj", "-y", "2026"}, false, false},
      {"short option keeps both", {"-v", "1", "-d", "/r", "-q", "ndj", "-y", "2026"}, true, true},
      {"long option keeps release_log only", {"--verbose=1", "-d", "/r", "-q", "ndj", "-y", "2026"}, true, false},
  };
  for (const auto& r : rows) {
    run_result got = run(r.args);
    EXPECT_EQ(got.options.verbose, r.release_kept) << r.name;
    EXPECT_EQ(got.options.build_verbose, r.build_kept) << r.name;
    bool logged = got.out.find("Parameters for dirmill for this run are: \nYear:  2026\nMonth: ndj\n"
                               "Root source file directory: /r\n") != std::string::npos;
    EXPECT_EQ(logged, r.release_kept) << r.name << "\n" << got.out;
  }
}

}  // namespace
