#!/usr/bin/env bash
# The lookup ended by a crash on the search panel, in a real terminal of the
# TERM given: SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT each end the run by
# that very signal (the exit status says it), after the program has sent the
# terminal's own sequences that end full-screen mode (the paste mode off,
# attributes off, the cursor shown, the keypad normal, the alternate screen
# left) and put the line settings back; the next program in that terminal
# reads a paste as plain text, with no paste marks, a line at a time.
#   crash_signals_e2e.sh DIRMILL SHOPSEEK GENRELEASE MKNOTES PANELP_CNF DIR_SCR TERM
set -uo pipefail
term=$7
source "$(dirname "$0")/book.sh"
zip=$(summary sample.zip)
# Exactly what the screen's start collects from the terminal's description.
leave=$(printf '\e[?2004l' && for cap in sgr0 cnorm rmkx rmcup; do TERM=$term tput "$cap"; done)
# The signals end the program as they would without its handlers, not
# through the sanitizer's own reports; no core is written.
asan="${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0:handle_sigbus=0:handle_sigfpe=0"
run=$(printf '%q ' env "TERM=$term" LANG=C.UTF-8 LC_ALL=C.UTF-8 "ASAN_OPTIONS=$asan" "$shopseek" \
  --search_type=FloristByZip "--postcd=$zip" "--output_filename=$tmp/result.txt")

for sig in SEGV BUS FPE ILL ABRT; do
  what="$term, SIG$sig on the search panel"
  TH_READ_AFTER=1 book_start "crash_$sig" "Florist Search" -- "ulimit -c 0; $run" || continue
  : >"$tmp/out.$sig"
  th_tmux pipe-pane -t th "cat >>'$tmp/out.$sig'"
  th_send x
  th_idle
  th_kill "$sig"
  th_wait_exit 10 || { fail "$what: did not end"; continue; }
  [ "$TH_STATUS" = $((128 + $(kill -l "$sig"))) ] || fail "$what: status $TH_STATUS, not the signal's"
  th_poll 10 grep -qaF -- "$leave" "$tmp/out.$sig" ||
    fail "$what: the terminal's leave sequence not sent: $(tail -c 200 "$tmp/out.$sig" | cat -v)"
  th_given_back || fail "$what: the terminal not given back"
done

book_done "crash signals in $term"
