// Keyboard input and the engine's key codes.
//
// Every key reaches the engine through pa_read_key as a 16-bit code: a plain
// character c as c * 256 (pa_char_key below, pa_key_char reads it back),
// named keys 1..255 (the fixed ones below; the KEYS
// section of the configuration binds byte sequences to the rest).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "forms/state.h"

inline constexpr PP16 KEY_NONE = 0;
inline constexpr PP16 KEY_ACCEPT = 1;       // configured
inline constexpr PP16 KEY_ESCAPE = 2;
inline constexpr PP16 KEY_BACKSPACE = 3;
inline constexpr PP16 KEY_LEFT = 4;
inline constexpr PP16 KEY_RIGHT = 5;
inline constexpr PP16 KEY_UP = 6;
inline constexpr PP16 KEY_DOWN = 7;
inline constexpr PP16 KEY_END = 8;
inline constexpr PP16 KEY_INSERT = 9;
inline constexpr PP16 KEY_DELETE = 10;
inline constexpr PP16 KEY_PGDN = 11;
inline constexpr PP16 KEY_PGUP = 12;
inline constexpr PP16 KEY_TAB = 13;         // configured
inline constexpr PP16 KEY_HOME = 15;
inline constexpr PP16 KEY_F1 = 16;          // F1..F12 = 16..27
inline constexpr PP16 KEY_F2 = 17;
inline constexpr PP16 KEY_F3 = 18;
inline constexpr PP16 KEY_F4 = 19;
inline constexpr PP16 KEY_F5 = 20;
inline constexpr PP16 KEY_F6 = 21;
inline constexpr PP16 KEY_F10 = 25;
inline constexpr PP16 KEY_F12 = 27;
inline constexpr PP16 KEY_F13 = 40;         // F13..F24 = 40..51
inline constexpr PP16 KEY_SHIFT_PGDN = 188;
inline constexpr PP16 KEY_SHIFT_PGUP = 189;
inline constexpr PP16 KEY_SHIFT_LEFT = 190;
inline constexpr PP16 KEY_SHIFT_RIGHT = 191;
inline constexpr PP16 KEY_SHIFT_HOME = 194;
inline constexpr PP16 KEY_SHIFT_END = 195;
inline constexpr PP16 KEY_ALT_A = 201;      // Alt+A..Alt+Z = 201..226
inline constexpr PP16 KEY_ALT_1 = 227;      // Alt+1..Alt+9 = 227..235
inline constexpr PP16 KEY_ALT_0 = 236;
inline constexpr PP16 KEY_BACKTAB = 237;
inline constexpr PP16 KEY_MOUSE_PICK = 251;
inline constexpr PP16 KEY_FIELD_ACCEPTED = 257;

// Codes only the KEYS section produces that the editor and the list window
// test (their meaning is the routine's that tests them).
inline constexpr PP16 KEY_PICK_ALT = 187;     // as F4: the pick list
inline constexpr PP16 KEY_HOME_ALT = 196;     // Home without leaving the field
inline constexpr PP16 KEY_END_ALT = 197;      // End without leaving the field
inline constexpr PP16 KEY_ACCEPT_ALT = 200;   // as accept
inline constexpr PP16 KEY_MOUSE_HELD = 249;
inline constexpr PP16 KEY_MOUSE_DRAG = 250;
inline constexpr PP16 KEY_ESCAPE_ALT = 252;   // as escape
inline constexpr PP16 KEY_ESCAPE_ALT2 = 253;  // becomes escape in a field
inline constexpr PP16 KEY_IGNORED = 254;

// A plain character's key code, and the character a key code carries (0
// for a named key). These two are the only code that knows where it sits.
inline constexpr PP16 pa_char_key(unsigned char c) { return static_cast<PP16>(c << 8); }
inline constexpr unsigned char pa_key_char(PP16 key) { return static_cast<unsigned char>(key >> 8); }
static_assert(pa_key_char(pa_char_key('a')) == 'a' && pa_key_char(KEY_F10) == 0);
// Alt with a letter ('A'..'Z' or 'a'..'z'): KEY_ALT_A..Alt+Z.
inline constexpr PP16 pa_alt_key(char letter) {
  const char upper = letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
  return static_cast<PP16>(KEY_ALT_A + (upper - 'A'));
}
static_assert(pa_alt_key('N') == 214 && pa_alt_key('z') == 226);

// A key table: the handler of each key a loop knows, searched from the top.
template <typename Handler>
struct pa_key_entry {
  PP16 key;
  Handler handler;
};

// The handler of key in the table, or otherwise.
template <typename Handler, std::size_t N>
constexpr Handler pa_key_handler(const pa_key_entry<Handler> (&table)[N], PP16 key, Handler otherwise) {
  for (const pa_key_entry<Handler>& e : table)
    if (e.key == key) return e.handler;
  return otherwise;
}

// True when no key stands twice in the table (a second entry of a key would
// never be reached).
template <typename Handler, std::size_t N>
constexpr bool pa_keys_distinct(const pa_key_entry<Handler> (&table)[N]) {
  for (std::size_t i = 0; i < N; ++i)
    for (std::size_t j = i + 1; j < N; ++j)
      if (table[i].key == table[j].key) return false;
  return true;
}

// The next translated key, after the key feed and the key handlers. The
// text of a bracketed paste is no key: a reader of keys alone (a list, a
// question, a message box) is left as it was by a paste, which rings once
// (pa_bell_due) and is dropped whole.
PP16 pa_read_key(RHPS* rhp);
// The next key for a field that takes text: as pa_read_key, and the keys of
// a bracketed paste too, with pasted set. Inside a paste a line break (CR,
// LF, CR LF as one) is KEY_ACCEPT, an ESC only joins the bytes after it
// when they make an escape sequence, and any other byte is read as typed;
// what each pasted key may do is the field's to decide (a paste is text).
PP16 pa_read_text_key(RHPS* rhp, bool& pasted);
// The next key if one is there now, else KEY_NONE, without waiting; a
// paste's text is dropped as by pa_read_key.
PP16 pa_poll_key(RHPS* rhp);
// 1 when a key is available without waiting (a key of a paste counts).
int pa_key_waiting(RHPS* rhp);
// Whether a bell rings now: a paste rings once, however much of it was not
// taken (the first bell inside a bracketed paste rings, later ones do not);
// a key typed rings each time.
bool pa_bell_due(RHPS* rhp);
// Drops the keys typed ahead, as a box closes back onto the screen below
// (the engine does so where a saved rectangle is put back: pasvrd): the one
// taken ahead and every one the terminal holds now. When the box closed on
// a key typed ahead, the keys that keep coming are dropped too, until the
// terminal pauses for PA_TYPEAHEAD_QUIET_MS: the rest of a burst or of a
// paste sent without marks. Inside a bracketed paste the rest of the paste
// is dropped up to its end mark, however long, with one bell; a paste whose
// bytes stop for PA_PASTE_CUT_OFF_MS was cut off, and that ends it. A key
// typed once the screen below shows is read as ever. A window that changed
// size among them is kept, so that the next read repaints. The key ring,
// the program's own keys, is left as it is.
void pa_discard_typeahead(RHPS* rhp);
inline constexpr int PA_TYPEAHEAD_QUIET_MS = 50;
// A paste whose bytes stop this long was cut off. Cut off in its end mark,
// the paste ends there, and for every reader only the mark's exact rest is
// no key, however late it comes: keys that continue it are held back until
// one that does not comes, or this long after the last of them, and are
// then read as typed. The rest of a UTF-8 character typed is waited for as
// long: a link that parts its bytes may pause as a paste may.
inline constexpr int PA_PASTE_CUT_OFF_MS = 1000;
// Ends the bracketed paste under way where a field's check held it, or
// where it would end the input: the rest of it is dropped up to its end
// mark (or its cut-off) with the paste's one bell, rung even when nothing
// is left, and nothing after it, so the clerk's next key is read. Nothing
// happens outside a paste.
void pa_discard_paste(RHPS* rhp);
// Drops the key taken ahead and those the terminal holds now, and no more:
// a question shown may already be on the terminal (a bell brings it there),
// and the answer typed to it is read.
void pa_discard_waiting_keys(RHPS* rhp);
// The next raw library key, waiting (Ctrl+P prints the screen, dropped;
// a resize and Ctrl+L repaint it, dropped).
int pa_wait_key(RHPS* rhp);
// The next raw key as the terminal gives it, after the refresh owed; a stop
// request or a lost terminal ends the program here.
int pa_terminal_key(RHPS* rhp);
void pa_push_key_handler(RHPS* rhp, pa_keyhandler handler);
void pa_pop_key_handler(RHPS* rhp);
// Builds keysrc and the KEYS table from the configuration; 0 or -1.
int pa_keys_init(RHPS* rhp);
void pa_keys_free(RHPS* rhp);
// Centiseconds of a monotonic clock whose origin is local midnight at the
// first call (which stores the wall clock through created).
std::int64_t pa_clock(std::time_t* created);
// The library's key number behind an extended key as resolved at start-up.
int pa_extended_key_number(int which);
// The characters (Latin-1, the engine's text) that bytes given outside the
// keyboard (a value on the command line) are, decoded as the keyboard
// decodes the same bytes typed in the screen's locale: in a UTF-8 one, a
// UTF-8 character is its Latin-1 byte, and one that has none (the euro
// sign) is left out, as its key is refused. Bytes that are no character of
// the locale's encoding are taken as they are, each one a character, as
// every byte is in a locale of one byte per character.
std::string pa_typed_text(std::string_view bytes);
// Turns a lowercase letter key into the uppercase one: a..z, the Latin-1
// small letters that have a Latin-1 capital, then the letter pairs of
// RHPS::letkeys.
PP16 pa_letter_upper(RHPS* rhp, PP16 key);

// The two ways the key wait ends the program.
// What the program reports when its terminal has gone.
inline constexpr char PA_TERMINAL_LOST_TEXT[] = "Terminal lost";
// The terminal stopped answering (a waiting read failed): the terminal is
// put back as it was found and the program ends through fatal_message with
// PA_TERMINAL_LOST_TEXT and status 1.
[[noreturn]] void pa_terminal_lost(RHPS* rhp);
// A stop request (base/stop_signals.h) reached the key wait: the terminal
// is put back as it was found and the program ends through fatal_message
// with the request's text and status 1; a hang-up with the terminal gone
// is the terminal lost.
[[noreturn]] void pa_stop_requested(RHPS* rhp);
