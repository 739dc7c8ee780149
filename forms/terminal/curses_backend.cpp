// The curses backend: the engine's terminal through ncurses, started with
// newterm so that an unknown terminal comes back as a failed start instead
// of ending the process.
//
// Text bytes from 128 up are Latin-1. ncursesw sends a wide character in
// the character set of the LC_CTYPE locale, so while the screen is open
// that locale is the one the environment names (a UTF-8 terminal gets the
// character's UTF-8 bytes, a Latin-1 one the byte itself); the process
// keeps its own setting outside the screen.
// Before term.h, whose capability macros (bell among them) would rewrite
// the words of the project's header.
#include "base/streams.h"

#define NCURSES_NOMACROS 1
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <signal.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <string_view>

#include "base/stop_signals.h"
#include "forms/terminal/backend.h"

namespace {

// What put_cell sends for a glyph: a line-drawing symbol or a printable
// ASCII character as it is, a Latin-1 byte as its wide character where the
// locale has it, '?' for anything else.
struct cell_glyph {
  chtype narrow = '?';
  wchar_t wide = 0;   // non-zero: send this instead
};

cell_glyph glyph_of(int glyph) {
  switch (glyph) {
    case PA_G_ULCORNER: return {ACS_ULCORNER};
    case PA_G_URCORNER: return {ACS_URCORNER};
    case PA_G_LLCORNER: return {ACS_LLCORNER};
    case PA_G_LRCORNER: return {ACS_LRCORNER};
    case PA_G_HLINE: return {ACS_HLINE};
    case PA_G_VLINE: return {ACS_VLINE};
    case PA_G_CKBOARD: return {ACS_CKBOARD};
    case PA_G_UARROW: return {ACS_UARROW};
    case PA_G_DARROW: return {ACS_DARROW};
    case PA_G_LARROW: return {ACS_LARROW};
    case PA_G_RARROW: return {ACS_RARROW};
    case PA_G_BLOCK: return {ACS_BLOCK};
    default: break;
  }
  if (glyph >= 32 && glyph <= 126) return {static_cast<chtype>(glyph)};
  return {'?', pa_latin1_shown(glyph)};
}

// Bracketed paste: while the mode is on, the terminal sends a paste between
// two marks (ESC [ 200 ~ and ESC [ 201 ~), which the keyboard reads. A
// terminal that does not know the mode ignores these.
constexpr char kPasteOn[] = "\033[?2004h";
constexpr char kPasteOff[] = "\033[?2004l";

// Straight to the terminal, past ncurses' buffer; a signal handler writes
// them too.
void write_text(std::string_view text) { write_all(STDOUT_FILENO, text); }

// A suspend (SIGTSTP) while the screen is open goes through ncurses' own
// handler, which gives the terminal back and takes it again on resume; the
// paste mode, which ncurses does not know, is turned off before and on after
// it. Async-signal-safe but for what the handler it wraps does.
struct sigaction g_suspend_before {};
bool g_suspend_hooked = false;

void on_suspend(int sig) {
  const int saved = errno;
  write_text(kPasteOff);
  if (g_suspend_before.sa_handler != SIG_DFL) {
    g_suspend_before.sa_handler(sig);
  } else {
    // No handler of ncurses': the default stop, and this handler again
    // once resumed.
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    struct sigaction self {};
    sigaction(SIGTSTP, &stop, &self);
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &mask, nullptr);
    kill(getpid(), SIGTSTP);
    sigaction(SIGTSTP, &self, nullptr);
  }
  write_text(kPasteOn);
  errno = saved;
}

void hook_suspend() {
  struct sigaction current {};
  if (sigaction(SIGTSTP, nullptr, &current) != 0 || current.sa_handler == SIG_IGN ||
      (current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler == on_suspend)
    return;
  struct sigaction mine = current;
  mine.sa_handler = on_suspend;
  g_suspend_before = current;
  if (sigaction(SIGTSTP, &mine, nullptr) == 0) g_suspend_hooked = true;
}

void unhook_suspend() {
  if (!g_suspend_hooked) return;
  sigaction(SIGTSTP, &g_suspend_before, nullptr);
  g_suspend_hooked = false;
}

class curses_backend : public pa_backend {
 public:
  bool is_terminal() override { return isatty(STDIN_FILENO) != 0; }

  void line_raw() override {
    termios t;
    if (tcgetattr(STDIN_FILENO, &t) != 0) return;
    saved_ = t;
    have_saved_ = true;
    t.c_iflag &= ~(INLCR | IGNCR | ICRNL);
    t.c_iflag |= IXON | IXOFF;
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHONL);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &t);
    stop_keep_terminal(STDIN_FILENO, saved_, STDOUT_FILENO, "");
  }

  void line_restore() override {
    if (!have_saved_) return;
    stop_forget_terminal();
    [[maybe_unused]] ssize_t n = write(STDOUT_FILENO, "\r\n", 2);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
    have_saved_ = false;
  }

  bool start() override {
    if (screen_) return true;
    if (!isatty(STDIN_FILENO)) return false;
    const char* ctype = std::setlocale(LC_CTYPE, nullptr);
    saved_ctype_ = ctype ? ctype : "C";
    std::setlocale(LC_CTYPE, "");
    screen_ = newterm(nullptr, stdout, stdin);
    if (!screen_) {
      restore_ctype();
      return false;
    }
    set_term(screen_);
    // Until a screen has once been ended and resumed, ncurses sends its
    // output at every cursor movement (it cannot tell its own movements
    // from a caller's that wants them on the terminal at once), and a list
    // goes out as a write per row. Ended and resumed here, before anything
    // is drawn, a refresh is one write.
    endwin();
    doupdate();
    write_text(kPasteOn);
    hook_suspend();
    // Keys are read from a pad: wgetch on a window refreshes it first when
    // it has changed, and the drawing must reach the terminal only when the
    // driver refreshes, once per key handled, not at every poll for a key
    // typed ahead. A pad is never refreshed by wgetch.
    keys_ = newpad(1, 1);
    if (!keys_) {
      unhook_suspend();
      write_text(kPasteOff);
      endwin();
      delscreen(screen_);
      screen_ = nullptr;
      restore_ctype();
      return false;
    }
    keypad(keys_, TRUE);
    // ncurses would look for typeahead (a poll of standard input) several
    // times in each refresh and put the update off when a key was waiting;
    // the driver decides that itself, and the refresh writes straight out.
    typeahead(-1);
    scrollok(stdscr, FALSE);
    idlok(stdscr, FALSE);
    keypad(stdscr, TRUE);
    cbreak();
    raw();
    set_escdelay(PA_ESCAPE_DELAY_MS);
    noecho();
    nonl();
    pending_ = true;
    shown_shape_ = -1;
    if (have_saved_) stop_keep_terminal(STDIN_FILENO, saved_, STDOUT_FILENO, leave_sequence().c_str());
    return true;
  }

  void stop() override {
    if (!screen_) return;
    // What was drawn since the last refresh (the driver's closing clear)
    // goes out before the screen ends.
    refresh();
    unhook_suspend();
    write_text(kPasteOff);
    delwin(keys_);
    keys_ = nullptr;
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
    restore_ctype();
    if (have_saved_) stop_keep_terminal(STDIN_FILENO, saved_, STDOUT_FILENO, "");
  }

  int cols() override { return screen_ ? COLS : 80; }
  int rows() override { return screen_ ? LINES : 25; }
  void resize(int r, int c) override {
    if (screen_) resize_term(r, c);
    pending_ = true;
  }

  bool window_size(int& c, int& r) override {
    for (int fd : {STDOUT_FILENO, STDIN_FILENO}) {
      winsize ws{};
      if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) continue;
      c = ws.ws_col;
      r = ws.ws_row;
      return true;
    }
    return false;
  }

  bool has_colors() override { return screen_ && ::has_colors(); }
  bool start_color() override {
    pending_ = true;
    return screen_ && ::start_color() == OK;
  }
  void assume_default_colors(int fg, int bg) override {
    pending_ = true;
    ::assume_default_colors(fg, bg);
  }
  void init_pair(int pair, int fg, int bg) override {
    pending_ = true;
    if (pair > 0) ::init_pair(static_cast<short>(pair), static_cast<short>(fg), static_cast<short>(bg));
  }

  void clear() override {
    if (screen_) wclear(stdscr);
    pending_ = true;
  }
  void move(int col, int row) override {
    if (!screen_) return;
    // A move to the cell the window's cursor is on changes nothing; wmove
    // would still mark the window moved, and a refresh would be owed.
    if (getcury(stdscr) == row && getcurx(stdscr) == col) return;
    wmove(stdscr, row, col);
    pending_ = true;
  }
  void set_attr(pa_vattr a) override {
    if (!screen_) return;
    attr_t x = COLOR_PAIR(a & PA_V_PAIR_MASK);
    if (a & PA_V_REVERSE) x |= A_REVERSE;
    if (a & PA_V_BOLD) x |= A_BOLD;
    if (a & PA_V_STANDOUT) x |= A_STANDOUT;
    if (a & PA_V_INVIS) x |= A_INVIS;
    if (a & PA_V_UNDERLINE) x |= A_UNDERLINE;
    wattrset(stdscr, x);
  }
  void put_cell(int glyph, bool echo) override {
    if (!screen_) return;
    const cell_glyph g = glyph_of(glyph);
    cchar_t wide;
    if (g.wide) {
      // The window's attributes apply as they do to waddch.
      const wchar_t text[2] = {g.wide, L'\0'};
      setcchar(&wide, text, A_NORMAL, 0, nullptr);
    }
    // An echo goes out with the refresh before the next key read, as the
    // rest of the key's drawing does: one write per key.
    (void)echo;
    if (g.wide) {
      wadd_wch(stdscr, &wide);
    } else {
      waddch(stdscr, g.narrow);
    }
    pending_ = true;
  }
  // The driver refreshes before each key read (and around its own control
  // calls); with nothing changed since the last refresh, wrefresh would
  // still cost ncurses' signal system calls.
  void refresh() override {
    if (!screen_) return;
    apply_shape();
    if (!pending_) return;
    wrefresh(stdscr);
    pending_ = false;
  }
  // The driver hides the cursor while it writes and shows it again after,
  // once per key typed; curs_set sends at once, so the shape is only sent
  // when the terminal is next brought up to date.
  void cursor_shape(int shape) override { wanted_shape_ = shape; }
  void beep() override {
    if (screen_) ::beep();
  }

  bool hung_up() override {
    pollfd fd = {STDIN_FILENO, POLLIN, 0};
    return poll(&fd, 1, 0) == 1 && (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  }

  // A waiting read waits in poll, on the terminal and on the stop
  // requests' wake-up descriptor, so that a stop request ends the wait even
  // when it came just before it began; ncurses' own read is made only once
  // the terminal has something to read (or has gone). A stop request
  // pending answers PA_LIB_ERR.
  int get_key(bool wait) override { return read_within(wait ? key_wait::unlimited : key_wait::poll); }
  int get_key_within(int milliseconds) override {
    return read_within(key_wait::limited, std::max(milliseconds, 1));
  }
  bool last_key_typed_ahead() override { return typed_ahead_; }

  bool mouse_position(int& col, int& row) override {
    MEVENT ev;
    if (!screen_ || getmouse(&ev) != OK) return false;
    col = ev.x;
    row = ev.y;
    return true;
  }

  int extended_key(pa_extkey which) override {
    static constexpr const char* kCaps[PA_EXT_COUNT] = {"kLFT5", "kNXT5", "kPRV5", "kRIT5"};
    return key_number(kCaps[which]);
  }

  // While the screen is open LC_CTYPE is the environment's (see start).
  bool utf8_keys() override {
    if (!screen_) return false;
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  }

  int key_number(const char* capability) override {
    if (!screen_) return 0;
    char* s = tigetstr(capability);
    if (!s || s == reinterpret_cast<char*>(-1)) return 0;
    int code = key_defined(s);
    return code > 0 ? code : 0;
  }

 private:
  SCREEN* screen_ = nullptr;
  // The pad keys are read from (see start).
  WINDOW* keys_ = nullptr;
  // Something changed in the window since the last refresh.
  bool pending_ = true;
  // The cursor shape the driver asked for, and the one last sent (-1 none).
  int wanted_shape_ = 1, shown_shape_ = -1;
  // The last waiting read found its key there already.
  bool typed_ahead_ = false;

  void apply_shape() {
    if (!screen_ || wanted_shape_ == shown_shape_) return;
    curs_set(wanted_shape_);
    shown_shape_ = wanted_shape_;
  }

  int read_key() {
    int k = wgetch(keys_);
    // A resize redraws the windows in ncurses' own copy.
    if (k == KEY_RESIZE) pending_ = true;
    return k;
  }

  // The next key within the wait; PA_LIB_ERR when none came in it.
  int read_within(key_wait wait, int milliseconds = 0) {
    if (!screen_) return PA_LIB_ERR;
    // A poll for a key typed ahead comes in the middle of drawing: the
    // cursor's shape waits for the refresh, as the drawing does.
    if (wait == key_wait::unlimited) apply_shape();
    using clock = std::chrono::steady_clock;
    const clock::time_point end = clock::now() + std::chrono::milliseconds(milliseconds);
    for (int failures = 0; failures < 100;) {
      if (stop_signal() != 0) return PA_LIB_ERR;
      // ncurses may hold keys it has read already (the rest of a sequence
      // it did not know): those come first, without waiting.
      nodelay(keys_, TRUE);
      int k = read_key();
      if (k != ERR) {
        if (wait == key_wait::unlimited) typed_ahead_ = true;
        return k;
      }
      if (wait == key_wait::poll) return PA_LIB_ERR;
      int wait_ms = -1;   // poll(2)'s "no limit"
      if (wait == key_wait::limited) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - clock::now()).count();
        if (left <= 0) return PA_LIB_ERR;
        wait_ms = static_cast<int>(left);
      }
      pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {stop_wakeup_fd(), POLLIN, 0}};
      const int ready = poll(fds, fds[1].fd >= 0 ? 2 : 1, wait_ms);
      if (ready < 0) {
        if (errno == EINTR) continue;   // a resize, or a stop request
        return PA_LIB_ERR;
      }
      if (fds[0].revents == 0) continue;
      // Something to read, or the terminal has hung up: the read ends at
      // once either way (an ESC waits for the rest of its sequence).
      nodelay(keys_, FALSE);
      errno = 0;
      k = read_key();
      if (k != ERR) {
        if (wait == key_wait::unlimited) typed_ahead_ = false;
        return k;
      }
      // An interrupted read is no lost terminal; anything else is.
      if (errno != EINTR) break;
      ++failures;
    }
    return PA_LIB_ERR;
  }

  // What endwin would send to end full-screen mode (attributes off, the
  // cursor shown, the keypad back in numeric mode, the alternate screen
  // left), after the paste mode off, for a stop that cannot wait for endwin.
  static std::string leave_sequence() {
    static std::string collected;
    collected = kPasteOff;
    for (const char* cap : {"sgr0", "cnorm", "rmkx", "rmcup"}) {
      char* s = tigetstr(cap);
      if (!s || s == reinterpret_cast<char*>(-1)) continue;
      tputs(s, 1, [](int c) -> int {
        collected.push_back(static_cast<char>(c));
        return c;
      });
    }
    return collected;
  }
  termios saved_{};
  bool have_saved_ = false;
  // LC_CTYPE as the process had it before the screen was opened.
  std::string saved_ctype_;

  void restore_ctype() {
    if (saved_ctype_.empty()) return;
    std::setlocale(LC_CTYPE, saved_ctype_.c_str());
    saved_ctype_.clear();
  }
};

pa_backend* g_backend = nullptr;

}  // namespace

wchar_t pa_latin1_shown(int byte) {
  // 128..159 are control characters in Latin-1, shown by nothing.
  if (byte < 0xA0 || byte > 0xFF) return 0;
  // A wchar_t holds the Unicode code point, and Latin-1 is its first 256.
  const auto wc = static_cast<wchar_t>(byte);
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  if (std::wcrtomb(bytes, wc, &state) == static_cast<std::size_t>(-1)) return 0;
  return wcwidth(wc) == 1 ? wc : 0;
}

pa_backend& pa_curses_backend() {
  static curses_backend b;
  return b;
}

pa_backend& pa_current_backend() { return g_backend ? *g_backend : pa_curses_backend(); }

void pa_set_backend(pa_backend* backend) { g_backend = backend; }
