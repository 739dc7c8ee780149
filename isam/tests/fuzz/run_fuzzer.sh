#!/usr/bin/env bash
# run_fuzzer.sh <source root> <work dir> <dirmill> <genrelease.py> [seconds]
# Builds the damaged-directory libFuzzer target with clang++, builds a small
# directory with the real dirmill, and runs the target for a bounded time on
# changes to that directory's florist files. Passes, with a message, where
# clang++ or its fuzzer runtime is missing.
set -euo pipefail
root=$1
work=$2
dirmill=$3
genrelease=$4
seconds=${5:-15}
here=$root/isam/tests/fuzz
# shellcheck source=../../../tests/fuzz/common.sh
source "$root/tests/fuzz/common.sh"
fuzz_require "directory fuzzer"

# The multi-user handler and the lookup's own code, with the fuzzer's hooks
# in place of the program's (they end nothing, they throw).
sources=(
  "$root"/base/check.cpp "$root"/base/clock.cpp "$root"/base/fixed_text.cpp
  "$root"/base/hooks.cpp "$root"/base/numeric_fields.cpp "$root"/base/panel_convert.cpp
  "$root"/base/streams.cpp "$root"/base/text_utils.cpp
  "$root"/isam/format.cpp "$root"/isam/journal_file.cpp "$root"/isam/journal.cpp "$root"/isam/file_layer.cpp "$root"/isam/fixed_records.cpp
  "$root"/isam/locking.cpp "$root"/isam/keys.cpp "$root"/isam/index_layer.cpp
  "$root"/isam/index_update.cpp "$root"/isam/varspace.cpp "$root"/isam/record_calls.cpp
  "$root"/isam/reading_calls.cpp "$root"/isam/assist.cpp "$root"/isam/key_form.cpp
  "$root"/dirmill/files/directory_files.cpp "$root"/dirmill/files/records.cpp "$root"/dirmill/files/publish_lock.cpp
  "$root"/shopseek/lookup.cpp "$root"/shopseek/directory_open.cpp "$root"/shopseek/options.cpp
  "$root"/shopseek/postal.cpp
  "$root"/shopseek/wireserv.cpp
  "$root"/tools/isamcheck/check.cpp
  "$root"/delta/tests/fuzz/fuzz_hooks.cpp "$here/directory_fuzzer.cpp"
)
headers=("$root"/base/*.h "$root"/isam/*.h "$root"/dirmill/files/*.h "$root"/shopseek/*.h "$root"/tools/isamcheck/*.h)
cflags=(-DISAM_MULTI_USER=1 "-I$root")
binary=$work/directory_fuzzer
fuzz_build "$binary"

# A small directory built once by the real dirmill.
fuzz_book "$dirmill" "$genrelease"
code=$(sed -n 's/^sample.florist=//p' "$work/summary.txt")

# Seeds: the untouched pair, and the damage found by hand (record length
# 30000 in flordat.qnl, a member key length 64, a logical end far beyond the
# file, floridx.qnl cut to 1023 bytes). A change is kind, file, offset and
# value, 10 bytes, little-endian.
seeds=$scratch/seeds
mkdir -p "$seeds"
python3 - "$seeds" <<'PY'
import struct, sys
seeds = sys.argv[1]
def change(kind, file, offset, value):
    return struct.pack("<BBII", kind, file, offset, value)
rows = {
    "untouched": b"",
    "record-length": change(2, 0, 4, 30000),
    "member-key-length": change(2, 1, 64 + 58, 64),
    "logical-end": change(1, 1, 28, 0x7FFFFFFF),
    "index-cut": change(3, 1, 1023, 0),
    "data-cut": change(3, 0, 700, 0),
    "leaf-link": change(1, 1, 1024, 1024),
}
for name, data in rows.items():
    with open(f"{seeds}/{name}", "wb") as f:
        f.write(data)
PY

fuzz_tree isam-directory-fuzz

ISAM_FUZZ_PRISTINE=$pristine ISAM_FUZZ_TREE=$tree ISAM_FUZZ_CODE=$code \
  "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=160 -len_control=0 \
  -close_fd_mask=3 "$work/corpus" "$seeds"
echo "directory fuzzer: no crash in $seconds s"
