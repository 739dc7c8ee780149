/*
 * Checks the weights table against its exact 208-byte image and its round trip through encode,
 * decode and a file, then how short and missing weights files read, and the text and reading of
 * the three-line control file: carriage returns, short, long, empty and missing files.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "base/testing/files.h"
#include "base/testing/scratch_dir.h"
#include "dirfiles/control_file.h"
#include "dirfiles/weights_file.h"

namespace {

using tnz_test::read_file;

// A negative entry (99) and one above 255 (the city resident level) let the byte checks see the
// sign and both bytes of a value.
Cweights_table sample_weights() {
  Cweights_table table{};
  table[1] = 6;
  table[99] = -2;
  table[weight_city_resident] = 300;
  table[weight_city_asb] = 7;
  table[weight_zip_resident] = 8;
  table[weight_zip_asb] = 9;
  return table;
}

TEST(WeightsFile, BytesAndRoundTrip) {
  const Cweights_table table = sample_weights();
  const auto bytes = encode_weights(table);
  const std::string image(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  ASSERT_EQ(image.size(), 208u);
  // Entry 0 is left 0 and entry 1 holds 6, low byte first.
  EXPECT_EQ(image.substr(0, 4), std::string("\0\0\x06\0", 4));
  // Offset 198 is entry 99: -2 as FE FF, then 300 as 2C 01, then 7, 8 and 9 for the last three
  // entries.
  EXPECT_EQ(image.substr(198, 10), std::string("\xFE\xFF\x2C\x01\x07\x00\x08\x00\x09\x00", 10));
  EXPECT_EQ(decode_weights(bytes), table);

  // The file as dirmill writes it: those bytes, whole.
  tnz_test::scratch_dir dir("weights_file");
  const std::string path = dir.file("weights.qnl");
  std::ofstream(path, std::ios::binary) << image;
  Cweights_table back{};
  // Filled with 5 so that an entry the read does not set would show.
  back.fill(5);
  ASSERT_TRUE(read_weights_file(path, back));
  EXPECT_EQ(back, table);
}

// A short file keeps what it holds and zeros after it; a missing one leaves
// the table alone.
TEST(WeightsFile, ShortAndMissingFiles) {
  const auto whole = encode_weights(sample_weights());
  tnz_test::scratch_dir dir("weights_short");
  struct row {
    const char* name;
    std::size_t bytes;  // written; npos: no file
    bool whole;
    std::int16_t entry1, entry99, entry103;
  } rows[] = {
      {"whole", 208, true, 6, -2, 9},
      {"cut inside entry 99", 199, false, 6, 0xFE, 0},
      {"first entries only", 4, false, 6, 0, 0},
      {"empty", 0, false, 0, 0, 0},
      {"missing", std::string::npos, false, 5, 5, 5},
  };
  // With 199 bytes entry 99 gets only its low byte FE, so it reads 254; 4 bytes hold entries 0 and
  // 1; an empty file opens but returns false with every entry zeroed; a missing file leaves the
  // fives.
  for (const row& r : rows) {
    const std::string path = dir.file(std::string(r.name) + ".qnl");
    if (r.bytes != std::string::npos) {
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(whole.data()),
                                                  static_cast<std::streamsize>(r.bytes));
    }
    Cweights_table table{};
    table.fill(5);
    EXPECT_EQ(read_weights_file(path, table), r.whole) << r.name;
    EXPECT_EQ(table[1], r.entry1) << r.name;
    EXPECT_EQ(table[99], r.entry99) << r.name;
    EXPECT_EQ(table[weight_zip_asb], r.entry103) << r.name;
  }
}

TEST(ControlFile, TextAndReadBack) {
  tnz_test::scratch_dir dir("control_file");
  const std::string path = dir.file("control.qnl");
  const std::string written = control_file_text({"Quarnelle Nov-Jan 2026", "", "Closed Monday"});
  EXPECT_EQ(written, "Quarnelle Nov-Jan 2026\n\nClosed Monday\n");

  struct row {
    const char* name;
    std::string bytes;
    Ccontrol_lines lines;
  } rows[] = {
      {"as dirmill writes it", written, {"Quarnelle Nov-Jan 2026", "", "Closed Monday"}},
      {"carriage returns", "Title\r\nOne\r\nTwo\r\n", {"Title", "One", "Two"}},
      {"one line without its end", "Title", {"Title", "", ""}},
      {"more than three lines", "a\nb\nc\nd\n", {"a", "b", "c"}},
      {"empty", "", {"", "", ""}},
  };
  for (const row& r : rows) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << r.bytes;
    // Started as "old" to show that all three lines are overwritten, even when the file holds
    // fewer.
    Ccontrol_lines lines{"old", "old", "old"};
    ASSERT_TRUE(read_control_file(path, lines)) << r.name;
    EXPECT_EQ(lines, r.lines) << r.name;
  }
  Ccontrol_lines lines;
  // Only a file that cannot be opened makes the read false; an empty one reads as three empty
  // lines.
  EXPECT_FALSE(read_control_file(dir.file("missing.qnl"), lines));
}

}  // namespace
