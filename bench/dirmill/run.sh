#!/usr/bin/env bash
# dirmill on a generated book: the whole build (wall time, peak memory
# against the directory it writes), then the directory write against SQLite.
#
#   bash bench/dirmill/run.sh [build-dir [release-root [before-build-dir]]]
#                                              (default: build, a new book)
#
# A release root already generated (holding dirmill.params, whose first two
# lines give the year and the book) is used as it is, so that paired runs of
# two builds read the same book; without one the book is generated with
# --scale ${BOOK_SCALE:-full}. PAIRS (default 5) runs of each side, in
# alternating order, each a process of its own; the medians are printed with
# their range.
#
# The build: with a before-build-dir its dirmill and this one's run
# alternately on the same book. The write: dirmill_store_bench, one process
# per run, writes the same records into the ISAM files and into SQLite (one
# transaction, synchronous=OFF, each florist key in a table of its own), both
# with the writer included (as a build does) and the store alone (the
# records already encoded, the writer's calls replayed), and the writer
# alone (the records built and encoded, stored nowhere); the ratios are
# taken per pair, among them the whole ISAM write against SQLite storing the
# encoded records alone. TASKSET_CPU=N pins every run to that core.
set -euo pipefail
cd "$(dirname "$0")/../.."
# Absolute: dirmill runs in the output folder.
build=$(cd "${1:-build}" && pwd)
before=${3:+$(cd "$3" && pwd)}
pairs=${PAIRS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pin=()
[[ -n ${TASKSET_CPU:-} ]] && pin=(taskset -c "$TASKSET_CPU")

if [ -n "${2:-}" ]; then
  ln -s "$(cd "$2" && pwd)" "$work/rel"
else
  echo "== generating the book (--scale ${BOOK_SCALE:-full})"
  python3 tools/genrelease/genrelease.py --root "$work/rel" --scale "${BOOK_SCALE:-full}" \
    --summary "$work/summary.txt" >/dev/null
  grep -E '^(florists|cities|zips|facilities|servedby\.)' "$work/summary.txt"
fi
year=$(sed -n 1p "$work/rel/dirmill.params")
book=$(sed -n 2p "$work/rel/dirmill.params")
echo "== book $year$book; $pairs runs a side"
uptime

sides=(after)
[[ -n $before ]] && sides=(before after)
dir_of() { if [[ $1 == before ]]; then echo "$before"; else echo "$build"; fi; }
for ((i = 0; i < pairs; ++i)); do
  order=("${sides[@]}")
  ((i % 2)) && order=($(printf '%s\n' "${sides[@]}" | tac))
  for side in "${order[@]}"; do
    rm -rf "$work/out" && mkdir "$work/out"
    (cd "$work/out" && "${pin[@]}" /usr/bin/time -f "%e %M" "$(dir_of "$side")/dirmill/dirmill" \
      -f "$work/rel/dirmill.params" </dev/null >/dev/null 2>"$work/time.txt")
    bytes=$(cat "$work/out"/*.qnl | wc -c)
    echo "build $side $(tail -1 "$work/time.txt") $bytes"
  done
done >"$work/build.txt"

for ((i = 0; i < pairs; ++i)); do
  for mode in writer storage; do
    order=(isam sqlite)
    [[ $mode == writer ]] && order+=(none)
    ((i % 2)) && order=($(printf '%s\n' "${order[@]}" | tac))
    for store in "${order[@]}"; do
      "${pin[@]}" "$build/bench/dirmill/dirmill_store_bench" "$work/rel" "$year" "$book" "$work/store" \
        "$store" "$mode" >"$work/one.txt"
      echo "write $i $mode $store $(sed -n 's/^write_s=//p' "$work/one.txt") $(sed -n 's/^bytes=//p' "$work/one.txt")"
    done
  done
done >"$work/write.txt"
uptime

python3 - "$work" <<'PY'
import collections, statistics, sys
work = sys.argv[1]
def figure(v, unit="", f="%.3f"):
    return (f + "%s [" + f + " - " + f + "]") % (statistics.median(v), unit, min(v), max(v))
wall, rss, ratio, size = (collections.defaultdict(list) for _ in range(4))
for line in open(work + "/build.txt"):
    _, side, e, m, b = line.split()
    wall[side].append(float(e)); rss[side].append(int(m) / 1024); size[side].append(int(b) / 2**20)
    ratio[side].append(int(m) * 1024 / int(b))
print("dirmill, the whole build: median [range] of %d runs" % len(wall["after"]))
for side in wall:
    print("  %-7s wall %s  peak RSS %s  directory %s  RSS/directory %s" % (
        side, figure(wall[side], " s", "%.2f"), figure(rss[side], " MB", "%.1f"),
        figure(size[side], " MB", "%.1f"), figure(ratio[side], "x", "%.2f")))
times = collections.defaultdict(dict)
sizes = {}
for line in open(work + "/write.txt"):
    _, i, mode, store, s, *b = line.split()
    times[(mode, int(i))][store] = float(s)
    if b: sizes[store] = int(b[0])
print("the directory write, ISAM against SQLite: median [range] of %d pairs" % (len(times) // 2))
for mode, title in (("writer", "writer included"), ("storage", "storage alone (records already encoded)")):
    runs = [t for (m, _), t in sorted(times.items()) if m == mode]
    isam = [t["isam"] for t in runs]
    sqlite = [t["sqlite"] for t in runs]
    ratios = [t["isam"] / t["sqlite"] for t in runs]
    print("  %-40s ISAM %s  SQLite %s  ISAM/SQLite %s" % (
        title, figure(isam, " s"), figure(sqlite, " s"), figure(ratios, "x", "%.2f")))
pairs_of = lambda mode: [t for (m, _), t in sorted(times.items()) if m == mode]
print("  %-40s %s" % ("writer alone (stored nowhere)", figure([t["none"] for t in pairs_of("writer")], " s")))
whole = [w["isam"] / s["sqlite"] for w, s in zip(pairs_of("writer"), pairs_of("storage"))]
print("  %-40s ISAM/SQLite %s" % ("writer + ISAM against SQLite alone", figure(whole, "x", "%.2f")))
print("  bytes written: ISAM %d, SQLite %d" % (sizes.get("isam", 0), sizes.get("sqlite", 0)))
PY
