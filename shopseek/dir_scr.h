// The lookup's screens: the four panels of the screen file dir_scr.scr
// (source dir_scr.txt), loaded once per use of the screens, and the
// process-wide pointers through which the run modes reach their fields.
// Fields are named by their 1-based number in the panel's field list.
#pragma once

#include <string>
#include <string_view>

#include "forms/forms.h"

// The revision of dir_scr.scr this program is built for.
inline constexpr int dir_scr_revision = 84;

inline constexpr int florlook_fields = 37;
inline constexpr int florsrch_fields = 19;
inline constexpr int prodscrl_fields = 46;
inline constexpr int hosppnl_fields = 22;

// Each panel copies the field list the loader built for it (entry 0 not
// used, 1..n the fields, n + 1 null) from its class's loaded_list_ptr, set
// by the loader just before the panel is built. The list's fields, data
// areas and extension blocks stay the loader's.
template <class Panel, int N>
class dir_scr_panel : public pnl_base {
 public:
  static constexpr int field_count = N;
  static inline panfcb** loaded_list_ptr = nullptr;
  dir_scr_panel();
  // Field number 1..N.
  panfcb* fld(int number) { return list_[number]; }

 private:
  panfcb* list_[N + 2] = {};
};

class pnlFLORLOOK : public dir_scr_panel<pnlFLORLOOK, florlook_fields> {};
class pnlFLORSRCH : public dir_scr_panel<pnlFLORSRCH, florsrch_fields> {};
class pnlPRODSCRL : public dir_scr_panel<pnlPRODSCRL, prodscrl_fields> {};
class pnlHOSPPNL : public dir_scr_panel<pnlHOSPPNL, hosppnl_fields> {};

extern pnlFLORLOOK* pFLORLOOK;
extern pnlFLORSRCH* pFLORSRCH;
extern pnlPRODSCRL* pPRODSCRL;
extern pnlHOSPPNL* pHOSPPNL;

// Loads dir_scr.scr from the working directory (a missing file, a wrong
// revision or one with fewer panels ends the program through the loader's
// report) and builds the four panels in file order.
class plg_dir_scr : public plg_base {
 public:
  plg_dir_scr();
  // The same from a file image in memory (tests).
  explicit plg_dir_scr(std::string_view file);
  ~plg_dir_scr() override;

 private:
  void build_panels();
};

// Puts the control file's three lines on the panels: line 1 into the search
// panel's field 3, the list panel's field 2 and the product panel's field 9;
// line 2 into search field 2, line 3 into search field 4. With show, paints
// search fields 3, 4 and 2. A control file that cannot be opened ends the
// program with "Unable to open <name>".
void read_control_titles(bool show);

// Builds the help text of the states and provinces (four columns) and makes
// it the help box that F1 shows on the search panel's state field (field 9,
// xattr entry 6); the field's one-line help stays. Once per run, after the
// panels are loaded.
void dir_scr_init_state_help();
// The text itself ("\r4\r<top row>\rStates, Territories & Provinces\r" and
// one line per row, each ended by "\r").
std::string state_help_text_of_states();
