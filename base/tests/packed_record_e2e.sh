#!/usr/bin/env bash
# Runs the packed-record demo in a temporary directory and compares the
# record's bytes and the printed fields with the fixtures.
set -euo pipefail
demo=$1
fixtures=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$demo" record.bin > output.txt
od -An -v -tx1 record.bin | tr -s ' \n' ' ' | sed 's/^ //; s/ $//' > record.hex; echo >> record.hex
diff -u "$fixtures/packed_record.hex" record.hex
diff -u "$fixtures/packed_record.out" output.txt
echo "packed record: bytes and output as expected"
