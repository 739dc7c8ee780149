#!/usr/bin/env bash
# run_fuzzer.sh <source root> <work dir> [seconds]
# Builds the screen file loader's libFuzzer target with clang++ and runs it
# for a bounded time on the seed corpus. Passes, with a message, where
# clang++ or its fuzzer runtime is missing.
set -euo pipefail
root=$1
work=$2
seconds=${3:-10}
cxx=${FUZZ_CXX:-clang++}
here=$root/forms/tests/fuzz

if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "loader fuzzer skipped: $cxx not found"
  exit 0
fi
mkdir -p "$work/corpus"
probe=$work/probe.cpp
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$probe"
if ! "$cxx" -fsanitize=fuzzer "$probe" -o "$work/probe" >/dev/null 2>&1; then
  echo "loader fuzzer skipped: $cxx cannot build libFuzzer targets (libclang-rt missing?)"
  exit 0
fi

sources=(
  "$root/forms/screen_file.cpp" "$root/forms/loader.cpp" "$root/tools/scrc/screen_text.cpp"
  "$root/base/hooks.cpp" "$root/delta/tests/fuzz/fuzz_hooks.cpp" "$here/loader_fuzzer.cpp"
)
binary=$work/loader_fuzzer
stale=0
[ -x "$binary" ] || stale=1
for f in "${sources[@]}" "$root"/forms/*.h "$root"/base/*.h "$root"/tools/scrc/*.h; do
  [ "$f" -nt "$binary" ] && stale=1
done
if [ $stale -eq 1 ]; then
  "$cxx" -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" "${sources[@]}" -o "$binary"
fi

"$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
  -artifact_prefix="$work/"   -close_fd_mask=3 "$work/corpus" "$here/seeds"
echo "loader fuzzer: no crash in $seconds s"
