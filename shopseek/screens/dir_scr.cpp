#include "shopseek/screens/dir_scr.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/check.h"
#include "base/hooks.h"
#include "base/panel_convert.h"
#include "base/text_utils.h"
#include "dirfiles/control_file.h"
#include "forms/forms.h"
#include "shopseek/core/wireserv.h"

using namespace dir_scr_fields;

pnlFLORLOOK* pFLORLOOK = nullptr;
pnlFLORSRCH* pFLORSRCH = nullptr;
pnlPRODSCRL* pPRODSCRL = nullptr;
pnlHOSPPNL* pHOSPPNL = nullptr;

template <class Panel, int N>
dir_scr_panel<Panel, N>::dir_scr_panel() : pnl_base(list_, N + 2) {
  TNZ_ASSERT_MSG(loaded_list_ptr != nullptr, "loaded_list_ptr != 0");
  for (int i = 0; i < N + 2; ++i) list_[i] = loaded_list_ptr[i];
}

template class dir_scr_panel<pnlFLORLOOK, florlook_fields>;
template class dir_scr_panel<pnlFLORSRCH, florsrch_fields>;
template class dir_scr_panel<pnlPRODSCRL, prodscrl_fields>;
template class dir_scr_panel<pnlHOSPPNL, hosppnl_fields>;

namespace {

// A panel whose list in the file is not as long as the program's: the
// program would reach past the fields the file gave it.
template <class Panel>
Panel* build_panel(plg_base& loader, const char* name) {
  panfcb** list = loader.next_panel();
  if (field_list_length(list) != Panel::field_count + 2) {
    fatal_message(1, "Screen file dir_scr: panel %s has %d fields, the program needs %d", name,
                  field_list_length(list) - 2, Panel::field_count);
  }
  Panel::loaded_list_ptr = list;
  return new Panel();
}

// What the panels need of the window: every field with its frame, and the
// help line below them.
void need_window_for(std::initializer_list<pnl_base*> panels) {
  int cols = 0, rows = g_rhps ? g_rhps->helprow + 1 : 0;
  for (pnl_base* panel : panels) {
    for (int i = 1; i < panel->list_length() && panel->field(i); ++i) {
      const panfcb* f = panel->field(i);
      const int frame = (f->flags & FLD_BORDER) ? 1 : 0;
      cols = std::max(cols, f->col + f->sl + frame);
      rows = std::max(rows, f->row + f->rows + frame);
    }
  }
  pa_set_window_need(cols, rows, "the lookup");
}

}  // namespace

plg_dir_scr::plg_dir_scr() : plg_base("dir_scr", dir_scr_revision) { build_panels(); }

plg_dir_scr::plg_dir_scr(std::string_view file) : plg_base("dir_scr", dir_scr_revision, file) { build_panels(); }

void plg_dir_scr::build_panels() {
  pFLORLOOK = build_panel<pnlFLORLOOK>(*this, "FLORLOOK");
  pFLORSRCH = build_panel<pnlFLORSRCH>(*this, "FLORSRCH");
  pPRODSCRL = build_panel<pnlPRODSCRL>(*this, "PRODSCRL");
  pHOSPPNL = build_panel<pnlHOSPPNL>(*this, "HOSPPNL");
  need_window_for({pFLORLOOK, pFLORSRCH, pPRODSCRL, pHOSPPNL});
}

plg_dir_scr::~plg_dir_scr() {
  delete pHOSPPNL;
  delete pPRODSCRL;
  delete pFLORSRCH;
  delete pFLORLOOK;
  pHOSPPNL = nullptr;
  pPRODSCRL = nullptr;
  pFLORSRCH = nullptr;
  pFLORLOOK = nullptr;
}

void read_control_titles(bool show) {
  const std::string name = control_filename();
  Ccontrol_lines line;
  if (!read_control_file(name, line)) fatal_message(1, "Unable to open %s", name.c_str());
  fld_puttrunc(pFLORSRCH->fld(FLORSRCH::control_line1), line[0]);
  fld_puttrunc(pFLORLOOK->fld(FLORLOOK::control_line1), line[0]);
  fld_puttrunc(pPRODSCRL->fld(PRODSCRL::control_line1), line[0]);
  fld_puttrunc(pFLORSRCH->fld(FLORSRCH::control_line3), line[2]);
  fld_puttrunc(pFLORSRCH->fld(FLORSRCH::control_line2), line[1]);
  if (show) {
    show_fields(pFLORSRCH->fld(FLORSRCH::control_line1), pFLORSRCH->fld(FLORSRCH::control_line3),
                pFLORSRCH->fld(FLORSRCH::control_line2), nullptr);
  }
}

std::string state_help_text_of_states() {
  constexpr int columns = 4;
  constexpr int name_width = 14;
  constexpr char vline = static_cast<char>(0xB3);
  struct entry {
    std::string code, name;
  };
  std::vector<entry> listed;
  // State numbers run from 1 to STATE_ROWS (Nunavut is the last).
  for (int k = 1; k <= STATE_ROWS; ++k) {
    const char* code = state_code(k);
    if (!code) continue;
    if (code[0] == ' ' || code[0] == '\0') continue;
    listed.push_back({std::string(code, strnlen(code, 2)), state_name(k)});
  }
  const int n = static_cast<int>(listed.size());
  const int rows = (n + columns - 1) / columns;
  // Appended: GCC 12 at -O3 reads "text" + a temporary as an overlapping copy.
  std::string text = std::string("\r").append(std::to_string(columns)).append("\r");
  text += std::to_string(22 - rows);
  text += "\rStates, Territories & Provinces\r";
  char cell[40];
  for (int j = 0; j < rows; ++j) {
    for (int k = 0; k < columns; ++k) {
      const int at = k * rows + j;
      const bool have = at < n;
      std::snprintf(cell, sizeof cell, "%-3.3s%-*.*s", have ? listed[at].code.c_str() : "", name_width, name_width,
                    have ? listed[at].name.c_str() : "");
      text += cell;
      if (k + 1 < columns) text += vline;
    }
    text += "\r";
  }
  return text;
}

namespace {
std::string state_help;  // kept for the life of the program: the field points at it
}

// The text is a help box's (column, row, then its lines): it goes where F1
// finds a box, and the field keeps its one-line help from the screen file.
void dir_scr_init_state_help() {
  TNZ_ASSERT_MSG(pFLORSRCH != nullptr, "the search panel is loaded");
  TNZ_ASSERT_MSG(state_help.empty(), "the state help text is built once");
  state_help = state_help_text_of_states();
  panfcb* f = pFLORSRCH->fld(FLORSRCH::state);
  TNZ_ASSERT_MSG(f->xa != nullptr, "the state field has an extension block");
  f->xa->xattr[XA_HELP2] = state_help.data();
  f->xa->xbits |= 1u << XA_HELP2;
}
