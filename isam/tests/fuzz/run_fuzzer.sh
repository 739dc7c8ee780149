#!/usr/bin/env bash
# run_fuzzer.sh <fuzzer|-> <source root> <work dir> <dirmill> <genrelease.py> [runs]
# Builds a small directory with the real dirmill and runs the damaged-
# directory libFuzzer target (from the fuzz build tree) for a number of
# changes to that directory's florist files. Skipped, with a message,
# without a fuzz build tree.
set -euo pipefail
binary=$1
root=$2
work=$3
dirmill=$4
genrelease=$5
runs=${6:-200}
here=$root/isam/tests/fuzz
# shellcheck source=../../../tests/fuzz/common.sh
source "$root/tests/fuzz/common.sh"
fuzz_require "directory fuzzer"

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
  "$binary" -runs="$runs" -timeout=$fuzz_timeout -rss_limit_mb=2048 -max_len=160 -len_control=0 \
  -close_fd_mask=3 "$work/corpus" "$seeds"
echo "directory fuzzer: no crash in $runs runs"
