#!/usr/bin/env bash
# One FloristByFlstcd lookup process on the full-size book, against the
# sqlite3 command answering the same keyed lookup from the same records:
# many runs each, median wall time of a whole process, with its range.
#
#   bash bench/shopseek/run.sh [build-dir] [runs] [before-build-dir]
#                                            (default: build 300, no before)
#
# A before-build-dir adds that build's shopseek to the pairs, on the same
# directory, so a change is measured before and after in one interleaved run.
# BOOK_SCALE names the generator's scale (default full); TASKSET_CPU pins
# every process measured to that core, both sides alike; RESULT_LINK=1
# writes the result through a symbolic link of the user's (the way a shop
# points result.txt elsewhere), which the open follows link by link;
# RESULT_LINK=sticky puts that link in a folder its group may write into,
# with the sticky bit (the shop's 3775 folder), where it is followed too.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
runs=${2:-300}
before=${3:+$(realpath "$3")}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source bench/shopseek/fullbook.sh
"$build/bench/shopseek/florists_to_sqlite" "$work/db" "$work/florists.sqlite"

python3 - "$build/shopseek/shopseek" "$work" "$runs" "${before:+$before/shopseek/shopseek}" "${TASKSET_CPU:-}" \
  "${RESULT_LINK:-}" <<'PY'
import os, random, sqlite3, statistics, subprocess, sys, time
shopseek, work, runs, before, cpu, link = sys.argv[1:3] + [int(sys.argv[3])] + sys.argv[4:7]
db = os.path.join(work, "db")
codes = [row[0] for row in sqlite3.connect(os.path.join(work, "florists.sqlite")).execute("select code from florist")]
random.seed(1)
picks = [random.choice(codes) for _ in range(runs)]
# Pinned by this process's own affinity, which the children inherit: a
# taskset in front of each command would add an exec to both sides.
if cpu:
    os.sched_setaffinity(0, {int(cpu)})

def run(cmd):
    t = time.perf_counter()
    subprocess.run(cmd, cwd=db, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return (time.perf_counter() - t) * 1000

result = os.path.join(work, "result.txt")
if link:
    os.mkdir(os.path.join(work, "answers"))
    if link == "sticky":
        shop = os.path.join(work, "shop")
        os.mkdir(shop)
        os.chmod(shop, 0o3775)
        result = os.path.join(shop, "result.txt")
    os.symlink(os.path.join(work, "answers", "result.txt"), result)
database = os.path.join(work, "florists.sqlite")
sides = [("shopseek FloristByFlstcd", lambda code: [shopseek, "--search_type=FloristByFlstcd", "--flstcd=" + code, "--output_filename=" + result])]
if before:
    sides.append(("shopseek before", lambda code: [before, "--search_type=FloristByFlstcd", "--flstcd=" + code, "--output_filename=" + result]))
sides.append(("sqlite3 keyed select", lambda code: ["sqlite3", database, "select hex(record) from florist where code='%s'" % code]))
# Interleaved, each round in another order, so that whatever else the
# machine does falls on every side alike.
times = {name: [] for name, _ in sides}
for i, code in enumerate(picks):
    for name, cmd in sides[i % len(sides):] + sides[:i % len(sides)]:
        times[name].append(run(cmd(code)))
print("florists in the book: %d, runs: %d%s%s" % (len(codes), runs, ", pinned to cpu " + cpu if cpu else "",
                                                 ", result through a link" if link else "") +
      (" in a 3775 folder" if link == "sticky" else ""))
med = {}
for name, _ in sides:
    t = times[name]
    q = statistics.quantiles(t, n=10)
    med[name] = statistics.median(t)
    print("%-26s median %6.2f ms  [p10 %6.2f, p90 %6.2f]" % (name + ":", med[name], q[0], q[8]))
print("ratio shopseek / sqlite3: %.2f" % (med["shopseek FloristByFlstcd"] / med["sqlite3 keyed select"]))
if before:
    print("ratio before / sqlite3:   %.2f" % (med["shopseek before"] / med["sqlite3 keyed select"]))
PY
