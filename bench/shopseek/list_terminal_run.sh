#!/usr/bin/env bash
# F10 to the florist list drawn in a real terminal: list_bench on the
# engine's curses backend, writing to a pseudo-terminal that a thread reads
# (see list_bench.cpp), for the zip with the most served-by entries.
#
#   bash bench/shopseek/list_terminal_run.sh [build-dir] [before-build-dir] [rounds] [runs]
#                                  (default: build, no before, 15 rounds, 30 runs)
#
# Each round is one process of `runs` searches: its first search is the
# clerk's first F10 in a fresh shopseek, the median of the others the warm
# figure. With a before-build-dir its list_bench and this one's run
# alternately, round by round, on the same directory; the medians of the
# rounds' figures are printed with their range. Then one search of each
# side under strace: the writes to the terminal, the bytes, and the
# zero-timeout polls from F10 to the next key read. BOOK_SCALE names the
# generator's scale (default busy: hub zips of hundreds of served-by
# entries); TASKSET_CPU pins every process measured to that core.
set -euo pipefail
cd "$(dirname "$0")/../.."
rounds=${3:-15}
runs=${4:-30}
source bench/shopseek/paired.sh "${1:-build}" "${2:-}"
uptime
for ((i = 0; i < rounds; ++i)); do
  for side in "${sides[@]}"; do
    "${pin[@]}" "$(dir_of "$side")/bench/shopseek/list_bench" "$work/db" "$runs" terminal | sed "s/^/$side: /"
  done
done >"$work/rounds.txt"
uptime
grep -m1 "busiest zip" "$work/rounds.txt" | sed 's/^[a-z]*: //'
for side in "${sides[@]}"; do
  strace -f -o "$work/strace.$side" "$(dir_of "$side")/bench/shopseek/list_bench" "$work/db" 1 terminal >/dev/null
done
python3 - "$work" "${sides[@]}" <<'PY'
import collections, re, statistics, sys
work, sides = sys.argv[1], sys.argv[2:]
warm, first, cpu = collections.defaultdict(list), collections.defaultdict(list), collections.defaultdict(list)
for line in open(work + "/rounds.txt"):
    m = re.match(r"(\w+): +median +([\d.]+) ms", line)
    if m: warm[m[1]].append(float(m[2]))
    m = re.match(r"(\w+): +first run ([\d.]+) ms", line)
    if m: first[m[1]].append(float(m[2]))
    m = re.match(r"(\w+): +CPU time: median ([\d.]+) ms", line)
    if m: cpu[m[1]].append(float(m[2]))
def figure(v): return "%6.2f ms [%.2f - %.2f]" % (statistics.median(v), min(v), max(v))
print("F10 to the list drawn on a pseudo-terminal, %d rounds; median of the rounds [range]" % len(warm[sides[0]]))
print("  %-7s %-28s %-28s %-28s" % ("", "warm (median of a round)", "first search of a process", "warm, CPU time"))
for side in sides: print("  %-7s %-28s %-28s %-28s" % (side, figure(warm[side]), figure(first[side]), figure(cpu[side])))
# The main thread's system calls from F10 read to the next key read.
for side in sides:
    lines = open("%s/strace.%s" % (work, side)).read().splitlines()
    i = next(n for n, l in enumerate(lines) if 'read(0, "~"' in l)
    pid = lines[i].split()[0]
    j = next(n for n, l in enumerate(lines) if n > i and l.startswith(pid) and re.search(r'read\(0, "\\33", 1', l))
    seg = [l for l in lines[i + 1:j] if l.startswith(pid)]
    writes = [int(m[1]) for l in seg for m in [re.search(r"write\(1, .*, (\d+)(\)| <unf)", l)] if m]
    polls = sum(1 for l in seg if re.search(r"poll\(.*, 0(\)| <unf)", l))
    print("  %-7s F10 to the next key read: %d writes to the terminal, %d bytes, %d zero-timeout polls"
          % (side, len(writes), sum(writes), polls))
PY
