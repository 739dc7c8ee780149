#!/usr/bin/env bash
# run.sh <build dir> : the ISAM/SQLite benchmark in a fresh directory, with
# the file sizes of both. Set STRACE=1 to add a syscall summary per phase
# program (strace -c -f).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
trace=()
[ "${STRACE:-0}" = 1 ] && trace=(strace -c -f -o /dev/stderr)
"${trace[@]}" "$build/bench/isam/isam_bench_load"
"${trace[@]}" "$build/bench/isam/isam_bench_read"
"$build/bench/isam/isam_bench_read" exclusive | tail -n +1
echo
echo "file sizes (bytes):"
printf '  ISAM  data %s + index %s = %s\n' "$(stat -c %s flordat.bnc)" "$(stat -c %s floridx.bnc)" \
  "$(( $(stat -c %s flordat.bnc) + $(stat -c %s floridx.bnc) ))"
printf '  SQLite %s\n' "$(stat -c %s florist.sqlite)"
