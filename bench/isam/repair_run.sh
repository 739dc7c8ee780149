#!/usr/bin/env bash
# The time of one isamcheck --repair of a florist notes pair of a shop's
# size (a fresh copy of it each time), whole process: this build alone, or
# this build and a build before it in turn, with the median and range of
# each side over the rounds.
#
#   bash bench/isam/repair_run.sh [build-dir] [before-build-dir] [notes] [rounds]
#                                 (default: build, none, 3000 notes, 15 rounds)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
before=${2:+$(realpath "$2")}
notes=${3:-3000}
rounds=${4:-15}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/base"
"$build/tools/mknotes/mknotes" "$work/base" >/dev/null
for ((i = 1; i <= notes; ++i)); do
  "$build/shopseek/tests/notes_driver" "$work/base" florist-edit "31$(printf %08d "$i")" \
    "note $i: deliver to the back door, ring twice; closed early on Saturdays and holidays" >/dev/null
done
sides=(after)
[[ -n $before ]] && sides=(before after)
for ((round = 0; round < rounds; ++round)); do
  for side in "${sides[@]}"; do
    dir=$build
    [[ $side == before ]] && dir=$before
    rm -rf "$work/pair" && cp -a "$work/base" "$work/pair"
    start=$EPOCHREALTIME
    "$dir/tools/isamcheck/isamcheck" --repair "$work/pair/fnotdat.pos" >/dev/null
    echo "$side $start $EPOCHREALTIME"
  done
done >"$work/rounds.txt"
python3 - "$work/rounds.txt" "$notes" <<'PY'
import statistics, sys
times = {}
for line in open(sys.argv[1]):
    side, start, end = line.split()
    times.setdefault(side, []).append((float(end) - float(start)) * 1000)
print("isamcheck --repair of %s notes, %d rounds: median [min, max]" % (sys.argv[2], len(times["after"])))
for side, v in times.items():
    print("%-7s %8.1f ms [%.1f, %.1f]" % (side, statistics.median(v), min(v), max(v)))
if "before" in times:
    ratios = [a / b for a, b in zip(times["after"], times["before"])]
    print("after / before, round by round: %.3f [%.3f, %.3f]" % (statistics.median(ratios), min(ratios), max(ratios)))
PY
