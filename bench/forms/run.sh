#!/usr/bin/env bash
# run.sh [build dir] [keys]: the forms engine's drawing figure.
set -euo pipefail
build=${1:-build}
keys=${2:-10000}
here=$(cd "$(dirname "$0")" && pwd)
ninja -C "$build" forms_bench demo_scr >/dev/null
"$build/bench/forms/forms_bench" "$build/tools/formsdemo/demo" "$keys"
