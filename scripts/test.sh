#!/usr/bin/env bash
# Installs what the build needs, builds, and runs every test: once normally and
# once under AddressSanitizer and UndefinedBehaviorSanitizer.
#
# The phases overlap where one would leave processors idle: the Make tree's
# generated files are built beside the release tree, and the release tree's
# tests run while the sanitizer tree builds. Each background phase writes a
# log of its own, shown whole once it ends.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/timing.sh
began=$(date +%s)
timed "install-deps" bash scripts/install-deps.sh
jobs=$(nproc)
# A python3 that is a version manager's shim (pyenv's) runs shell scripts
# before the interpreter, a second of processor time at each start; the
# tests start it hundreds of times: they get the interpreter itself.
python_dir=$(dirname "$(python3 -c 'import sys; print(sys.executable)')")
export PATH="$python_dir:$PATH"
logs=$(mktemp -d)
# A phase that fails ends the run, and the one still in the background too.
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$logs"' EXIT

# background NAME COMMAND...: runs COMMAND with its output in NAME's log.
background() {
  local name=$1
  shift
  "$@" >"$logs/$name.log" 2>&1 &
  eval "pid_$name=$!"
}
# finish NAME: waits for NAME, shows its log; its status.
finish() {
  local pid status=0
  eval "pid=\$pid_$1"
  wait "$pid" || status=$?
  cat "$logs/$1.log"
  return $status
}

# The build trees below use Ninja, which makes the folder of every output
# itself; Make, CMake's default generator, does not. The targets that write
# generated files are built once with Make too.
make_tree() {
  echo "== generated files (Unix Makefiles)"
  timed "configure make" cmake -S . -B build-make -G "Unix Makefiles" -DTNZ_WERROR=ON -DTNZ_BUILD_BENCH=OFF >/dev/null
  timed "build make" cmake --build build-make -j "$jobs" --target generated_files
}

run_tests() {  # run_tests release|asan
  local dir=build-asan skip=()
  # The fuzz tests run in the sanitizer tree, which holds the fuzz targets.
  [ "$1" = release ] && { dir=build; skip=(-LE fuzz); }
  echo "== tests ($1)"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    timed "tests $1" ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 300 "${skip[@]}"
}

background make make_tree
bash scripts/build.sh release
finish make
background release_tests run_tests release
bash scripts/build.sh asan
finish release_tests
run_tests asan
echo "== time: total $(( $(date +%s) - began ))s" >&2
