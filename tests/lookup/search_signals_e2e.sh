#!/usr/bin/env bash
# The search panel in a real terminal, on the sample book, in both
# terminals: a zip typed on the numeric keypad searches as one typed on the
# main keyboard; SIGTERM, SIGINT, SIGHUP and SIGQUIT end the run with status
# 1, the line settings as found and the error line in place of the answer
# an earlier run left in the result file (on the error stream without a
# result file); a terminal that goes away ends the run with "Error: Terminal
# lost".
#   search_signals_e2e.sh DIRMILL SHOPSEEK GENRELEASE MKNOTES PANELP_CNF DIR_SCR
set -uo pipefail
source "$(dirname "$0")/book.sh"
zip=$(summary sample.zip)
state=$(summary sample.city.state)
city=$(summary sample.city.name)
result=$tmp/result.txt

# An answer from an earlier run: a stopped run must not leave it there.
old_answer() { printf '\nQ\n12-345600\n' >"$result"; }

for term in tmux-256color xterm-256color; do
  # --- the zip on the keypad, then on the main keyboard: the same search ----
  # Code, City, State, then the zip field; the keypad's keys go in one send.
  # The city is given: a zip and a state alone open the state's city list.
  keypad=() main=()
  for ((i = 0; i < ${#zip}; i++)); do keypad+=("KP${zip:i:1}"); main+=("${zip:i:1}"); done
  searched=()
  for way in keypad main; do
    rm -f "$result"
    book_start "${way}_$term" "Florist Search" -- env TERM=$term "$shopseek" --search_type=FloristByZip \
      "--city=$city" "--state=$state" "--output_filename=$result"
    th_send Tab Tab Tab
    if [ $way = keypad ]; then th_send "${keypad[@]}"; else th_send "${main[@]}"; fi
    th_wait_text "$zip" 10 || { fail "$term $way: the zip did not show"; th_capture >&2; }
    th_send F10
    th_wait_text "Florist Lookup" 10 || { fail "$term $way: no florist list"; th_capture >&2; }
    if [ $way = keypad ]; then th_send KPEnter; else th_send Enter; fi
    book_finish "$term $way"
    [ "$(wc -l <"$result" 2>/dev/null)" = 15 ] || fail "$term $way: no 15-line result"
    searched+=("$(sed -n 4,6p "$result" 2>/dev/null)")
  done
  [ "${searched[0]}" = "${searched[1]}" ] ||
    fail "$term: the keypad searched $(echo ${searched[0]}), the main keyboard $(echo ${searched[1]})"
  [ "$(sed -n 2p <<<"${searched[0]}")" = "$state" ] || fail "$term keypad: searched in $(echo ${searched[0]})"

  # --- stopped by a signal on the search panel ------------------------------
  for sig in TERM INT HUP QUIT; do
    old_answer
    book_start "sig_${sig}_$term" "Florist Search" -- env TERM=$term "$shopseek" --search_type=FloristByZip \
      "--postcd=$zip" "--output_filename=$result"
    th_send x
    th_kill "$sig"
    book_finish "$term $sig" 1
    [ "$(cat "$result")" = "Error: Stopped by signal SIG$sig" ] ||
      fail "$term $sig: result file holds: $(cat "$result")"
  done
done

# --- without a result file the error line goes to the error stream ----------
book_start sig_noresult "Florist Search" -- "$shopseek" --search_type=FloristByZip "--postcd=$zip"
th_kill TERM
book_finish "no result file" 1
th_wait_text "Error: Stopped by signal SIGTERM" 5 || fail "no result file: no error line shown"
th_hides "Florist Search" || fail "no result file: the panel is still on the screen"

# --- the terminal goes away: the run ends, the error line in place ----------
old_answer
# Without the leak check under the sanitizer: its ptrace stop of the exiting
# program can meet the SIGCONT the kernel sends a process group orphaned as
# the terminal's server goes, and then waits forever.
book_start gone "Florist Search" -- env "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  "$shopseek" --search_type=FloristByZip "--postcd=$zip" "--output_filename=$result"
pid=$(th_pid) || fail "gone: no process id"
th_hang_up
th_wait_gone_pid "$pid" 10 || fail "gone: shopseek still runs without its terminal"
[ "$(cat "$result")" = "Error: Terminal lost" ] || fail "gone: result file holds: $(cat "$result")"
th_stop

book_done "search panel keypad and signals"
