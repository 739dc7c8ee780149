#include "base/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

struct stop_kind {
  int signal;
  const char* name;
};
constexpr stop_kind kStopSignals[] = {
    {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}};
constexpr int kStopKinds = sizeof kStopSignals / sizeof kStopSignals[0];

// The texts are made when the handlers are installed: the handler itself
// cannot format.
char stop_texts[kStopKinds][40];

volatile sig_atomic_t pending_signal = 0;
int wakeup[2] = {-1, -1};

// The terminal as an immediate end leaves it. `terminal_kept` is cleared
// before the rest changes, so the handler never reads a half-made copy.
volatile sig_atomic_t terminal_kept = 0;
int line_fd = -1, out_fd = -1;
termios terminal_settings{};
char leave_text[256];
std::size_t leave_length = 0;

stop_last_words_fn last_words = nullptr;

const char* text_of(int sig) {
  for (int i = 0; i < kStopKinds; ++i) {
    if (kStopSignals[i].signal == sig) return stop_texts[i];
  }
  return "";
}

// The terminal as kept, from a handler. A terminal whose output was
// stopped (Ctrl+S) would hold the writes for ever; output is started again
// first.
void give_terminal_back() {
  if (!terminal_kept) return;
  tcflow(out_fd, TCOON);
  [[maybe_unused]] ssize_t n = write(out_fd, leave_text, leave_length);
  n = write(out_fd, "\r\n", 2);
  tcsetattr(line_fd, TCSANOW, &terminal_settings);
}

[[noreturn]] void end_now() {
  give_terminal_back();
  if (last_words) last_words(text_of(pending_signal));
  _exit(1);
}

void on_stop_signal(int sig) {
  const int saved = errno;
  if (pending_signal != 0) end_now();
  pending_signal = sig;
  [[maybe_unused]] ssize_t n = write(wakeup[1], "s", 1);
  errno = saved;
}

// The crash signals, each with what the process had for it before.
struct crash_kind {
  int signal;
  struct sigaction before;
};
crash_kind crash_kinds[] = {{SIGSEGV, {}}, {SIGBUS, {}}, {SIGFPE, {}}, {SIGILL, {}}, {SIGABRT, {}}};

// The crash handler's stack: a stack overflow leaves none to run it on.
alignas(16) char crash_stack[64 * 1024];

// The terminal given back, then the signal left to act as it did before the
// handler. A fault of an instruction comes again once the handler returns,
// as the instruction runs again, with the same address and registers (for a
// core, or a sanitizer's report); a signal sent (kill, raise, abort) is
// sent again.
void on_crash_signal(int sig, siginfo_t* info, void*) {
  give_terminal_back();
  for (const auto& k : crash_kinds) {
    if (k.signal == sig) sigaction(sig, &k.before, nullptr);
  }
  if (info == nullptr || info->si_code <= 0) {
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, sig);
    sigprocmask(SIG_UNBLOCK, &mask, nullptr);
    raise(sig);
  }
}

}  // namespace

void catch_crash_signals() {
  static bool caught = false;
  if (caught) return;
  caught = true;
  // An alternate stack already set up (a sanitizer's) serves as well.
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    stack_t own{};
    own.ss_sp = crash_stack;
    own.ss_size = sizeof crash_stack;
    sigaltstack(&own, nullptr);
  }
  struct sigaction action {};
  action.sa_sigaction = on_crash_signal;
  // Reset on entry: a fault inside the handler ends the process. Not
  // deferred: the signal raised again acts at once.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
  // A stop request during it would end the process with status 1 instead.
  sigemptyset(&action.sa_mask);
  for (const auto& k : kStopSignals) sigaddset(&action.sa_mask, k.signal);
  for (auto& k : crash_kinds) {
    if (sigaction(k.signal, nullptr, &k.before) != 0 || k.before.sa_handler == SIG_IGN) continue;
    sigaction(k.signal, &action, nullptr);
  }
}

void catch_stop_signals() {
  static bool caught = false;
  if (caught) return;
  caught = true;
  for (int i = 0; i < kStopKinds; ++i) {
    std::snprintf(stop_texts[i], sizeof stop_texts[i], "Stopped by signal %s", kStopSignals[i].name);
  }
  if (pipe2(wakeup, O_NONBLOCK | O_CLOEXEC) != 0) wakeup[0] = wakeup[1] = -1;
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  // Interrupted system calls go on (the key wait polls, which never does):
  // the rest of the program never sees EINTR for it.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (const auto& k : kStopSignals) sigaddset(&action.sa_mask, k.signal);
  for (const auto& k : kStopSignals) {
    struct sigaction old {};
    if (sigaction(k.signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    sigaction(k.signal, &action, nullptr);
  }
}

int stop_signal() { return pending_signal; }

int stop_wakeup_fd() { return wakeup[0]; }

const char* stop_signal_text() { return text_of(pending_signal); }

void stop_keep_terminal(int line, const termios& settings, int out, const char* leave) {
  terminal_kept = 0;
  line_fd = line;
  out_fd = out;
  terminal_settings = settings;
  leave_length = leave ? std::min(std::strlen(leave), sizeof leave_text) : 0;
  if (leave_length) std::memcpy(leave_text, leave, leave_length);
  terminal_kept = 1;
}

void stop_forget_terminal() { terminal_kept = 0; }

void stop_last_words(stop_last_words_fn fn) { last_words = fn; }
