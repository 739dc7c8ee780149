/*
 * Checks how shopseek's command line is read into the process-wide options: parse builds a
 * main-style argv, resets getopt and the options, then calls read_options, and each test inspects
 * the options, the selected wire service files or the exit. Refused command lines are run as death
 * tests, because a refusal ends the process with status 1 after writing its error line to standard
 * error and into any named result file. The options and the wire service selection are globals, so
 * TearDown puts both back after every test.
 */
#include <getopt.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/testing/files.h"
#include "base/testing/scratch_dir.h"
#include "dirfiles/directory_files.h"
#include "shopseek/core/options.h"
#include "shopseek/core/wireserv.h"

namespace {

// Parses a command line into the process-wide options, as main does.
void parse(std::vector<std::string> args) {
  // The program name goes in first so that getopt_long, which starts at index 1, sees every given
  // argument; it is inserted before the pointers are taken, because inserting afterwards could
  // move the strings they point into.
  args.insert(args.begin(), "shopseek");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  // argv ends with a null pointer as main's does; argc is args.size(), which does not count it.
  argv.push_back(nullptr);
  // Several tests parse more than once in one process, and without this reset a later scan would
  // resume where the previous one stopped.
  optind = 0;  // full re-initialisation of getopt_long
  // A fresh Coptions keeps one parse's values out of the next, so each loop row below sees only
  // its own argument.
  options = Coptions();
  read_options(options, static_cast<int>(args.size()), argv.data());
}

using tnz_test::read_file;

class OptionsTest : public ::testing::Test {
 protected:
  // select_wireserv_files changes which files flordat_ifil and the others name, process-wide, so a
  // test that picks F would otherwise leave the next test on the .ftd files.
  void TearDown() override {
    select_wireserv_files("Q");
    options = Coptions();
  }
};

TEST_F(OptionsTest, ValuesAreStoredAsTheTableSays) {
  // The expectations show the conversions: "Monday" keeps only 'M', 45.50 is held as 4550
  // hundredths, "h" becomes 'H', --zipcd lands in postcd, and city and state are kept exactly as
  // typed.
  parse({"--search_type=FloristByZip", "--city", "Boston ", "--state=ma", "--zipcd=02134", "--deliveryday=Monday",
         "--minimum=45.50", "--facility_number=1234", "--facility_type=h", "--flstcd=12-3456",
         "--output_filename=out.txt", "--latitude=42.5", "--longitude=-71.1", "--usa", "--canada"});
  EXPECT_EQ(options.search_type, FloristByZip);
  EXPECT_EQ(options.city, "Boston ");  // as typed
  EXPECT_EQ(options.state, "ma");
  EXPECT_EQ(options.postcd, "02134");
  EXPECT_EQ(options.deliveryday, 'M');
  EXPECT_EQ(options.minimum.get(), 4550);
  EXPECT_EQ(options.facility_number.get(), 1234u);
  EXPECT_EQ(options.facility_type, 'H');
  EXPECT_EQ(options.flstcd, "12-3456");
  EXPECT_EQ(options.output_filename, "out.txt");
  EXPECT_DOUBLE_EQ(options.latitude, 42.5);
  EXPECT_DOUBLE_EQ(options.longitude, -71.1);
  EXPECT_TRUE(options.usa);
  EXPECT_TRUE(options.canada);
}

// The ends of what the numeric options hold are taken.
TEST_F(OptionsTest, TheLimitsOfTheNumericOptionsAreTaken) {
  // Each row is one argument and what both numeric options hold afterwards; the option not given
  // stays at the 0 of a fresh Coptions.
  struct row {
    const char* arg;
    long minimum;
    unsigned long facility_number;
  };
  // 21474836.47 is 2147483647 hundredths, the largest 32-bit signed value, and 4294967295 is the
  // largest 32-bit unsigned value; one step past either is refused below.
  const row rows[] = {
      {"--minimum=21474836.47", 2147483647, 0},
      {"--minimum=-21474836.48", -2147483648L, 0},
      {"--facility_number=4294967295", 0, 4294967295UL},
      {"--facility_number=0", 0, 0},
  };
  for (const row& r : rows) {
    parse({r.arg});
    EXPECT_EQ(options.minimum.get(), r.minimum) << r.arg;
    EXPECT_EQ(options.facility_number.get(), r.facility_number) << r.arg;
  }
}

TEST_F(OptionsTest, SearchTypeNames) {
  const std::pair<const char*, int> names[] = {{"FloristByCity", 1}, {"FloristByZip", 2}, {"FloristByFlstcd", 3},
                                               {"Facility", 4},      {"Product", 5}};
  // The names map to 1 through 5 in the order listed, and the comparison is case-sensitive
  // ("floristbyzip" is refused below).
  for (const auto& [name, type] : names) {
    parse({std::string("--search_type=") + name});
    EXPECT_EQ(options.search_type, type) << name;
  }
}

// Only the pair 0,0 is turned into 1000.0 for both; a single zero is kept, and text that is not a
// number leaves 0.0.
TEST_F(OptionsTest, CoordinatesBothZeroMeanNone) {
  parse({"--latitude=0", "--longitude=0"});
  EXPECT_EQ(options.latitude, 1000.0);
  EXPECT_EQ(options.longitude, 1000.0);
  parse({"--latitude=0", "--longitude=-71.1"});
  EXPECT_EQ(options.latitude, 0.0);
  EXPECT_EQ(options.longitude, -71.1);
  parse({"--latitude=abc"});
  EXPECT_EQ(options.latitude, 0.0);
}

// An empty value is taken and stored as 0, whereas "-y" without a value is refused below.
TEST_F(OptionsTest, EmptyFacilityTypeIsAccepted) {
  parse({"--facility_type="});
  EXPECT_EQ(options.facility_type, 0);
}

// "f" and "FTD" select F, while "Q", any other letter and an empty value select Q.
TEST_F(OptionsTest, WireServiceSwitchesThreeFiles) {
  const std::pair<const char*, char> values[] = {{"f", 'F'}, {"FTD", 'F'}, {"Q", 'Q'}, {"x", 'Q'}, {"", 'Q'}};
  for (const auto& [value, letter] : values) {
    // The reset before each value means a Q result cannot come from an F left over by the previous
    // row.
    select_wireserv_files("Q");
    parse({std::string("--wireserv=") + value});
    EXPECT_EQ(current_wireserv(), letter) << value;
  }
  select_wireserv_files("Q");
  parse({"--wireserv=F"});
  EXPECT_EQ(options.wireserv, 2);
  EXPECT_STREQ(flordat_ifil.name, "flordat.ftd");
  EXPECT_STREQ(citydat_ifil.name, "citydat.ftd");
  EXPECT_STREQ(zip_dat_ifil.name, "zip_dat.ftd");
  // Only flordat, citydat and zip_dat switch to .ftd; the facility file keeps its .qnl name under
  // F.
  EXPECT_STREQ(fac_dat_ifil.name, "fac_dat.qnl");
  EXPECT_STREQ(control_filename(), "control.ftd");
  EXPECT_STREQ(products_filename(), "products.ftd");
}

// A trailing --city with no value prints the usage to standard output but does not end the
// process, and options already read, such as search_type, are kept; "-c" with no value, by
// contrast, is refused with status 1.
TEST_F(OptionsTest, CityWithoutValueShowsUsageAndGoesOn) {
  testing::internal::CaptureStdout();
  parse({"--search_type=Facility", "--city"});
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(options.city, "");
  EXPECT_EQ(options.search_type, Facility);
  EXPECT_NE(out.find("Shopseek Usage:"), std::string::npos);
}

struct refused_case {
  std::vector<std::string> args;
  const char* error_line;  // on the standard error stream
};

// "--help" counts as a refusal too: it exits with status 1 and an error line with empty text.
TEST_F(OptionsTest, RefusedFormsEndWithStatusOne) {
  const refused_case cases[] = {
      {{"--help"}, "Error: \n"},
      // The error line says what was wrong and what is taken.
      {{"--search_type=floristbyzip"}, "Error: Invalid search_type: floristbyzip (one of FloristByCity|FloristByZip|FloristByFlstcd|Facility|Product)\n"},
      {{"--facility_type=Z"}, "Error: facility_type must be one of <A>ll or FRHN: Z\n"},
      // An empty result file name would leave the answer nowhere.
      {{"--output_filename="}, "Error: You must supply a filename after --output_filename or -o\n"},
      {{"--output_filename", ""}, "Error: You must supply a filename after --output_filename or -o\n"},
      {{"--deliveryday=m"}, "Error: You must supply a valid delivery day after --deliveryday or -d\n"},
      {{"--deliveryday="}, "Error: You must supply a valid delivery day after --deliveryday or -d\n"},
      {{"extra"}, "Error: Bad command line option as getopt_long() returned -1\n"},
      {{"--city=x", "extra"}, "Error: Bad command line option as getopt_long() returned -1\n"},
      {{"-c"}, "Error: You must supply a city after --city or -c\n"},
      {{"-o"}, "Error: You must supply a filename after --output_filename or -o\n"},
      {{"-t"}, "Error: Invalid search_type:  (one of FloristByCity|FloristByZip|FloristByFlstcd|Facility|Product)\n"},
      {{"-y"}, "Error: facility_type must be one of <A>ll or FRHN:  \n"},
      // A number beyond what the option holds is told as such, never as
      // missing nor taken as another number.
      {{"--minimum=99999999999"},
       "Error: The value 99999999999 after --minimum or -m is out of range (from -21474836.48 to 21474836.47)\n"},
      {{"--minimum=99999999999999999999"},
       "Error: The value 99999999999999999999 after --minimum or -m is out of range (from -21474836.48 to "
       "21474836.47)\n"},
      {{"--minimum=21474836.48"},
       "Error: The value 21474836.48 after --minimum or -m is out of range (from -21474836.48 to 21474836.47)\n"},
      {{"--minimum", "-21474836.49"},
       "Error: The value -21474836.49 after --minimum or -m is out of range (from -21474836.48 to 21474836.47)\n"},
      {{"--facility_number=4294967296"},
       "Error: The value 4294967296 after --facility_number or -b is out of range (from 0 to 4294967295)\n"},
      {{"--facility_number=99999999999999999999999"},
       "Error: The value 99999999999999999999999 after --facility_number or -b is out of range (from 0 to "
       "4294967295)\n"},
      {{"--facility_number=-1"},
       "Error: The value -1 after --facility_number or -b is out of range (from 0 to 4294967295)\n"},
      // A short form carries no value: its value is missing.
      {{"-m"}, "Error: Minimum Total order (incl delivery) required after --minimum or -m\n"},
  };
  for (const auto& c : cases) {
    // EXPECT_EXIT runs parse in a child process and requires exit code 1 and the error line
    // somewhere in the child's standard error.
    EXPECT_EXIT(parse(c.args), testing::ExitedWithCode(1), testing::HasSubstr(c.error_line)) << c.args[0];
  }
}

// The result file is named before any option acts, wherever it stands: a
// refused command line replaces the previous run's answer with its error line.
TEST_F(OptionsTest, RefusalsWriteTheirErrorLineIntoTheResultFileWhereverItIsNamed) {
  // In the deliveryday case two result files are named, and only the one named last is expected to
  // hold the error line.
  tnz_test::scratch_dir dir("shopseek_refused");
  const std::string name = dir.file("result.txt");
  const std::string output = "--output_filename=" + name;
  const refused_case cases[] = {
      {{output, "--help"}, "Error: \n"},
      {{"--help", output}, "Error: \n"},
      {{"--search_type=Bogus", output}, "Error: Invalid search_type: Bogus (one of FloristByCity|FloristByZip|FloristByFlstcd|Facility|Product)\n"},
      {{output, "--output_filename="}, "Error: You must supply a filename after --output_filename or -o\n"},
      {{"--deliveryday=m", "--output_filename=elsewhere.txt", output},
       "Error: You must supply a valid delivery day after --deliveryday or -d\n"},
      {{"extra", output}, "Error: Bad command line option as getopt_long() returned -1\n"},
  };
  for (const auto& c : cases) {
    {
      // Earlier content is written first so the check proves the file is replaced, not appended to
      // or left alone.
      std::ofstream old(name);
      old << "\nQ\n12-345600\nan earlier answer\n";
    }
    // The empty matcher accepts any standard error output; this test judges only the exit code and
    // the file's exact contents.
    EXPECT_EXIT(parse(c.args), testing::ExitedWithCode(1), "") << c.args[0];
    EXPECT_EQ(read_file(name), c.error_line) << c.args[0];
  }
}

TEST_F(OptionsTest, InvalidSearchTypeMessageOnStandardOutput) {
  // The invalid search type must end the process with status 1 (its standard error is not
  // checked); the usage text is then compared whole, so any change to print_usage must be mirrored
  // here.
  EXPECT_EXIT(
      {
        parse({"--search_type=Nope"});
      },
      testing::ExitedWithCode(1), "");
  testing::internal::CaptureStdout();
  print_usage(std::cout);
  std::string usage = testing::internal::GetCapturedStdout();
  EXPECT_EQ(usage,
            "Shopseek Usage:\n"
            "   --help: This screen\n"
            "\n"
            "Search Options\n"
            "   --wireserv=F(td) or Q(uarnelle)\n"
            "   --search_type=FloristByCity|FloristByZip|FloristByFlstcd|Facility|Product\n"
            "   --city=lookup_city\n"
            "   --state=state or province abbreviation\n"
            "   --postcd=zip or postal code\n"
            "   --latitude=n\n"
            "   --longitude=n\n"
            "   --latlongaddr=address\n"
            "   --deliveryday=one of NMTWRFS\n"
            "   --minimum=Total including delivery\n"
            "   --productcd=XXXXXXXX\n"
            "   --facility_number=nnnnnnnn\n"
            "   --facility_name='Hospital that florist is serving'\n"
            "\n"
            "   --facility_type=optional one of AHFRN\n"
            "   --flstcd=florist member number NNNNNNNN\n"
            "   --output_filename=file where results are stored.\n");
}

}  // namespace
