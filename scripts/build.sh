#!/usr/bin/env bash
# build.sh [release|asan|fuzz] : configure and build into build/ or
# build-asan/, warnings as errors. The sanitizer tree (asan) is built with
# clang++ where clang++ can link libFuzzer targets: every target is then
# compiled for libFuzzer too, and the tree holds the fuzz targets (fuzzers/)
# that its fuzz tests run. Elsewhere it is built with the default compiler,
# says so, and its fuzz tests report themselves skipped. `fuzz` builds the
# sanitizer tree's fuzz targets alone.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/timing.sh
kind=${1:-release}
jobs=$(nproc)

# clang++ and its fuzzer runtime can link a libFuzzer target.
fuzz_possible() {
  command -v clang++ >/dev/null 2>&1 || return 1
  local probe status
  probe=$(mktemp -d)
  echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$probe/probe.cpp"
  clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1
  status=$?
  rm -rf "$probe"
  return $status
}

targets=()
case "$kind" in
  # Line tables only (-g1): backtraces keep file and line, and the build
  # takes half the time full debug information costs.
  release) dir=build; cfg=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG") ;;
  asan|fuzz)
    dir=build-asan; cfg=(-DCMAKE_BUILD_TYPE=Asan -DTNZ_BUILD_BENCH=OFF -DTNZ_DEBUG_INFO=-g1)
    if fuzz_possible; then
      cfg+=(-DTNZ_FUZZERS=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang)
    elif [ "$kind" = fuzz ]; then
      echo "clang++ cannot build libFuzzer targets here (scripts/install-deps.sh installs clang)" >&2
      exit 1
    else
      echo "no fuzz targets: clang++ cannot build libFuzzer targets here (scripts/install-deps.sh installs clang); the fuzz tests will be skipped"
      cfg+=(-DTNZ_FUZZERS=OFF)
    fi
    [ "$kind" = fuzz ] && targets=(--target fuzzers) ;;
  *) echo "usage: $0 [release|asan|fuzz]" >&2; exit 2 ;;
esac
timed "configure $kind" cmake -S . -B "$dir" -G Ninja -DTNZ_WERROR=ON "${cfg[@]}" >/dev/null
timed "build $kind" cmake --build "$dir" -j "$jobs" "${targets[@]}"
