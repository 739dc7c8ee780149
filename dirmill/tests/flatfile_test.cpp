/*
 * Tests the fixed-width flat-file reader and the field converters on small files written into a
 * scratch directory. read_flatfile passes each line to a callback as a Cflat_record; its file
 * gives the line as read, and its buffer holds size bytes, padded with NULs. records_of joins both
 * into "line|buffer" strings so a test can compare whole runs. Tolerated faults are checked in the
 * log captured by model_test, and fatal ones are death tests that expect status 1 and a message.
 * The converter tests pin how Tatoi, fixed_field, florist_number and the minimum-amount readers
 * turn fixed fields into numbers and text.
 */
#include "dirmill/reading/flatfile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader_test_support.h"

namespace {

using reader_test::model_test;
using reader_test::scratch_root;
using testing::HasSubstr;

// The 10 is the record width every buffer expectation below is measured against.
constexpr Cflatfile_layout tiny_layout{"tiny.txt", 10, 3, 0, false};

std::vector<std::string> records_of(const std::string& path, const Cflatfile_layout& layout) {
  std::vector<std::string> out;
  // The raw buffer is kept with its NUL padding, so padding is compared as well as text. Returning
  // a default verdict accepts every record.
  read_flatfile(path, layout, [&](const Cflat_record& r) {
    out.push_back(r.file.record() + "|" + std::string(r.buf, r.size));
    return Crecord_verdict();
  });
  return out;
}

TEST(Cflatfile, LineEndsAndLengths) {
  // A line shorter than 10 fills the buffer with NULs up to 10; for example, "xyz12" is five
  // characters plus five NULs.
  const std::string pad(5, '\0');
  struct Row {
    const char* name;
    std::string content;
    std::vector<std::string> expected;  // record "|" buffer (10 bytes)
  } rows[] = {
      {"LF", "abcd\nefghij\n", {"abcd|abcd" + std::string(6, '\0'), "efghij|efghij" + std::string(4, '\0')}},
      {"CR LF", "abcd\r\nefghij\r\n", {"abcd|abcd" + std::string(6, '\0'), "efghij|efghij" + std::string(4, '\0')}},
      {"last line without line end", "abcd\nxyz12", {"abcd|abcd" + std::string(6, '\0'), "xyz12|xyz12" + pad}},
      {"maximum length with CR LF", "0123456789\r\n", {"0123456789|0123456789"}},
      {"maximum length with LF", "0123456789\n", {"0123456789|0123456789"}},
      {"empty file", "", {}},
  };
  // Each row gets a fresh model_test and scratch directory, so one row's log and files cannot
  // reach the next.
  for (const Row& row : rows) {
    model_test t;
    scratch_root dir;
    std::string path = dir.write("tiny.txt", row.content);
    EXPECT_EQ(records_of(path, tiny_layout), row.expected) << row.name;
    EXPECT_THAT(t.log(), HasSubstr("File " + path + " opened successfully.\n")) << row.name;
  }
}

TEST(Cflatfile, MaximumPlusOneWithBareLineFeedIsCutToTheBuffer) {
  model_test t;
  scratch_root dir;
  // An 11-character line ended by a bare LF is tolerated. record() keeps all 11 characters, the
  // buffer holds the first 10, and the next line is still read. The same line ended by CR LF is
  // fatal, as the death test below shows.
  std::string path = dir.write("tiny.txt", "0123456789A\nabcd\n");
  EXPECT_EQ(records_of(path, tiny_layout),
            (std::vector<std::string>{"0123456789A|0123456789", "abcd|abcd" + std::string(6, '\0')}));
  EXPECT_THAT(t.log(), HasSubstr("Data line is longer than 10 characters"));
  // The log quotes the line's first nine characters after the file name and line number.
  EXPECT_THAT(t.log(), HasSubstr("File: " + path + " Line: 1\n012345678\n"));
}

// A control byte inside a field (a NUL would cut the field short for a
// C-string reader of the lookup's result file) reads as a blank, and is told.
TEST(Cflatfile, ControlBytesReadAsBlanks) {
  struct Row {
    const char* name;
    std::string content;
    std::string expected;  // record "|" buffer (10 bytes)
    bool logged;
  } rows[] = {
      {"NUL inside", std::string("VI\0LET\n", 7), "VI LET|VI LET" + std::string(4, '\0'), true},
      {"tab, escape and DEL", "a\tb\x1B" "c\x7F\n", "a b c |a b c " + std::string(4, '\0'), true},
      {"latin-1 letters stay", "caf\xE9\n", "caf\xE9|caf\xE9" + std::string(6, '\0'), false},
  };
  // The blanks appear in record() as well as in the buffer. Bytes above 0x7F, such as the Latin-1
  // letter, are kept unchanged and are not logged.
  for (const Row& row : rows) {
    model_test t;
    scratch_root dir;
    std::string path = dir.write("tiny.txt", row.content);
    EXPECT_EQ(records_of(path, tiny_layout), std::vector<std::string>{row.expected}) << row.name;
    EXPECT_EQ(t.log().find("control characters") != std::string::npos, row.logged) << row.name << t.log();
  }
}

TEST(Cflatfile, CountTakesTheLineEnd) {
  scratch_root dir;
  model_test t;
  std::string path = dir.write("tiny.txt", "ab\r\ncd\nef");
  Cflatfile f;
  f.open(path, 10);
  std::vector<std::size_t> counts;
  // good() stays true after "ef" even though it has no line end, so the loop makes one more read,
  // which counts 0 and ends the loop. The counts include line ends: "ab\r\n" is 4, "cd\n" is 3,
  // "ef" is 2.
  while (f.good()) {
    f.read_record();
    counts.push_back(f.count());
  }
  EXPECT_EQ(counts, (std::vector<std::size_t>{4, 3, 2, 0}));
  // After the empty read, record() still holds "ef" while line_number has moved on to 4.
  EXPECT_EQ(f.record(), "ef");
  EXPECT_EQ(f.line_number(), 4);
  f.rewind();
  f.read_record();
  EXPECT_EQ(f.record(), "ab");
  EXPECT_EQ(f.line_number(), 1);
}

TEST(CflatfileDeathTest, BrokenFilesEndTheProgram) {
  struct Row {
    const char* name;
    std::string content;
    const char* message;
  } rows[] = {
      {"maximum + 1 with CR LF", "0123456789A\r\n", "Data line is too long \nFile: "},
      {"much longer line", std::string(40, 'x') + "\n", "Data line is too long \n"},
      {"short line in the middle", "abcdef\nab\nabcdef\n", "Line: 2\nab\n\nis too short: \n"},
      {"empty line in the middle", "abcdef\n\nabcdef\n", "is too short: \n"},
  };
  // Unlike the bare-LF case, one byte too many before a CR LF ends the program. So do much longer
  // lines, and short or empty lines in the middle of the file.
  for (const Row& row : rows) {
    scratch_root dir;
    std::string path = dir.write("tiny.txt", row.content);
    // The log is sent to stderr inside the dying child so that EXPECT_EXIT can match the message
    // there.
    EXPECT_EXIT(
        {
          reader_test::release_log_to_stderr();
          records_of(path, tiny_layout);
        },
        testing::ExitedWithCode(1), HasSubstr(row.message))
        << row.name;
  }
}

TEST(CflatfileDeathTest, MissingFile) {
  // The message gives errno 2 and its text, followed by the termination line.
  EXPECT_EXIT(records_of("/nonexistent/dav/tiny.txt", tiny_layout), testing::ExitedWithCode(1),
              HasSubstr("Unable to open file /nonexistent/dav/tiny.txt\nerrno = 2: "
                        "No such file or directory\nExecution terminated\n"));
}

TEST(FieldConverters, Tatoi) {
  struct Row {
    const char* field;
    unsigned width;
    int expected;
  } rows[] = {
      {"  1234", 6, 1234}, {"      ", 6, 0}, {"001000", 6, 1000}, {"-12abc", 6, -12},
      {"12 34", 5, 12},    {"123456", 3, 123}, {"abc", 3, 0},
  };
  // Tatoi reads at most width characters, skips leading blanks, takes a sign and stops at the
  // first non-digit. So "12 34" gives 12, "123456" at width 3 gives 123, and all blanks or "abc"
  // give 0.
  for (const Row& row : rows) EXPECT_EQ(Tatoi(row.field, row.width), row.expected) << row.field;
}

TEST(FieldConvertersDeathTest, TatoiWiderThan48) {
  std::string wide(60, '1');
  EXPECT_EQ(Tatoi(wide.c_str(), 48), 2147483647);  // saturates instead of overflowing
  // Width 49 is refused outright and ends the program.
  EXPECT_EXIT(Tatoi(wide.c_str(), 49), testing::ExitedWithCode(1),
              HasSubstr("Tatoi called on buffer larger than 50 bytes\n"));
}

TEST(FieldConverters, FixedFieldAndFloristNumber) {
  struct Row {
    std::string field;
    int width;
    std::string fixed;
    std::string florist;
  } rows[] = {
      {std::string("AB  \0\0", 6), 6, "AB", "AB"},
      {"  AB", 4, "  AB", "AB"},
      {" 12-34567", 9, " 12-34567", "1234567"},
      {"12-345678", 9, "12-345678", "12345678"},
      {" 1-2-3   ", 9, " 1-2-3", "123"},
      {"         ", 9, "", ""},
  };
  for (const Row& row : rows) {
    // fixed_field drops trailing blanks and NULs but keeps leading blanks. At width 9,
    // florist_number also drops blanks and hyphens, so " 12-34567" becomes "1234567".
    EXPECT_EQ(fixed_field(row.field.data(), row.width), row.fixed) << row.field;
    EXPECT_EQ(florist_number(row.field.data(), row.width), row.florist) << row.field;
  }
  // Width 8 keeps the characters as they stand.
  EXPECT_EQ(florist_number(" 1-34567", 8), " 1-34567");
}

TEST(FieldConverters, MinimumAmounts) {
  struct Row {
    const char* code;
    const char* text;
    int cents;
    long delta_cents;
  } rows[] = {
      {"RDC", "0.00", 999900, 999900}, {"RDC", "  ", 999900, 999900}, {"MO ", "25.00", 2500, 2500},
      {"MO ", "25", 25, 2500},         {"DC ", "5.50", 550, 550},     {"DC ", "5.5", 505, 505},
      {"DC ", "5.05", 505, 505},       {"MO ", "0.00", 0, 0},         {"RD ", "0", 0, 0},
      {"MO ", "12.50X", 1250, 1250},   {"MO ", "abc", 0, 0},
  };
  for (const Row& row : rows) {
    // RDC with a zero or blank amount becomes 999900 cents. The two readers differ on a number
    // without a point: "25" is 25 for minimum_amount_cents but 2500 for the delta reader. Trailing
    // junk as in "12.50X" is ignored, and no digits give 0.
    EXPECT_EQ(minimum_amount_cents(row.code, row.text), row.cents) << row.code << row.text;
    EXPECT_EQ(delta_minimum_amount_cents(row.code, row.text), row.delta_cents)
        << row.code << row.text;
  }
}

}  // namespace
