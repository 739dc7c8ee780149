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
rounds=${3:-7}
[[ -n ${TASKSET_CPU:-} ]] && taskset -pc "$TASKSET_CPU" $$ >/dev/null
source tests/tmux/harness.sh
th_require_tmux
source bench/shopseek/paired.sh "${1:-build}" "${2:-}"
trap 'th_stop; rm -rf "$work"' EXIT
IFS=$'\t' read -r zip city state < <("$build/bench/shopseek/list_bench" "$work/db" --place)
echo "busiest zip $zip ($city, $state)"

request() {
  printf '%q ' "$(dir_of "$1")/shopseek/shopseek" --search_type=FloristByZip "--postcd=$zip" "--city=$city" \
    "--state=$state" "--output_filename=$work/result.$1"
}
fail() { echo "$*" >&2; exit 1; }
# Sends key $1 to the pane and captures it, back to back, until it shows
# "Florist Lookup" unchanged for 0.2 s; once the program is idle, the time
# to the first capture that equals the final screen, in ms. The final screen
# goes to $2. (The rotation draws the list's order anew each run, so the
# screen to wait for is only known at the end.) The key and the captures go
# through a control-mode client of the server: no process starts per
# capture, and a capture is timed when its answer begins.
time_to_list() {
  python3 - "$TH_NAME" "$1" "$work/captures.json" <<'PY'
import json, subprocess, sys, time
server, key, out = sys.argv[1:]
ctl = subprocess.Popen(["tmux", "-L", server, "-C", "attach", "-f", "no-output,ignore-size", "-t", "th"],
                       stdin=subprocess.PIPE, stdout=subprocess.PIPE)
def answer():
    lines, began = [], None
    while True:
        line = ctl.stdout.readline()
        if not line: sys.exit("the control client ended")
        if line.startswith(b"%begin"): began = time.time()
        elif began is not None and line.startswith((b"%end", b"%error")): return began, b"".join(lines).decode()
        elif began is not None: lines.append(line)
def command(text):
    ctl.stdin.write(text.encode() + b"\n")
    ctl.stdin.flush()
    return answer()
answer()  # to the attach itself
size = command("display -p '#{window_width}x#{window_height}'")[1].strip()
if size != "80x25": sys.exit("the pane is %s, not 80x25" % size)
sent = time.time()
command("send-keys -t th " + key)
captures, prev, changed = [], None, sent
while True:
    began, screen = command("capture-pane -p -t th")
    captures.append((began, screen))
    if screen != prev: prev, changed = screen, began
    if "Florist Lookup" in screen and began - changed > 0.2: break
    if began > sent + 60: sys.exit("the pane never showed the list")
json.dump({"sent": sent, "captures": captures}, open(out, "w"))
ctl.stdin.close()
ctl.wait(10)
PY
  th_idle 60
  th_tmux capture-pane -p -t th >"$2"
  python3 - "$work/captures.json" "$2" <<'PY'
import json, sys
seen = json.load(open(sys.argv[1]))
final = open(sys.argv[2]).read().rstrip("\n")
t = next((t for t, screen in seen["captures"] if screen.rstrip("\n") == final), None)
if t is None: sys.exit("the list changed after it was seen")
print("%.2f" % ((t - seen["sent"]) * 1000))
PY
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
import collections, os, statistics, sys
work, sides = sys.argv[1], sys.argv[2:]
ms = collections.defaultdict(list)
for line in open(work + "/rounds.txt"):
    side, kind, value = line.split()
    ms[side, kind].append(float(value))
def figure(v): return "%7.2f ms [%.2f - %.2f]" % (statistics.median(v), min(v), max(v))
print("F10 to the florist list shown in tmux (80 x 25), %d rounds; median of the rounds [range]"
      % len(ms[sides[0], "shopseek"]))
print("  %-7s %-30s %-30s %s" % ("", "shopseek: F10 to list shown", "floor: its bytes written", "bytes per list"))
for side in sides:
    print("  %-7s %-30s %-30s %d" % (side, figure(ms[side, "shopseek"]), figure(ms[side, "floor"]),
                                     os.path.getsize("%s/bytes.%s" % (work, side))))
PY
