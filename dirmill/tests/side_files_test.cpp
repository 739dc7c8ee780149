/*
 * Exercises the build's side files. The cases cover the control title chosen from a book code,
 * year and delta date, and the control file text. Others check the weights table built from
 * directory weight codes and its 208-byte image, and the byte comparison and shell-free copy of
 * category files.
 */
#include "base/testing/files.h"
#include "dirmill/writing/side_files.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "base/testing/scratch_dir.h"
#include "dirmill/logs.h"

namespace {

using tnz_test::read_file;

TEST(ControlFile, TitleByBook) {
  struct row {
    const char* book;
    const char* delta_date;
    const char* title;
  } rows[] = {
      {"ndj", "", "Quarnelle Nov-Jan 2026"},
      {"NDJ", "", "Quarnelle Nov-Jan 2026"},
      {"fma", "", "Quarnelle Feb-Apr 2026"},
      {"mjj", "", "Quarnelle May-July 2026"},
      {"aso", "", "Quarnelle Aug-Oct 2026"},
      {"Ndj", "", "Quarnelle Ndj 2026"},
      {"xyz", "", "Quarnelle Xyz 2026"},
      {"ab", "", "Quarnelle ab 2026"},
      {"ndj", "Dec 03, 2026", "Quarnelle Dec 03, 2026"},
  };
  // Only all-lower or all-upper known codes map to months; other three-letter codes are
  // capitalized, shorter ones kept as given, and a delta date replaces book and year.
  for (const auto& r : rows) EXPECT_EQ(control_title(r.book, 2026, r.delta_date), r.title) << r.book;

  // The file as the build writes it.
  tnz_test::scratch_dir dir("control_file");
  std::string path = dir.file("control.qnl");
  const std::string text = control_file_text(control_lines("ndj", 2026, ""));
  ASSERT_TRUE(write_whole_file(path, text));
  // The control file is the title followed by two empty lines.
  EXPECT_EQ(read_file(path), "Quarnelle Nov-Jan 2026\n\n\n");
  EXPECT_FALSE(write_whole_file("/nonexistent/dir/control.qnl", text));
}

TEST(WeightsFile, CodesAndBytes) {
  std::ostringstream log;
  // The release log is captured here and sent back to standard output before the checks.
  set_log_target(release_log, log);
  std::map<std::string, Cdirectory_weight> rows;
  // Index 1 is written by "01" and then by "1"; CR, CA, ZR and ZA take 100 to 103, and "100" and
  // "-1" have no slot and are logged.
  for (auto [code, weight] : std::initializer_list<std::pair<const char*, int16_t>>{
           {"01", 5}, {"99", -2}, {"CA", 7}, {"CR", 300}, {"ZA", 9}, {"ZR", 8}, {"1", 6}, {"100", 4}, {"-1", 4}})
    rows[code] = Cdirectory_weight{code, "level", weight};
  Cweights_table t = build_weights(rows);
  set_log_target(release_log, std::cout);
  EXPECT_EQ(t[1], 6) << "\"1\" sorts after \"01\" and overwrites it";
  EXPECT_EQ(t[99], -2);
  EXPECT_EQ(t[100], 300);
  EXPECT_EQ(t[101], 7);
  EXPECT_EQ(t[102], 8);
  EXPECT_EQ(t[103], 9);
  EXPECT_EQ(t[0], 0);
  EXPECT_NE(log.str().find("Directory weight code 100 has no place in the weights table: ignored"),
            std::string::npos);
  EXPECT_NE(log.str().find("Directory weight code -1 "), std::string::npos);

  // The file as the build writes it.
  tnz_test::scratch_dir dir("weights_file");
  std::string path = dir.file("weights.qnl");
  const auto encoded = encode_weights(t);
  ASSERT_TRUE(write_whole_file(path, std::string_view(reinterpret_cast<const char*>(encoded.data()), encoded.size())));
  std::string bytes = read_file(path);
  // 104 entries of two bytes, indices 0 to 103, little-endian: offset 198 is entry 99, so -2, 300,
  // 7, 8 and 9 read FE FF 2C 01 07 00 08 00 09 00.
  ASSERT_EQ(bytes.size(), 208u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\0\0\x06\0", 4));
  EXPECT_EQ(bytes.substr(198, 10), std::string("\xFE\xFF\x2C\x01\x07\x00\x08\x00\x09\x00", 10));
}

TEST(CategoryFiles, CompareAndCopyWithoutShell) {
  tnz_test::scratch_dir scratch("category_files");
  std::string dir = scratch.path() + "/";
  std::ofstream(dir + "us.txt") << "Roses\nLilies\n";
  std::ofstream(dir + "cd.txt") << "Roses\nLilies\n";
  std::ofstream(dir + "cd2.txt") << "Roses\nLilie\n";
  std::ofstream(dir + "empty1.txt");
  std::ofstream(dir + "empty2.txt");
  // Opening a FIFO for reading would wait for a writer that never comes.
  ASSERT_EQ(::mkfifo((dir + "fifo.txt").c_str(), 0600), 0);
  struct row {
    std::string a, b;
    bool same;
  } rows[] = {
      {dir + "us.txt", dir + "cd.txt", true},
      {dir + "us.txt", dir + "cd2.txt", false},
      {dir + "us.txt", dir + "missing.txt", false},
      {dir + "missing.txt", dir + "missing.txt", false},
      {dir + "empty1.txt", dir + "empty2.txt", true},
      {dir + "us.txt", dir + "empty1.txt", false},
      {dir + "us.txt", dir + "fifo.txt", false},
      {dir + "fifo.txt", dir + "us.txt", false},
  };
  for (const auto& r : rows) {
    std::string unreadable;
    // A missing file or a FIFO on either side gives false, and two empty files are identical.
    EXPECT_EQ(files_identical(r.a, r.b, unreadable), r.same) << r.a << " vs " << r.b;
  }

  // The US file's bytes as compared are the copy, written under a name with
  // shell characters, which is just a name.
  std::string us_bytes, unreadable;
  // The fourth argument receives the first file's bytes, which are then written under the odd name
  // exactly as they are.
  ASSERT_TRUE(files_identical(dir + "us.txt", dir + "cd.txt", unreadable, &us_bytes));
  std::string odd = dir + "us; touch pwned.txt";
  ASSERT_TRUE(write_whole_file(odd, us_bytes));
  EXPECT_EQ(read_file(odd), "Roses\nLilies\n");
  EXPECT_FALSE(write_whole_file(dir + "missing/x.txt", us_bytes));
}

}  // namespace
