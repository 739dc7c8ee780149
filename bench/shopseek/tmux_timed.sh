# A screen change timed as the clerk sees it in tmux: sourced, from the
# repository's top, by the bench scripts that drive shopseek in a private
# server, with their arguments BUILD-DIR BEFORE-BUILD-DIR ROUNDS. Checks for
# tmux first, pins the script to $TASKSET_CPU when set, sources
# tests/tmux/harness.sh (its server stopped at exit) and paired.sh, and
# gives $rounds (default 7), the busiest zip's place in $zip $city $state,
# and:
#
#   time_to_screen COMMAND TEXT OUT
#       runs the tmux COMMAND (send-keys -t th F10, paste-buffer -p -t th)
#       and captures the pane, back to back, until it shows TEXT unchanged
#       for 0.2 s; once the program is idle, prints the time from the
#       command to the first capture that equals the final screen, in ms.
#       The final screen goes to OUT. (A screen may differ from run to run,
#       the florist list's order for one, so the screen to wait for is only
#       known at the end.) The command and the captures go through a
#       control-mode client of the server: no process starts per capture,
#       and a capture is timed when its answer begins.
time_to_screen() {
  python3 - "$TH_NAME" "$1" "$2" "$work/captures.json" <<'PY'
import json, subprocess, sys, time
server, what, text, out = sys.argv[1:]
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
command(what)
captures, prev, changed = [], None, sent
while True:
    began, screen = command("capture-pane -p -t th")
    captures.append((began, screen))
    if screen != prev: prev, changed = screen, began
    if text in screen and began - changed > 0.2: break
    if began > sent + 60: sys.exit("the pane never showed " + text)
json.dump({"sent": sent, "captures": captures}, open(out, "w"))
ctl.stdin.close()
ctl.wait(10)
PY
  th_idle 60
  th_tmux capture-pane -p -t th >"$3"
  python3 - "$work/captures.json" "$3" <<'PY'
import json, sys
seen = json.load(open(sys.argv[1]))
final = open(sys.argv[2]).read().rstrip("\n")
t = next((t for t, screen in seen["captures"] if screen.rstrip("\n") == final), None)
if t is None: sys.exit("the screen changed after it was seen")
print("%.2f" % ((t - seen["sent"]) * 1000))
PY
}

source tests/tmux/harness.sh
th_require_tmux
rounds=${3:-7}
[[ -n ${TASKSET_CPU:-} ]] && taskset -pc "$TASKSET_CPU" $$ >/dev/null
source bench/shopseek/paired.sh "${1:-build}" "${2:-}"
trap 'th_stop; rm -rf "$work"' EXIT
IFS=$'\t' read -r zip city state < <("$build/bench/shopseek/list_bench" "$work/db" --place)
echo "busiest zip $zip ($city, $state)"
