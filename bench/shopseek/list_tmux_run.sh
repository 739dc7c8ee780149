#!/usr/bin/env bash
# F10 to the florist list as a clerk sees it: shopseek (a FloristByZip
# request for the zip with the most served-by entries) in a terminal
# emulator, a private tmux server 80 x 25; the time from F10 sent to the
# first capture of the pane that shows the list screen as it finally stands.
# Beside it the emulator's floor: the bytes that shopseek writes for that
# list (recorded once per side with `script`), put by `cat` into a fresh pane
# already showing the search panel from the bytes before them, timed from a
# key sent to the same list screen shown. Also the bytes per list.
#
#   bash bench/shopseek/list_tmux_run.sh [build-dir] [before-build-dir] [rounds]
#                                  (default: build, no before, 7 rounds)
#
# Every run is a fresh server and a fresh shopseek (its first search). With a
# before-build-dir its shopseek and this one's run alternately, round by
# round, on the same directory; medians of the rounds with their range. The
# driver polls the pane every $TH_POLL seconds (default 0.002), so each
# figure includes up to that much, and a capture, as reaction time; the
# floor has the same. BOOK_SCALE names the generator's scale (default busy);
# TASKSET_CPU (a core or a list, e.g. 6,7) pins the driver, the tmux server
# and what runs in its panes.
set -euo pipefail
cd "$(dirname "$0")/../.."
rounds=${3:-7}
[[ -n ${TASKSET_CPU:-} ]] && taskset -pc "$TASKSET_CPU" $$ >/dev/null
source tests/tmux/harness.sh
th_require_tmux
source bench/shopseek/paired.sh "${1:-build}" "${2:-}"
trap 'th_stop; rm -rf "$work"' EXIT
export TH_POLL=${TH_POLL:-0.002}
IFS=$'\t' read -r zip city state < <("$build/bench/shopseek/list_bench" "$work/db" --place)
echo "busiest zip $zip ($city, $state)"

request() {
  printf '%q ' "$(dir_of "$1")/shopseek/shopseek" --search_type=FloristByZip "--postcd=$zip" "--city=$city" \
    "--state=$state" "--output_filename=$work/result.$1"
}
fail() { echo "$*" >&2; exit 1; }
# Sends key $1 and polls the pane until it shows "Florist Lookup" on two
# captures alike; once the program is idle, the time to the first capture
# that equals the final screen, in ms. The final screen goes to $2. (The
# rotation draws the list's order anew each run, so the screen to wait for
# is only known at the end.)
time_to_list() {
  local sent cap prev="" end=$((SECONDS + 60)) final i
  local -a caps=() times=()
  sent=$EPOCHREALTIME
  th_send "$1"
  while :; do
    cap=$(th_tmux capture-pane -p -t th)
    caps+=("$cap")
    times+=("$EPOCHREALTIME")
    [[ $cap == *"Florist Lookup"* && $cap == "$prev" ]] && break
    prev=$cap
    ((SECONDS < end)) || fail "the pane never showed the list"
    sleep "$TH_POLL"
  done
  th_idle 60
  final=$(th_tmux capture-pane -p -t th)
  printf '%s\n' "$final" >"$2"
  for i in "${!caps[@]}"; do
    [[ ${caps[i]} == "$final" ]] || continue
    python3 -c 'import sys; print("%.2f" % ((float(sys.argv[2]) - float(sys.argv[1])) * 1000))' "$sent" "${times[i]}"
    return 0
  done
  fail "the list changed after it was seen"
}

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
  printf '%s\n' "$(th_tmux capture-pane -p -t th)" >"$work/list.$1"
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
  th_start list_floor "$work" -- "cat prefix.$1; read -rsn1; cat bytes.$1; read -rsn1"
  th_poll 60 screen_is "$work/panel.$1" || fail "$1: the floor's pane never showed the search panel"
  th_idle 60
  ms=$(time_to_list x "$work/seen")
  echo "$1 floor $ms"
  cmp -s "$work/seen" "$work/list.$1" || fail "$1: the floor's pane showed another list"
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
import collections, os, statistics, sys
work, sides = sys.argv[1], sys.argv[2:]
ms = collections.defaultdict(list)
for line in open(work + "/rounds.txt"):
    side, kind, value = line.split()
    ms[side, kind].append(float(value))
def figure(v): return "%7.2f ms [%.2f - %.2f]" % (statistics.median(v), min(v), max(v))
print("F10 to the florist list shown in tmux (80 x 25), %d rounds; median of the rounds [range]"
      % len(ms[sides[0], "shopseek"]))
print("  %-7s %-30s %-30s %s" % ("", "shopseek: F10 to list shown", "floor: cat of its bytes", "bytes per list"))
for side in sides:
    print("  %-7s %-30s %-30s %d" % (side, figure(ms[side, "shopseek"]), figure(ms[side, "floor"]),
                                     os.path.getsize("%s/bytes.%s" % (work, side))))
PY
