// Keyboard input: raw library keys to engine key codes.
#include "forms/terminal/keyboard.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/check.h"
#include "base/clock.h"
#include "base/hooks.h"
#include "base/stop_signals.h"
#include "base/text_utils.h"
#include "forms/screen_files/config.h"
#include "forms/terminal/backend.h"
#include "forms/terminal/print_screen.h"
#include "forms/terminal/vscreen.h"
#include "forms/terminal/window.h"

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

// The editing keys with Alt or Ctrl, which terminal descriptions name by
// capabilities of their own (kEND5: Ctrl+End) and the library numbers per
// terminal: the keys themselves, as when their sequences come as bytes.
struct named_key {
  const char* capability;
  PP16 code;
};
constexpr named_key kNamedKeys[] = {
    {"kHOM3", KEY_HOME},   {"kHOM5", KEY_HOME},   {"kEND3", KEY_END},   {"kEND5", KEY_END},
    {"kDC3", KEY_DELETE},  {"kDC5", KEY_DELETE},  {"kIC3", KEY_INSERT}, {"kIC5", KEY_INSERT},
};
constexpr int kNamedKeyCount = sizeof kNamedKeys / sizeof kNamedKeys[0];
int g_named[kNamedKeyCount];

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

// Escape sequences of the editing and function keys as terminals send
// them: CSI (ESC [) or SS3 (ESC O), parameters, a final byte. Which of them
// a terminal description names differs (under tmux with TERM=xterm-256color
// Home comes as ESC [ 1 ~, which that description does not know), so the
// library hands the bytes of the others over; they are read here as the
// keys they are. The Linux console's F1..F5 are ESC [ [ and a letter.
struct sequence_key {
  char final;
  int number;   // the first parameter (CSI n ~), 1 for a letter alone
  PP16 code;
};
constexpr PP16 fkey(int n) { return static_cast<PP16>(KEY_F1 + n - 1); }
constexpr sequence_key kSequenceKeys[] = {
    {'~', 1, KEY_HOME},    {'~', 2, KEY_INSERT},  {'~', 3, KEY_DELETE},  {'~', 4, KEY_END},
    {'~', 5, KEY_PGUP},    {'~', 6, KEY_PGDN},    {'~', 7, KEY_HOME},    {'~', 8, KEY_END},
    {'~', 11, fkey(1)},    {'~', 12, fkey(2)},    {'~', 13, fkey(3)},    {'~', 14, fkey(4)},
    {'~', 15, fkey(5)},    {'~', 17, fkey(6)},    {'~', 18, fkey(7)},    {'~', 19, fkey(8)},
    {'~', 20, fkey(9)},    {'~', 21, fkey(10)},   {'~', 23, fkey(11)},   {'~', 24, fkey(12)},
    {'A', 1, KEY_UP},      {'B', 1, KEY_DOWN},    {'C', 1, KEY_RIGHT},   {'D', 1, KEY_LEFT},
    {'H', 1, KEY_HOME},    {'F', 1, KEY_END},     {'Z', 1, KEY_BACKTAB}, {'P', 1, fkey(1)},
    {'Q', 1, fkey(2)},     {'R', 1, fkey(3)},     {'S', 1, fkey(4)},
};
// A key sent with Shift or Ctrl (the second parameter, 1 + 1 Shift + 2 Alt
// + 4 Ctrl): the engine's shifted codes, as the terminal description's
// shifted keys give them; any other editing key with a modifier is the key
// itself, and a function key with one is none of the engine's.
struct modified_key {
  PP16 key, shift, ctrl;
};
constexpr modified_key kModifiedKeys[] = {
    {KEY_HOME, KEY_SHIFT_HOME, KEY_HOME},         {KEY_END, KEY_SHIFT_END, KEY_END},
    {KEY_LEFT, KEY_SHIFT_LEFT, KEY_SHIFT_LEFT},   {KEY_RIGHT, KEY_SHIFT_RIGHT, KEY_SHIFT_RIGHT},
    {KEY_PGUP, KEY_SHIFT_PGUP, KEY_SHIFT_PGUP},   {KEY_PGDN, KEY_SHIFT_PGDN, KEY_SHIFT_PGDN},
};

// Bracketed paste's marks around a paste (the backend turns the mode on).
// They name no key: the text between them is the paste's, read key by key
// as text (translate_pasted).
constexpr char kPasteStart[] = "\033[200~";
constexpr char kPasteEnd[] = "\033[201~";
constexpr int kPasteMarkLength = sizeof kPasteStart - 1;
static_assert(sizeof kPasteEnd == sizeof kPasteStart);

// Whether the burst's bytes are the first of the mark's.
bool burst_starts(const int* burst, int n, const char* mark) {
  if (n > kPasteMarkLength) return false;
  for (int i = 0; i < n; ++i)
    if (burst[i] != static_cast<unsigned char>(mark[i])) return false;
  return true;
}

bool burst_is(const int* burst, int n, const char* mark) {
  return n == kPasteMarkLength && burst_starts(burst, n, mark);
}

// The paste marks found in a stream of raw keys, a key at a time.
class paste_marks {
 public:
  enum found { none, start, end };
  found feed(int k) {
    const found f = advance(start_, kPasteStart, k) ? start : advance(end_, kPasteEnd, k) ? end : none;
    if (f != none) start_ = end_ = 0;
    return f;
  }
  // The bytes of the end mark fed last, when the stream stopped in it.
  int end_read() const { return end_; }

 private:
  int start_ = 0, end_ = 0;   // bytes of each mark matched so far
  // Neither mark holds its first byte again, so a mismatch starts over.
  static bool advance(int& matched, const char* mark, int k) {
    if (k == static_cast<unsigned char>(mark[matched])) {
      ++matched;
    } else {
      matched = k == static_cast<unsigned char>(mark[0]) ? 1 : 0;
    }
    return matched == kPasteMarkLength;
  }
};

bool sequence_start(const int* burst, int n) {
  return n >= 2 && burst[0] == kEsc && (burst[1] == '[' || burst[1] == 'O');
}

// The length of the escape sequence that starts the burst, 0 while the
// burst holds no whole one.
int sequence_length(const int* burst, int n) {
  if (n < 3 || !sequence_start(burst, n)) return 0;
  if (burst[1] == '[' && burst[2] == '[') return n >= 4 ? 4 : 0;
  for (int i = 2; i < n; ++i) {
    const int c = burst[i];
    if (c >= 0x40 && c <= 0x7E) return i + 1;   // the final byte
    if (c < 0x20 || c > 0x3F) return 0;         // no byte of a sequence
  }
  return 0;
}

// The key a whole escape sequence names; 0 when it names none.
PP16 sequence_code(const int* burst, int n) {
  if (burst[1] == '[' && burst[2] == '[') {
    return burst[3] >= 'A' && burst[3] <= 'E' ? fkey(burst[3] - 'A' + 1) : KEY_NONE;
  }
  int param[2] = {0, 0};
  int count = 0;
  for (int i = 2; i < n - 1; ++i) {
    const int c = burst[i];
    if (c >= '0' && c <= '9') {
      if (count == 0) count = 1;
      if (count <= 2 && param[count - 1] < 1000) param[count - 1] = param[count - 1] * 10 + c - '0';
    } else if (c == ';') {
      if (count == 0) count = 1;
      ++count;
    } else {
      return KEY_NONE;   // private or intermediate bytes: a report, no key
    }
  }
  const char final = static_cast<char>(burst[n - 1]);
  const int number = final == '~' ? param[0] : (param[0] == 0 ? 1 : param[0]);
  if (final == '~' && number == 0) return KEY_NONE;
  PP16 code = KEY_NONE;
  for (const sequence_key& k : kSequenceKeys) {
    if (k.final == final && k.number == number) code = k.code;
  }
  const int modifiers = count >= 2 && param[1] > 1 ? param[1] - 1 : 0;
  if (code == KEY_NONE || modifiers == 0) return code;
  for (const modified_key& m : kModifiedKeys) {
    if (m.key != code) continue;
    if (modifiers & 1) return m.shift;
    if (modifiers & 4) return m.ctrl;
    return code;
  }
  return code >= fkey(1) && code <= fkey(12) ? KEY_NONE : code;
}

// A character typed in a UTF-8 locale comes as its UTF-8 bytes; the engine's
// text is Latin-1. The number of bytes a lead byte starts (0: no lead byte).
int utf8_length(int lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool utf8_continuation(int k) { return k >= 0x80 && k <= 0xBF; }

// The UTF-8 character the first n bytes start (keys as the library gives
// them, or a text's bytes): its length when they start a whole, well-formed
// one, else 0; and in latin1 its Latin-1 byte, 0 when it has none (C1
// controls included: no one types them). A longer form of a shorter
// character, a surrogate or a code point past Unicode is no character.
// The one decoder of typed bytes: keys (translate) and text given outside
// the keyboard (pa_typed_text) alike.
template <typename Byte>
int utf8_character(const Byte* bytes, int n, int& latin1) {
  const auto at = [bytes](int i) { return static_cast<long>(static_cast<std::make_unsigned_t<Byte>>(bytes[i])); };
  latin1 = 0;
  const int length = n > 0 ? utf8_length(static_cast<int>(at(0))) : 0;
  if (length == 0 || n < length) return 0;
  long cp = at(0) & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    if (!utf8_continuation(static_cast<int>(at(i)))) return 0;
    cp = (cp << 6) | (at(i) & 0x3F);
  }
  constexpr long kShortest[] = {0, 0, 0x80, 0x800, 0x10000};   // by length
  if (cp < kShortest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  if (cp >= 0xA0 && cp <= 0xFF) latin1 = static_cast<int>(cp);
  return length;
}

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

// A key read, at whatever read: its time. A paste whose bytes had stopped
// for PA_PASTE_CUT_OFF_MS was cut off before its end; the burst the key
// before belonged to is over.
void stamp(RHPS* rhp) {
  keysrc* ks = rhp->keysrc;
  const std::int64_t before = ks->keytime;
  ks->keytime = pa_clock(&primary_of(rhp)->created);
  if (ks->keytime - before >= PA_PASTE_CUT_OFF_MS / 10) ks->pasting = 0;
  ks->burstdone = 0;
}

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
  for (int i = 0; i < kNamedKeyCount; ++i) {
    if (g_named[i] && k == g_named[i]) return kNamedKeys[i].code;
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
  if (left == 0) return pa_char_key(static_cast<unsigned char>(burst[0]));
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
      if (--left == 0) return p == 0 ? pa_char_key(static_cast<unsigned char>(byte)) : KEY_NONE;
    }
  }
  return KEY_NONE;
}

// What a burst gives: a key, nothing (a function key the engine has no
// code for), or nothing with the bell (bytes that name no key).
enum class burst_result { key, dropped, refused };

// A paste's start mark read: the keys up to its end are the paste's.
void paste_begins(keysrc* ks) {
  ks->pasting = 1;
  ks->pasterang = 0;
  ks->pastecr = 0;
  ks->pastemark = 0;
}

// The keys read past the one being read (keysrc::ahead) are the next
// reads' first, in the order they came: hold_key puts one after them.
void hold_key(keysrc* ks, int k) {
  TNZ_ASSERT_MSG(ks->aheadcount < KEY_AHEAD_MAX, "more keys read ahead than KEY_AHEAD_MAX");
  ks->ahead[ks->aheadcount++] = k;
}

// A key read past the one being read that is read before the others ahead.
void put_back_key(keysrc* ks, int k) {
  TNZ_ASSERT_MSG(ks->aheadcount < KEY_AHEAD_MAX, "more keys read ahead than KEY_AHEAD_MAX");
  std::memmove(ks->ahead + 1, ks->ahead, sizeof ks->ahead[0] * ks->aheadcount);
  ks->ahead[0] = k;
  ++ks->aheadcount;
}

int take_ahead(keysrc* ks) {
  const int k = ks->ahead[0];
  std::memmove(ks->ahead, ks->ahead + 1, sizeof ks->ahead[0] * --ks->aheadcount);
  return k;
}

// The bytes of a cut-off end mark's rest held back (markheld) are given
// back as the keys they were, ahead of any other: the mark was not finished.
void give_back_mark(keysrc* ks) {
  for (int i = ks->pastemark - ks->markheld; i < ks->pastemark; ++i) {
    hold_key(ks, static_cast<unsigned char>(kPasteEnd[i]));
  }
  ks->pastemark = 0;
  ks->markheld = 0;
}

// Milliseconds of the paste's cut-off left after the last byte of an end
// mark's rest held back.
int mark_wait_left(RHPS* rhp) {
  const std::int64_t waited = (pa_clock(&primary_of(rhp)->created) - rhp->keysrc->marktime) * 10;
  return waited >= PA_PASTE_CUT_OFF_MS ? 0 : static_cast<int>(PA_PASTE_CUT_OFF_MS - waited);
}

// The terminal's next key, waited for as the reader waits; PA_LIB_ERR when
// none came in that time.
int terminal_read(RHPS* rhp, key_wait wait, int milliseconds) {
  pa_backend& be = pa_current_backend();
  if (wait == key_wait::poll) return be.get_key(false);
  if (wait == key_wait::limited) return be.get_key_within(milliseconds);
  // A window too small for the screens is found before the wait.
  pa_window_check(rhp);
  return pa_terminal_key(rhp);
}

// Whether a key is ahead, once the terminal was read as the reader waits
// (milliseconds: key_wait::limited's). Every raw read passes here.
// A paste cut off in its end mark (pastemark): the rest of the mark is no
// key, however late it comes. The bytes that continue it are held back
// (markheld) until it is whole, and dropped with it; a key that does not
// continue it, or the paste's cut-off passing after the last byte held
// back, gives them back as the keys they were, ahead of that key: the
// clerk typed them. A resize is no byte of it: it is read at once, and the
// mark's rest is still awaited.
bool key_ahead(RHPS* rhp, key_wait wait, int milliseconds = 0) {
  keysrc* ks = rhp->keysrc;
  while (ks->aheadcount == 0) {
    int k;
    if (ks->markheld == 0) {
      k = terminal_read(rhp, wait, milliseconds);
    } else {
      // The cut-off after the last byte held back ends the wait for the
      // rest, unless the reader's own wait ends first.
      const int left = mark_wait_left(rhp);
      if (left > 0 && (wait == key_wait::poll || (wait == key_wait::limited && milliseconds < left))) {
        k = terminal_read(rhp, wait, milliseconds);
      } else {
        if (wait == key_wait::unlimited) pa_current_backend().refresh();
        k = left > 0 ? pa_current_backend().get_key_within(left) : PA_LIB_ERR;
        if (k == PA_LIB_ERR) {
          if (wait == key_wait::unlimited && stop_signal() != 0) pa_stop_requested(rhp);
          give_back_mark(ks);
          continue;
        }
      }
    }
    if (k == PA_LIB_ERR) return false;
    if (ks->pastemark != 0 && k != PA_LIB_KEY_RESIZE) {
      if (k == static_cast<unsigned char>(kPasteEnd[ks->pastemark])) {
        if (++ks->pastemark == kPasteMarkLength) {
          ks->pastemark = 0;
          ks->markheld = 0;
        } else {
          ++ks->markheld;
          ks->marktime = pa_clock(&primary_of(rhp)->created);
        }
        continue;
      }
      give_back_mark(ks);
    }
    hold_key(ks, k);
  }
  return true;
}

// The next raw key: the first ahead, else the terminal's (key_ahead);
// PA_LIB_ERR when none came in the time the reader waits.
int next_raw_key(RHPS* rhp, key_wait wait, int milliseconds = 0) {
  return key_ahead(rhp, wait, milliseconds) ? take_ahead(rhp->keysrc) : PA_LIB_ERR;
}

// Translate a burst; the code is 0 unless the result is a key.
PP16 translate(RHPS* rhp, const int* burst, int n, burst_result& result) {
  result = burst_result::key;
  if (burst_is(burst, n, kPasteStart) || burst_is(burst, n, kPasteEnd)) {
    // An end with no start before it is dropped alike.
    if (burst_is(burst, n, kPasteStart)) {
      paste_begins(rhp->keysrc);
    } else {
      rhp->keysrc->pasting = 0;
    }
    result = burst_result::dropped;
    return KEY_NONE;
  }
  if (int typed = keypad_typed(burst, n)) return translate(rhp, &typed, 1, result);
  int k = burst[0];
  // 251 is a mouse event only as one: a typed byte 251 is a letter.
  if (k == KEY_MOUSE_PICK && rhp->keysrc->lastkey == PA_LIB_KEY_MOUSE) return KEY_MOUSE_PICK;
  if (k >= 0x80 && k <= 0xFF && pa_current_backend().utf8_keys()) {
    int latin1 = 0;
    if (utf8_character(burst, n, latin1) == n && latin1 != 0) return pa_char_key(static_cast<unsigned char>(latin1));
    result = burst_result::refused;
    return KEY_NONE;
  }
  // An escape sequence is read whole: a key, or nothing at all, never the
  // escape that starts it (escape ends a panel).
  if (n >= 3 && sequence_start(burst, n)) {
    PP16 code = sequence_length(burst, n) == n ? sequence_code(burst, n) : KEY_NONE;
    if (code == KEY_NONE) result = burst_result::refused;
    return code;
  }
  if (n == 1 && k >= 32 && k <= 126) return pa_char_key(static_cast<unsigned char>(k));
  if (n == 2 && k == kEsc) {
    int c = burst[1];
    if (c >= 'a' && c <= 'z') return static_cast<PP16>(c - 'a' + 'A' + 136);
    if (c >= 'A' && c <= 'Z') return static_cast<PP16>(c + 136);
    if (c == '0') return KEY_ALT_0;
    if (c >= '1' && c <= '9') return static_cast<PP16>(c + 178);
  }
  if (n == 1 && k > 256) {
    PP16 code = function_key(k);
    if (code == KEY_NONE) result = burst_result::dropped;
    return code;
  }
  return keys_match(rhp->keysrc, burst, n);
}

// Translate a burst read inside a paste. A line break (CR, LF, or CR LF as
// one) is KEY_ACCEPT whatever the KEYS section binds; anything else is read
// as typed, and what a pasted key may do is its reader's to decide.
PP16 translate_pasted(RHPS* rhp, const int* burst, int n, burst_result& result) {
  keysrc* ks = rhp->keysrc;
  const bool after_cr = ks->pastecr != 0;
  ks->pastecr = n == 1 && burst[0] == '\r';
  // The end mark, or its first bytes when the paste was cut off in it.
  if (burst_is(burst, n, kPasteEnd) || ks->pastemark != 0) {
    ks->pasting = 0;
    result = burst_result::dropped;
    return KEY_NONE;
  }
  if (n == 1 && (burst[0] == '\r' || burst[0] == '\n')) {
    result = burst[0] == '\n' && after_cr ? burst_result::dropped : burst_result::key;
    return result == burst_result::key ? KEY_ACCEPT : KEY_NONE;
  }
  return translate(rhp, burst, n, result);
}

// Whether ESC and the byte is Alt with that key (translate): letters and
// digits alone have Alt codes.
bool has_alt_form(int k) { return (k >= 'a' && k <= 'z') || (k >= 'A' && k <= 'Z') || (k >= '0' && k <= '9'); }

// Whether a sequence of the KEYS section at least `length` bytes long
// starts with the burst's n bytes.
bool keys_sequence_begins(const keysrc* ks, const int* burst, int n, int length) {
  for (int s = 0; s < ks->seqused; ++s) {
    const std::uint8_t* slot = ks->seqtab + s * ks->seqsize;
    if (slot[1] < length) continue;
    int same = 0;
    while (same < n && slot[2 + same] == burst[same]) ++same;
    if (same == n) return true;
  }
  return false;
}

// The reads of a key's bytes after its first (collect_sequence,
// collect_utf8). A window resized among them is no byte of the key: it is
// taken after the key, ahead of whatever came after it, and the rest is
// still awaited. Where the reader only polls, the library has waited for
// the rest (its ESC delay), and the resize's signal ended that wait: the
// rest is waited for here as long again. So the resize neither joins keys
// nor parts one: ESC [, a resize and B is Down; ESC, a resize and a letter
// within the ESC delay is Alt with it, as typed, and a letter after it is
// Escape, then the letter.
class key_rest {
 public:
  explicit key_rest(RHPS* rhp) : rhp_(rhp) {}
  key_rest(const key_rest&) = delete;
  key_rest& operator=(const key_rest&) = delete;
  ~key_rest() {
    if (resized_) put_back_key(rhp_->keysrc, PA_LIB_KEY_RESIZE);
  }
  // The next byte, PA_LIB_ERR when none came in the wait.
  int next(key_wait wait, int milliseconds = 0) {
    for (;;) {
      const int k = resized_ && wait == key_wait::poll ? next_raw_key(rhp_, key_wait::limited, PA_ESCAPE_DELAY_MS)
                                                       : next_raw_key(rhp_, wait, milliseconds);
      if (k != PA_LIB_KEY_RESIZE) return k;
      resized_ = true;
    }
  }

 private:
  RHPS* rhp_;
  bool resized_ = false;
};

// The rest of a key that starts with ESC, to the key's end and no further:
// what comes after a key is the next key, never swallowed by it.
// - ESC [ or ESC O starts an escape sequence, which takes its own bytes
//   (parameters, intermediates) to its final byte, however many there are;
//   any other byte ends it there, cut (a sequence that names no key: the
//   bell).
// - Typed, ESC and a letter or digit is Alt with that key (ESC p: Alt+P),
//   and ESC and any byte goes on as long as a sequence of the KEYS section
//   does; ESC and anything else (Enter, Tab, a space, a sign, a control
//   byte, ESC again, a high byte, a key the library named) is ESC alone,
//   and that key is the next one: only letters and digits have Alt codes.
//   The bytes are taken as the library hands them: it has waited its ESC
//   delay for the rest of a sequence the terminal description names, and
//   the rest of any other comes with its first bytes. A Ctrl+P among them
//   prints the screen and is dropped.
// - Inside a paste an ESC is a byte of its text, and the bytes after it join
//   it only as an escape sequence (the terminal may send those in pieces, a
//   moment apart), and neither is the paste's end mark. Bytes that may
//   still become the end mark wait for its rest as long as a paste's bytes
//   may pause: an end mark that comes in pieces ends the paste, never is its
//   text. When its rest has not come by then, the paste was cut off there
//   (pastemark): the rest, when it comes, is no text either.
// - A resize among the bytes is none of them, and is taken after the key
//   (key_rest).
int collect_sequence(RHPS* rhp, int* burst, bool in_paste) {
  keysrc* ks = rhp->keysrc;
  key_rest rest(rhp);
  int n = 1;
  for (;;) {
    const bool sequence = sequence_start(burst, n);
    if (n >= 2 && !sequence && (n == kBurstMax || !keys_sequence_begins(ks, burst, n, n + 1))) break;
    const bool mark = in_paste && burst_starts(burst, n, kPasteEnd);
    const int k = in_paste ? rest.next(key_wait::limited, mark ? PA_PASTE_CUT_OFF_MS : PA_TYPEAHEAD_QUIET_MS)
                           : rest.next(key_wait::poll);
    if (k == PA_LIB_ERR) {
      if (mark) ks->pastemark = n;
      break;
    }
    if (k == kCtrlP && !in_paste) {
      pa_print_screen(rhp);
      continue;
    }
    bool joins;
    if (sequence) {
      joins = k >= 0x20 && k <= 0x7E;
    } else if (n == 1) {
      burst[1] = k;
      joins = k == '[' || k == 'O' || (!in_paste && (has_alt_form(k) || keys_sequence_begins(ks, burst, 2, 2)));
    } else {
      burst[n] = k;
      joins = keys_sequence_begins(ks, burst, n + 1, n + 1);
    }
    if (!joins) {
      put_back_key(ks, k);
      break;
    }
    // A sequence longer than the burst is read to its end all the same,
    // its bytes past the burst's dropped: it names no key.
    if (n == kBurstMax) {
      if (k >= 0x40) break;
      continue;
    }
    burst[n++] = k;
    if (sequence_start(burst, n) && sequence_length(burst, n) == n) break;
  }
  return n;
}

// The rest of a UTF-8 character's bytes. A link may part them as it parts
// a paste, so the rest is waited for as long as a paste's bytes may pause
// (the wait for an end mark's rest): a character in two reads is one key.
// A byte that is none of them is the next key's, held for the next read;
// a character whose rest does not come is dropped whole (translate), and
// so is a rest that comes later, never a byte of text. A resize among its
// bytes is none of them (key_rest).
int collect_utf8(RHPS* rhp, int* burst) {
  key_rest rest(rhp);
  int n = 1;
  while (n < utf8_length(burst[0])) {
    const int k = rest.next(key_wait::limited, PA_PASTE_CUT_OFF_MS);
    if (k == PA_LIB_ERR) break;
    if (!utf8_continuation(k)) {
      put_back_key(rhp->keysrc, k);
      break;
    }
    burst[n++] = k;
  }
  return n;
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
  for (int i = 0; i < kNamedKeyCount; ++i) {
    const int number = be.key_number(kNamedKeys[i].capability);
    g_named[i] = number > 256 ? number : 0;
  }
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
  if (ks->aheadcount != 0) return 1;
  if (!key_ahead(rhp, key_wait::poll)) return 0;
  stamp(rhp);
  return 1;
}

bool pa_bell_due(RHPS* rhp) {
  keysrc* ks = rhp->keysrc;
  if (ks == nullptr || !ks->pasting) return true;
  if (ks->pasterang) return false;
  ks->pasterang = 1;
  return true;
}

namespace {

// How far a drop of the keys typed ahead reaches.
enum class drop_reach {
  // The key taken ahead and those the terminal holds now, and no more.
  waiting,
  // Those too that follow without a pause: the rest of the burst the last
  // key read belonged to, and of a paste to its end mark.
  rest_of_burst,
  // The rest of the paste under way, to its end mark, and nothing after it.
  rest_of_paste,
};

void drop_keys(RHPS* rhp, drop_reach reach) {
  keysrc* ks = rhp->keysrc;
  if (!ks) return;
  pa_backend& be = pa_current_backend();
  // A box closed on a key typed ahead (or inside a paste) was closed by a
  // burst: what follows it without a pause is the same burst's. Dropped to
  // its pause once (the first of the rectangles a key puts back), it waits
  // for no pause again.
  const bool burst = !ks->burstdone && (ks->aheadcount != 0 || ks->pasting || be.last_key_typed_ahead());
  bool pasting = ks->pasting != 0, resized = false;
  long paste_dropped = 0;   // bytes of a paste dropped, its end mark apart
  paste_marks marks;
  auto drop = [&](int k) {
    if (k == PA_LIB_KEY_RESIZE) {
      resized = true;
      return;
    }
    if (pasting) ++paste_dropped;
    switch (marks.feed(k)) {
      case paste_marks::start:
        pasting = true;
        ks->pasterang = 0;   // a paste of its own: its own bell
        break;
      case paste_marks::end:
        if (pasting) paste_dropped -= kPasteMarkLength;
        pasting = false;
        break;
      case paste_marks::none: break;
    }
  };
  while (ks->aheadcount != 0) drop(take_ahead(ks));
  const auto within = [&](int milliseconds) { return next_raw_key(rhp, key_wait::limited, milliseconds); };
  if (reach == drop_reach::waiting) {
    for (int k; (k = next_raw_key(rhp, key_wait::poll)) != PA_LIB_ERR;) drop(k);
  } else {
    if (reach == drop_reach::rest_of_burst) {
      const auto pause = [&] { return pasting ? PA_PASTE_CUT_OFF_MS : PA_TYPEAHEAD_QUIET_MS; };
      // After a burst, whatever comes before the pause that ends it; else
      // what the terminal holds now, and what follows that without a pause.
      int k = burst ? within(pause()) : next_raw_key(rhp, key_wait::poll);
      for (; k != PA_LIB_ERR; k = within(pause())) drop(k);
      ks->burstdone = 1;
    } else {
      for (int k; pasting && (k = within(PA_PASTE_CUT_OFF_MS)) != PA_LIB_ERR;) drop(k);
    }
    // The drop ends past a paste's end, or where the paste was cut off:
    // in its end mark, the rest of the mark is no key when it comes.
    if (pasting) ks->pastemark = marks.end_read();
    pasting = false;
    if (paste_dropped > 0) pa_control(rhp, CTL_BELL);
  }
  ks->pasting = pasting;
  // Bytes of an end mark's rest held back were typed ahead: dropped with
  // the rest, though the mark may still be finished.
  ks->markheld = 0;
  if (resized) hold_key(ks, PA_LIB_KEY_RESIZE);
}

}  // namespace

void pa_discard_typeahead(RHPS* rhp) { drop_keys(rhp, drop_reach::rest_of_burst); }

void pa_discard_waiting_keys(RHPS* rhp) { drop_keys(rhp, drop_reach::waiting); }

void pa_discard_paste(RHPS* rhp) {
  if (rhp->keysrc == nullptr || !rhp->keysrc->pasting) return;
  // Its bell rings whether or not anything of it is left to drop: the
  // paste went no further than the clerk sees.
  pa_control(rhp, CTL_BELL);
  drop_keys(rhp, drop_reach::rest_of_paste);
}

int pa_terminal_key(RHPS* rhp) {
  // The one refresh per key handled: whatever was drawn since the last key
  // reaches the terminal now, before the wait. A key typed ahead is handled
  // first and the drawing waits with it.
  pa_current_backend().refresh();
  const int k = pa_current_backend().get_key(true);
  if (k == PA_LIB_ERR && stop_signal() != 0) pa_stop_requested(rhp);
  if (k == PA_LIB_ERR) pa_terminal_lost(rhp);
  return k;
}

namespace {

// The next raw library key (see pa_wait_key), or with key_wait::poll the
// one there now, PA_LIB_ERR when there is none. (A read limited in time
// is the backend's alone: a key is waited for, or polled.)
int raw_key(RHPS* rhp, key_wait wait) {
  keysrc* ks = rhp->keysrc;
  if (wait == key_wait::unlimited) pa_sync(rhp);
  for (;;) {
    // The key wait is where a stop request ends the program, before any
    // key typed ahead is taken.
    if (wait == key_wait::unlimited && stop_signal() != 0) pa_stop_requested(rhp);
    // A key read ahead was timed as it came.
    const bool read_now = ks->aheadcount == 0;
    const int k = next_raw_key(rhp, wait);
    if (k == PA_LIB_ERR) return k;
    ks->lastkey = k;
    if (read_now) stamp(rhp);
    // A window that changed size, and Ctrl+L, get the whole screen again
    // (or the word that the window is too small for it). Ctrl+L and Ctrl+P
    // inside a paste are bytes of its text: they do nothing.
    if (k == PA_LIB_KEY_RESIZE || (k == PA_REPAINT_KEY && !ks->pasting)) {
      pa_repaint(rhp);
      continue;
    }
    if (k == PA_LIB_KEY_MOUSE) {
      int col, row;
      if (!pa_current_backend().mouse_position(col, row)) continue;
      ks->mousecol = static_cast<std::uint32_t>(col);
      ks->mouserow = static_cast<std::uint32_t>(row);
      return KEY_MOUSE_PICK;
    }
    if (k == kCtrlP && !ks->pasting) {
      pa_print_screen(rhp);
      continue;
    }
    return k;
  }
}

// Whether a reader takes the text of a bracketed paste.
enum class paste_text {
  refused,   // no: dropped whole, with the paste's one bell
  taken,     // yes: each key of it comes marked as pasted
};

// The next translated key, after the key feed and the key handlers; pasted
// tells a key of a bracketed paste (only with paste_text::taken).
PP16 read_key(RHPS* rhp, key_wait wait, paste_text text, bool& pasted) {
  keysrc* ks = rhp->keysrc;
  PP16 outcol = rhp->outcol, outrow = rhp->outrow;
  PP16 listwait = rhp->kbmode & KB_LIST_WAIT;
  auto restore_cursor = [&] {
    if (!rhp->keyreading) return;
    rhp->kbmode = static_cast<PP16>((rhp->kbmode & ~KB_LIST_WAIT) | listwait);
    pa_cursor_show_at(rhp, outcol, outrow);
  };
  pasted = false;
  int last_result = -1;
  if (ks->keyfeed) {
    PP16 key = ks->keyfeed(rhp);
    if (key != 0) {
      if (ks->keyhook) last_result = ks->keyhook(rhp, &key);
      if (key != 0) return key;
    }
  }
  for (;;) {
    pasted = false;
    int burst[kBurstMax];
    int n = 1;
    burst[0] = raw_key(rhp, wait);
    if (burst[0] == PA_LIB_ERR) return KEY_NONE;
    // Read once the key is: a paste cut off ends as its next key comes.
    const bool in_paste = ks->pasting != 0;
    if (burst[0] == kEsc || burst[0] == 256) {
      n = collect_sequence(rhp, burst, in_paste);
    } else if (utf8_length(burst[0]) > 1 && pa_current_backend().utf8_keys()) {
      n = collect_utf8(rhp, burst);
    }
    burst_result result;
    PP16 code = in_paste ? translate_pasted(rhp, burst, n, result) : translate(rhp, burst, n, result);
    if (result == burst_result::refused) pa_control(rhp, CTL_BELL);
    // A reader that takes no text (a list, a question, a message box) is
    // left as it was by a paste: nothing happens but the paste's bell.
    if (result == burst_result::key && in_paste && text == paste_text::refused) {
      pa_control(rhp, CTL_BELL);
      result = burst_result::dropped;
    }
    if (result != burst_result::key) {
      if (last_result == 0) return KEY_NONE;
      continue;
    }
    pasted = in_paste;
    if (!ks->keyhook) return code;
    last_result = ks->keyhook(rhp, &code);
    restore_cursor();
    if (last_result == 0) return code;
  }
}

}  // namespace

int pa_wait_key(RHPS* rhp) { return raw_key(rhp, key_wait::unlimited); }

PP16 pa_read_key(RHPS* rhp) {
  bool pasted;
  return read_key(rhp, key_wait::unlimited, paste_text::refused, pasted);
}

PP16 pa_read_text_key(RHPS* rhp, bool& pasted) {
  return read_key(rhp, key_wait::unlimited, paste_text::taken, pasted);
}

PP16 pa_poll_key(RHPS* rhp) {
  bool pasted;
  return read_key(rhp, key_wait::poll, paste_text::refused, pasted);
}

std::string pa_typed_text(std::string_view bytes) {
  if (!pa_current_backend().utf8_keys()) return std::string(bytes);
  std::string text;
  for (std::size_t at = 0; at < bytes.size();) {
    int latin1 = 0;
    const int left = static_cast<int>(std::min<std::size_t>(bytes.size() - at, 4));
    const int length = utf8_character(bytes.data() + at, left, latin1);
    if (length == 0) {
      text += bytes[at++];
      continue;
    }
    if (latin1 != 0) text += static_cast<char>(latin1);
    at += static_cast<std::size_t>(length);
  }
  return text;
}

PP16 pa_letter_upper(RHPS* rhp, PP16 key) {
  bool low = (key & 0xFF) != 0;
  int c = low ? key & 0xFF : pa_key_char(key);
  int up = latin1_upper(c);
  if (up == c && rhp->letkeys) {
    for (const char* p = rhp->letkeys; p[0] && p[1]; p += 2) {
      if (static_cast<unsigned char>(p[0]) == c) {
        up = static_cast<unsigned char>(p[1]);
        break;
      }
    }
  }
  if (up == c) return key;
  if (low) return static_cast<PP16>((key & 0xFF00) | up);
  return static_cast<PP16>(pa_char_key(static_cast<unsigned char>(up)) | (key & 0xFF));
}

void pa_terminal_lost(RHPS* rhp) {
  while (rhp->parent) rhp = rhp->parent;
  pa_terminal_restore(rhp);
  fatal_message(1, "%s", PA_TERMINAL_LOST_TEXT);
}

void pa_stop_requested(RHPS* rhp) {
  // The hang-up signal of a terminal that has gone is the terminal lost,
  // not a stop someone asked for.
  if (stop_signal() == SIGHUP && pa_current_backend().hung_up()) pa_terminal_lost(rhp);
  while (rhp->parent) rhp = rhp->parent;
  pa_terminal_restore(rhp);
  fatal_message(1, "%s", stop_signal_text());
}
