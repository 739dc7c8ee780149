#!/usr/bin/env bash
# build.sh [release|asan] : configure and build into build/ or build-asan/,
# warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-release}
jobs=$(nproc)
case "$kind" in
  # Line tables only (-g1): backtraces keep file and line, and the build
  # takes half the time full debug information costs.
  release) dir=build;      cfg=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG") ;;
  asan)    dir=build-asan; cfg=(-DCMAKE_BUILD_TYPE=Asan -DTNZ_BUILD_BENCH=OFF -DTNZ_DEBUG_INFO=-g1) ;;
  *) echo "usage: $0 [release|asan]" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" -G Ninja -DTNZ_WERROR=ON "${cfg[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
