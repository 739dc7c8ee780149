// formsdemo show: the demo screen file's third panel, one field of every
// type filled with sample values (show_panel.txt), shown until a key is
// pressed. Status 0.
#include <cstring>
#include <string>

#include "forms/forms.h"
#include "tools/formsdemo/commands.h"

namespace {

// Numeric fields hold their sample as plain number text in the screen
// file; the numeric check turns it into the field's display form.
void show_numbers_in_display_form(RHPS* rhp, panfcb** fields) {
  for (panfcb** f = fields + 1; *f != nullptr; ++f) {
    if (!((*f)->flags & (FLD_NUMERIC | FLD_NUMERIC_PUNCT))) continue;
    ifcb b{};
    pa_ifcb_from_panfcb(rhp, &b, *f);
    pa_num_check(rhp, &b, 0);
    pa_panfcb_from_ifcb(*f, &b);
  }
}

}  // namespace

int formsdemo_show(int argc, char** argv) {
  std::string screen_name = FORMSDEMO_SCREEN;
  if (!formsdemo_options("show", argc, argv, nullptr, &screen_name)) return usage_status;
  screen_open();
  plg_base screen(screen_name.c_str(), FORMSDEMO_SCREEN_REVISION);
  screen.next_panel();  // the order form of "formsdemo panel"
  screen.next_panel();  // its list box
  panfcb** fields = screen.next_panel();

  show_numbers_in_display_form(g_rhps, fields);
  pald(g_rhps, fields, 0, APPLY_INPUT | APPLY_DISPLAY);
  pa_cursor_show_at(g_rhps, 0, g_rhps->scrrows);
  pa_read_key(g_rhps);
  screen_close();
  return 0;
}
