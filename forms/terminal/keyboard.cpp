// Keyboard input: raw library keys to engine key codes.
#include "forms/terminal/keyboard.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/clock.h"
#include "base/hooks.h"
#include "base/stop_signals.h"
#include "forms/screen_files/config.h"
#include "forms/terminal/backend.h"
#include "forms/terminal/print_screen.h"
#include "forms/terminal/vscreen.h"

namespace {

constexpr int kEsc = 27;
constexpr int kCtrlP = 16;
constexpr int kBurstMax = 16;

// The library's numbers of Ctrl+Left, Ctrl+PgDn, Ctrl+PgUp and Ctrl+Right
// differ from terminal to terminal; they are looked up when the keyboard
// is built. Their engine codes:
constexpr PP16 kExtCodes[PA_EXT_COUNT] = {KEY_SHIFT_LEFT, KEY_SHIFT_PGDN, KEY_SHIFT_PGUP,
                                          KEY_SHIFT_RIGHT};
int g_ext[PA_EXT_COUNT];

// The numeric keypad. The engine turns the terminal's keypad mode on (the
// library needs it for the cursor and function keys), and in that mode the
// keypad sends ESC O and a letter in place of what is printed on its keys.
// Each key is read as the byte the main keyboard types for the same sign,
// whether the library knows its sequence by the terminal description
// (capability) or hands over the bytes.
struct keypad_key {
  char final;               // after ESC O
  char typed;               // the byte read in its place
  const char* capability;   // the terminal description's name, if any
};
constexpr keypad_key kKeypad[] = {
    {'p', '0', "kpZRO"}, {'q', '1', "kc1"},   {'r', '2', "kc2"},   {'s', '3', "kc3"},
    {'t', '4', "kb1"},   {'u', '5', "kb2"},   {'v', '6', "kb3"},   {'w', '7', "ka1"},
    {'x', '8', "ka2"},   {'y', '9', "ka3"},   {'n', '.', "kpDOT"}, {'l', ',', "kpCMA"},
    {'k', '+', "kpADD"}, {'m', '-', "kpSUB"}, {'j', '*', "kpMUL"}, {'o', '/', "kpDIV"},
    {'X', '=', nullptr}, {'M', '\r', "kent"}};
constexpr int kKeypadKeys = sizeof kKeypad / sizeof kKeypad[0];
// The library's number for each keypad key on this terminal, 0 none.
int g_keypad[kKeypadKeys];

int default_handler(RHPS*, PP16*) { return 0; }

int stack_dispatch(RHPS* rhp, PP16* key) {
  keysrc* ks = rhp->keysrc;
  for (int i = ks->hookcount - 1; i >= 0; --i) {
    if (ks->hookstack[i] && ks->hookstack[i](rhp, key)) return 1;
  }
  return 0;
}

RHPS* primary_of(RHPS* rhp) {
  while (rhp->parent) rhp = rhp->parent;
  return rhp;
}

void stamp(RHPS* rhp) { rhp->keysrc->keytime = pa_clock(&primary_of(rhp)->created); }

// The fixed table of library function keys; 0 = dropped.
PP16 function_key(int k) {
  switch (k) {
    case PA_LIB_KEY_BACKSPACE: return KEY_BACKSPACE;
    case PA_LIB_KEY_LEFT: return KEY_LEFT;
    case PA_LIB_KEY_RIGHT: return KEY_RIGHT;
    case PA_LIB_KEY_UP: return KEY_UP;
    case PA_LIB_KEY_DOWN: return KEY_DOWN;
    case PA_LIB_KEY_END: return KEY_END;
    case PA_LIB_KEY_IC:
    case PA_LIB_KEY_EIC: return KEY_INSERT;
    case PA_LIB_KEY_DC: return KEY_DELETE;
    case PA_LIB_KEY_NPAGE: return KEY_PGDN;
    case PA_LIB_KEY_PPAGE: return KEY_PGUP;
    case PA_LIB_KEY_HOME: return KEY_HOME;
    case PA_LIB_KEY_SNEXT:
    case PA_LIB_KEY_IL: return KEY_SHIFT_PGDN;
    case PA_LIB_KEY_SPREVIOUS:
    case PA_LIB_KEY_DL: return KEY_SHIFT_PGUP;
    case PA_LIB_KEY_SLEFT: return KEY_SHIFT_LEFT;
    case PA_LIB_KEY_SRIGHT: return KEY_SHIFT_RIGHT;
    case PA_LIB_KEY_SHOME: return KEY_SHIFT_HOME;
    case PA_LIB_KEY_SEND: return KEY_SHIFT_END;
    case PA_LIB_KEY_BTAB: return KEY_BACKTAB;
    default: break;
  }
  if (k >= PA_LIB_KEY_F1 && k < PA_LIB_KEY_F1 + 12) return static_cast<PP16>(KEY_F1 + k - PA_LIB_KEY_F1);
  if (k >= PA_LIB_KEY_F1 + 12 && k < PA_LIB_KEY_F1 + 24) {
    return static_cast<PP16>(KEY_F13 + k - PA_LIB_KEY_F1 - 12);
  }
  // F31 to F56 share the Alt+letter codes.
  if (k >= PA_LIB_KEY_F1 + 30 && k < PA_LIB_KEY_F1 + 56) {
    return static_cast<PP16>(KEY_ALT_A + k - PA_LIB_KEY_F1 - 30);
  }
  for (int i = 0; i < PA_EXT_COUNT; ++i) {
    if (g_ext[i] && k == g_ext[i]) return kExtCodes[i];
  }
  return 0;
}

// The byte a keypad key types: by the library's number, or by the burst of
// ESC O and a letter; 0 when the key is none of the keypad's.
int keypad_typed(const int* burst, int n) {
  for (int i = 0; i < kKeypadKeys; ++i) {
    if (n == 1 && g_keypad[i] != 0 && burst[0] == g_keypad[i]) return kKeypad[i].typed;
    if (n == 3 && burst[0] == kEsc && burst[1] == 'O' && burst[2] == kKeypad[i].final) return kKeypad[i].typed;
  }
  return 0;
}

// The KEYS match of a burst against the sequence table.
PP16 keys_match(const keysrc* ks, const int* burst, int n) {
  static bool candidate[KEY_SEQ_SLOTS];
  int left = 0;
  for (int s = 0; s < ks->seqused; ++s) {
    candidate[s] = ks->seqtab[s * ks->seqsize + 1] != 0;
    left += candidate[s];
  }
  if (left == 0) return static_cast<PP16>((burst[0] & 0xFF) << 8);
  for (int p = 0; p <= ks->seqsize - 3; ++p) {
    if (p > 0 && (burst[p - 1] & 0xFF) == kEsc) return KEY_ESCAPE;
    int byte = p < n ? (burst[p] & 0xFF) : -1;
    for (int s = 0; s < ks->seqused; ++s) {
      if (!candidate[s]) continue;
      const std::uint8_t* slot = ks->seqtab + s * ks->seqsize;
      if (p < slot[1] && slot[2 + p] == byte) {
        if (slot[1] - 1 == p) return slot[0];
        continue;
      }
      candidate[s] = false;
      if (--left == 0) return p == 0 ? static_cast<PP16>(byte << 8) : KEY_NONE;
    }
  }
  return KEY_NONE;
}

// Translate a burst; found = false when it gives no key at all.
PP16 translate(RHPS* rhp, const int* burst, int n, bool& found) {
  found = true;
  if (int typed = keypad_typed(burst, n)) return translate(rhp, &typed, 1, found);
  int k = burst[0];
  if (k == KEY_MOUSE_PICK) return KEY_MOUSE_PICK;
  if (n == 1 && k >= 32 && k <= 126) return static_cast<PP16>(k << 8);
  if (n == 2 && k == kEsc) {
    int c = burst[1];
    if (c >= 'a' && c <= 'z') return static_cast<PP16>(c - 'a' + 'A' + 136);
    if (c >= 'A' && c <= 'Z') return static_cast<PP16>(c + 136);
    if (c == '0') return KEY_ALT_0;
    if (c >= '1' && c <= '9') return static_cast<PP16>(c + 178);
  }
  if (n == 1 && k > 256) {
    PP16 code = function_key(k);
    found = code != 0;
    return code;
  }
  return keys_match(rhp->keysrc, burst, n);
}

}  // namespace

int pa_extended_key_number(int which) {
  return which >= 0 && which < PA_EXT_COUNT ? g_ext[which] : 0;
}

std::int64_t pa_clock(std::time_t* created) {
  using namespace std::chrono;
  static bool started = false;
  static std::int64_t origin = 0;
  static steady_clock::time_point base;
  if (!started) {
    std::time_t now = clock_now();
    if (created) *created = now;
    std::tm local{};
    localtime_r(&now, &local);
    origin = (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 100LL;
    base = steady_clock::now();
    started = true;
  }
  return origin + duration_cast<milliseconds>(steady_clock::now() - base).count() / 10;
}

int pa_keys_init(RHPS* rhp) {
  if (rhp->parent) {
    rhp->keysrc = rhp->parent->keysrc;
    return 0;
  }
  int longest = 0;
  bool any = false;
  for (int i = 1; rhp->cfgtab && i < rhp->cfgmax && rhp->cfgtab[i]; ++i) {
    const pa_cfgentry* e = rhp->cfgtab[i];
    if (e->section != CFG_KEYS) continue;
    longest = std::max<int>(longest, e->length);
    any = any || e->length > 0;
  }
  if (!any) return -1;
  auto* ks = static_cast<keysrc*>(std::calloc(1, sizeof(keysrc)));
  if (!ks) return -1;
  ks->kbinit = 1;
  ks->keyhook = default_handler;
  ks->seqsize = longest + 2;
  ks->seqtablen = KEY_SEQ_SLOTS * ks->seqsize;
  ks->seqtab = static_cast<std::uint8_t*>(std::calloc(KEY_SEQ_SLOTS, ks->seqsize));
  if (!ks->seqtab) {
    std::free(ks);
    return -1;
  }
  for (int i = 1; i < rhp->cfgmax && rhp->cfgtab[i]; ++i) {
    const pa_cfgentry* e = rhp->cfgtab[i];
    if (e->section != CFG_KEYS) continue;
    if (e->length == 0) {
      for (int s = 0; s < KEY_SEQ_SLOTS; ++s) {
        std::uint8_t* slot = ks->seqtab + s * ks->seqsize;
        if (slot[0] == e->number) slot[1] = 0;
      }
      continue;
    }
    for (int s = 0; s < KEY_SEQ_SLOTS; ++s) {
      std::uint8_t* slot = ks->seqtab + s * ks->seqsize;
      if (slot[1] != 0) continue;
      std::memset(slot, 0, ks->seqsize);
      slot[0] = e->number;
      slot[1] = e->length;
      std::memcpy(slot + 2, e->data, e->length);
      break;
    }
  }
  ks->seqused = 1;
  for (int s = 0; s < KEY_SEQ_SLOTS; ++s) {
    if (ks->seqtab[s * ks->seqsize + 1]) ks->seqused = s + 1;
  }
  std::uint8_t mouse = 0;
  if (pa_cfg_copy(rhp, CFG_FUNC, 39, 1, &mouse) == 1 && mouse) ks->mouseon = 1;
  pa_backend& be = pa_current_backend();
  for (int i = 0; i < PA_EXT_COUNT; ++i) g_ext[i] = be.extended_key(static_cast<pa_extkey>(i));
  // A keypad key whose sequence is also a key of the fixed table (a
  // terminal whose keypad 1 is its End) stays that key.
  for (int i = 0; i < kKeypadKeys; ++i) {
    const int number = kKeypad[i].capability ? be.key_number(kKeypad[i].capability) : 0;
    g_keypad[i] = number > 256 && function_key(number) == 0 ? number : 0;
  }
  rhp->keysrc = ks;
  rhp->sflags |= SF_KEYBOARD;
  return 0;
}

void pa_keys_free(RHPS* rhp) {
  if (!rhp->parent && rhp->keysrc) {
    std::free(rhp->keysrc->seqtab);
    std::free(rhp->keysrc);
  }
  rhp->keysrc = nullptr;
}

void pa_push_key_handler(RHPS* rhp, pa_keyhandler handler) {
  keysrc* ks = rhp->keysrc;
  if (!ks) return;
  if (!ks->keyhook && ks->hookcount == 0) {
    ks->keyhook = handler;
    return;
  }
  if (ks->hookcount == 0) {
    ks->hookstack[0] = ks->keyhook;
    ks->hookcount = 1;
  }
  if (ks->hookcount < KEY_HANDLER_STACK) ks->hookstack[ks->hookcount++] = handler;
  ks->keyhook = stack_dispatch;
}

void pa_pop_key_handler(RHPS* rhp) {
  keysrc* ks = rhp->keysrc;
  if (!ks) return;
  if (ks->hookcount == 0) {
    ks->keyhook = nullptr;
    return;
  }
  if (--ks->hookcount == 1) {
    ks->keyhook = ks->hookstack[0];
    ks->hookcount = 0;
  }
}

int pa_key_waiting(RHPS* rhp) {
  keysrc* ks = rhp->keysrc;
  if (rhp->ringin != rhp->ringout) return 1;
  if (!ks) return 0;
  if (ks->keyahead) return 1;
  int k = pa_current_backend().get_key(false);
  if (k == PA_LIB_ERR) return 0;
  ks->lastkey = k;
  ks->keyahead = 1;
  stamp(rhp);
  return 1;
}

int pa_wait_key(RHPS* rhp) {
  keysrc* ks = rhp->keysrc;
  pa_sync(rhp);
  for (;;) {
    // The key wait is where a stop request ends the program, before any
    // key typed ahead is taken.
    if (stop_signal() != 0) pa_stop_requested(rhp);
    int k;
    if (ks->keyahead) {
      k = ks->lastkey;
      ks->keyahead = 0;
    } else {
      // The one refresh per key handled: whatever was drawn since the last
      // key reaches the terminal now, before the wait. A key typed ahead
      // (above) is handled first and the drawing waits with it.
      pa_current_backend().refresh();
      k = pa_current_backend().get_key(true);
      if (k == PA_LIB_ERR && stop_signal() != 0) pa_stop_requested(rhp);
      if (k == PA_LIB_ERR) pa_terminal_lost(rhp);
      ks->lastkey = k;
      stamp(rhp);
    }
    if (k == PA_LIB_KEY_MOUSE) {
      int col, row;
      if (!pa_current_backend().mouse_position(col, row)) continue;
      ks->mousecol = static_cast<std::uint32_t>(col);
      ks->mouserow = static_cast<std::uint32_t>(row);
      return KEY_MOUSE_PICK;
    }
    if (k == kCtrlP) {
      pa_print_screen(rhp);
      continue;
    }
    return k;
  }
}

PP16 pa_read_key(RHPS* rhp) {
  keysrc* ks = rhp->keysrc;
  PP16 outcol = rhp->outcol, outrow = rhp->outrow;
  PP16 listwait = rhp->kbmode & KB_LIST_WAIT;
  auto restore_cursor = [&] {
    if (!rhp->keyreading) return;
    rhp->kbmode = static_cast<PP16>((rhp->kbmode & ~KB_LIST_WAIT) | listwait);
    pa_cursor_show_at(rhp, outcol, outrow);
  };
  int last_result = -1;
  if (ks->keyfeed) {
    PP16 key = ks->keyfeed(rhp);
    if (key != 0) {
      if (ks->keyhook) last_result = ks->keyhook(rhp, &key);
      if (key != 0) return key;
    }
  }
  for (;;) {
    int burst[kBurstMax];
    int n = 1;
    burst[0] = pa_wait_key(rhp);
    if (burst[0] == kEsc || burst[0] == 256) {
      while (n < kBurstMax) {
        int k = pa_current_backend().get_key(false);
        if (k == PA_LIB_ERR) break;
        if (k == kCtrlP) {
          pa_print_screen(rhp);
          continue;
        }
        burst[n++] = k;
        // A keypad sequence is whole: keypad keys typed fast are read one
        // by one, not as one burst.
        if (n == 3 && keypad_typed(burst, n)) break;
      }
    }
    bool found;
    PP16 code = translate(rhp, burst, n, found);
    if (!found) {
      if (last_result == 0) return KEY_NONE;
      continue;
    }
    if (!ks->keyhook) return code;
    last_result = ks->keyhook(rhp, &code);
    restore_cursor();
    if (last_result == 0) return code;
  }
}

PP16 pa_letter_upper(RHPS* rhp, PP16 key) {
  bool low = (key & 0xFF) != 0;
  int c = low ? key & 0xFF : key >> 8;
  int up = c;
  if (c >= 'a' && c <= 'z') {
    up = c - 'a' + 'A';
  } else if (rhp->letkeys) {
    for (const char* p = rhp->letkeys; p[0] && p[1]; p += 2) {
      if (static_cast<unsigned char>(p[0]) == c) {
        up = static_cast<unsigned char>(p[1]);
        break;
      }
    }
  }
  if (up == c) return key;
  return low ? static_cast<PP16>((key & 0xFF00) | up) : static_cast<PP16>((up << 8) | (key & 0xFF));
}

void pa_terminal_lost(RHPS* rhp) {
  while (rhp->parent) rhp = rhp->parent;
  pa_terminal_restore(rhp);
  std::fputs("The terminal is no longer there.\n", stderr);
  program_exit(1);
}

void pa_stop_requested(RHPS* rhp) {
  while (rhp->parent) rhp = rhp->parent;
  pa_terminal_restore(rhp);
  fatal_message(1, "%s", stop_signal_text());
}
