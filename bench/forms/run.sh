#!/usr/bin/env bash
# run.sh [build dir] [keys] [fake|bare|curses|PAIRS] [before build dir] [rounds]:
# the forms engine's drawing figure, the engine on its curses backend per
# key against plain ncurses doing the same drawing (see forms_bench.cpp).
# Naming one run does only that one, for strace or valgrind.
#
# With a before build dir, `rounds` (default 9) processes of that build's
# forms_bench and this one's alternately, each of PAIRS pairs (default 3);
# the medians of their figures are printed with their range. TASKSET_CPU
# pins every process to that core.
set -euo pipefail
build=${1:-build}
keys=${2:-10000}
before=${4:-}
pin=()
[[ -n ${TASKSET_CPU:-} ]] && pin=(taskset -c "$TASKSET_CPU")
cmake --build "$build" --target forms_bench demo_scr >/dev/null
if [[ -z $before ]]; then
  "${pin[@]}" "$build/bench/forms/forms_bench" "$build/tools/formsdemo/demo" "$keys" ${3:+"$3"}
  exit 0
fi
cmake --build "$before" --target forms_bench demo_scr >/dev/null
rounds=${5:-9}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for ((i = 0; i < rounds; ++i)); do
  for side in before after; do
    dir=$build
    [[ $side == before ]] && dir=$before
    "${pin[@]}" "$dir/bench/forms/forms_bench" "$dir/tools/formsdemo/demo" "$keys" "${3:-3}" | sed "s/^/$side: /"
  done
done >"$work/rounds.txt"
python3 - "$work/rounds.txt" <<'PY'
import collections, re, statistics, sys
fig = collections.defaultdict(list)
names = {"wgetch+waddch per key": "plain ncurses, us per key", "editor per key, ncurses backend": "engine on ncurses, us per key",
         "ratio engine / ncurses": "ratio engine / ncurses", "editor per key, fake backend": "engine alone (fake), us per key"}
for line in open(sys.argv[1]):
    side, _, rest = line.partition(": ")
    for key, name in names.items():
        if rest.startswith(key): fig[(name, side)].append(float(re.findall(r"[\d.]+", rest[len(key):])[0]))
def f(v): return "%7.3f [%.3f - %.3f]" % (statistics.median(v), min(v), max(v))
print("%d rounds, before and after alternately; median of the rounds [range]" % len(fig[(names["ratio engine / ncurses"], "after")]))
print("  %-34s %-26s %-26s" % ("", "before", "after"))
for name in names.values(): print("  %-34s %-26s %-26s" % (name, f(fig[(name, "before")]), f(fig[(name, "after")])))
PY
