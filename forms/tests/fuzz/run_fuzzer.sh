#!/usr/bin/env bash
# run_fuzzer.sh <fuzzer|-> <source root> <work dir> [runs]
# Runs the screen file loader's libFuzzer target (from the fuzz build tree)
# for a number of inputs on the seed corpus. Skipped, with a message, without
# a fuzz build tree.
set -euo pipefail
binary=$1
root=$2
work=$3
runs=${4:-5000}
here=$root/forms/tests/fuzz
# shellcheck source=../../../tests/fuzz/common.sh
source "$root/tests/fuzz/common.sh"
fuzz_require "loader fuzzer"

"$binary" -runs="$runs" -timeout=$fuzz_timeout -rss_limit_mb=2048 -max_len=4096 \
  -artifact_prefix="$work/"   -close_fd_mask=3 "$work/corpus" "$here/seeds"
echo "loader fuzzer: no crash in $runs runs"
