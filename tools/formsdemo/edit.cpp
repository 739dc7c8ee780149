// formsdemo edit --out FILE: the demo screen file's fourth panel
// (edit_panel.txt) filled in by the user. Each field has a help line and an
// F1 help box; F4 offers the values of a field with a value list; the
// panel's callback refuses a quantity outside 1..99. F10 ends and writes
// NAME=VALUE lines, one per input field in field order, NAME from the label
// before the field; escape ends without writing. Status 0, 1 when FILE
// cannot be written, 2 for a bad command line.
//
// The password is written as stars and the card number in its masked
// display form: the file is plain text and must not carry either.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/panel_convert.h"
#include "forms/forms.h"
#include "tools/formsdemo/commands.h"
#include "tools/formsdemo/field_values.h"

namespace {

constexpr int QUANTITY_MIN = 1;
constexpr int QUANTITY_MAX = 99;
constexpr const char* QUANTITY_NAME = "QUANTITY";

int quantity_field = 0;

// The panel's callback: Quantity must hold a number from 1 to 99.
int edit_check(ifcb* f) {
  if (f->lfldno != quantity_field) return 0;
  std::string text;
  fld_getstring(text, f);
  text = trimmed(text);
  int n = text.empty() ? 0 : std::atoi(text.c_str());
  if (n >= QUANTITY_MIN && n <= QUANTITY_MAX) return 0;
  pa_control(g_rhps, CTL_BELL);
  return PANEL_CHECK_AGAIN;
}

// Runs the panel until F10 or escape; leaving the last field starts again
// at the first.
PP16 fill_in(panfcb** fields) {
  const pa_fieldfn pick = g_rhps->editops[EDITOP_PICK];
  const pa_validcb check = g_rhps->validcb;
  g_rhps->editops[EDITOP_PICK] = pa_enum_popup;
  g_rhps->validcb = edit_check;
  PP16 key;
  do {
    key = pa_panel_input(g_rhps, fields, EDIT_HELP_LINE, APPLY_INPUT);
  } while (key != KEY_F10 && key != KEY_ESCAPE && key != PANEL_NO_FIELD);
  g_rhps->editops[EDITOP_PICK] = pick;
  g_rhps->validcb = check;
  return key;
}

}  // namespace

int formsdemo_edit(int argc, char** argv) {
  const char* out_name = nullptr;
  std::string screen_name = FORMSDEMO_SCREEN;
  if (!formsdemo_options("edit", argc, argv, &out_name, &screen_name)) return usage_status;
  if (!out_name) {
    std::fputs("formsdemo edit: --out FILE is required\n", stderr);
    return usage_status;
  }

  screen_open();
  plg_base screen(screen_name.c_str(), FORMSDEMO_SCREEN_REVISION);
  screen.next_panel();  // the order form of "formsdemo panel"
  screen.next_panel();  // its list box
  screen.next_panel();  // the panel of "formsdemo show"
  panfcb** fields = screen.next_panel();
  for (int k = 1; fields[k] != nullptr; ++k)
    if ((fields[k]->flags & FLD_INPUT) && field_name(fields, k) == QUANTITY_NAME) quantity_field = k;

  pald(g_rhps, fields, 0, APPLY_INPUT | APPLY_DISPLAY);
  PP16 key = fill_in(fields);
  std::vector<std::string> lines = field_value_lines(fields);
  screen_close();

  if (key != KEY_F10) return 0;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(out_name, "w"), std::fclose);
  if (!out) {
    std::fprintf(stderr, "formsdemo edit: cannot write %s\n", out_name);
    return 1;
  }
  for (const auto& line : lines) std::fprintf(out.get(), "%s\n", line.c_str());
  return 0;
}
