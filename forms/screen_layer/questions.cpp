// The questions of the screen layer: yes/no, abort print, which field to
// change, and editing a single field until it is left with chosen keys.
#include <cstdlib>
#include <cstring>
#include <string>

#include "forms/editing/editor.h"
#include "forms/fields/field_text.h"
#include "forms/fields/field_types.h"
#include "forms/screen_layer/prompts.h"
#include "forms/screen_layer/screen.h"
#include "forms/terminal/keyboard.h"
#include "forms/terminal/vscreen.h"

namespace {
constexpr char line_vertical = 6;  // the driver's line-drawing code
constexpr int prompt_row = 24;
}  // namespace

namespace {

// The static fields of the questions: a yes/no answer and a field number.
panfcb yes_no_field = {46, 15, 3, 1, ' ', 1, 0x4140, 0, 0, 0, 4, 1, nullptr, 5, 0, nullptr, 0, 0, 0, 0};
panfcb field_number_field = {39, 24, 2, 1, ' ', 0, 0x40dc, 0, 0, 0, 3, 1, nullptr, 4, 0, nullptr, 0, 0, 0, 0};

}  // namespace

// --- questions --------------------------------------------------------------------------------

namespace {

// The question at (col, row) and its answer in the field after it. Keys
// typed before the question could be seen are dropped as it is drawn,
// before the key wait puts it on the terminal, as a prompt and a box drop
// them (flush_keys): a key typed once it shows answers it. A question asked
// again while it stays on the screen drops nothing.
bool yes_no(int col, int row, const char* prompt, char* answer, bool drop_typeahead) {
  int len = static_cast<int>(std::strlen(prompt));
  // The bars are line-drawing codes: they need an attribute with bit 0x80.
  pa_set_attribute(g_rhps, plain_att);
  pa_cursor_move(g_rhps, col, row);
  pa_put_string(g_rhps, prompt);
  const char bars[] = {' ', line_vertical, ' ', ' ', ' ', line_vertical};
  pa_put_text(g_rhps, bars, sizeof bars);
  yes_no_field.col = static_cast<std::uint8_t>(col + len + 2);
  yes_no_field.row = static_cast<std::uint8_t>(row);
  yes_no_field.data = answer;
  if (drop_typeahead) flush_keys();
  edit_field(&yes_no_field, 0);
  blank_area(col, row, len + 6, 1);
  pa_cursor_move(g_rhps, 0, 0);
  return answer[0] == 'Y';
}

}  // namespace

bool ask_yes_no(int col, int row, const char* prompt, char* answer) {
  return yes_no(col, row, prompt, answer, true);
}

bool ask_yes_or_no(int col, int row, const char* prompt) {
  char answer[4];
  for (bool drop_typeahead = true;; drop_typeahead = false) {
    std::memcpy(answer, "   ", 4);
    const bool yes = yes_no(col, row, prompt, answer, drop_typeahead);
    if (answer[0] != ' ') return yes;
  }
}

int screen_ask_abort_print(int row) {
  char answer[4] = "   ";
  return ask_yes_no(29, row, "Abort Print Y/N", answer) ? 1 : 0;
}

int screen_escape_pending() {
  for (PP16 key; (key = pa_poll_key(g_rhps)) != KEY_NONE;) {
    if ((key & 0xFF) == KEY_ESCAPE) return KEY_ESCAPE;
  }
  return 0;
}

int edit_field(panfcb* f, int mode) {
  for (;;) {
    int exit = pa_field_edit(g_rhps, f, 0x3000) & 0xFF;
    if (exit == KEY_ESCAPE) {
      if (mode == 1 || mode == 2) return KEY_ESCAPE;
      continue;
    }
    if (exit == KEY_NONE || exit == KEY_ACCEPT || exit == KEY_F10) return exit;
  }
}

int edit_field_hooked(panfcb* f, pa_fieldfn routine, int mode) {
  f->data[0] = ' ';
  for (;;) {
    pa_fieldfn previous = g_rhps->editops[2];
    g_rhps->editops[2] = routine;
    int exit = pa_field_edit(g_rhps, f, 4096) & 0xFF;
    g_rhps->editops[2] = previous;
    if (exit == KEY_ESCAPE && mode == 2) return KEY_ESCAPE;
    if (f->data[0] != ' ') return f->data[0];
  }
}

int ask_field_number(int lowest, int highest, const char* picture, field_number_check check) {
  panfcb& fld = field_number_field;
  int w = highest > 99 ? 3 : 2;
  char data[8] = {};
  fld.sl = static_cast<std::uint8_t>(w);
  fld.datawidth = static_cast<std::uint8_t>(w + 1);
  fld.data = data;
  panxa xa{};
  std::string picture_copy;
  if (picture) {
    picture_copy = picture;
    xa.xbits = 0x0008;
    xa.xattr[3] = picture_copy.data();
    fld.xa = &xa;
    fld.flags = 0x40d8;
    fld.type = 3;
  } else {
    fld.xa = nullptr;
    fld.flags = 0x40dc;
    fld.type = 4;
  }
  int slot = screen_save(1, 0, prompt_row, w + 40, 1);
  pa_set_attribute(g_rhps, plain_att);
  pa_cursor_move(g_rhps, 0, prompt_row);
  pa_put_string(g_rhps, "ENTER FIELD TO CHANGE (0 TO CONTINUE) ");
  pa_put_char(g_rhps, line_vertical);
  pa_cursor_move(g_rhps, w + 39, prompt_row);
  pa_put_char(g_rhps, line_vertical);
  // Asked: what was typed before it shows goes, as for a yes/no question.
  // Asked again after a wrong number, it has stayed on the screen.
  flush_keys();

  bool wrong = false;
  int result = 0;
  for (;;) {
    if (wrong) sound_bell();
    wrong = false;
    pa_field_clear(g_rhps, &fld, 0);
    fld.data[0] = '0';
    paint_field(&fld);
    ifcb b{};
    pa_ifcb_from_panfcb(g_rhps, &b, &fld);
    b.lmode = 0x1000;
    pa_ifield_edit(g_rhps, &b);
    if (check) {
      while (check(&b) == -2) {
        b.lmode |= 0x0400;
        pa_ifield_edit(g_rhps, &b);
      }
    }
    pa_panfcb_from_ifcb(&fld, &b);
    if (b.lexit == KEY_ESCAPE) {
      result = -1;
      break;
    }
    if (is_accept_key(b.lexit)) {
      result = std::atoi(data);
    } else if (b.lexit == KEY_UP) {
      result = highest;
    } else if (b.lexit == KEY_DOWN || b.lexit == KEY_HOME) {
      result = lowest;
    } else {
      wrong = true;
      continue;
    }
    if (result != 0 && (result < lowest || result > highest)) {
      wrong = true;
      continue;
    }
    break;
  }
  // The picture copy and the data live on this frame: the static field
  // must not keep pointers to them.
  fld.xa = nullptr;
  fld.data = nullptr;
  screen_restore(slot);
  return result;
}

int ask_field_number(int lowest, int highest) { return ask_field_number(lowest, highest, nullptr, nullptr); }
int ask_field_number(int lowest, int highest, field_number_check check) {
  return ask_field_number(lowest, highest, nullptr, check);
}

