// Stop requests: SIGTERM, SIGINT, SIGHUP and SIGQUIT, caught so that a
// program that holds the terminal (raw, full screen) and answers through a
// result file ends in order instead of dying where it stands.
//
// The handler does nothing but record the request and make
// stop_wakeup_fd() readable. The program notices it at its next safe point
// (the screen engine's key wait, which waits on that descriptor beside the
// terminal, and the program's end) and ends there through its usual path:
// terminal given back, error reported, status 1. A process blocked in a
// read is woken by the descriptor; one busy elsewhere finishes what it is
// writing first, so no file is left half written.
//
// A second request while the first is still pending (the process is stuck
// somewhere that is no safe point) ends the process at once from the
// handler, with async-signal-safe calls only: the terminal put back as
// registered below, the program's last words, _exit(1).
//
// A crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) gives the same
// terminal back from its handler and then lets the signal take the process
// as it would have without the handler (a core, the signal in the exit
// status). Nothing else is done there: the process is in no known state.
#pragma once

#include <termios.h>

#include <cstddef>

// Installs the handlers, once per process (later calls do nothing). A
// signal the process was started with ignored stays ignored.
void catch_stop_signals();
// Installs the crash handlers, once per process, on an alternate stack so
// that a stack overflow is caught too. A handler already in place (a
// sanitizer's) is called after the terminal is given back.
void catch_crash_signals();
// The signal of the pending request; 0 without one.
int stop_signal();
// Readable once a request is pending; -1 before catch_stop_signals.
int stop_wakeup_fd();
// The text a program reports for the pending request ("" without one).
const char* stop_signal_text();

// What an immediate end or a crash puts back on the terminal: `leave` (the
// terminal's sequences that end full-screen mode) written to out_fd, then
// `settings` put in force on line_fd. Both are copied; forget drops them.
void stop_keep_terminal(int line_fd, const termios& settings, int out_fd, const char* leave);
void stop_forget_terminal();

// Called by an immediate end after the terminal is put back, with the
// request's text; it may only make async-signal-safe calls.
using stop_last_words_fn = void (*)(const char* text);
void stop_last_words(stop_last_words_fn fn);
