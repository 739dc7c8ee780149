#!/usr/bin/env bash
# F10 to the florist list drawn, for the zip with the most served-by entries
# of the full-size book: the real interactive search on the forms engine's
# fake backend, in one process (see list_bench.cpp).
#
#   bash bench/shopseek/list_run.sh [build-dir] [runs] [fresh]   (default: build 100 20)
#
# First `runs` searches in one process (F10, Escape, repeated); then `fresh`
# processes of one search each, as the point-of-sale program starts one
# shopseek per lookup: their median is the clerk's wait in practice.
#
# With LIST_PERF=warm (the runs in one process) or LIST_PERF=fresh (the
# one-search processes) the searches are recorded by perf instead, and the
# samples taken inside the search are summed by what they were doing: the
# search proper (collect_place_florists, city_search, rank_candidates, ...)
# or the drawing (run_florist_list). restore_full_screen comes after the
# list is left and is outside the time measured.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
runs=${2:-100}
fresh=${3:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source bench/shopseek/fullbook.sh
uptime
if [ -n "${LIST_PERF:-}" ]; then
  if [ "$LIST_PERF" = fresh ]; then
    command=(bash -c 'for _ in $(seq "$1"); do "$2" "$3" 1 >/dev/null; done' - "$fresh" "$build/bench/shopseek/list_bench" "$work/db")
  else
    command=("$build/bench/shopseek/list_bench" "$work/db" "$runs")
  fi
  perf record -F 5000 --call-graph dwarf,16384 -o "$work/perf.data" -- "${command[@]}" 2>&1 | tail -1
  perf report -i "$work/perf.data" --no-children --stdio -g folded,0,caller,count --sort symbol 2>/dev/null |
    python3 -c '
import collections, sys
by = collections.Counter()
total = 0
for line in sys.stdin:
    count, _, stack = line.strip().partition(" ")
    frames = stack.split(";")
    if not count.isdigit() or "shopseek_interactive" not in frames: continue
    below = [f.replace(" (inlined)", "") for f in frames[frames.index("shopseek_interactive") + 1:]]
    below = [f for f in below if f not in ("run_search", "search_by_place", "shopseek_interactive")]
    if not below or "run_search" not in stack: continue
    total += int(count)
    by[" > ".join(below[:2])] += int(count)
print("samples inside the search after F10: %d" % total)
for what, n in by.most_common(15): print("  %5.1f%%  %s" % (100.0 * n / total, what[:140]))
'
else
  "$build/bench/shopseek/list_bench" "$work/db" "$runs"
  for _ in $(seq "$fresh"); do "$build/bench/shopseek/list_bench" "$work/db" 1 | grep 'first run'; done >"$work/fresh.txt"
  python3 - "$work/fresh.txt" <<'PY'
import re, statistics, sys
runs = [re.search(r"first run ([0-9.]+) ms; page faults: first run ([0-9]+)", line).groups() for line in open(sys.argv[1])]
ms = sorted(float(t) for t, _ in runs)
faults = statistics.median(int(f) for _, f in runs)
p90 = ms[-1] if len(ms) < 10 else statistics.quantiles(ms, n=10)[8]
print("F10 to the list drawn, one search per process, %d processes:" % len(ms))
print("  median %8.2f ms   p90 %8.2f ms   min %8.2f ms   max %8.2f ms   page faults (median) %d"
      % (statistics.median(ms), p90, ms[0], ms[-1], faults))
PY
fi
uptime
