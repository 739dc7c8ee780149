#!/usr/bin/env bash
# run_fuzzer.sh <source root> <work dir> [seconds]
# Builds the release readers' libFuzzer target with clang++ and runs it for a
# bounded time on seeds made from the fixtures and a small generated book.
# Passes, with a message, where clang++ or its fuzzer runtime is missing.
set -euo pipefail
root=$1
work=$2
seconds=${3:-18}
here=$root/dirmill/tests/fuzz
# shellcheck source=../../../tests/fuzz/common.sh
source "$root/tests/fuzz/common.sh"
fuzz_require "release fuzzer"

# Every reader and what it needs, but not end_build: the target has its own.
sources=(
  "$root/dirmill/logs.cpp" "$root/dirmill/directory_model.cpp" "$root/dirmill/flatfile.cpp"
  "$root/dirmill/city_zip_readers.cpp" "$root/dirmill/florist_readers.cpp"
  "$root/dirmill/master_readers.cpp" "$root/dirmill/product_catalogue.cpp"
  "$root/dirmill/product_flatfiles.cpp" "$root/dirmill/product_xml.cpp"
  "$root/dirmill/files/product_model.cpp"
  "$root/delta/offcycle.cpp" "$root/delta/directory_kinds.cpp" "$root/delta/product_kinds.cpp"
  "$root/delta/parse.cpp" "$root/delta/store.cpp"
  "$root/base/check.cpp" "$root/base/hooks.cpp"
  "$root/delta/tests/fuzz/fuzz_hooks.cpp" "$here/release_fuzzer.cpp"
)
headers=("$root"/dirmill/*.h "$root"/dirmill/files/*.h "$root"/delta/*.h "$root"/base/*.h "$root"/delta/tests/fuzz/*.h)
read -ra cflags <<<"-I$root $(xml2-config --cflags)"
read -ra ldflags <<<"$(xml2-config --libs)"
binary=$work/release_fuzzer
fuzz_build "$binary"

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
DIRMILL_FUZZ_TREE=$tree DIRMILL_FUZZ_FIXTURES=$root/dirmill/tests/fixtures "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=32768 -close_fd_mask=3 -dict="$here/release.dict" "$work/corpus" "$seeds"
echo "release fuzzer: no crash in $seconds s"
