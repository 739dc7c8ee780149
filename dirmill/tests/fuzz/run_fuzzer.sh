#!/usr/bin/env bash
# run_fuzzer.sh <fuzzer|-> <source root> <work dir> [runs]
# Runs the release readers' libFuzzer target (from the fuzz build tree) for a
# number of inputs on seeds made from the fixtures and a small generated book.
# Skipped, with a message, without a fuzz build tree.
set -euo pipefail
binary=$1
root=$2
work=$3
runs=${4:-1000}
here=$root/dirmill/tests/fuzz
# shellcheck source=../../../tests/fuzz/common.sh
source "$root/tests/fuzz/common.sh"
fuzz_require "release fuzzer"

seeds=$work/seeds
if [ ! -d "$seeds" ] || [ "$here/make_seeds.py" -nt "$seeds" ]; then
  rm -rf "$seeds"
  python3 "$here/make_seeds.py" "$root/tools/genrelease/genrelease.py" \
    "$root/dirmill/tests/fixtures" "$seeds"
fi

# The release tree is rewritten for every input: keep it in memory where
# possible (ext4 flushes a file truncated and rewritten on each close).
fuzz_tree dirmill-release-fuzz

# -close_fd_mask=3: the readers' own reports are noise here; libFuzzer and
# the sanitizers keep a copy of the error stream for their reports.
DIRMILL_FUZZ_TREE=$tree DIRMILL_FUZZ_FIXTURES=$root/dirmill/tests/fixtures "$binary" -runs="$runs" -timeout=$fuzz_timeout -rss_limit_mb=2048 \
  -max_len=32768 -close_fd_mask=3 -dict="$here/release.dict" "$work/corpus" "$seeds"
echo "release fuzzer: no crash in $runs runs"
