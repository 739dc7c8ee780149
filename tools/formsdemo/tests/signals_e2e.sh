#!/usr/bin/env bash
# formsdemo edit stopped by a signal in a real terminal, in both terminals:
# SIGTERM, SIGINT, SIGHUP and SIGQUIT each end it with status 1, the screen
# closed, the reason on the error stream, nothing written and the line
# settings as found; a crash (SIGSEGV; the lookup's test has each crash
# signal) ends it by that signal with the terminal given back; a terminal
# that goes away under it (the window closed) ends it too, without spinning
# or waiting.
#   signals_e2e.sh FORMSDEMO PANELP_CNF DEMO_SCR
set -euo pipefail
source "$(dirname "$0")/common.sh" "$@"

for term in tmux-256color xterm-256color; do
  for sig in TERM INT HUP QUIT; do
    rm -f "$work/out"
    th_start "sig_$sig" "$work" -- env TERM=$term "$formsdemo" edit --out "$work/out" --screen "$screen"
    th_wait_text "F10 finish" || fail "$term $sig: the edit panel did not show"
    th_send x
    th_kill "$sig"
    th_wait_exit 10 || fail "$term $sig: formsdemo edit did not end"
    [ "$TH_STATUS" = 1 ] || fail "$term $sig: status $TH_STATUS"
    th_stty_same || fail "$term $sig: stty -g changed"
    th_wait_text "Stopped by signal SIG$sig" 5 || fail "$term $sig: the reason was not shown"
    th_hides "F10 finish" || fail "$term $sig: the panel is still on the screen"
    [ ! -e "$work/out" ] || fail "$term $sig: the output file was written"
    th_stop
  done

  # Not through the sanitizer's report of the signal; no core written.
  crash=$(printf '%q ' env TERM=$term "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0" \
    "$formsdemo" edit --out "$work/out" --screen "$screen")
  TH_READ_AFTER=1 th_start crash "$work" -- "ulimit -c 0; $crash"
  th_wait_text "F10 finish" || fail "$term SEGV: the edit panel did not show"
  th_kill SEGV
  th_wait_exit 10 || fail "$term SEGV: formsdemo edit did not end"
  [ "$TH_STATUS" = $((128 + $(kill -l SEGV))) ] || fail "$term SEGV: status $TH_STATUS"
  th_given_back || fail "$term SEGV: the terminal not given back"
  th_stop

  # The window closed: the terminal is gone, the program must end by itself.
  # Without the leak check under the sanitizer: its ptrace stop of the
  # exiting program can meet the SIGCONT the kernel sends a process group
  # orphaned as the terminal's server goes, and then waits forever.
  th_start gone "$work" -- env TERM=$term "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    "$formsdemo" edit --out "$work/out" --screen "$screen"
  th_wait_text "F10 finish" || fail "$term gone: the edit panel did not show"
  pid=$(th_pid) || fail "$term gone: no process id"
  th_hang_up
  th_wait_gone_pid "$pid" 10 || fail "$term gone: formsdemo edit still runs without its terminal"
  th_stop
done
echo "formsdemo signals: all good"
