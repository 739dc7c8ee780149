// The screen layer: the program's own thin layer over the forms engine. It
// owns the one screen state of the program (g_rhps), starts and stops the
// engine, feeds keys back through a small key ring, paints and blanks panel
// fields straight into the virtual screen, saves and restores screen
// rectangles and takes a text snapshot of the screen. Everything here works
// on g_rhps; nothing takes a state argument except the engine callbacks.
#pragma once

#include <string>
#include <string_view>

#include "forms/state.h"

// The program's screen state: null until the screen is opened and again
// after it is closed.
extern RHPS* g_rhps;

// --- start and stop ------------------------------------------------------------

// Starts the engine with the program's settings (a failed start ends the
// program with the engine's banner).
void screen_setup();
// The program's settings on a started engine (g_rhps): the part of
// screen_setup after pa_init, for tests that start the engine themselves.
void screen_configure();
// screen_setup, then selection attribute 1 and the standard validators.
void screen_open();
// Pops the key handler and ends the engine; the terminal is restored.
void screen_close();
// The screen_end hook's work: ends the engine, nothing when no screen is open.
void screen_stop();
// Puts standard input back into a cooked terminal mode.
void screen_tty_sane();

// --- keys ------------------------------------------------------------------------

void key_queue_push(PP16 key);
// The key feed of keysrc: the next queued key, 0 when none.
PP16 key_queue_pop(RHPS* rhp);
// The key that closes a box shown until the next key (a list's help, a
// long text): the box is hidden, and the keys typed after the key go with it
// as with any box that closes (pasvrd); the key itself is queued again, so
// that the screen below handles it too, unless it is escape, which only
// closes the box.
PP16 read_key_closing_box(panfcb* box);
// The function-key exit lookup of g_rhps (RHPS::fkeylookup).
CWMfkey_control* find_fkey_exit(PP16 key);

// --- painting --------------------------------------------------------------------

// The program's plain attribute: what text without an attribute of its own
// (prompts, questions, list lines) is shown in.
inline constexpr int plain_att = 230;

void paint_field(panfcb* f);
void repaint_field(panfcb* f);
// Null-terminated lists of fields.
void show_fields(panfcb* f, ...);
void blank_fields(panfcb* f, ...);
void blank_area(int col, int row, int width, int height);
void blank_field(panfcb* f);
// Puts text blank-padded (or cut) to width; returns the text length + 1.
int put_padded(const char* text, int width);
void paint_ifield(ifcb* ifp);
void screen_puts(const char* text);
void screen_putn(const char* text, int n);

// --- field visibility ------------------------------------------------------------

void show_field(panfcb* f);
void unshow_field(panfcb* f);
// Closes the screen, prints the overlay report and ends the program with 1.
[[noreturn]] void screen_fatal(const char* name, int result, const panfcb* f);

// --- save areas --------------------------------------------------------------------

int screen_save(int mode, int col, int row, int width, int height);
void screen_restore(int slot);
void save_full_screen();
void restore_full_screen();
void move_area(int col, int row, int width, int height, int newcol, int newrow);

// --- screen text -------------------------------------------------------------------

// The screen as text, rows one after the other, width x rows characters and
// a NUL; the caller frees it with std::free.
char* read_screen_text(int* width, int* rows);

// --- field utilities -----------------------------------------------------------------

// Puts text into the field as the clerk typing it there leaves it: its
// bytes decoded as the keyboard decodes the same bytes typed (pa_typed_text:
// in a UTF-8 locale "é" is one character), each character as the editor
// takes it at its column (pa_ifield_typed_key), the text cut to the field.
// For a value given outside the panel (the command line), so that it reads
// and checks as the same value typed.
void put_as_typed(panfcb* f, std::string_view text);
// The text as typing it into the field leaves it, not cut: for a value
// given outside the panel that is searched for without the panel.
std::string as_typed(panfcb* f, std::string_view text);
void copy_help(panfcb* source, panfcb* f, ...);
void setMaskUSAZipcd(panfcb* f);
void setMaskCanadaPostcd(panfcb* f);
void enum_to_buf_via_vl_common(char* buf, int width, panxa* xa, int type, int value);
int enum_from_buf_via_vl_common(const char* text, int width, panxa* xa, int type);
void enum_to_field(panfcb* f, int value);
int enum_from_field(const panfcb* f);
void enum_to_ifield(ifcb* ifp, int value);
int enum_from_ifield(const ifcb* ifp);
