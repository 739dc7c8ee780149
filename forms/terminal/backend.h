// The terminal backend under the engine's terminal driver.
//
// The driver draws everything into its virtual screen first and hands the
// backend only the changed cells. The backend is what is left of the
// terminal library: start and stop, colours, cursor, single cells, raw keys.
// Two implement it: the curses backend for a real terminal, and the fake
// backend that unit tests use to feed keys and read the painted screen back
// without a terminal.
//
// Key values are the terminal library's: bytes 0..255, function keys above
// 256 (PA_LIB_KEY_...), PA_LIB_ERR when nothing could be read.
#pragma once

#include <cstdint>

// Video attributes as the backend takes them: a colour pair number in the
// low byte, flags above it.
using pa_vattr = std::uint32_t;
inline constexpr pa_vattr PA_V_PAIR_MASK = 0xFF;
inline constexpr pa_vattr PA_V_REVERSE = 0x100;
inline constexpr pa_vattr PA_V_BOLD = 0x200;
inline constexpr pa_vattr PA_V_STANDOUT = 0x400;
inline constexpr pa_vattr PA_V_INVIS = 0x800;
inline constexpr pa_vattr PA_V_UNDERLINE = 0x1000;

// Glyphs handed to put_cell: 0..255 a character byte, PA_G_... a symbol.
inline constexpr int PA_G_ULCORNER = 0x100;
inline constexpr int PA_G_URCORNER = 0x101;
inline constexpr int PA_G_LLCORNER = 0x102;
inline constexpr int PA_G_LRCORNER = 0x103;
inline constexpr int PA_G_HLINE = 0x104;
inline constexpr int PA_G_VLINE = 0x105;
inline constexpr int PA_G_CKBOARD = 0x106;
inline constexpr int PA_G_UARROW = 0x107;
inline constexpr int PA_G_DARROW = 0x108;
inline constexpr int PA_G_LARROW = 0x109;
inline constexpr int PA_G_RARROW = 0x10A;
inline constexpr int PA_G_BLOCK = 0x10B;

// The terminal library's key numbers the keyboard translation knows.
inline constexpr int PA_LIB_ERR = -1;
inline constexpr int PA_LIB_KEY_DOWN = 258;
inline constexpr int PA_LIB_KEY_UP = 259;
inline constexpr int PA_LIB_KEY_LEFT = 260;
inline constexpr int PA_LIB_KEY_RIGHT = 261;
inline constexpr int PA_LIB_KEY_HOME = 262;
inline constexpr int PA_LIB_KEY_BACKSPACE = 263;
inline constexpr int PA_LIB_KEY_F1 = 265;     // F1..F64 = 265..328
inline constexpr int PA_LIB_KEY_DL = 328;
inline constexpr int PA_LIB_KEY_IL = 329;
inline constexpr int PA_LIB_KEY_DC = 330;
inline constexpr int PA_LIB_KEY_IC = 331;
inline constexpr int PA_LIB_KEY_EIC = 332;
inline constexpr int PA_LIB_KEY_NPAGE = 338;
inline constexpr int PA_LIB_KEY_PPAGE = 339;
inline constexpr int PA_LIB_KEY_BTAB = 353;
inline constexpr int PA_LIB_KEY_END = 360;
inline constexpr int PA_LIB_KEY_SEND = 386;
inline constexpr int PA_LIB_KEY_SHOME = 391;
inline constexpr int PA_LIB_KEY_SLEFT = 393;
inline constexpr int PA_LIB_KEY_SNEXT = 396;
inline constexpr int PA_LIB_KEY_SPREVIOUS = 398;
inline constexpr int PA_LIB_KEY_SRIGHT = 402;
inline constexpr int PA_LIB_KEY_MOUSE = 409;
inline constexpr int PA_LIB_KEY_RESIZE = 410;

// The four extended keys whose numbers the library assigns per terminal.
enum pa_extkey { PA_EXT_CLEFT, PA_EXT_CNEXT, PA_EXT_CPREV, PA_EXT_CRIGHT, PA_EXT_COUNT };

// How long the library waits for the next byte of a key that starts with
// ESC before it hands over the bytes it has (its ESC delay): ESC and a
// letter within it is Alt with the letter, and a sequence's bytes that far
// apart are one key.
inline constexpr int PA_ESCAPE_DELAY_MS = 50;

// How long a key read waits for a key: the backend's reads and the
// keyboard's.
enum class key_wait {
  poll,        // not at all: the key there now, if any
  limited,     // the milliseconds given
  unlimited,   // as long as it takes (the key wait)
};

class pa_backend {
 public:
  virtual ~pa_backend() = default;

  // Standard input is a terminal the backend can drive.
  virtual bool is_terminal() = 0;
  // Save the line settings of standard input and put raw ones in force;
  // put the saved ones back (after a CR LF). Both discard pending input.
  virtual void line_raw() = 0;
  virtual void line_restore() = 0;

  // Start full-screen mode; false when the terminal cannot be driven.
  virtual bool start() = 0;
  // Leave full-screen mode (the screen stays as drawn).
  virtual void stop() = 0;
  virtual int cols() = 0;
  virtual int rows() = 0;
  virtual void resize(int rows, int cols) = 0;
  // The window's size as the terminal reports it now, which may differ from
  // cols and rows (the library's screen) until the library takes it in;
  // false when the terminal does not say.
  virtual bool window_size(int& cols, int& rows) = 0;

  virtual bool has_colors() = 0;
  virtual bool start_color() = 0;
  virtual void assume_default_colors(int fg, int bg) = 0;
  virtual void init_pair(int pair, int fg, int bg) = 0;

  virtual void clear() = 0;
  virtual void move(int col, int row) = 0;
  virtual void set_attr(pa_vattr a) = 0;
  // Put a glyph at the cursor with the current attribute, cursor advances;
  // echo marks the echo of the key just typed.
  virtual void put_cell(int glyph, bool echo) = 0;
  // Bring the terminal up to date with everything put since the last
  // refresh. The driver does so once per key read, just before it waits.
  virtual void refresh() = 0;
  // 0 hidden, 1 normal, 2 very visible.
  virtual void cursor_shape(int shape) = 0;
  virtual void beep() = 0;

  // The terminal has hung up (its window closed, its line dropped): reads
  // and writes go nowhere any more.
  virtual bool hung_up() = 0;
  // Next key; wait = false polls. PA_LIB_ERR when nothing (polling), when
  // the terminal is lost or when a stop request is pending (waiting).
  virtual int get_key(bool wait) = 0;
  // Next key if one comes within `milliseconds`; PA_LIB_ERR when none came
  // in that time, the terminal is lost or a stop request is pending.
  virtual int get_key_within(int milliseconds) = 0;
  // The key of the last waiting read was there before the read began: it
  // was typed ahead of the wait, not in answer to what the screen showed.
  virtual bool last_key_typed_ahead() = 0;
  // Column and row of the mouse event behind the last PA_LIB_KEY_MOUSE.
  virtual bool mouse_position(int& col, int& row) = 0;
  // The library's number for an extended key, 0 when the terminal has none.
  virtual int extended_key(pa_extkey which) = 0;
  // Typed characters come as their UTF-8 bytes (the locale of the screen
  // is a UTF-8 one); else each byte is a character.
  virtual bool utf8_keys() = 0;
  // The library's number for the key that the terminal description names
  // by a capability (ka1, kent, kpADD, ...); 0 when it has none.
  virtual int key_number(const char* capability) = 0;
};

// Text bytes from 128 up are Latin-1. The character that the terminal of
// the current LC_CTYPE locale shows for such a byte: the byte's own
// character where the locale's character set has it, one cell wide; else 0
// (the Latin-1 control characters 128..159, and every byte in a 7-bit
// locale such as C), and the curses backend shows '?'. The virtual screen,
// the fake backend and the screen dump keep the byte itself.
wchar_t pa_latin1_shown(int byte);

// The backend the driver uses; the curses backend unless one was set.
pa_backend& pa_current_backend();
// Install a backend (tests: the fake one); null restores the curses backend.
void pa_set_backend(pa_backend* backend);
// The curses backend.
pa_backend& pa_curses_backend();
