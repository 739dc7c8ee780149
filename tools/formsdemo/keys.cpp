// formsdemo keys --out FILE: the engine's key codes as they are read.
//
// A framed box titled "Keys" lists the last codes read with their names;
// each code is appended to FILE as a decimal number on its own line. F10
// (code 25, also written) ends with status 0.
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "forms/forms.h"
#include "tools/formsdemo/commands.h"

namespace {

constexpr int kBoxCol = 16, kBoxRow = 4, kBoxWidth = 48, kBoxHeight = 14;
constexpr int kShown = kBoxHeight - 2;
constexpr int kFrameAtt = 237, kTitleAtt = 238, kTextAtt = 230;

std::string key_name(PP16 k) {
  static const char* const kNamed[] = {
      nullptr, "accept",  "escape", "Backspace", "Left",  "Right", "Up",   "Down",
      "End",   "Insert",  "Delete", "PgDn",      "PgUp",  "Tab",   nullptr, "Home"};
  if ((k & 0xFF) == 0 && k != 0) {
    int c = pa_key_char(k);
    if (c == ' ') return "Space";
    if (c > 32 && c < 127) return std::string("'") + static_cast<char>(c) + "'";
    return "byte " + std::to_string(c);
  }
  if (k < std::size(kNamed) && kNamed[k]) return kNamed[k];
  // Appended: GCC 12 at -O3 reads "text" + a temporary as an overlapping copy.
  if (k >= KEY_F1 && k <= KEY_F12) return std::string("F").append(std::to_string(k - KEY_F1 + 1));
  if (k >= KEY_F13 && k < KEY_F13 + 12) return std::string("F").append(std::to_string(k - KEY_F13 + 13));
  if (k >= KEY_ALT_A && k < KEY_ALT_A + 26) return std::string("Alt+") + static_cast<char>('A' + k - KEY_ALT_A);
  if (k >= KEY_ALT_1 && k < KEY_ALT_1 + 9) return std::string("Alt+") + static_cast<char>('1' + k - KEY_ALT_1);
  switch (k) {
    case KEY_ALT_0: return "Alt+0";
    case KEY_BACKTAB: return "Back tab";
    case KEY_SHIFT_PGDN: return "Shift+PgDn";
    case KEY_SHIFT_PGUP: return "Shift+PgUp";
    case KEY_SHIFT_LEFT: return "Shift+Left";
    case KEY_SHIFT_RIGHT: return "Shift+Right";
    case KEY_SHIFT_HOME: return "Shift+Home";
    case KEY_SHIFT_END: return "Shift+End";
    case KEY_MOUSE_PICK: return "mouse";
    default: return "";
  }
}

void put_at(RHPS* r, int col, int row, int att, const std::string& text) {
  pa_cursor_move(r, col, row);
  pa_set_attribute(r, att);
  pa_put_text(r, text.c_str(), static_cast<int>(text.size()));
}

// The frame in the driver's line codes (1 to 6), drawn with line drawing
// on (bit 80h of the attribute).
void draw_box(RHPS* r) {
  const int att = kFrameAtt | 0x80;
  std::string top = "\x01" + std::string(kBoxWidth - 2, '\x05') + "\x02";
  std::string bottom = "\x03" + std::string(kBoxWidth - 2, '\x05') + "\x04";
  put_at(r, kBoxCol, kBoxRow, att, top);
  put_at(r, kBoxCol, kBoxRow + kBoxHeight - 1, att, bottom);
  for (int i = 1; i < kBoxHeight - 1; ++i) {
    put_at(r, kBoxCol, kBoxRow + i, att, "\x06");
    put_at(r, kBoxCol + kBoxWidth - 1, kBoxRow + i, att, "\x06");
  }
  put_at(r, kBoxCol + 2, kBoxRow, kTitleAtt, " Keys ");
  put_at(r, kBoxCol, kBoxRow + kBoxHeight + 1, kTextAtt, "Press keys; F10 ends.");
}

void show_keys(RHPS* r, const std::deque<PP16>& last) {
  for (int i = 0; i < kShown; ++i) {
    std::string line;
    if (i < static_cast<int>(last.size())) {
      PP16 k = last[i];
      char code[16];
      std::snprintf(code, sizeof code, "%6u  ", static_cast<unsigned>(k));
      line = std::string(code).append(key_name(k));
    }
    line.resize(kBoxWidth - 4, ' ');
    put_at(r, kBoxCol + 2, kBoxRow + 1 + i, kTextAtt, line);
  }
  pa_update(r, UPD_TEXT);
  pa_cursor_show_at(r, kBoxCol + 2, kBoxRow + kBoxHeight - 2);
}

}  // namespace

int formsdemo_keys(int argc, char** argv) {
  const char* out = nullptr;
  if (!formsdemo_options("keys", argc, argv, &out, nullptr)) return usage_status;
  if (!out) {
    std::fputs("usage: formsdemo keys --out FILE\n", stderr);
    return usage_status;
  }
  std::FILE* f = std::fopen(out, "a");
  if (!f) {
    std::perror(out);
    return 1;
  }
  // A failed start writes the engine's banner and ends with status 1.
  pa_init(&g_rhps, nullptr, PA_START_OWNERS);
  RHPS* r = g_rhps;
  draw_box(r);
  std::deque<PP16> last;
  show_keys(r, last);
  for (;;) {
    PP16 k = pa_read_key(r);
    std::fprintf(f, "%u\n", static_cast<unsigned>(k));
    std::fflush(f);
    last.push_back(k);
    if (last.size() > kShown) last.pop_front();
    if (k == KEY_F10) break;
    show_keys(r, last);
  }
  std::fclose(f);
  pa_term(&g_rhps);
  return 0;
}
