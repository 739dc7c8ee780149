#!/usr/bin/env bash
# run_fuzzer.sh <fuzzer|-> <source root> <work dir> <dirmill> <mknotes> <genrelease.py> [runs]
# Builds a small directory with the real dirmill (and its notes files with
# mknotes) and runs the florist-search libFuzzer target (from the fuzz build
# tree) for a number of changes to that directory's zip, city, florist and
# notes files. Skipped, with a message, without a fuzz build tree.
set -euo pipefail
binary=$1
root=$2
work=$3
dirmill=$4
mknotes=$5
genrelease=$6
runs=${7:-150}
here=$root/shopseek/tests/fuzz
mkdir -p "$work"
# shellcheck source=../../../tests/fuzz/common.sh
source "$root/tests/fuzz/common.sh"
fuzz_require "search fuzzer"

# A small directory built once by the real dirmill, with empty notes files.
fuzz_book "$dirmill" "$genrelease"
[ -s "$pristine/fnotdat.pos" ] || "$mknotes" "$pristine" >/dev/null
# The target's own copy: its first search adds a note there.
cp -a "$pristine" "$scratch/base"

# Seeds: the untouched directory, and the damage the search must survive:
# a served-by count past the record, a served-by entry pointing into the
# middle of a florist record, a weight class out of range, a zip record
# shorter than its fixed part, a florist's product count past its record,
# a note's flag byte with every bit set, a name index whose leaves loop, a
# facility's served-by count and entry. A change is kind, file, record,
# offset and value, 10 bytes, little-endian; the offset counts from the
# record's 6-byte block header.
seeds=$scratch/seeds
mkdir -p "$seeds"
python3 - "$seeds" <<'PY'
import struct, sys
seeds = sys.argv[1]
def change(kind, file, record, offset, value):
    return struct.pack("<BBHHI", kind, file, record, offset, value)
header = 6
rows = {
    "untouched": b"",
    "zip-servedby-count": change(1, 0, 0, header + 50, 900),
    "city-servedby-count": change(1, 1, 0, header + 220, 0xFFFF),
    "zip-recbyt-mid-record": change(2, 0, 0, header + 108, 700),
    "city-recbyt-mid-record": change(2, 1, 0, header + 262, 1000),
    "weight-class": change(0, 0, 0, header + 108 + 6, 250),
    "zip-short-record": change(1, 0, 0, 4, 40),
    "city-short-record": change(1, 1, 0, 4, 100),
    "florist-product-count": change(1, 2, 0, header + 666, 9000),
    "florist-short-record": change(1, 2, 1, 4, 300),
    "note-flags": change(0, 3, 0, header + 12, 0xFF),
    # In an index file record and offset are one 32-bit offset: the right
    # link of the name index's last leaf in the book of 40 florists, led
    # back to the leaf before it.
    "name-leaf-loop": change(2, 6, 6656, 0, 3584),
    "facility-servedby-count": change(1, 8, 0, header + 310, 2000),
    "facility-recbyt": change(2, 8, 0, header + 352, 3),
}
for name, data in rows.items():
    with open(f"{seeds}/{name}", "wb") as f:
        f.write(data)
PY

fuzz_tree search-fuzz

SEARCH_FUZZ_PRISTINE=$scratch/base SEARCH_FUZZ_TREE=$tree \
  "$binary" -runs="$runs" -timeout=$fuzz_timeout -rss_limit_mb=2048 -max_len=160 -len_control=0 \
  -close_fd_mask=3 "$work/corpus" "$seeds"
echo "search fuzzer: no crash in $runs runs"
