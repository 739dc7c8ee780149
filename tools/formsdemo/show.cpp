// formsdemo show: one panel with a field of every type, filled with sample
// values, shown until a key is pressed.
#include <cstdio>
#include <cstring>
#include <string>

#include "forms/display.h"
#include "forms/keyboard.h"
#include "forms/loader.h"
#include "forms/numeric.h"
#include "forms/startup.h"
#include "forms/state.h"
#include "tools/formsdemo/subcommands.h"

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

// The show panel is the last panel of the demo screen file.
panfcb** show_panel(plg_base& screen) {
  panfcb** list = nullptr;
  for (int i = 0; i < screen.panel_count(); ++i) list = screen.next_panel();
  return list;
}

}  // namespace

int formsdemo_show(int argc, char** argv) {
  std::string screen_name = FORMSDEMO_SCREEN;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--screen") == 0 && i + 1 < argc) screen_name = argv[++i];
  }
  plg_base screen(screen_name.c_str(), FORMSDEMO_SCREEN_REVISION);
  panfcb** fields = show_panel(screen);

  RHPS* rhp = nullptr;
  pa_init(&rhp, nullptr, PA_START_OWNERS);
  pa_install_default_handlers(rhp);
  rhp->grouplo = 0;
  rhp->grouphi = 1;
  rhp->showlimit = 1;

  if (fields != nullptr) {
    show_numbers_in_display_form(rhp, fields);
    pald(rhp, fields, 0, APPLY_INPUT | APPLY_DISPLAY);
  }
  pa_cursor_show_at(rhp, 0, rhp->scrrows);
  pa_read_key(rhp);
  pa_term(&rhp);
  return 0;
}
