#!/usr/bin/env bash
# run_fuzzer.sh <source root> <work dir> [seconds]
# Builds the response parser's libFuzzer target with clang++ and runs it for a
# bounded time on the seed corpus. Passes, with a message, where clang++ or
# its fuzzer runtime is missing.
set -euo pipefail
root=$1
work=$2
seconds=${3:-20}
cxx=${FUZZ_CXX:-clang++}
here=$root/delta/tests/fuzz

if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "response fuzzer skipped: $cxx not found"
  exit 0
fi
mkdir -p "$work/corpus"
probe=$work/probe.cpp
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$probe"
if ! "$cxx" -fsanitize=fuzzer "$probe" -o "$work/probe" >/dev/null 2>&1; then
  echo "response fuzzer skipped: $cxx cannot build libFuzzer targets (libclang-rt missing?)"
  exit 0
fi

sources=(
  "$root/delta/offcycle.cpp" "$root/delta/directory_kinds.cpp" "$root/delta/product_kinds.cpp"
  "$root/delta/parse.cpp" "$root/delta/store.cpp"
  "$root/base/check.cpp" "$root/base/hooks.cpp"
  "$here/fuzz_hooks.cpp" "$here/response_fuzzer.cpp"
)
binary=$work/response_fuzzer
stale=0
[ -x "$binary" ] || stale=1
for f in "${sources[@]}" "$root"/delta/*.h "$root"/base/*.h "$here"/*.h; do
  [ "$f" -nt "$binary" ] && stale=1
done
if [ $stale -eq 1 ]; then
  # shellcheck disable=SC2046
  "$cxx" -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" $(xml2-config --cflags) "${sources[@]}" -o "$binary" $(xml2-config --libs)
fi

# -close_fd_mask=3: the parser's own messages are noise here; libFuzzer and
# the sanitizers keep a copy of the error stream for their reports.
"$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -close_fd_mask=3 -dict="$here/response.dict" "$work/corpus" "$here/seeds"
echo "response fuzzer: no crash in $seconds s"
