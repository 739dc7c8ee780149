#include "forms/screen_layer/prompts.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/check.h"
#include "forms/editing/editor.h"
#include "forms/fields/field_types.h"
#include "forms/screen_layer/screen.h"
#include "forms/terminal/keyboard.h"
#include "forms/terminal/vscreen.h"

// The driver's line-drawing codes (drawn as lines in any attribute with bit
// 0x80, which every attribute used here has): a byte of 128 or more would be
// a Latin-1 letter on the screen, not a line.
namespace {
constexpr char line_horizontal = 5;
constexpr int prompt_att = 232;
constexpr int box_rule_att = 237;
constexpr int prompt_row = 24;
}  // namespace

const char standard_prompt[] = {'P', 'r', 'e', 's', 's', ' ', '<', 'E', 'N', 'T', 'E', 'R', '>', ' ', 't', 'o',
                                ' ', 'c', 'o', 'n', 't', 'i', 'n', 'u', 'e', ' ', line_horizontal,
                                line_horizontal, '>', '\0'};


// --- keys ------------------------------------------------------------------------------

int is_accept_key(PP16 key) { return key == KEY_ACCEPT || key == KEY_ACCEPT_ALT || key == KEY_FIELD_ACCEPTED; }
int is_forward_key(PP16 key) {
  return key == KEY_ACCEPT || key == KEY_DOWN || key == KEY_TAB || key == KEY_FIELD_ACCEPTED ||
         key == EXIT_PASTED_LINE;
}
int is_backward_key(PP16 key) { return key == KEY_LEFT || key == KEY_UP || key == KEY_BACKTAB; }
int is_escape_key(PP16 key) { return key == KEY_ESCAPE; }
int ifcb_exit_accept(const ifcb* ifp) { return is_accept_key(ifp->lexit); }
int ifcb_exit_forward(const ifcb* ifp) { return is_forward_key(ifp->lexit); }
int ifcb_exit_backward(const ifcb* ifp) { return is_backward_key(ifp->lexit); }

int ifcb_accepting(const ifcb* ifp) {
  return is_accept_key(ifp->lexit) && g_rhps && g_rhps->acceptflag ? -1 : 0;
}

PP16 decode_key(PP16 key, int* code, int* letter) {
  *code = key & 0xFF;
  *letter = pa_key_char(key);
  if (*code == 0 && *letter != 0) {
    *letter = std::toupper(*letter);
    key = pa_char_key(static_cast<unsigned char>(*letter));
  }
  if (is_accept_key(static_cast<PP16>(*code))) {
    *code = KEY_ACCEPT;
    key = static_cast<PP16>(pa_char_key(static_cast<unsigned char>(*letter)) | KEY_ACCEPT);
  }
  return key;
}

PP16 read_decoded_key(int* code, int* letter) { return decode_key(pa_read_key(g_rhps), code, letter); }

void flush_keys() {
  // Dropped unread: a key read here would be acted on (a print, a bell), and
  // a byte that names no key would have the read wait for one more.
  g_rhps->ringout = g_rhps->ringin;
  pa_discard_waiting_keys(g_rhps);
}

void sound_bell() { pa_control(g_rhps, CTL_BELL); }

// --- prompts ----------------------------------------------------------------------------

namespace {

// The prompt on row 24 and the wait for one of its keys. Keys typed before
// the question could be seen are dropped first, unless its box already did
// so before it showed: a key typed once the box is on the terminal answers it.
int prompt_and_wait(const PP16* keys, int count, const char* prompt, bool drop_typeahead) {
  pa_set_attribute(g_rhps, prompt_att);
  pa_cursor_move(g_rhps, 0, prompt_row);
  pa_put_string(g_rhps, prompt);
  pa_set_attribute(g_rhps, plain_att);
  if (drop_typeahead) flush_keys();
  int result = 0;
  while (result == 0) {
    pa_cursor_show_at(g_rhps, static_cast<int>(std::strlen(prompt)), prompt_row);
    int code, letter;
    PP16 key = read_decoded_key(&code, &letter);
    if (code == KEY_ACCEPT) {
      result = KEY_ACCEPT;
      break;
    }
    auto rebuilt = static_cast<PP16>(pa_char_key(static_cast<unsigned char>(letter)) | code);
    for (int i = 0; i < count && keys[i] != 0; ++i) {
      if (keys[i] == rebuilt) result = key;
    }
  }
  pa_cursor_move(g_rhps, 0, prompt_row);
  pa_control(g_rhps, CTL_CLEAR_EOL);
  return result;
}

// The bytes of a key string that stand for a named key (Ctrl+N for F1, the
// escape character for escape); any other byte is a typed character.
constexpr pa_key_entry<PP16> kKeyStringKeys[] = {
    {14, KEY_F1},
    {27, KEY_ESCAPE},
};
static_assert(pa_keys_distinct(kKeyStringKeys));

// The keys of a key string, at most 200.
std::basic_string<PP16> keys_of(const char* text) {
  std::basic_string<PP16> keys;
  for (const char* p = text; p && *p && keys.size() < 200; ++p) {
    auto c = static_cast<unsigned char>(*p);
    keys.push_back(pa_key_handler(kKeyStringKeys, c, pa_char_key(c)));
  }
  return keys;
}

// The answer of a key string prompt: the named key's code for a named key,
// 0 for accept, else the character.
int answer_of(int key) {
  for (const pa_key_entry<PP16>& e : kKeyStringKeys)
    if ((key & 0xFF) == e.handler) return e.handler;
  return key == KEY_ACCEPT ? 0 : pa_key_char(static_cast<PP16>(key));
}

int prompt_key_string_and_wait(const char* keys, const char* prompt, bool drop_typeahead) {
  std::basic_string<PP16> list = keys_of(keys);
  return answer_of(prompt_and_wait(list.data(), static_cast<int>(list.size()), prompt, drop_typeahead));
}

}  // namespace

int prompt_for_keys(const PP16* keys, int count, const char* prompt) {
  return prompt_and_wait(keys, count, prompt, true);
}

int prompt_for_key_string(const char* keys, const char* prompt) {
  return prompt_key_string_and_wait(keys, prompt, true);
}

int wait_for_keys(const char* keys) { return prompt_for_key_string(keys, standard_prompt); }

// --- message boxes ------------------------------------------------------------------------

namespace {

// The text of a box on its two rows, 22 and 23: a line that does not fit
// on one (the notes' and the handler's own messages name files and can run
// long) goes on at its last blank that does, and a new line starts the
// second row. What two rows cannot hold is cut.
std::vector<std::string> box_rows(std::string_view text, std::size_t width) {
  std::vector<std::string> rows;
  while (rows.size() < 2 && !text.empty()) {
    std::size_t end = std::min(text.find('\n'), text.size());
    std::size_t next = end + 1;
    if (end > width) {
      const std::size_t blank = text.rfind(' ', width);
      end = blank == std::string_view::npos || blank == 0 ? width : blank;
      next = blank == std::string_view::npos || blank == 0 ? width : blank + 1;
    }
    rows.emplace_back(text.substr(0, end));
    text.remove_prefix(std::min(next, text.size()));
  }
  return rows;
}

// The box on rows 21 to 24: a rule, the text, the rows below it cleared.
// Keys typed before it shows are dropped here, before the bell puts it on
// the terminal; from then on a key answers it.
int open_box(const char* text, int bell) {
  int slot = screen_save(1, 0, 21, 80, 4);
  pa_cursor_move(g_rhps, 0, 21);
  pa_set_attribute(g_rhps, box_rule_att);
  pa_put_repeat(g_rhps, line_horizontal, 80);
  pa_set_attribute(g_rhps, plain_att);
  for (int row = 22; row <= 24; ++row) {
    pa_cursor_move(g_rhps, 0, row);
    pa_control(g_rhps, CTL_CLEAR_EOL);
  }
  pa_set_attribute(g_rhps, prompt_att);
  int row = 22;
  for (const std::string& line : box_rows(text ? text : "", 80)) {
    pa_cursor_move(g_rhps, 0, row++);
    pa_put_string(g_rhps, line.c_str());
  }
  pa_set_attribute(g_rhps, plain_att);
  flush_keys();
  if (bell) sound_bell();
  return slot;
}

}  // namespace

signed char message_box_prompt(const char* keys, const char* text, int bell, const char* prompt) {
  int slot = open_box(text, bell);
  int answer = prompt_key_string_and_wait(keys, prompt, false);
  screen_restore(slot);
  return static_cast<signed char>(answer);
}

int screen_message_box(const char* keys, const char* text, int bell) {
  return message_box_prompt(keys, text, bell, standard_prompt);
}

int message_box_keys(const PP16* keys, int count, const char* text, int bell, const char* prompt) {
  int slot = open_box(text, bell);
  int answer = prompt_and_wait(keys, count, prompt, false);
  screen_restore(slot);
  return answer;
}

int message_box_keys(const PP16* keys, int count, const char* text, int bell) {
  return message_box_keys(keys, count, text, bell, standard_prompt);
}

// --- input blocks ----------------------------------------------------------------------------------

void clear_ifield(ifcb* ifp) { pa_ifield_clear(g_rhps, ifp); }
void clear_field(panfcb* f) { pa_field_clear(g_rhps, f, 0); }
