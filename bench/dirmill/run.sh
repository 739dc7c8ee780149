#!/usr/bin/env bash
# Builds the full-size generated book with the real dirmill (wall time, peak
# memory, output sizes), then measures where the time goes and the directory
# write against SQLite.
#
#   bash bench/dirmill/run.sh [build-dir [release-root]]     (default: build)
#
# A release root already generated with --scale full (holding dirmill.params)
# is used as it is, so that paired runs of two builds read the same book.
set -euo pipefail
cd "$(dirname "$0")/../.."
# Absolute: dirmill runs in the output folder.
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ -n "${2:-}" ]; then
  ln -s "$(cd "$2" && pwd)" "$work/rel"
else
  echo "== generating the full-size book"
  /usr/bin/time -f "generate_s=%e" python3 tools/genrelease/genrelease.py --root "$work/rel" --scale full \
    --summary "$work/summary.txt" >/dev/null
  grep -E '^(florists|cities|zips|facilities|servedby\.)' "$work/summary.txt"
fi

echo "== dirmill"
mkdir "$work/out"
(cd "$work/out" && /usr/bin/time -v "$build/dirmill/dirmill" -f "$work/rel/dirmill.params" \
  </dev/null >/dev/null 2>"$work/time.txt")
grep -E 'Elapsed \(wall clock\)|Maximum resident set size|User time|System time' "$work/time.txt"
echo "output sizes (bytes):"
(cd "$work/out" && stat -c '  %n %s' flordat.qnl floridx.qnl citydat.qnl cityidx.qnl zip_dat.qnl zip_idx.qnl \
  fac_dat.qnl fac_idx.qnl weights.qnl products.qnl extproducts.qnl control.qnl)

echo "== phases and the SQLite reference"
"$build/bench/dirmill/dirmill_store_bench" "$work/rel" 2026 ndj "$work/store"
