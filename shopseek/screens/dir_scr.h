// The lookup's screens: the four panels of the screen file dir_scr.scr
// (source dir_scr.txt), loaded once per use of the screens, and the
// process-wide pointers through which the run modes reach their fields.
// A field is reached by its number in the panel's field list (from 1),
// given by the name dir_scr.txt gives it: pFLORSRCH->fld(FLORSRCH::city),
// with dir_scr_fields' names in scope.
#pragma once

#include <string>
#include <string_view>

#include "forms/forms.h"
#include "shopseek/dir_scr_fields.h"

// The revision of dir_scr.scr this program is built for.
inline constexpr int dir_scr_revision = 84;

inline constexpr int florlook_fields = dir_scr_fields::FLORLOOK::field_count;
inline constexpr int florsrch_fields = dir_scr_fields::FLORSRCH::field_count;
inline constexpr int prodscrl_fields = dir_scr_fields::PRODSCRL::field_count;
inline constexpr int hosppnl_fields = dir_scr_fields::HOSPPNL::field_count;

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
// report) and builds the four panels in file order; the window must have
// room for them and the help line below (pa_set_window_need).
class plg_dir_scr : public plg_base {
 public:
  plg_dir_scr();
  // The same from a file image in memory (tests).
  explicit plg_dir_scr(std::string_view file);
  ~plg_dir_scr() override;

 private:
  void build_panels();
};

// Puts the control file's three lines on the panels' fields control_line1
// to control_line3 (line 1 on every panel, lines 2 and 3 on the search
// panel alone). With show, paints the search panel's three. A control file that cannot be opened ends the
// program with "Unable to open <name>".
void read_control_titles(bool show);

// Builds the help text of the states and provinces (four columns) and makes
// it the help box that F1 shows on the search panel's state field (xattr
// entry 6); the field's one-line help stays. Once per run, after the
// panels are loaded.
void dir_scr_init_state_help();
// The text itself ("\r4\r<top row>\rStates, Territories & Provinces\r" and
// one line per row, each ended by "\r").
std::string state_help_text_of_states();
