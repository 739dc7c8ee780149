#!/usr/bin/env bash
# One FloristByFlstcd lookup process on the full-size book, against the
# sqlite3 command answering the same keyed lookup from the same records:
# many runs each, median wall time of a whole process.
#
#   bash bench/shopseek/run.sh [build-dir] [runs]     (default: build 300)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
runs=${2:-300}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source bench/shopseek/fullbook.sh
"$build/bench/shopseek/florists_to_sqlite" "$work/db" "$work/florists.sqlite"

python3 - "$build/shopseek/shopseek" "$work" "$runs" <<'PY'
import os, random, sqlite3, statistics, subprocess, sys, time
shopseek, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
db = os.path.join(work, "db")
codes = [row[0] for row in sqlite3.connect(os.path.join(work, "florists.sqlite")).execute("select code from florist")]
random.seed(1)
picks = [random.choice(codes) for _ in range(runs)]

def run(cmd):
    t = time.perf_counter()
    subprocess.run(cmd, cwd=db, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return (time.perf_counter() - t) * 1000

# Interleaved, so that whatever else the machine does falls on both alike.
result = os.path.join(work, "result.txt")
database = os.path.join(work, "florists.sqlite")
s_times, q_times = [], []
for code in picks:
    s_times.append(run([shopseek, "--search_type=FloristByFlstcd", "--flstcd=" + code, "--output_filename=" + result]))
    q_times.append(run(["sqlite3", database, "select hex(record) from florist where code='%s'" % code]))
s_med, s_p90 = statistics.median(s_times), statistics.quantiles(s_times, n=10)[8]
q_med, q_p90 = statistics.median(q_times), statistics.quantiles(q_times, n=10)[8]
print("florists in the book: %d, runs: %d" % (len(codes), runs))
print("shopseek FloristByFlstcd: median %.2f ms, p90 %.2f ms" % (s_med, s_p90))
print("sqlite3 keyed select:     median %.2f ms, p90 %.2f ms" % (q_med, q_p90))
print("ratio shopseek / sqlite3: %.2f" % (s_med / q_med))
PY
