#!/usr/bin/env bash
# build.sh [release|asan|fuzz] : configure and build into build/, build-asan/
# or build-fuzz/, warnings as errors. The release build first builds the fuzz
# tree (the libFuzzer targets, with clang++), whose binaries the release
# tree's fuzz tests run; where clang++ cannot build libFuzzer targets it says
# so, and those tests report themselves skipped.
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

build_fuzz() {
  timed "configure fuzz" cmake -S . -B build-fuzz -G Ninja -DTNZ_WERROR=ON -DTNZ_FUZZERS=ON -DCMAKE_BUILD_TYPE=Fuzz \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang >/dev/null
  timed "build fuzz" cmake --build build-fuzz -j "$jobs"
}

fuzz_dir=""
case "$kind" in
  # Line tables only (-g1): backtraces keep file and line, and the build
  # takes half the time full debug information costs.
  release)
    dir=build; cfg=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
    if fuzz_possible; then
      build_fuzz
      fuzz_dir=$PWD/build-fuzz
    else
      echo "no fuzz tree: clang++ cannot build libFuzzer targets here (scripts/install-deps.sh installs clang); the fuzz tests will be skipped"
    fi
    cfg+=("-DTNZ_FUZZ_DIR=$fuzz_dir") ;;
  asan)    dir=build-asan; cfg=(-DCMAKE_BUILD_TYPE=Asan -DTNZ_BUILD_BENCH=OFF -DTNZ_DEBUG_INFO=-g1) ;;
  fuzz)
    fuzz_possible || { echo "clang++ cannot build libFuzzer targets here (scripts/install-deps.sh installs clang)" >&2; exit 1; }
    build_fuzz
    exit 0 ;;
  *) echo "usage: $0 [release|asan|fuzz]" >&2; exit 2 ;;
esac
timed "configure $kind" cmake -S . -B "$dir" -G Ninja -DTNZ_WERROR=ON "${cfg[@]}" >/dev/null
timed "build $kind" cmake --build "$dir" -j "$jobs"
