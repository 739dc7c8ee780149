// The run parameters file shared by dirmill and feedpull.
#include "base/run_parameters.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/testing/scratch_dir.h"
#include "shared_folders/shared_files.h"

namespace {

TEST(RunParameters, LinesAndMissingLines) {
  struct row {
    const char* name;
    const char* text;  // null: no such file
    missing_lines rule;
    bool read;
    run_parameters expected;  // from {"old", "old", "old"}
    const char* log_tail;     // what is logged after the opening line
    const char* failure;
    const char* refusal;
  };
  const row rows[] = {
      {"four lines", "2026\nndj\nx\n/data\n", missing_lines::empty_all, true, {"2026", "ndj", "/data"}, "", "",
       ""},
      {"CR LF", "2026\r\nndj\r\nx\r\n/data\r\n", missing_lines::empty_first, true, {"2026", "ndj", "/data"},
       "", "", ""},
      {"two lines, all empty", "2026\nndj\n", missing_lines::empty_all, true, {"2026", "ndj", ""},
       "The parent directory of the source Quarnelle data files must be specified in file F\n", "", ""},
      {"two lines, first empty", "2026\nndj\n", missing_lines::empty_first, true, {"2026", "ndj", "old"}, "",
       "", ""},
      {"one line, first empty", "2026\n", missing_lines::empty_first, true, {"2026", "", "old"}, "", "", ""},
      {"empty fourth line", "2026\nndj\nx\n\n", missing_lines::empty_first, true, {"2026", "ndj", ""},
       "The parent directory of the source Quarnelle data files must be specified in file F\n", "", ""},
      {"no file", nullptr, missing_lines::empty_all, false, {"old", "old", "old"}, "", "Unable to open file F\n",
       "The parameters file F could not be opened (No such file or directory); name a readable file of four "
       "lines with -f (the year, the book, a line not read, the release root), or give -y, -q and -d in its "
       "place\n"},
  };
  const tnz_test::scratch_dir dir("run_parameters");
  const std::string file = dir.file("params");
  for (const row& r : rows) {
    // This clears the previous row's file, so the "no file" row really finds nothing there.
    std::filesystem::remove(file);
    // Binary mode writes "\r\n" unchanged, so the CR LF row tests how the reader strips the
    // carriage return.
    if (r.text) std::ofstream(file, std::ios::binary) << r.text;
    run_parameters values{"old", "old", "old"};
    std::ostringstream log, failures, refusal;
    EXPECT_EQ(read_run_parameters(file, values, r.rule, log, failures, refusal), r.read) << r.name;
    EXPECT_EQ(values.year_text, r.expected.year_text) << r.name;
    EXPECT_EQ(values.book, r.expected.book) << r.name;
    EXPECT_EQ(values.root, r.expected.root) << r.name;
    // The expected texts write the path as F. This swaps in the real path wherever F stands
    // between a space and a space or newline, so "file F\n" becomes "file <dir>/params\n" and an F
    // inside a word stays.
    auto named = [&](std::string text) {
      for (const char* f : {" F\n", " F "})
        for (std::size_t at; (at = text.find(f)) != std::string::npos;)
          text.replace(at, 3, " " + file + f[2]);
      return text;
    };
    // The opening line is logged on every row, even when the file cannot be opened.
    EXPECT_EQ(log.str(), "Opening file " + file + " to retrieve dirmill parameters\n" + named(r.log_tail))
        << r.name;
    EXPECT_EQ(failures.str(), named(r.failure)) << r.name;
    EXPECT_EQ(refusal.str(), named(r.refusal)) << r.name;
  }
}

// A FIFO named as the parameters file would hold the program up for ever
// waiting for a writer; it and a directory are refused, saying why and what
// stands there.
TEST(RunParameters, OnlyARegularFileIsRead) {
  const tnz_test::scratch_dir dir("run_parameters_kinds");
  const std::string fifo = dir.file("fifo");
  const std::string folder = dir.file("folder");
  // A FIFO with no writer would block a plain open, so this row checks that the file's type is
  // tested before it is read.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  // The scratch entries belong to this process's effective user, so the refusal should name that
  // owner.
  const std::string owner = owner_text(::geteuid());
  // The text in brackets differs by kind: the FIFO gets "not a regular file", and the folder gets
  // the system's "Is a directory".
  const std::pair<std::string, std::string> kinds[] = {
      {fifo, "not a regular file): a FIFO of " + owner},
      {folder, "Is a directory): a folder of " + owner},
  };
  for (const auto& [file, told] : kinds) {
    run_parameters values{"old", "old", "old"};
    std::ostringstream log, failures, refusal;
    EXPECT_FALSE(read_run_parameters(file, values, missing_lines::empty_all, log, failures, refusal)) << file;
    EXPECT_EQ(failures.str(), "Unable to open file " + file + "\n" + file + " is not a regular file\n") << file;
    EXPECT_EQ(refusal.str(), "The parameters file " + file + " could not be opened (" + told +
                                 " stands there; name a readable file of four lines with -f (the year, the book, "
                                 "a line not read, the release root), or give -y, -q and -d in its place\n")
        << file;
    // A refused file leaves the caller's values as they were.
    EXPECT_EQ(values.root, "old") << file;
  }
}

TEST(RunParameters, ReportAndStartTests) {
  std::ostringstream report;
  // The month label is passed in by the caller, so the report writes it exactly as given.
  log_run_parameters(report, "2026", "Month: ", "ndj", "/data");
  EXPECT_EQ(report.str(),
            "Parameters for dirmill for this run are: \nYear:  2026\nMonth: ndj\nRoot source file directory: /data\n");

  struct row {
    const char* name;
    int sleep_seconds;
    int exit_status;
    int status;
    std::vector<int> slept;
    const char* log;
  };
  const row rows[] = {
      {"neither", 0, 0, 0, {}, ""},
      {"sleep", 2, 0, 0, {2}, "Sleep test with value 2 seconds will be performed\nSleeping now.... \n"},
      {"exit", 0, 3, 3, {}, "Exit test with value 3 will be performed\nExiting now.\n"},
      {"both announced first", -1, 4, 4, {-1},
       "Sleep test with value -1 seconds will be performed\nExit test with value 4 will be performed\n"
       "Sleeping now.... \nExiting now.\n"},
  };
  for (const row& r : rows) {
    std::vector<int> slept;
    std::ostringstream log;
    // The sleeper is injected so the test records the seconds instead of sleeping. The exit status
    // comes back as the return value rather than ending the process, and it is 0 when no exit test
    // is asked for.
    EXPECT_EQ(run_start_tests(r.sleep_seconds, r.exit_status, [&](int s) { slept.push_back(s); }, log), r.status)
        << r.name;
    EXPECT_EQ(slept, r.slept) << r.name;
    EXPECT_EQ(log.str(), r.log) << r.name;
  }
}

}  // namespace
