#!/usr/bin/env bash
# The delta parser against libxml2's bare reader over the same response (the
# outer document and every inner one), one side per process, interleaved run
# by run: median time and peak memory beyond the response, with their range.
#
#   bash bench/delta/run.sh [build-dir] [runs] [before-build-dir] [deltas]
#                                           (default: build 15, none, 20000)
#
# A before-build-dir adds that build's delta_parse_bench (store side only:
# a build without handing records on parses stream as store). TASKSET_CPU
# pins every process measured to that core, all sides alike.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
runs=${2:-15}
before=${3:+$(realpath "$3")}
deltas=${4:-20000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/delta/delta_parse_bench" write "$deltas" "$work/response.xml"

python3 - "$build/bench/delta/delta_parse_bench" "$work/response.xml" "$runs" \
  "${before:+$before/bench/delta/delta_parse_bench}" "${TASKSET_CPU:-}" <<'PY'
import os, statistics, subprocess, sys
bench, response, runs, before, cpu = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5]
pin = ["taskset", "-c", cpu] if cpu else []
sides = [("libxml2 reader, outer + inner", [bench, "reader"]),
         ("parser into a store", [bench, "store"]),
         ("parser handing records on", [bench, "stream"])]
if before:
    sides.append(("before: parser into a store", [before, "store"]))
times = {name: [] for name, _ in sides}
peaks = {name: [] for name, _ in sides}
for i in range(runs):
    for name, cmd in sides[i % len(sides):] + sides[:i % len(sides)]:
        out = subprocess.run(pin + cmd + [response], capture_output=True, text=True, check=True).stdout.split()
        times[name].append(float(out[1]))
        peaks[name].append(float(out[2]))
size = os.path.getsize(response)
print("response: %.1f MB, runs: %d%s" % (size / 1e6, runs, ", pinned to cpu " + cpu if cpu else ""))
reader = statistics.median(times[sides[0][0]])
for name, _ in sides:
    t, p = times[name], peaks[name]
    print("%-30s %7.3f s [%.3f, %.3f]  x%.2f of reader   peak %.3f B/B [%.3f, %.3f]" %
          (name, statistics.median(t), min(t), max(t), statistics.median(t) / reader,
           statistics.median(p), min(p), max(p)))
PY
