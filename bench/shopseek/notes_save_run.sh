#!/usr/bin/env bash
# notes_save_run.sh [BUILD_DIR] [ROUNDS]: the time of one notes save (the
# notes editor's rewrite of a florist note) with the save journal and
# without it, paired, on fresh notes files; median and range of each.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/mknotes/mknotes" "$work" >/dev/null
"$build/bench/shopseek/notes_save_bench" "$work" "${2:-50}"
