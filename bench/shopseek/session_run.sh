#!/usr/bin/env bash
# Whole FloristByZip sessions in a real terminal (a private tmux server), on
# the full-size book: shopseek started with the point-of-sale request for the
# zip with the most served-by entries (its city and state), the search panel
# shown, F10, the florist list shown, Enter, the result written, the program
# ended. Reports the wall time of a session (shopseek's start to its end, as
# the pane's shell clocks them) and the time from F10 sent to the list seen
# by the driver; median, p90, min and max over the sessions.
#
#   bash bench/shopseek/session_run.sh [build-dir] [sessions]   (default: build 20)
#
# The driver polls the pane every 10 ms (TH_POLL), so a session includes up
# to that much reaction time per wait, as a clerk's would.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
sessions=${2:-20}
work=$(mktemp -d)
source tests/tmux/harness.sh
th_require_tmux
trap 'th_stop; rm -rf "$work"' EXIT
source bench/shopseek/fullbook.sh
IFS=$'\t' read -r zip city state < <("$build/bench/shopseek/list_bench" "$work/db" --place)
echo "busiest zip $zip ($city, $state)"
uptime
export TH_POLL=0.01

result=$work/result.txt
clock=$work/clock
request=$(printf '%q ' "$build/shopseek/shopseek" --search_type=FloristByZip "--postcd=$zip" "--city=$city" \
  "--state=$state" "--output_filename=$result")
# The pane's shell notes its clock around shopseek (a builtin, no process).
pane='echo $EPOCHREALTIME >'"$clock"'.start; '"$request"'; s=$?; echo $EPOCHREALTIME >'"$clock"'.end; (exit $s)'

: >"$work/session.ms"
: >"$work/list.ms"
ms_between() { python3 -c 'import sys; print("%.2f" % ((float(sys.argv[2]) - float(sys.argv[1])) * 1000))' "$1" "$2"; }
for i in $(seq "$sessions"); do
  rm -f "$result" "$clock".*
  th_start shopseek_session "$work/db" -- "$pane"
  th_wait_text "Florist Search" 20 || { echo "session $i: no search panel" >&2; exit 1; }
  sent=$EPOCHREALTIME
  th_send F10
  th_wait_text "Florist Lookup" 20 || { echo "session $i: no florist list" >&2; exit 1; }
  seen=$EPOCHREALTIME
  th_send Enter
  th_wait_exit 20 || { echo "session $i: shopseek did not end" >&2; exit 1; }
  [ "$TH_STATUS" = 0 ] || { echo "session $i: status $TH_STATUS" >&2; exit 1; }
  [ "$(wc -l <"$result")" -eq 15 ] || { echo "session $i: no 15-line result" >&2; cat "$result" >&2; exit 1; }
  ms_between "$(cat "$clock.start")" "$(cat "$clock.end")" >>"$work/session.ms"
  ms_between "$sent" "$seen" >>"$work/list.ms"
  th_stop
done

python3 - "$work/session.ms" "$work/list.ms" "$sessions" <<'PY'
import statistics, sys
def show(name, path):
    ms = sorted(float(x) for x in open(path))
    p90 = ms[-1] if len(ms) < 10 else statistics.quantiles(ms, n=10)[8]
    print("%-40s median %8.1f ms   p90 %8.1f ms   min %8.1f ms   max %8.1f ms"
          % (name, statistics.median(ms), p90, ms[0], ms[-1]))
print("sessions: %s" % sys.argv[3])
show("whole session (start to end)", sys.argv[1])
show("F10 sent to the list seen in tmux", sys.argv[2])
PY
