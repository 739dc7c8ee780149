// formsdemo panel --out FILE: the order form of the demo screen file run as
// a panel (pnl_base) with the standard validators on its card, expiry,
// date, zip and phone fields and a validation callback. F5 opens a numbered
// list of 30 florists (picking one writes PICK=<row>); F10 asks "Save
// changes?" and, answered Y, writes the fields' values to FILE as
// formsdemo edit does (NAME=VALUE, the card number masked); escape leaves
// without them. Status 0, or 1 when FILE cannot be written.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/hooks.h"
#include "base/panel_convert.h"
#include "forms/forms.h"
#include "tools/formsdemo/commands.h"
#include "tools/formsdemo/demo_fields.h"
#include "tools/formsdemo/field_values.h"

namespace {

constexpr int florist_count = 30;
constexpr PP16 finish_key = KEY_F10;
constexpr PP16 list_key = KEY_F5;
using namespace demo_fields;

// The florists of the list: rows 1 to 30 of a fixed table.
class florist_row : public scroll_element {
 public:
  int set_to_first() override { return at(1); }
  int set_to_next(scroll_element* from) override { return at(static_cast<florist_row*>(from)->row_ + 1); }
  int set_to_prior(scroll_element* from) override { return at(static_cast<florist_row*>(from)->row_ - 1); }
  void copy_from(scroll_element* other) override { row_ = static_cast<florist_row*>(other)->row_; }
  void free_element(scroll_element* e) override { delete e; }
  scroll_element* new_element() override { return new florist_row; }
  void output(std::ostream& out, int) override {
    char text[40];
    std::snprintf(text, sizeof text, "Florist %02d, Springfield", row_);
    out << text;
  }
  int row() const { return row_; }

 private:
  int at(int row) {
    if (row < 1 || row > florist_count) return SCROLL_NONE;
    row_ = row;
    return SCROLL_OK;
  }
  int row_ = 0;
};

// The name may not be left blank; otherwise the exit key decides (F10 ends
// the panel through its function-key exit).
int order_check(ifcb* ifp) {
  std::string name;
  if (ifp->lfldno == order_form::name) fld_getstring(name, ifp);
  if (ifp->lfldno == order_form::name && trimmed(name).empty() && ifp->lexit != KEY_ESCAPE) {
    message_box("", "The name may not be blank.", 1);
    return -2;
  }
  return 0;
}

// The florist list over the panel's list box; the row picked, or 0.
int pick_florist(panfcb** listbox) {
  florist_row prototype;
  numbered_scroller list(listbox[florist_box::florists], &prototype);
  int key = list.process();
  return (key & 0xFF) == KEY_ESCAPE ? 0 : prototype.row();
}

void write_values(std::FILE* out, panfcb** order) {
  for (const std::string& line : field_value_lines(order)) std::fprintf(out, "%s\n", line.c_str());
}

}  // namespace

int formsdemo_panel(int argc, char** argv) {
  const char* out_name = nullptr;
  std::string screen_name = FORMSDEMO_SCREEN;
  if (!formsdemo_options("panel", argc, argv, &out_name, &screen_name)) return usage_status;
  if (!out_name) {
    std::fputs("formsdemo panel: --out FILE is required\n", stderr);
    return usage_status;
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(out_name, "w"), std::fclose);
  if (!out) {
    std::fprintf(stderr, "formsdemo panel: cannot write %s\n", out_name);
    return 1;
  }

  screen_open();
  plg_base screen(screen_name.c_str(), FORMSDEMO_SCREEN_REVISION);
  panfcb** order = screen.next_panel();
  panfcb** listbox = screen.next_panel();
  pnl_base panel(order, field_list_length(order));
  CWMfkey_clear_exits(g_rhps);
  const PP16 exits[] = {finish_key, 0};
  const PP16 at_once[] = {list_key, 0};
  CWMfkey_add_exits(g_rhps, FKEY_LEAVE_VALID, exits);
  CWMfkey_add_exits(g_rhps, FKEY_LEAVE_NOW, at_once);
  panel.display(0, 6, -1, -1);

  for (;;) {
    PP16 key = panel.input_validated(0, 2, order_check, 0, -1, -1);
    if ((key & 0xFF) == KEY_ESCAPE) break;
    if (key == list_key) {
      int row = pick_florist(listbox);
      if (row) {
        std::fprintf(out.get(), "PICK=%d\n", row);
        std::fflush(out.get());
        char text[24];
        std::snprintf(text, sizeof text, "Florist %02d", row);
        fld_puttrunc(order[order_form::picked_florist], text);
        paint_field(order[order_form::picked_florist]);
      }
      continue;
    }
    // Leaving the last field starts again at the first; F10 finishes.
    if (key != finish_key) continue;
    char answer[4] = "   ";
    if (ask_yes_no(20, 22, "Save changes?", answer)) write_values(out.get(), order);
    break;
  }
  screen_close();
  return 0;
}
