// The florist search's start: the directory it searches and the weights.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "shopseek/core/rotation.h"
#include "shopseek/core/search_setup.h"
#include "shopseek/tests/test_support.h"
#include "shopseek/core/wireserv.h"

namespace {

using shopseek_test::scratch_dir;

// Each row writes control.ftd by relative name inside the scratch directory it creates. FTD is
// asked for with 2; without the marker, the service falls back to 1 and the own directory 'Q'.
TEST(SearchSetup, FtdAskedForWithoutItsMarkerSearchesTheOwnDirectory) {
  struct row {
    const char* what;
    bool marker;
    int wireserv;
    int wireserv_after;
    char directory;
    const char* field;
  };
  const row rows[] = {
      {"FTD without control.ftd", false, 2, 1, 'Q', "Quarnelle Only"},
      {"FTD with control.ftd", true, 2, 2, 'F', "FTD"},
      {"own with control.ftd", true, 1, 1, 'Q', "Quarnelle"},
      {"none given, no marker", false, 0, 0, 'Q', "Quarnelle Only"},
  };
  for (const auto& r : rows) {
    scratch_dir dir;
    if (r.marker) std::ofstream("control.ftd") << "FTD\n";
    Coptions opts;
    opts.wireserv = r.wireserv;
    // The FTD files are selected before settle_wire_service runs, so the rows check that it
    // switches the selection back when the marker is missing.
    select_wireserv_files(r.wireserv == 2 ? "F" : "Q");
    const bool available = settle_wire_service(opts);
    EXPECT_EQ(available, r.marker) << r.what;
    EXPECT_EQ(opts.wireserv, r.wireserv_after) << r.what;
    // The files opened next, the control file read and the name shown agree.
    EXPECT_EQ(current_wireserv(), r.directory) << r.what;
    EXPECT_STREQ(control_filename(), r.directory == 'F' ? "control.ftd" : "control.qnl") << r.what;
    EXPECT_EQ(wire_service_field_text(opts, available), r.field) << r.what;
  }
  // Restores the own directory for any test run after this one.
  select_wireserv_files("Q");
}

// The weights are first filled with 7, so a missing file is shown to leave every weight at 0. The
// file then holds 104 two-byte weights, low byte first, where weight i is i.
TEST(SearchSetup, Weights) {
  scratch_dir dir;
  directory_weights.fill(7);
  load_directory_weights();
  for (auto w : directory_weights) EXPECT_EQ(w, 0);
  {
    std::ofstream out("weights.qnl", std::ios::binary);
    for (int i = 0; i < 104; ++i) out.put(static_cast<char>(i)).put('\0');
  }
  load_directory_weights();
  EXPECT_EQ(directory_weights[1], 1);
  EXPECT_EQ(directory_weights[103], 103);
}

TEST(SearchSetup, ShortWeightsFileKeepsWhatItHolds) {
  // Weights i = 10 * i, the file cut after `bytes` bytes: the whole weights
  // read stay, a half weight keeps its low byte, the rest are 0, and the
  // message says the file is short.
  struct row {
    const char* what;
    int bytes;
    int kept;  // whole weights read
    bool message;
  };
  const row rows[] = {
      {"empty", 0, 0, true},
      {"ten weights", 20, 10, true},
      {"ten and a half", 21, 10, true},
      {"all but the last byte", 207, 103, true},
      {"whole", 208, 104, false},
      {"longer", 210, 104, false},
  };
  for (const auto& r : rows) {
    scratch_dir dir;
    {
      std::ofstream out("weights.qnl", std::ios::binary);
      // Writes 105 weights (210 bytes) so that the "longer" row has bytes beyond the 104 read.
      // resize_file then cuts the file to each row's length.
      for (int i = 0; i < 105; ++i) out.put(static_cast<char>((10 * i) & 0xFF)).put(static_cast<char>((10 * i) >> 8));
    }
    std::filesystem::resize_file("weights.qnl", static_cast<std::uintmax_t>(r.bytes));
    // Prefilling with 7 makes a weight that was never written visible, since the rows expect 0 or
    // a read value.
    directory_weights.fill(7);
    testing::internal::CaptureStderr();
    load_directory_weights();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("Unable to load directory weights") != std::string::npos, r.message) << r.what;
    for (int i = 0; i < 104; ++i) {
      int expected = i < r.kept ? 10 * i : 0;
      // With an odd length, the cut weight keeps its low byte. At 207 bytes, weight 103 is 1030 =
      // 0x406, so 6 remains.
      if (i == r.kept && r.bytes % 2 == 1) expected = (10 * i) & 0xFF;
      EXPECT_EQ(directory_weights[static_cast<std::size_t>(i)], expected) << r.what << ", weight " << i;
    }
  }
}

}  // namespace
