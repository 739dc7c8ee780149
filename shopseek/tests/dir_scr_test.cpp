// dir_scr.scr as the build compiles it, against what the lookup's code asks
// of its panels: field counts, the flags and data areas of the fields the
// program writes to or edits, list boxes, pop-up groups and extension
// blocks, and that nothing leaves the 80 x 25 screen or takes row 24.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "base/panel_records.h"
#include "base/value_list.h"
#include "forms/forms.h"
#include "shopseek/dir_scr.h"

namespace {

std::string compiled_file() {
  std::ifstream in(DIR_SCR_FILE, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

scr_image compiled_image() {
  scr_image image;
  EXPECT_EQ(scr_decode(compiled_file(), image), SCR_OK);
  return image;
}

enum panel_index { FLORLOOK, FLORSRCH, PRODSCRL, HOSPPNL };
const char* const panel_names[] = {"FLORLOOK", "FLORSRCH", "PRODSCRL", "HOSPPNL"};

constexpr unsigned DATA = FLD_DATA_FOLLOWS;
constexpr unsigned EDIT = FLD_INPUT | FLD_DIRECT_ECHO | FLD_DATA_FOLLOWS;
constexpr unsigned BORDER = FLD_BORDER;
constexpr unsigned MONEY = FLD_NUMERIC | FLD_NUMERIC_PUNCT;
constexpr int any = -1;
constexpr int popup_lo = 2, popup_hi = 126;

struct requirement {
  panel_index panel;
  int field;
  unsigned flags;     // all of them set
  int min_width;      // data width (characters + 1), any = no need
  int max_width;
  int min_height;     // data rows
  int group_lo;       // any = no need
  int group_hi;
  unsigned xa_bits;   // xattr entries present in the file (0 = no block needed)
  bool needs_xa;
  int min_text;       // (width - 1) x height: text the field holds
  const char* why;
};

const requirement requirements[] = {
    {FLORLOOK, 2, DATA, 2, any, 1, any, any, 0, false, 0, "control title"},
    {FLORLOOK, 3, DATA, 2, any, 1, any, any, 0, false, 0, "search description"},
    {FLORLOOK, 6, DATA, 2, any, 1, any, any, 0, false, 0, "shop name"},
    {FLORLOOK, 7, DATA, 2, any, 1, any, any, 0, false, 0, "address"},
    {FLORLOOK, 9, DATA, 2, any, 1, any, any, 0, false, 0, "city, state, zip"},
    {FLORLOOK, 10, DATA, 13, 15, 1, any, any, 0, false, 0, "phone 1 (cphone::to)"},
    {FLORLOOK, 12, DATA, 10, 10, 1, any, any, 0, false, 0, "florist code (cflstcd::to)"},
    {FLORLOOK, 13, DATA, 13, 15, 1, any, any, 0, false, 0, "phone 2 (cphone::to)"},
    {FLORLOOK, 15, DATA, 13, 15, 1, any, any, 0, false, 0, "fax (cphone::to)"},
    {FLORLOOK, 17, DATA, 4, any, 1, any, any, 0, false, 0, "minimum entry 0"},
    {FLORLOOK, 19, DATA, 4, any, 1, any, any, 0, false, 0, "minimum entry 1"},
    {FLORLOOK, 21, DATA, 4, any, 5, any, any, 0, false, 0, "minimums 3 to 7"},
    {FLORLOOK, 23, DATA, 4, any, 5, any, any, 0, false, 0, "minimums 2, 8 to 11"},
    {FLORLOOK, 24, DATA, 31, any, 2, any, any, 0, false, 0, "product rows and page prompt"},
    {FLORLOOK, 25, DATA, 2, any, 1, any, any, 0, false, 0, "owner line"},
    {FLORLOOK, 28, DATA, 61, any, 4, any, any, 0, false, 0, "four expanded-text lines"},
    {FLORLOOK, 29, DATA, 2, any, 1, any, any, 0, false, 0, "closed days"},
    {FLORLOOK, 31, 0, any, any, any, 1, 1, 0, false, 0, "US heading, switched with 33"},
    {FLORLOOK, 33, 0, any, any, any, 9, 9, 0, false, 0, "Canadian heading, switched with 31"},
    {FLORLOOK, 32, 0, any, any, any, popup_lo, popup_hi, 0, false, 0, "florist list box (shown)"},
    {FLORLOOK, 34, BORDER, any, any, any, popup_lo, popup_hi, 0, false, 0, "notes frame"},
    {FLORLOOK, 35, EDIT, any, any, 1, popup_lo, popup_hi, 0, false, 399, "notes text"},
    {FLORLOOK, 36, DATA, 2, any, 1, popup_lo, popup_hi, 0, false, 0, "notes heading"},
    {FLORLOOK, 37, 0, any, any, any, popup_lo, popup_hi, 0, false, 0, "F1 pop-up"},

    {FLORSRCH, 1, DATA, 16, any, 1, any, any, 0, false, 0, "title (Facility Lookup)"},
    {FLORSRCH, 2, DATA, 2, any, 1, any, any, 0, false, 0, "control line 2"},
    {FLORSRCH, 3, DATA, 2, any, 1, any, any, 0, false, 0, "control line 1"},
    {FLORSRCH, 4, DATA, 2, any, 1, any, any, 0, false, 0, "control line 3"},
    {FLORSRCH, 6, EDIT, 15, any, 1, 1, 1, 0, false, 0, "wire service (Quarnelle Only)"},
    {FLORSRCH, 7, EDIT, 10, any, 1, 1, 1, 0, false, 0, "florist code or shop name"},
    {FLORSRCH, 8, EDIT, 31, any, 1, 1, 1, 0, false, 0, "city"},
    {FLORSRCH, 9, EDIT, 3, any, 1, 1, 1, 0, true, 0, "state (its help text is installed)"},
    {FLORSRCH, 10, EDIT, 10, any, 1, 1, 1, 0, false, 0, "zip"},
    {FLORSRCH, 11, EDIT | MONEY, 8, any, 1, 1, 1, 0, false, 0, "minimum ($45.00 reads as 4500)"},
    {FLORSRCH, 12, EDIT, 11, any, 1, 1, 1, 0, false, 0, "delivery day letter and name"},
    {FLORSRCH, 13, EDIT, 31, 99, 1, 1, 1, 0, false, 0, "product (below 100 wide)"},
    {FLORSRCH, 14, EDIT, 61, any, 1, 1, 1, 0, false, 0, "facility name"},
    {FLORSRCH, 16, BORDER, any, any, any, popup_lo, popup_hi, 1u << XA_BOX, true, 0, "city pick list"},
    {FLORSRCH, 17, BORDER, any, any, any, popup_lo, popup_hi, 1u << XA_BOX, true, 0, "zip cities pick list"},
    {FLORSRCH, 18, BORDER | DATA, 34, any, 4, popup_lo, popup_hi, 1u << XA_BOX, true, 0, "not-served box"},
    {FLORSRCH, 19, 0, any, any, any, popup_lo, popup_hi, 0, false, 0, "reading notice"},

    {PRODSCRL, 1, DATA, 2, any, 1, any, any, 0, false, 0, "item-number summary"},
    {PRODSCRL, 2, DATA, 2, any, 1, any, any, 0, false, 0, "description summary"},
    {PRODSCRL, 3, DATA, 2, any, 1, any, any, 0, false, 0, "variant summary"},
    {PRODSCRL, 4, DATA, 2, any, 1, any, any, 0, false, 0, "occasion summary"},
    {PRODSCRL, 5, DATA, 2, any, 1, any, any, 0, false, 0, "category summary"},
    {PRODSCRL, 6, DATA, 8, any, 1, any, any, 0, false, 0, "price summary"},
    {PRODSCRL, 9, DATA, 2, any, 1, any, any, 0, false, 0, "control title"},
    {PRODSCRL, 11, 0, any, any, any, 0, 1, 0, false, 0, "product list box (painted by the panel)"},
    {PRODSCRL, 14, DATA, 2, any, 1, any, any, 0, false, 0, "arrangement type"},
    {PRODSCRL, 16, DATA, 2, any, 1, any, any, 0, false, 0, "bouquet height"},
    {PRODSCRL, 18, DATA, 2, any, 1, any, any, 0, false, 0, "bouquet width"},
    {PRODSCRL, 21, DATA, 36, any, 1, any, any, 0, false, 0, "link text"},
    {PRODSCRL, 23, DATA, 2, any, 1, any, any, 0, false, 0, "order indicator"},
    {PRODSCRL, 27, DATA, 2, any, 1, any, any, 0, false, 0, "order indicator"},
    {PRODSCRL, 28, DATA, 35, any, 1, 1, 1, 0, false, 0, "Alt-key hint"},
    {PRODSCRL, 29, BORDER, any, any, any, popup_lo, popup_hi, 0, false, 0, "filter dialog frame"},
    {PRODSCRL, 31, EDIT, 2, any, 1, popup_lo, popup_hi, 0, false, 0, "item-number filter"},
    {PRODSCRL, 32, EDIT, 2, any, 1, popup_lo, popup_hi, 0, false, 0, "description filter"},
    {PRODSCRL, 33, EDIT, 2, any, 1, popup_lo, popup_hi, (1u << XA_HELP) | (1u << XA_VALUES), true, 0,
     "variant pick list"},
    {PRODSCRL, 34, EDIT, 2, any, 1, popup_lo, popup_hi, (1u << XA_HELP) | (1u << XA_VALUES), true, 0,
     "occasion pick list"},
    {PRODSCRL, 35, EDIT, 2, any, 1, popup_lo, popup_hi, (1u << XA_HELP) | (1u << XA_VALUES), true, 0,
     "category pick list"},
    {PRODSCRL, 36, EDIT, 8, any, 1, popup_lo, popup_hi, 0, false, 0, "lowest price"},
    {PRODSCRL, 37, EDIT, 8, any, 1, popup_lo, popup_hi, 0, false, 0, "highest price"},
    {PRODSCRL, 38, DATA, 6, any, 1, popup_lo, popup_hi, 0, false, 0, "catalogue count"},
    {PRODSCRL, 39, DATA, 6, any, 1, popup_lo, popup_hi, 0, false, 0, "match count"},
    {PRODSCRL, 40, 0, any, any, any, popup_lo, popup_hi, 0, false, 0, "code prompt"},
    {PRODSCRL, 41, EDIT, 9, any, 1, popup_lo, popup_hi, 0, false, 0, "code prompt input"},
    {PRODSCRL, 42, BORDER, any, any, any, popup_lo, popup_hi, 0, false, 0, "recipe frame"},
    {PRODSCRL, 43, DATA, 50, any, 1, popup_lo, popup_hi, 0, false, 0, "recipe heading"},
    {PRODSCRL, 45, DATA, 2, any, 1, popup_lo, popup_hi, 0, false, 0, "recipe bottom line"},
    {PRODSCRL, 46, DATA, 30, any, 2, popup_lo, popup_hi, 0, false, 0, "long description"},

    {HOSPPNL, 9, BORDER, any, any, any, popup_lo, popup_hi, 1u << XA_BOX, true, 0, "facility list box"},
    {HOSPPNL, 10, 0, any, any, any, popup_lo, popup_hi, 0, false, 0, "shown around the list"},
    {HOSPPNL, 11, 0, any, any, any, popup_lo, popup_hi, 0, false, 0, "shown around the list"},
    {HOSPPNL, 12, DATA, 13, 15, 1, any, any, 0, false, 0, "phone 1"},
    {HOSPPNL, 13, DATA, 13, 15, 1, any, any, 0, false, 0, "phone 2"},
    {HOSPPNL, 14, DATA, 13, 15, 1, any, any, 0, false, 0, "phone 3"},
    {HOSPPNL, 15, DATA, 61, any, 1, any, any, 0, false, 0, "name"},
    {HOSPPNL, 16, DATA, 63, any, 1, any, any, 0, false, 0, "address (62 characters)"},
    {HOSPPNL, 17, DATA, 45, any, 1, any, any, 0, false, 0, "city, state, postal code"},
    {HOSPPNL, 18, BORDER, any, any, any, popup_lo, popup_hi, 0, false, 0, "notes frame"},
    {HOSPPNL, 19, EDIT, any, any, 1, popup_lo, popup_hi, 0, false, 399, "notes text"},
    {HOSPPNL, 20, DATA, 2, any, 1, popup_lo, popup_hi, 0, false, 0, "notes heading"},
};

TEST(DirScrFile, HasTheRevisionAndFourPanelsWithTheirFieldCounts) {
  const scr_image image = compiled_image();
  EXPECT_EQ(image.revision, dir_scr_revision);
  ASSERT_EQ(image.panels.size(), 4u);
  const int counts[] = {florlook_fields, florsrch_fields, prodscrl_fields, hosppnl_fields};
  for (int p = 0; p < 4; ++p) EXPECT_EQ(static_cast<int>(image.panels[p].fields.size()), counts[p]) << panel_names[p];
}

TEST(DirScrFile, MeetsWhatTheProgramAsksOfEachField) {
  const scr_image image = compiled_image();
  ASSERT_EQ(image.panels.size(), 4u);
  for (const requirement& r : requirements) {
    const std::string row = std::string(panel_names[r.panel]) + " field " + std::to_string(r.field) + " (" + r.why + ")";
    const auto& fields = image.panels[r.panel].fields;
    ASSERT_LE(r.field, static_cast<int>(fields.size())) << row;
    const scr_field& f = fields[r.field - 1];
    const scr_record& rec = f.record;
    EXPECT_EQ(rec.flags & r.flags, r.flags) << row << ": flags 0x" << std::hex << rec.flags;
    if (r.min_width != any) {
      EXPECT_GE(rec.datawidth, r.min_width) << row;
    }
    if (r.max_width != any) {
      EXPECT_LE(rec.datawidth, r.max_width) << row;
    }
    if (r.min_height != any) {
      EXPECT_GE(rec.dataheight, r.min_height) << row;
    }
    if (r.group_lo != any) {
      EXPECT_GE(rec.group, r.group_lo) << row;
      EXPECT_LE(rec.group, r.group_hi) << row;
    }
    if (r.needs_xa) {
      EXPECT_TRUE(rec.flags & FLD_XA_FOLLOWS) << row << ": no extension block";
      EXPECT_EQ(f.xa.xbits & r.xa_bits, r.xa_bits) << row << ": xbits 0x" << std::hex << f.xa.xbits;
    }
    if (r.min_text) {
      EXPECT_GE((rec.datawidth - 1) * rec.dataheight, r.min_text) << row;
    }
  }
}

TEST(DirScrFile, ListBoxesCanHoldAScrollingList) {
  const scr_image image = compiled_image();
  ASSERT_EQ(image.panels.size(), 4u);
  const struct {
    panel_index panel;
    int field;
    int min_sl;
  } boxes[] = {{FLORLOOK, 32, 70}, {FLORSRCH, 16, 26}, {FLORSRCH, 17, 20},
               {PRODSCRL, 11, 80}, {PRODSCRL, 44, 20}, {HOSPPNL, 9, 78}};
  for (const auto& b : boxes) {
    const scr_record& rec = image.panels[b.panel].fields[b.field - 1].record;
    const std::string row = std::string(panel_names[b.panel]) + " field " + std::to_string(b.field);
    EXPECT_GE(rec.rows, 1) << row;
    EXPECT_GE(rec.sl, b.min_sl) << row;
  }
}

// The product browser's filter dialog displays and reads one group: the
// group of its first input.
TEST(DirScrFile, FilterDialogInputsShareOneGroup) {
  const scr_image image = compiled_image();
  ASSERT_EQ(image.panels.size(), 4u);
  const auto& fields = image.panels[PRODSCRL].fields;
  const int g = fields[31 - 1].record.group;
  for (int n = 31; n <= 39; ++n) EXPECT_EQ(fields[n - 1].record.group, g) << "PRODSCRL field " << n;
}

TEST(DirScrFile, EveryFieldStaysOnTheScreenAndOffTheHelpRow) {
  const scr_image image = compiled_image();
  for (std::size_t p = 0; p < image.panels.size(); ++p) {
    const auto& fields = image.panels[p].fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const scr_record& r = fields[i].record;
      const std::string row = std::string(panel_names[p]) + " field " + std::to_string(i + 1);
      const int rows = std::max<int>(r.rows, 1);
      if (r.flags & FLD_BORDER) {
        // The frame goes round the field: one column and row on each side.
        EXPECT_GE(r.col, 1) << row;
        EXPECT_GE(r.row, 1) << row;
        EXPECT_LE(r.col + r.sl, 79) << row;
        EXPECT_LE(r.row + rows, 23) << row << ": frame on the help row";
      } else {
        EXPECT_LE(r.col + r.sl, 80) << row;
        EXPECT_LE(r.row + rows, 24) << row << ": on the help row";
      }
      if (r.flags & FLD_INPUT) {
        EXPECT_TRUE(r.flags & FLD_DIRECT_ECHO) << row << ": an input without echo";
      }
      if (r.flags & FLD_DATA_FOLLOWS) {
        EXPECT_GE(r.datawidth * r.dataheight, 1) << row;
      }
    }
  }
}

TEST(DirScrLoader, BuildsTheFourPanelsFromTheFile) {
  {
    plg_dir_scr loader(compiled_file());
    ASSERT_NE(pFLORLOOK, nullptr);
    EXPECT_EQ(pFLORLOOK->list_length(), florlook_fields + 2);
    EXPECT_EQ(pFLORSRCH->list_length(), florsrch_fields + 2);
    EXPECT_EQ(pPRODSCRL->list_length(), prodscrl_fields + 2);
    EXPECT_EQ(pHOSPPNL->list_length(), hosppnl_fields + 2);
    EXPECT_EQ(pHOSPPNL->fld(hosppnl_fields + 1), nullptr);
    EXPECT_EQ(pFLORSRCH->fld(1)->row, 1);
  }
  EXPECT_EQ(pFLORLOOK, nullptr);
}

TEST(DirScrLoaderDeathTest, AWrongRevisionIsReportedAndEndsWithStatus1) {
  std::string file = compiled_file();
  file[4] = 83;  // revision, little-endian
  EXPECT_EXIT(plg_dir_scr loader(file), testing::ExitedWithCode(1),
              "Error: Screen file dir_scr revision errors, check software installation.");
}

TEST(DirScrLoaderDeathTest, AFileWithThreePanelsEndsInAnOrderlyWay) {
  scr_image image = compiled_image();
  image.panels.pop_back();
  std::string file;
  ASSERT_EQ(scr_encode(image, file), SCR_OK);
  EXPECT_EXIT(plg_dir_scr loader(file), testing::ExitedWithCode(1), "Error: Screen file dir_scr");
}

// What a clerk meets in each input: a line on the help row while editing,
// and on the search panel a box on F1 and typing that replaces a prefill.
TEST(DirScrFile, InputsCarryTheirHelpAndTheSearchInputsClearOnTheFirstKey) {
  const scr_image image = compiled_image();
  ASSERT_EQ(image.panels.size(), 4u);
  for (std::size_t p = 0; p < image.panels.size(); ++p) {
    const auto& fields = image.panels[p].fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const scr_field& f = fields[i];
      if (!(f.record.flags & FLD_INPUT)) continue;
      const std::string row = std::string(panel_names[p]) + " field " + std::to_string(i + 1);
      ASSERT_TRUE(f.has_xa && scr_xa_has_text(f.xa.xbits, XA_HELP)) << row << ": no help line";
      EXPECT_FALSE(f.xa.texts[XA_HELP].empty()) << row;
      EXPECT_LE(f.xa.texts[XA_HELP].size(), 80u) << row << ": help line wider than the screen";
    }
  }
  const auto& search = image.panels[FLORSRCH].fields;
  for (int n = 6; n <= 14; ++n) {
    const scr_field& f = search[n - 1];
    const std::string row = "FLORSRCH field " + std::to_string(n);
    EXPECT_TRUE(f.record.flags & FLD_CLEAR_ON_FIRST_KEY) << row << ": typing does not replace the prefill";
    if (n == 9) {
      // The state's box is the list of states, built when the panel loads.
      EXPECT_FALSE(scr_xa_has_text(f.xa.xbits, XA_HELP2)) << row;
      continue;
    }
    ASSERT_TRUE(scr_xa_has_text(f.xa.xbits, XA_HELP2)) << row << ": no help box";
    PANXASS box{};
    box.text = f.xa.texts[XA_HELP2].c_str();
    const int values = parse_value_list(box);
    ASSERT_GE(values, 4) << row << ": position, title and a line at least";
    EXPECT_STREQ(box.values[0], "0") << row << ": placed beside its field";
    EXPECT_STREQ(box.values[1], "0") << row;
    EXPECT_EQ(std::string(box.values[2]).rfind("***", 0), 0u) << row << ": no title";
    EXPECT_LE(values - 3, 20) << row << ": taller than the screen";
    for (int v = 2; v < values; ++v) {
      // Framed, one blank on each side: 76 characters fill the 80 columns.
      EXPECT_LE(std::strlen(box.values[v]), 76u) << row << " line " << v;
    }
    std::free(box.buf);
  }
}

// The state field keeps its own help line; the states go to the F1 box.
TEST(DirScrLoader, TheStatesBecomeTheStateFieldsHelpBox) {
  plg_dir_scr loader(compiled_file());
  panfcb* state = pFLORSRCH->fld(9);
  ASSERT_NE(state->xa, nullptr);
  const std::string line = state->xa->xattr[XA_HELP];
  dir_scr_init_state_help();
  EXPECT_TRUE(state->xa->xbits & (1u << XA_HELP));
  EXPECT_EQ(state->xa->xattr[XA_HELP], line);
  ASSERT_TRUE(state->xa->xbits & (1u << XA_HELP2));
  EXPECT_EQ(state->xa->xattr[XA_HELP2], state_help_text_of_states());
}

TEST(StateHelp, FourColumnsOfStatesWithTheHeading) {
  const std::string text = state_help_text_of_states();
  ASSERT_EQ(text.rfind("\r4\r", 0), 0u);
  // 67 listed rows give 17 lines: the box starts on row 22 - 17.
  EXPECT_EQ(text.substr(0, 37), "\r4\r5\rStates, Territories & Provinces\r");
  const std::string body = text.substr(37);
  int lines = 0;
  std::size_t at = 0;
  while ((at = body.find('\r', at)) != std::string::npos) {
    ++lines;
    ++at;
  }
  EXPECT_EQ(lines, 17);
  // Each line: three columns of 3 + 14 characters and a bar, then the last.
  EXPECT_EQ(body.find('\r'), 3u * 18 + 17);
}

}  // namespace
