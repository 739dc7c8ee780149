#!/usr/bin/env bash
# run_fuzzer.sh <source root> <work dir> [seconds]
# Builds the screen file loader's libFuzzer target with clang++ and runs it
# for a bounded time on the seed corpus. Passes, with a message, where
# clang++ or its fuzzer runtime is missing.
set -euo pipefail
root=$1
work=$2
seconds=${3:-10}
here=$root/forms/tests/fuzz
# shellcheck source=../../../tests/fuzz/common.sh
source "$root/tests/fuzz/common.sh"
fuzz_require "loader fuzzer"

sources=(
  "$root/forms/screen_files/screen_file.cpp" "$root/forms/screen_files/loader.cpp" "$root/tools/scrc/screen_text.cpp"
  "$root/base/check.cpp" "$root/base/hooks.cpp" "$root/delta/tests/fuzz/fuzz_hooks.cpp"
  "$here/loader_fuzzer.cpp"
)
headers=("$root"/forms/*.h "$root"/forms/*/*.h "$root"/base/*.h "$root"/tools/scrc/*.h)
cflags=("-I$root")
binary=$work/loader_fuzzer
fuzz_build "$binary"

"$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
  -artifact_prefix="$work/"   -close_fd_mask=3 "$work/corpus" "$here/seeds"
echo "loader fuzzer: no crash in $seconds s"
