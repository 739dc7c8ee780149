#!/usr/bin/env bash
# run_fuzzer.sh <fuzzer|-> <source root> <work dir> [runs]
# Runs the response parser's libFuzzer target (from the fuzz build tree) for
# a number of inputs on the seed corpus. Skipped, with a message, without a
# fuzz build tree.
set -euo pipefail
binary=$1
root=$2
work=$3
runs=${4:-5000}
here=$root/delta/tests/fuzz
# shellcheck source=../../../tests/fuzz/common.sh
source "$root/tests/fuzz/common.sh"
fuzz_require "response fuzzer"

# -close_fd_mask=3: the parser's own messages are noise here; libFuzzer and
# the sanitizers keep a copy of the error stream for their reports.
"$binary" -runs="$runs" -timeout=$fuzz_timeout -rss_limit_mb=2048 -max_len=65536 \
  -close_fd_mask=3 -dict="$here/response.dict" "$work/corpus" "$here/seeds"
echo "response fuzzer: no crash in $runs runs"
