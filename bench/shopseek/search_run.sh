#!/usr/bin/env bash
# Collecting and ranking the florists of the zip with the most served-by
# entries of the full-size book, in one process: shopseek's search core on
# the ISAM files against SQLite answering the same from the same records.
#
#   bash bench/shopseek/search_run.sh [build-dir] [runs]     (default: build 1000)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
runs=${2:-1000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source bench/shopseek/fullbook.sh
"$build/bench/shopseek/search_bench" "$work/db" "$runs"
