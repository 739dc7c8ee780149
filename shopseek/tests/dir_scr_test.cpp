// dir_scr.scr as the build compiles it, against what the lookup's code asks
// of its panels: field counts, the flags and data areas of the fields the
// program writes to or edits, list boxes, pop-up groups and extension
// blocks, and that nothing leaves the 80 x 25 screen or takes row 24.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "base/panel_records.h"
#include "base/text_utils.h"
#include "base/value_list.h"
#include "forms/forms.h"
#include "shopseek/screens/dir_scr.h"

namespace {

// Reads the compiled screen file as raw bytes: binary mode keeps each byte as it is, so the
// decoder and the loader tests below see the exact file the build wrote.
std::string compiled_file() {
  std::ifstream in(DIR_SCR_FILE, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A decode failure is only recorded as a test failure, so the image can still come back short;
// most callers assert four panels before they index into it.
scr_image compiled_image() {
  scr_image image;
  EXPECT_EQ(scr_decode(compiled_file(), image), SCR_OK);
  return image;
}

// These values index image.panels and panel_names directly, so their order must match the order of
// the panels in the file: FLORLOOK first, HOSPPNL last.
enum panel_index { FLORLOOK, FLORSRCH, PRODSCRL, HOSPPNL };
const char* const panel_names[] = {"FLORLOOK", "FLORSRCH", "PRODSCRL", "HOSPPNL"};
namespace look = dir_scr_fields::FLORLOOK;
namespace srch = dir_scr_fields::FLORSRCH;
namespace prod = dir_scr_fields::PRODSCRL;
namespace hosp = dir_scr_fields::HOSPPNL;

// Flag sets a field must carry. The checks mask the record's flags with them, so extra bits are
// allowed and only missing bits fail.
constexpr unsigned DATA = FLD_DATA_FOLLOWS;
constexpr unsigned EDIT = FLD_INPUT | FLD_DIRECT_ECHO | FLD_DATA_FOLLOWS;
constexpr unsigned BORDER = FLD_BORDER;
constexpr unsigned MONEY = FLD_NUMERIC | FLD_NUMERIC_PUNCT;
// any (-1) turns off a width, height or group check for a row.
constexpr int any = -1;
// Fields that belong to pop-ups must have a group inside this inclusive range. Main-panel fields
// either name an exact group (1, or 9 for the Canadian heading) or skip the group check.
constexpr int popup_lo = 2, popup_hi = 126;

// One expectation about one field. The field is numbered from 1, so the test reads fields[field -
// 1].
struct requirement {
  panel_index panel;
  int field;
  unsigned flags;     // all of them set
  int min_width;      // data width (characters + 1), any = no need
  int max_width;
  int min_height;     // data rows
  int group_lo;       // any = no need
  int group_hi;
  // These bits are checked only when needs_xa is true. A row with needs_xa true and xa_bits 0,
  // such as the state field, therefore checks only that an extension block follows.
  unsigned xa_bits;   // xattr entries present in the file (0 = no block needed)
  bool needs_xa;
  // 0 skips this check. For example, a notes field 81 wide (80 characters) and 5 high holds 80 x 5
  // = 400 characters and meets 399; at 80 wide it holds 79 x 5 = 395 and fails.
  int min_text;       // (width - 1) x height: text the field holds
  const char* why;
};

// One row per field the program reads or writes. The same field number may repeat across panels,
// because each row names its panel.
const requirement requirements[] = {
    {FLORLOOK, look::control_line1, DATA, 2, any, 1, any, any, 0, false, 0, "control title"},
    {FLORLOOK, look::search_line, DATA, 2, any, 1, any, any, 0, false, 0, "search description"},
    {FLORLOOK, look::address_line1, DATA, 2, any, 1, any, any, 0, false, 0, "shop name"},
    {FLORLOOK, look::address_line2, DATA, 2, any, 1, any, any, 0, false, 0, "address"},
    {FLORLOOK, look::city_line, DATA, 2, any, 1, any, any, 0, false, 0, "city, state, zip"},
    {FLORLOOK, look::phone1, DATA, 13, 15, 1, any, any, 0, false, 0, "phone 1 (cphone::to)"},
    {FLORLOOK, look::florist_code, DATA, 10, 10, 1, any, any, 0, false, 0, "florist code (cflstcd::to)"},
    {FLORLOOK, look::phone2, DATA, 13, 15, 1, any, any, 0, false, 0, "phone 2 (cphone::to)"},
    {FLORLOOK, look::fax_phone, DATA, 13, 15, 1, any, any, 0, false, 0, "fax (cphone::to)"},
    {FLORLOOK, look::minimum, DATA, 4, any, 1, any, any, 0, false, 0, "minimum entry 0"},
    {FLORLOOK, look::holiday_minimum, DATA, 4, any, 1, any, any, 0, false, 0, "minimum entry 1"},
    {FLORLOOK, look::other_minimums_left, DATA, 4, any, 5, any, any, 0, false, 0, "minimums 3 to 7"},
    {FLORLOOK, look::other_minimums_right, DATA, 4, any, 5, any, any, 0, false, 0, "minimums 2, 8 to 11"},
    {FLORLOOK, look::products, DATA, 31, any, 2, any, any, 0, false, 0, "product rows and page prompt"},
    {FLORLOOK, look::owner, DATA, 2, any, 1, any, any, 0, false, 0, "owner line"},
    {FLORLOOK, look::expanded_text, DATA, 61, any, 4, any, any, 0, false, 0, "four expanded-text lines"},
    {FLORLOOK, look::closed_days, DATA, 2, any, 1, any, any, 0, false, 0, "closed days"},
    {FLORLOOK, look::us_heading, 0, any, any, any, 1, 1, 0, false, 0, "US heading, switched with the Canadian"},
    {FLORLOOK, look::canadian_heading, 0, any, any, any, 9, 9, 0, false, 0, "Canadian heading, switched with the US"},
    {FLORLOOK, look::florist_list, 0, any, any, any, popup_lo, popup_hi, 0, false, 0, "florist list box (shown)"},
    {FLORLOOK, look::notes_frame, BORDER, any, any, any, popup_lo, popup_hi, 0, false, 0, "notes frame"},
    {FLORLOOK, look::notes_text, EDIT, any, any, 1, popup_lo, popup_hi, 0, false, 399, "notes text"},
    {FLORLOOK, look::notes_heading, DATA, 2, any, 1, popup_lo, popup_hi, 0, false, 0, "notes heading"},
    {FLORLOOK, look::keys_popup, 0, any, any, any, popup_lo, popup_hi, 0, false, 0, "F1 pop-up"},

    {FLORSRCH, srch::title, DATA, 16, any, 1, any, any, 0, false, 0, "title (Facility Lookup)"},
    {FLORSRCH, srch::control_line2, DATA, 2, any, 1, any, any, 0, false, 0, "control line 2"},
    {FLORSRCH, srch::control_line1, DATA, 2, any, 1, any, any, 0, false, 0, "control line 1"},
    {FLORSRCH, srch::control_line3, DATA, 2, any, 1, any, any, 0, false, 0, "control line 3"},
    {FLORSRCH, srch::wireserv, EDIT, 15, any, 1, 1, 1, 0, false, 0, "wire service (Quarnelle Only)"},
    {FLORSRCH, srch::code, EDIT, 10, any, 1, 1, 1, 0, false, 0, "florist code or shop name"},
    {FLORSRCH, srch::city, EDIT, 31, any, 1, 1, 1, 0, false, 0, "city"},
    {FLORSRCH, srch::state, EDIT, 3, any, 1, 1, 1, 0, true, 0, "state (its help text is installed)"},
    {FLORSRCH, srch::zip, EDIT, 10, any, 1, 1, 1, 0, false, 0, "zip"},
    {FLORSRCH, srch::minimum, EDIT | MONEY, 8, any, 1, 1, 1, 0, false, 0, "minimum ($45.00 reads as 4500)"},
    {FLORSRCH, srch::day, EDIT, 11, any, 1, 1, 1, 0, false, 0, "delivery day letter and name"},
    {FLORSRCH, srch::product, EDIT, 31, 99, 1, 1, 1, 0, false, 0, "product (below 100 wide)"},
    {FLORSRCH, srch::facility, EDIT, 61, any, 1, 1, 1, 0, false, 0, "facility name"},
    {FLORSRCH, srch::state_cities, BORDER, any, any, any, popup_lo, popup_hi, 1u << XA_BOX, true, 0, "city pick list"},
    {FLORSRCH, srch::zip_cities, BORDER, any, any, any, popup_lo, popup_hi, 1u << XA_BOX, true, 0,
     "zip cities pick list"},
    {FLORSRCH, srch::not_served, BORDER | DATA, 34, any, 4, popup_lo, popup_hi, 1u << XA_BOX, true, 0,
     "not-served box"},
    {FLORSRCH, srch::reading, 0, any, any, any, popup_lo, popup_hi, 0, false, 0, "reading notice"},

    {PRODSCRL, prod::summary_code, DATA, 2, any, 1, any, any, 0, false, 0, "item-number summary"},
    {PRODSCRL, prod::summary_description, DATA, 2, any, 1, any, any, 0, false, 0, "description summary"},
    {PRODSCRL, prod::summary_variant, DATA, 2, any, 1, any, any, 0, false, 0, "variant summary"},
    {PRODSCRL, prod::summary_occasion, DATA, 2, any, 1, any, any, 0, false, 0, "occasion summary"},
    {PRODSCRL, prod::summary_category, DATA, 2, any, 1, any, any, 0, false, 0, "category summary"},
    {PRODSCRL, prod::summary_price, DATA, 8, any, 1, any, any, 0, false, 0, "price summary"},
    {PRODSCRL, prod::control_line1, DATA, 2, any, 1, any, any, 0, false, 0, "control title"},
    {PRODSCRL, prod::product_list, 0, any, any, any, 0, 1, 0, false, 0, "product list box (painted by the panel)"},
    {PRODSCRL, prod::arrangement_type, DATA, 2, any, 1, any, any, 0, false, 0, "arrangement type"},
    {PRODSCRL, prod::bouquet_height, DATA, 2, any, 1, any, any, 0, false, 0, "bouquet height"},
    {PRODSCRL, prod::bouquet_width, DATA, 2, any, 1, any, any, 0, false, 0, "bouquet width"},
    {PRODSCRL, prod::link_name, DATA, 36, any, 1, any, any, 0, false, 0, "link text"},
    {PRODSCRL, prod::group_by_variant, DATA, 2, any, 1, any, any, 0, false, 0, "order indicator"},
    {PRODSCRL, prod::order_by_item, DATA, 2, any, 1, any, any, 0, false, 0, "order indicator"},
    {PRODSCRL, prod::product_keys, DATA, 35, any, 1, 1, 1, 0, false, 0, "Alt-key hint"},
    {PRODSCRL, prod::filter_frame, BORDER, any, any, any, popup_lo, popup_hi, 0, false, 0, "filter dialog frame"},
    {PRODSCRL, prod::filter_code, EDIT, 2, any, 1, popup_lo, popup_hi, 0, false, 0, "item-number filter"},
    {PRODSCRL, prod::filter_description, EDIT, 2, any, 1, popup_lo, popup_hi, 0, false, 0, "description filter"},
    {PRODSCRL, prod::filter_variant, EDIT, 2, any, 1, popup_lo, popup_hi, (1u << XA_HELP) | (1u << XA_VALUES), true, 0,
     "variant pick list"},
    {PRODSCRL, prod::filter_occasion, EDIT, 2, any, 1, popup_lo, popup_hi, (1u << XA_HELP) | (1u << XA_VALUES), true, 0,
     "occasion pick list"},
    {PRODSCRL, prod::filter_category, EDIT, 2, any, 1, popup_lo, popup_hi, (1u << XA_HELP) | (1u << XA_VALUES), true, 0,
     "category pick list"},
    {PRODSCRL, prod::filter_min_price, EDIT, 8, any, 1, popup_lo, popup_hi, 0, false, 0, "lowest price"},
    {PRODSCRL, prod::filter_max_price, EDIT, 8, any, 1, popup_lo, popup_hi, 0, false, 0, "highest price"},
    {PRODSCRL, prod::catalogue_count, DATA, 6, any, 1, popup_lo, popup_hi, 0, false, 0, "catalogue count"},
    {PRODSCRL, prod::match_count, DATA, 6, any, 1, popup_lo, popup_hi, 0, false, 0, "match count"},
    {PRODSCRL, prod::code_prompt, 0, any, any, any, popup_lo, popup_hi, 0, false, 0, "code prompt"},
    {PRODSCRL, prod::code_input, EDIT, 9, any, 1, popup_lo, popup_hi, 0, false, 0, "code prompt input"},
    {PRODSCRL, prod::recipe_frame, BORDER, any, any, any, popup_lo, popup_hi, 0, false, 0, "recipe frame"},
    {PRODSCRL, prod::recipe_heading, DATA, 50, any, 1, popup_lo, popup_hi, 0, false, 0, "recipe heading"},
    {PRODSCRL, prod::recipe_bottom, DATA, 2, any, 1, popup_lo, popup_hi, 0, false, 0, "recipe bottom line"},
    {PRODSCRL, prod::long_description, DATA, 30, any, 2, popup_lo, popup_hi, 0, false, 0, "long description"},

    {HOSPPNL, hosp::facility_list, BORDER, any, any, any, popup_lo, popup_hi, 1u << XA_BOX, true, 0,
     "facility list box"},
    {HOSPPNL, hosp::keys, 0, any, any, any, popup_lo, popup_hi, 0, false, 0, "shown around the list"},
    {HOSPPNL, hosp::details_frame, 0, any, any, any, popup_lo, popup_hi, 0, false, 0, "shown around the list"},
    {HOSPPNL, hosp::phone1, DATA, 13, 15, 1, any, any, 0, false, 0, "phone 1"},
    {HOSPPNL, hosp::phone2, DATA, 13, 15, 1, any, any, 0, false, 0, "phone 2"},
    {HOSPPNL, hosp::phone3, DATA, 13, 15, 1, any, any, 0, false, 0, "phone 3"},
    {HOSPPNL, hosp::name, DATA, 61, any, 1, any, any, 0, false, 0, "name"},
    {HOSPPNL, hosp::address, DATA, 63, any, 1, any, any, 0, false, 0, "address (62 characters)"},
    {HOSPPNL, hosp::city_line, DATA, 45, any, 1, any, any, 0, false, 0, "city, state, postal code"},
    {HOSPPNL, hosp::notes_frame, BORDER, any, any, any, popup_lo, popup_hi, 0, false, 0, "notes frame"},
    {HOSPPNL, hosp::notes_text, EDIT, any, any, 1, popup_lo, popup_hi, 0, false, 399, "notes text"},
    {HOSPPNL, hosp::notes_heading, DATA, 2, any, 1, popup_lo, popup_hi, 0, false, 0, "notes heading"},
};

// The counts are listed in panel_index order. A count that differs from the header's constant
// means the numbered field names no longer line up with the file.
TEST(DirScrFile, HasTheRevisionAndFourPanelsWithTheirFieldCounts) {
  const scr_image image = compiled_image();
  EXPECT_EQ(image.revision, dir_scr_revision);
  ASSERT_EQ(image.panels.size(), 4u);
  const int counts[] = {florlook_fields, florsrch_fields, prodscrl_fields, hosppnl_fields};
  for (int p = 0; p < 4; ++p) EXPECT_EQ(static_cast<int>(image.panels[p].fields.size()), counts[p]) << panel_names[p];
}

// Every failure message carries the panel, the field number and the reason from the table, so a
// failing row can be found without a debugger.
TEST(DirScrFile, MeetsWhatTheProgramAsksOfEachField) {
  const scr_image image = compiled_image();
  ASSERT_EQ(image.panels.size(), 4u);
  for (const requirement& r : requirements) {
    const std::string row = std::string(panel_names[r.panel]) + " field " + std::to_string(r.field) + " (" + r.why + ")";
    const auto& fields = image.panels[r.panel].fields;
    // This stops the whole test at the first field number past the panel's end, before
    // fields[r.field - 1] would read outside the vector.
    ASSERT_LE(r.field, static_cast<int>(fields.size())) << row;
    const scr_field& f = fields[r.field - 1];
    const scr_record& rec = f.record;
    // All required bits must be present; any other bits the field has are ignored.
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
    // Inclusive range. A row with group_lo equal to group_hi, such as 1..1, demands exactly that
    // group.
    if (r.group_lo != any) {
      EXPECT_GE(rec.group, r.group_lo) << row;
      EXPECT_LE(rec.group, r.group_hi) << row;
    }
    // The flag says an extension block follows in the file, and xbits must include every bit the
    // row lists.
    if (r.needs_xa) {
      EXPECT_TRUE(rec.flags & FLD_XA_FOLLOWS) << row << ": no extension block";
      EXPECT_EQ(f.xa.xbits & r.xa_bits, r.xa_bits) << row << ": xbits 0x" << std::hex << f.xa.xbits;
    }
    // The width counts the terminator, so usable text is (datawidth - 1) characters per data row.
    if (r.min_text) {
      EXPECT_GE((rec.datawidth - 1) * rec.dataheight, r.min_text) << row;
    }
  }
}

// Each box named here must have at least one row and meet its own minimum for sl. PRODSCRL's
// recipe_lines is checked here but has no row in the requirements table.
TEST(DirScrFile, ListBoxesCanHoldAScrollingList) {
  const scr_image image = compiled_image();
  ASSERT_EQ(image.panels.size(), 4u);
  const struct {
    panel_index panel;
    int field;
    int min_sl;
  } boxes[] = {{FLORLOOK, look::florist_list, 70}, {FLORSRCH, srch::state_cities, 26},
               {FLORSRCH, srch::zip_cities, 20},   {PRODSCRL, prod::product_list, 80},
               {PRODSCRL, prod::recipe_lines, 20}, {HOSPPNL, hosp::facility_list, 78}};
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
  // The group of filter_code is the reference value. Every field numbered from filter_code through
  // match_count must share it, including the price inputs and the two counts, so this relies on
  // those fields being numbered consecutively.
  const scr_image image = compiled_image();
  ASSERT_EQ(image.panels.size(), 4u);
  const auto& fields = image.panels[PRODSCRL].fields;
  const int g = fields[prod::filter_code - 1].record.group;
  for (int n = prod::filter_code; n <= prod::match_count; ++n)
    EXPECT_EQ(fields[n - 1].record.group, g) << "PRODSCRL field " << n;
}

// This test does not assert four panels; it walks whatever panels the decode produced and names
// them through panel_names.
TEST(DirScrFile, EveryFieldStaysOnTheScreenAndOffTheHelpRow) {
  const scr_image image = compiled_image();
  for (std::size_t p = 0; p < image.panels.size(); ++p) {
    const auto& fields = image.panels[p].fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const scr_record& r = fields[i].record;
      const std::string row = std::string(panel_names[p]) + " field " + std::to_string(i + 1);
      // A field with zero rows still occupies one screen row, so it is checked as one.
      const int rows = std::max<int>(r.rows, 1);
      if (r.flags & FLD_BORDER) {
        // The frame goes round the field: one column and row on each side.
        EXPECT_GE(r.col, 1) << row;
        EXPECT_GE(r.row, 1) << row;
        // The frame adds one column, so a framed field must end by column 79 and a plain one by
        // column 80.
        EXPECT_LE(r.col + r.sl, 79) << row;
        // The frame's bottom line sits at row + rows. A 3-row framed field at row 20 ends at 23
        // and passes; with 4 rows it would reach 24, the help row.
        EXPECT_LE(r.row + rows, 23) << row << ": frame on the help row";
      } else {
        EXPECT_LE(r.col + r.sl, 80) << row;
        EXPECT_LE(r.row + rows, 24) << row << ": on the help row";
      }
      // An input field must also echo what is typed.
      if (r.flags & FLD_INPUT) {
        EXPECT_TRUE(r.flags & FLD_DIRECT_ECHO) << row << ": an input without echo";
      }
      // A field that declares data must have at least one cell of data area.
      if (r.flags & FLD_DATA_FOLLOWS) {
        EXPECT_GE(r.datawidth * r.dataheight, 1) << row;
      }
    }
  }
}

// Building the loader is expected to set the four panel pointers. Each list is two entries longer
// than the panel's field count, and asking for one field past the end gives nullptr.
TEST(DirScrLoader, BuildsTheFourPanelsFromTheFile) {
  {
    plg_dir_scr loader(compiled_file());
    ASSERT_NE(pFLORLOOK, nullptr);
    EXPECT_EQ(pFLORLOOK->list_length(), florlook_fields + 2);
    EXPECT_EQ(pFLORSRCH->list_length(), florsrch_fields + 2);
    EXPECT_EQ(pPRODSCRL->list_length(), prodscrl_fields + 2);
    EXPECT_EQ(pHOSPPNL->list_length(), hosppnl_fields + 2);
    EXPECT_EQ(pHOSPPNL->fld(hosppnl_fields + 1), nullptr);
    EXPECT_EQ(pFLORSRCH->fld(srch::title)->row, 1);
  }
  // Once the loader goes out of scope the test expects the pointer cleared, so no later test sees
  // panels from a destroyed loader.
  EXPECT_EQ(pFLORLOOK, nullptr);
}

TEST(DirScrLoaderDeathTest, AWrongRevisionIsReportedAndEndsWithStatus1) {
  std::string file = compiled_file();
  // Overwrites the low byte of the stored revision. The loader must print the revision message and
  // exit with status 1 in the child process that EXPECT_EXIT starts.
  file[4] = 83;  // revision, little-endian
  EXPECT_EXIT(plg_dir_scr loader(file), testing::ExitedWithCode(1),
              "Error: Screen file dir_scr revision errors, check software installation.");
}

TEST(DirScrLoaderDeathTest, AFileWithThreePanelsEndsInAnOrderlyWay) {
  // Re-encoding the decoded image with its last panel dropped gives a file that is valid except
  // for its panel count. The loader must end with status 1 and a screen-file message, not crash.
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
      // Only input fields must have a help line; display-only fields are skipped.
      if (!(f.record.flags & FLD_INPUT)) continue;
      const std::string row = std::string(panel_names[p]) + " field " + std::to_string(i + 1);
      ASSERT_TRUE(f.has_xa && scr_xa_has_text(f.xa.xbits, XA_HELP)) << row << ": no help line";
      EXPECT_FALSE(f.xa.texts[XA_HELP].empty()) << row;
      // The help line is shown on the help row, so it may be at most the 80 screen columns.
      EXPECT_LE(f.xa.texts[XA_HELP].size(), 80u) << row << ": help line wider than the screen";
    }
  }
  const auto& search = image.panels[FLORSRCH].fields;
  // wireserv through facility must be consecutive field numbers. Each of them must clear its
  // prefill on the first key.
  for (int n = srch::wireserv; n <= srch::facility; ++n) {
    const scr_field& f = search[n - 1];
    const std::string row = "FLORSRCH field " + std::to_string(n);
    EXPECT_TRUE(f.record.flags & FLD_CLEAR_ON_FIRST_KEY) << row << ": typing does not replace the prefill";
    if (n == srch::state) {
      // The state's box is the list of states, built when the panel loads.
      EXPECT_FALSE(scr_xa_has_text(f.xa.xbits, XA_HELP2)) << row;
      continue;
    }
    ASSERT_TRUE(scr_xa_has_text(f.xa.xbits, XA_HELP2)) << row << ": no help box";
    PANXASS box{};
    box.text = f.xa.texts[XA_HELP2].c_str();
    // parse_value_list splits the box text into values. values[0] and values[1] are the position,
    // values[2] is the title and the rest are lines, so values - 3 is the number of lines.
    const int values = parse_value_list(box);
    ASSERT_GE(values, 4) << row << ": position, title and a line at least";
    EXPECT_STREQ(box.values[0], "0") << row << ": placed beside its field";
    EXPECT_STREQ(box.values[1], "0") << row;
    // rfind with start 0 tests a prefix: the title must begin with "***".
    EXPECT_EQ(std::string(box.values[2]).rfind("***", 0), 0u) << row << ": no title";
    EXPECT_LE(values - 3, 20) << row << ": taller than the screen";
    for (int v = 2; v < values; ++v) {
      // Framed, one blank on each side: 76 characters fill the 80 columns.
      EXPECT_LE(std::strlen(box.values[v]), 76u) << row << " line " << v;
    }
    // The values point into buf, which parse_value_list filled; it is released with free only
    // after the last value has been read.
    std::free(box.buf);
  }
}

// The state field keeps its own help line; the states go to the F1 box.
TEST(DirScrLoader, TheStatesBecomeTheStateFieldsHelpBox) {
  plg_dir_scr loader(compiled_file());
  panfcb* state = pFLORSRCH->fld(srch::state);
  ASSERT_NE(state->xa, nullptr);
  // Copied into a std::string before the call, so the comparison below is against the text the
  // file supplied, not a pointer the call may change.
  const std::string line = state->xa->xattr[XA_HELP];
  // Must run after the loader has built FLORSRCH, because it writes into the state field's
  // extension block.
  dir_scr_init_state_help();
  EXPECT_TRUE(state->xa->xbits & (1u << XA_HELP));
  EXPECT_EQ(state->xa->xattr[XA_HELP], line);
  ASSERT_TRUE(state->xa->xbits & (1u << XA_HELP2));
  EXPECT_EQ(state->xa->xattr[XA_HELP2], state_help_text_of_states());
}

TEST(StateHelp, FourColumnsOfStatesWithTheHeading) {
  const std::string text = state_help_text_of_states();
  // The text must begin with these three characters before the heading check below.
  ASSERT_EQ(text.rfind("\r4\r", 0), 0u);
  // 67 listed rows give 17 lines: the box starts on row 22 - 17.
  EXPECT_EQ(text.substr(0, 37), "\r4\r5\rStates, Territories & Provinces\r");
  // Everything after the heading is the list of states.
  const std::string body = text.substr(37);
  int lines = 0;
  std::size_t at = 0;
  // Each '\r' ends one line, so the count includes the last line only if it ends with '\r' too.
  while ((at = body.find('\r', at)) != std::string::npos) {
    ++lines;
    ++at;
  }
  EXPECT_EQ(lines, 17);
  // Each line: three columns of 3 + 14 characters and a bar, then the last.
  EXPECT_EQ(body.find('\r'), 3u * 18 + 17);
}

// Every named row of the state table is in the box, the last one too.
TEST(StateHelp, ListsEveryRowOfTheStateTable) {
  const std::string text = state_help_text_of_states();
  int listed = 0;
  // Rows with no code, or a code that is empty or starts with a blank, are not listed and are not
  // counted.
  for (int k = 1; k <= STATE_ROWS; ++k) {
    const char* code = state_code(k);
    if (code == nullptr || code[0] == ' ' || code[0] == '\0') continue;
    ++listed;
    char cell[40];
    // Builds one 17-character cell as the box lays it out: the code cut to 2 characters and padded
    // to 3, then the name cut or padded to 14.
    std::snprintf(cell, sizeof cell, "%-3.2s%-14.14s", code, state_name(k));
    EXPECT_NE(text.find(cell), std::string::npos) << "state " << k << " " << code;
  }
  // The count of listed rows must equal the 67 that the line count test above relies on.
  EXPECT_EQ(listed, 67);
  // A fixed check on a single known entry, next to the table-driven loop.
  EXPECT_NE(text.find("NU Nunavut"), std::string::npos);
}

}  // namespace
