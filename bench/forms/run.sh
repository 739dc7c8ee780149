#!/usr/bin/env bash
# run.sh [build dir] [keys] [fake|bare|curses]: the forms engine's drawing
# figure (the engine's editor per key against ncurses' own wgetch+waddch
# loop). Naming one run does only that one, for strace or valgrind.
set -euo pipefail
build=${1:-build}
keys=${2:-10000}
ninja -C "$build" forms_bench demo_scr >/dev/null
"$build/bench/forms/forms_bench" "$build/tools/formsdemo/demo" "$keys" ${3:+"$3"}
