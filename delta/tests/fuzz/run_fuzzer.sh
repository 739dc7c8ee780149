#!/usr/bin/env bash
# run_fuzzer.sh <source root> <work dir> [seconds]
# Builds the response parser's libFuzzer target with clang++ and runs it for a
# bounded time on the seed corpus. Passes, with a message, where clang++ or
# its fuzzer runtime is missing.
set -euo pipefail
root=$1
work=$2
seconds=${3:-20}
here=$root/delta/tests/fuzz
# shellcheck source=../../../tests/fuzz/common.sh
source "$root/tests/fuzz/common.sh"
fuzz_require "response fuzzer"

sources=(
  "$root/delta/offcycle.cpp" "$root/delta/directory_kinds.cpp" "$root/delta/product_kinds.cpp"
  "$root/delta/parse.cpp" "$root/delta/store.cpp"
  "$root/base/check.cpp" "$root/base/hooks.cpp"
  "$here/fuzz_hooks.cpp" "$here/response_fuzzer.cpp"
)
headers=("$root"/delta/*.h "$root"/base/*.h "$here"/*.h)
read -ra cflags <<<"-I$root $(xml2-config --cflags)"
read -ra ldflags <<<"$(xml2-config --libs)"
binary=$work/response_fuzzer
fuzz_build "$binary"

# -close_fd_mask=3: the parser's own messages are noise here; libFuzzer and
# the sanitizers keep a copy of the error stream for their reports.
"$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -close_fd_mask=3 -dict="$here/response.dict" "$work/corpus" "$here/seeds"
echo "response fuzzer: no crash in $seconds s"
