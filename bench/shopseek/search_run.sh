#!/usr/bin/env bash
# Collecting and ranking the florists of the zip with the most served-by
# entries of the book, in one process: shopseek's search core on the ISAM
# files against SQLite answering the same from the same records.
#
#   bash bench/shopseek/search_run.sh [build-dir] [runs] [before-build-dir] [rounds]
#                                  (default: build 1000, no before, 9 rounds)
#
# Without a before-build-dir, one search_bench run of `runs` searches per
# side. With it, `rounds` pairs of processes, that build's search_bench and
# this one's alternately on the same directory, and the median of the
# rounds' medians with their range. BOOK_SCALE names the generator's scale
# (default full; busy has zips of hundreds of served-by entries);
# TASKSET_CPU pins every process measured to that core.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
runs=${2:-1000}
before=${3:+$(realpath "$3")}
rounds=${4:-9}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pin=()
[[ -n ${TASKSET_CPU:-} ]] && pin=(taskset -c "$TASKSET_CPU")

source bench/shopseek/fullbook.sh
if [[ -z $before ]]; then
  "${pin[@]}" "$build/bench/shopseek/search_bench" "$work/db" "$runs"
  exit 0
fi
for ((i = 0; i < rounds; ++i)); do
  "${pin[@]}" "$before/bench/shopseek/search_bench" "$work/db" "$runs" | sed 's/^/before: /'
  "${pin[@]}" "$build/bench/shopseek/search_bench" "$work/db" "$runs" | sed 's/^/after: /'
done >"$work/rounds.txt"
grep -m1 "busiest zip" "$work/rounds.txt" | sed 's/^[a-z]*: //'
python3 - "$work/rounds.txt" <<'PY'
import re, statistics, sys
rows = {}
for line in open(sys.argv[1]):
    m = re.match(r"(before|after): (.*?)\s+median\s+([\d.]+) us", line)
    if m:
        rows.setdefault((m.group(1), m.group(2)), []).append(float(m.group(3)))
print("rounds: %d (median of each round's median, [min, max] over the rounds)" % len(rows[("after", "shopseek (ISAM files) collect and rank")]))
for (side, name), v in sorted(rows.items(), key=lambda kv: (kv[0][1], kv[0][0] != "before")):
    print("%-7s %-46s %8.1f us [%.1f, %.1f]" % (side, name, statistics.median(v), min(v), max(v)))
isam = lambda side: statistics.median(rows[(side, "shopseek (ISAM files) collect and rank")])
mem = statistics.median(rows[("after", "SQLite in memory (one join) collect and rank")] + rows[("before", "SQLite in memory (one join) collect and rank")])
print("ratio ISAM / SQLite in memory: before %.2f, after %.2f" % (isam("before") / mem, isam("after") / mem))
PY
