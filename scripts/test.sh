#!/usr/bin/env bash
# Installs what the build needs, builds, and runs every test: once normally and
# once under AddressSanitizer and UndefinedBehaviorSanitizer.
#
# One phase at a time: the tests are as busy as a build, and a test run beside
# the sanitizer build was measured to take longer than the two in turn.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/timing.sh
began=$(date +%s)
timed "install-deps" bash scripts/install-deps.sh
jobs=$(nproc)
# The build trees below use Ninja, which makes the folder of every output
# itself; Make, CMake's default generator, does not. The targets that write
# generated files are built once with Make too.
echo "== generated files (Unix Makefiles)"
timed "configure make" cmake -S . -B build-make -G "Unix Makefiles" -DTNZ_WERROR=ON -DTNZ_BUILD_BENCH=OFF >/dev/null
timed "build make" cmake --build build-make -j "$jobs" --target generated_files
for kind in release asan; do
  bash scripts/build.sh "$kind"
  dir=build-asan; skip=()
  # The fuzz tests run in the sanitizer tree, which holds the fuzz targets.
  [ "$kind" = release ] && { dir=build; skip=(-LE fuzz); }
  echo "== tests ($kind)"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    timed "tests $kind" ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 300 "${skip[@]}"
done
echo "== time: total $(( $(date +%s) - began ))s" >&2
