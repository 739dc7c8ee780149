/*
 * Tests the result file the lookup writes for the point-of-sale program, and the error and stop
 * paths that replace it. The fixture points the global options at a file in a scratch directory,
 * and each test calls an output, fatal-message or signal routine and then reads that file back. A
 * florist answer is fifteen lines that the reader takes by position. Each error call rewrites the
 * whole file as one "Error: " line. Fatal and stop paths are checked inside death tests, which
 * expect exit status 1 and the error text in the file or on the standard error stream.
 */
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/hooks.h"
#include "base/stop_signals.h"
#include "base/testing/files.h"
#include "base/testing/scratch_dir.h"
#include "dirfiles/records.h"
#include "shopseek/core/eproduct.h"
#include "shopseek/core/lookup.h"
#include "shopseek/core/options.h"
#include "shopseek/core/output.h"

namespace {

using tnz_test::read_file;

// options is global, so SetUp starts every test from a fresh Coptions with only output_filename
// set, and TearDown resets it again so that later tests and suites see the defaults.
class ResultFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = dir_.file("result.txt");
    options = Coptions();
    options.output_filename = name_;
  }
  void TearDown() override { options = Coptions(); }
  tnz_test::scratch_dir dir_{"shopseek_result_test"};
  std::string name_;
};

// Builds a florist whose trailing-blank name, parsed first phone, blank other phones and two
// network flags exercise trimming, phone layout and the choice between networks.
std::unique_ptr<Dflorist> sample_florist() {
  auto f = std::make_unique<Dflorist>();
  f->customer.from("12345600");
  f->names.from("ROSE & THORN FLOWERS   ");
  f->city.from("BOSTON");
  f->state.from("MA");
  f->postal_code.from("02134");
  f->phone1.parse("6175551234");
  f->phone2.blank();
  f->fax_phone.blank();
  f->flags = florist_flag_mirt | florist_flag_mercury;
  return f;
}

TEST_F(ResultFileTest, FloristResultHasFifteenLines) {
  auto f = sample_florist();
  shopseek_output_results(cbuf_handle("BOSTON    "), cbuf_handle("MA"), cbuf_handle(""), *f);
  EXPECT_EQ(read_file(name_),
            "\n"
            "Q\n"
            "12-345600\n"
            "BOSTON\n"
            "MA\n"
            "\n"
            "BOSTON\n"
            "MA\n"
            "02134\n"
            "ROSE & THORN FLOWERS\n"
            "(617) 555-1234\n"
            "(   )    -    \n"
            "(   )    -    \n"
            "USA\n"
            "MIRT\n");
}

// Each flag set is paired with the country and network lines it must give; with no network flag
// the last line is empty, yet it is still written.
TEST_F(ResultFileTest, NetworkAndCountryLines) {
  struct row {
    std::uint16_t flags;
    const char* country;
    const char* network;
  } rows[] = {
      {florist_flag_mercury, "USA", "MERCURY"},
      {florist_flag_canadian, "CANADA", ""},
      {0, "USA", ""},
  };
  for (const auto& r : rows) {
    auto f = sample_florist();
    f->flags = r.flags;
    shopseek_output_results(cbuf_handle(""), cbuf_handle(""), cbuf_handle(""), *f);
    std::string text = read_file(name_);
    // The last two lines are compared as a tail, so the row only states country and network and
    // does not repeat the other thirteen lines.
    std::string expected_tail = std::string(r.country) + "\n" + r.network + "\n";
    EXPECT_EQ(text.substr(text.size() - expected_tail.size()), expected_tail) << r.flags;
    // The count stays 15 even when the network line is empty, so readers that go by position never
    // lose a line.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 15) << r.flags;
  }
}

// The result and then two errors are written in turn, and the file holds only the last error, so
// each error write truncates the file instead of appending to it.
TEST_F(ResultFileTest, ErrorLineReplacesEarlierResult) {
  auto f = sample_florist();
  shopseek_output_results(cbuf_handle(""), cbuf_handle(""), cbuf_handle(""), *f);
  shopseek_output_errors("first");
  shopseek_output_errors("Florist 12345600 was not found.");
  EXPECT_EQ(read_file(name_), "Error: Florist 12345600 was not found.\n");
}

TEST_F(ResultFileTest, FatalMessageLeavesOneLineAndStatusOne) {
  // fatal_message takes a printf-style format and its arguments and exits with the given status;
  // the file then holds "Error: " and the formatted text.
  EXPECT_EXIT(fatal_message(1, "Unable to open %s", "control.qnl"), testing::ExitedWithCode(1), "");
  EXPECT_EQ(read_file(name_), "Error: Unable to open control.qnl\n");
}

// A stop request that the run notices only at its end (it was busy, not
// waiting for a key) ends it as one at a key wait does; a second request
// while the first is pending writes the same line from the handler.
TEST_F(ResultFileTest, StoppedRunLeavesTheErrorLineInPlaceOfTheAnswer) {
  struct Row {
    const char* name;
    void (*run)();
    const char* want;
  } rows[] = {
      {"noticed at the end",
       [] {
         catch_stop_signals();
         raise(SIGTERM);
         // program_exit is asked for status 0, yet the run ends with 1 and the error line, so a
         // pending stop request overrides the requested status.
         program_exit(0);
       },
       "Error: Stopped by signal SIGTERM\n"},
      {"a second request",
       [] {
         catch_stop_signals();
         stop_last_words(shopseek_stop_error_line);
         raise(SIGHUP);
         raise(SIGINT);
         // std::exit(0) could only give status 0, so the expected status 1 and the SIGHUP line
         // must come from the handler that the SIGINT entered, before this line runs.
         std::exit(0);
       },
       "Error: Stopped by signal SIGHUP\n"},
  };
  for (const auto& r : rows) {
    auto f = sample_florist();
    // A normal answer is written first, so each row shows that the stop line replaces an existing
    // result instead of sitting next to it.
    shopseek_output_results(cbuf_handle(""), cbuf_handle(""), cbuf_handle(""), *f);
    EXPECT_EXIT(r.run(), testing::ExitedWithCode(1), "") << r.name;
    EXPECT_EQ(read_file(name_), r.want) << r.name;
  }
}

// 600 characters go in and exactly 511 come out, with no errno text after them, so the limit
// applies to the message together with any suffix.
TEST_F(ResultFileTest, LongMessagesAreCutAndErrnoSuffixStaysInside) {
  std::string long_text(600, 'x');
  EXPECT_EXIT(fatal_message_errno(1, "%s", long_text.c_str()), testing::ExitedWithCode(1), "");
  EXPECT_EQ(read_file(name_), "Error: " + std::string(511, 'x') + "\n");
}

TEST_F(ResultFileTest, UnwritableResultFileEndsOnStandardError) {
  // With no such directory the result file cannot be opened, and there is no file left for the
  // error, so the message, with the path and the errno of the failed open, goes to the standard
  // error stream with status 1.
  options.output_filename = "/nonexistent-dir/result.txt";
  EXPECT_EXIT(shopseek_output_errors("x"), testing::ExitedWithCode(1),
              testing::HasSubstr("Error: Unable to open /nonexistent-dir/result.txt os errno=2"));
}

// A result file or trace named by the caller that is not a regular file: a
// FIFO without a reader would block the open for ever, a directory or a
// FIFO with a reader would swallow the answer. Each is refused, status 1.
TEST(ResultFileKinds, OnlyRegularFilesAreWritten) {
  // The trailing slash makes the directory row name the directory itself as the output file.
  tnz_test::scratch_dir scratch("shopseek_kinds");
  const std::string dir = scratch.path() + "/";
  const std::string fifo = dir + "fifo";
  ::mkfifo(fifo.c_str(), 0600);
  struct row {
    std::vector<std::string> args;
    std::string error;  // on the standard error stream
  } rows[] = {
      {{"--output_filename=" + fifo, "--flstcd=1"}, "Error: Unable to open " + fifo + " os errno=6"},
      {{"--output_filename=" + dir, "--flstcd=1"}, "Error: Unable to open " + dir + " os errno=21"},
      {{"--davlog=" + fifo}, "Error: Unable to open " + fifo + " os errno=6"},
  };
  for (const row& r : rows) {
    // Each row runs in a child process: it builds argv with a program name first and a terminating
    // null, sets optind to 0 so getopt starts parsing again from the beginning, and resets options
    // before parsing. The run may end in read_options or in the error write; either way the
    // refusal must show the named path and exit with status 1.
    EXPECT_EXIT(
        {
          std::vector<std::string> args = r.args;
          args.insert(args.begin(), "shopseek");
          std::vector<char*> argv;
          for (auto& a : args) argv.push_back(a.data());
          argv.push_back(nullptr);
          optind = 0;
          options = Coptions();
          read_options(options, static_cast<int>(args.size()), argv.data());
          shopseek_output_errors("Florist 1 was not found.");
        },
        testing::ExitedWithCode(1), testing::HasSubstr(r.error))
        << r.args[0];
  }
}

// A final line feed yields no empty last element, so the number of elements equals the number of
// line feeds whenever the text ends in one, as every result file here does.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A damaged record's text holding a line feed or another control byte: the
// point-of-sale program reads the values by line number, so every line must
// stay where it is, the damaged value with its control bytes as blanks.
TEST_F(ResultFileTest, ControlBytesInATextLeaveEveryLineInPlace) {
  // Selects one of three writers: the florist answer, the facility answer or the product answer.
  enum class writer { florist, facility, product };
  // One input for each writer, plus the city and third values that the florist writer receives as
  // its first and third arguments.
  struct record {
    std::unique_ptr<Dflorist> florist = sample_florist();
    std::unique_ptr<Dfacility> facility = std::make_unique<Dfacility>();
    Dproduct product;
    std::string city = "BOSTON";
    std::string aux = "BACK BAY";
  };
  struct row {
    const char* name;
    writer kind;
    std::function<void(record&)> damage;
    // shown is the expected text of that line: each control byte becomes one blank, and trailing
    // blanks are still trimmed, so "ROSE\r\x7F THORN" shows three blanks and "ROSE\n" shows just
    // "ROSE".
    std::size_t line;  // 0-based: the line of the damaged value
    const char* shown;
  } rows[] = {
      {"florist name with a line feed", writer::florist, [](record& r) { r.florist->names.from("ROSE\nTHORN"); }, 9,
       "ROSE THORN"},
      {"florist name with a carriage return and a delete", writer::florist,
       [](record& r) { r.florist->names.from("ROSE\r\x7F THORN"); }, 9, "ROSE   THORN"},
      {"florist name ending in a line feed", writer::florist, [](record& r) { r.florist->names.from("ROSE\n"); }, 9,
       "ROSE"},
      {"florist city with a NUL", writer::florist, [](record& r) { r.florist->city.data()[2] = '\0'; }, 6,
       "BO TON"},
      {"florist state with a line feed", writer::florist, [](record& r) { r.florist->state.data()[0] = '\n'; }, 7,
       " A"},
      {"florist postal code with an escape", writer::florist,
       [](record& r) { r.florist->postal_code.from("02\x1b" "34"); }, 8, "02 34"},
      {"florist code with a line feed", writer::florist, [](record& r) { r.florist->customer.data()[3] = '\n'; }, 2,
       "12-3 5600"},
      {"first phone with a line feed", writer::florist, [](record& r) { r.florist->phone1.data()[4] = '\n'; }, 10,
       "(617) 5 5-1234"},
      {"city value with a line feed", writer::florist, [](record& r) { r.city = "BOS\nTON"; }, 3, "BOS TON"},
      {"third value with a form feed", writer::florist, [](record& r) { r.aux = "BACK\fBAY"; }, 5, "BACK BAY"},
      {"facility type a line feed", writer::facility, [](record& r) { r.facility->type = '\n'; }, 2, " "},
      {"facility name with a line feed", writer::facility, [](record& r) { r.facility->name.from("MERCY\nHOSPITAL"); },
       3, "MERCY HOSPITAL"},
      {"facility address with a tab", writer::facility, [](record& r) { r.facility->address.from("1 MAIN\tST"); }, 4,
       "1 MAIN ST"},
      {"facility postal code with a NUL", writer::facility, [](record& r) { r.facility->postal_code.data()[0] = '\0'; },
       5, " 2134"},
      {"facility city with a line feed", writer::facility, [](record& r) { r.facility->city.from("\nBOSTON"); }, 6,
       " BOSTON"},
      {"facility state with a carriage return", writer::facility, [](record& r) { r.facility->state.data()[1] = '\r'; },
       7, "M"},
      {"facility fax with a line feed", writer::facility, [](record& r) { r.facility->fax_phone.data()[9] = '\n'; }, 10,
       "(617) 555-999 "},
      {"product item number with a line feed", writer::product, [](record& r) { r.product.item_number.from("T\n12"); },
       1, "T 12"},
      {"product description with a line feed", writer::product,
       [](record& r) { r.product.description.from("RED\nROSES"); }, 2, "RED ROSES"},
  };
  // The product writer reads the global products list, which the product row overwrites, so the
  // list is saved here and restored at the end.
  const std::vector<Dproduct> catalogue = products;
  // Runs one writer and returns the whole file. Because every write replaces the file, the text
  // holds only this run's output.
  auto result = [&](writer kind, const record& r) {
    switch (kind) {
      case writer::florist:
        // The explicit lengths carry any embedded control byte, NUL included, into the handle
        // instead of stopping at it.
        shopseek_output_results(cbuf_handle(r.city.data(), static_cast<int>(r.city.size())), cbuf_handle("MA"),
                                cbuf_handle(r.aux.data(), static_cast<int>(r.aux.size())), *r.florist);
        break;
      case writer::facility:
        shopseek_output_facility_results(*r.facility);
        break;
      case writer::product:
        products = {r.product};
        shopseek_output_product_results({0});
        break;
    }
    return read_file(name_);
  };
  for (const row& r : rows) {
    // The facility and product are filled in here so that every line of their answers has a value
    // that damage can reach.
    record clean;
    clean.facility->facility_number = 4711;
    clean.facility->type = 'H';
    clean.facility->name.from("MERCY HOSPITAL");
    clean.facility->address.from("1 MAIN ST");
    clean.facility->postal_code.from("02134");
    clean.facility->city.from("BOSTON");
    clean.facility->state.from("MA");
    clean.facility->phone.parse("6175559000");
    clean.facility->tollfree_phone.blank();
    clean.facility->fax_phone.parse("6175559999");
    clean.product.item_number.from("T12");
    clean.product.description.from("RED ROSES");
    record damaged;
    // The damaged record gets its own copies, so the damage never touches the clean record that
    // gives the expected lines.
    damaged.florist = std::make_unique<Dflorist>(*clean.florist);
    damaged.facility = std::make_unique<Dfacility>(*clean.facility);
    damaged.product = clean.product;
    r.damage(damaged);
    const std::vector<std::string> expected = lines_of(result(r.kind, clean));
    const std::string text = result(r.kind, damaged);
    // If a control byte escaped as a real line feed, this count would differ and every later line
    // would move.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(expected.size())) << r.name;
    const std::vector<std::string> lines = lines_of(text);
    // A count mismatch is already reported above; going on would index past the shorter vector.
    if (lines.size() != expected.size()) continue;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // Phones show the layout of their stored digits: "6175551234" with index 4 damaged prints as
      // "(617) 5 5-1234". A NUL in "BOSTON" at index 2 prints as "BO TON" and does not end the
      // value.
      EXPECT_EQ(lines[i], i == r.line ? std::string(r.shown) : expected[i]) << r.name << ", line " << i + 1;
    }
  }
  products = catalogue;
}

// Typed codes lose their dashes and spaces. A six-digit code gets "00" appended, or "AA" when the
// ftd flag is set, so "12-3456" becomes 12345600 or 123456AA. Codes of seven or nine digits, and
// the empty code, come back unchanged.
TEST(FloristCode, NormalisedForTheWireService) {
  struct row {
    const char* typed;
    bool ftd;
    const char* code;
  } rows[] = {
      {"12-3456", false, "12345600"}, {"12-3456", true, "123456AA"},  {"12 3456 78", false, "12345678"},
      {"1234567", false, "1234567"},  {"123456789", false, "123456789"}, {"", false, ""},
  };
  for (const auto& r : rows) EXPECT_EQ(normalise_florist_code(r.typed, r.ftd), r.code) << r.typed;
}

}  // namespace
