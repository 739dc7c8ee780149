#!/usr/bin/env bash
# F10 to the florist list as a clerk sees it: shopseek (a FloristByZip
# request for the zip with the most served-by entries) in a terminal
# emulator, a private tmux server 80 x 25; the time from F10 sent to the
# first capture of the pane that shows the list screen as it finally stands.
# Beside it the emulator's floor: the bytes that shopseek writes for that
# list (recorded once per side with `script`), written by the shell of a
# fresh pane that already shows the search panel from the bytes before them
# (read in beforehand: no process starts in the timed part), timed from a
# key sent to the same list screen shown. Also the bytes per list.
#
#   bash bench/shopseek/list_tmux_run.sh [build-dir] [before-build-dir] [rounds]
#                                  (default: build, no before, 7 rounds)
#
# Every run is a fresh server and a fresh shopseek (its first search). With a
# before-build-dir its shopseek and this one's run alternately, round by
# round, on the same directory; medians of the rounds with their range. The
# key is sent and the pane captured, back to back, through a control-mode
# client of the server, so each figure includes up to one capture's time as
# reaction time; the floor has the same. BOOK_SCALE names the generator's
# scale (default busy); TASKSET_CPU (a core or a list, e.g. 6,7) pins the
# driver, the tmux server and what runs in its panes.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/shopseek/tmux_timed.sh "$@"

request() {
  printf '%q ' "$(dir_of "$1")/shopseek/shopseek" --search_type=FloristByZip "--postcd=$zip" "--city=$city" \
    "--state=$state" "--output_filename=$work/result.$1"
}
fail() { echo "$*" >&2; exit 1; }
# Sends key $1 to the pane; the time to the list as it finally stands, in
# ms, and that screen in $2.
time_to_list() { time_to_screen "send-keys -t th $1" "Florist Lookup" "$2"; }

# Once per side: the bytes shopseek writes up to the search panel and from
# F10 to the list, and the two screens as the pane shows them.
record() {
  local log=$work/typescript.$1 at
  th_start list_record "$work/db" -- "script -q -f -E never -O $(printf %q "$log") -c $(printf %q "$(request "$1")")"
  th_wait_text "Florist Search" 60 || fail "$1: no search panel"
  th_idle 60
  th_tmux capture-pane -p -t th >"$work/panel.$1"
  at=$(stat -c %s "$log")
  th_send F10
  th_wait_text "Florist Lookup" 60 || fail "$1: no florist list"
  th_idle 60
  th_tmux capture-pane -p -t th >"$work/list.$1"
  head -c "$at" "$log" >"$work/prefix.$1"
  tail -c +"$((at + 1))" "$log" >"$work/bytes.$1"
  th_send Enter
  th_wait_exit 60 || fail "$1: shopseek did not end"
  th_stop
}

shopseek_run() {
  th_start list_tmux "$work/db" -- "$(request "$1")"
  th_wait_text "Florist Search" 60 || fail "$1: no search panel"
  th_idle 60
  ms=$(time_to_list F10 "$work/seen")
  echo "$1 shopseek $ms"
  th_send Enter
  th_wait_exit 60 || fail "$1: shopseek did not end"
  [[ $TH_STATUS == 0 ]] || fail "$1: shopseek status $TH_STATUS"
  th_stop
}

screen_is() { [[ $(th_tmux capture-pane -p -t th) == "$(<"$1")" ]]; }

# The pane draws the search panel, waits for a key, then draws the list.
floor_run() {
  th_start list_floor "$work" -- "IFS= read -rd '' b <bytes.$1; cat prefix.$1; read -rsn1; printf %s \"\$b\"; read -rsn1"
  th_poll 60 screen_is "$work/panel.$1" || fail "$1: the floor's pane never showed the search panel"
  th_idle 60
  ms=$(time_to_list x "$work/seen")
  echo "$1 floor $ms"
  [[ $(<"$work/seen") == "$(<"$work/list.$1")" ]] || fail "$1: the floor's pane showed another list"
  th_stop
}

for side in "${sides[@]}"; do record "$side"; done
uptime
for ((i = 0; i < rounds; ++i)); do
  for side in "${sides[@]}"; do
    shopseek_run "$side"
    floor_run "$side"
  done
done >"$work/rounds.txt"
uptime

python3 - "$work" "${sides[@]}" <<'PY'
import os, sys
sys.path.insert(0, "bench/shopseek")
from rounds import figure, read
work, sides = sys.argv[1], sys.argv[2:]
ms = read(work)
print("F10 to the florist list shown in tmux (80 x 25), %d rounds; median of the rounds [range]"
      % len(ms[sides[0], "shopseek"]))
print("  %-7s %-30s %-30s %s" % ("", "shopseek: F10 to list shown", "floor: its bytes written", "bytes per list"))
for side in sides:
    print("  %-7s %-30s %-30s %d" % (side, figure(ms[side, "shopseek"]), figure(ms[side, "floor"]),
                                     os.path.getsize("%s/bytes.%s" % (work, side))))
PY
