# Shared by the run scripts of the libFuzzer targets: sourced, never run.
# The script sets `work` (its work folder) before sourcing. The work folder
# keeps what later runs reuse (the target, its corpus, the small book);
# whatever a run writes for itself alone goes into $scratch, a folder made
# for this run by mktemp and removed when the script ends.
#
# fuzz_require <name>: ends the script with status 0 and a message where the
#   compiler ($FUZZ_CXX, default clang++) or its fuzzer runtime is missing.
# fuzz_build <binary>: builds <binary> from the array `sources`, with the
#   extra compile flags of the array `cflags` and link flags of `ldflags`,
#   when it is missing or older than a source or a file of the array
#   `headers`. One object per source, built side by side (the sanitizers make
#   each compile slow) and shared with the other targets of the build tree.
# fuzz_book <dirmill> <genrelease.py>: a small directory (40 florists) built
#   by the real dirmill in $work/pristine, once (again when dirmill is newer);
#   the generator's summary in $work/summary.txt.
# fuzz_tree <name>: a scratch folder for the changed files in $tree (in
#   /dev/shm where it can be), removed when the script ends.

cxx=${FUZZ_CXX:-clang++}
sources=() headers=() cflags=() ldflags=()
scratch=$(mktemp -d -t fuzz.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

fuzz_require() {
  local name=$1
  if ! command -v "$cxx" >/dev/null 2>&1; then
    echo "$name skipped: $cxx not found"
    exit 0
  fi
  mkdir -p "$work/corpus"
  local probe=$scratch/probe.cpp
  echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$probe"
  if ! "$cxx" -fsanitize=fuzzer "$probe" -o "$scratch/probe" >/dev/null 2>&1; then
    echo "$name skipped: $cxx cannot build libFuzzer targets (libclang-rt missing?)"
    exit 0
  fi
}

# The object of a source: in the build tree's fuzz-objects folder (the
# nearest folder above the work folder that holds a CMakeCache.txt), named by
# the source and a digest of the compiler, the flags and the source's path,
# so that the targets that compile a source alike share one object.
fuzz_object() {
  local key
  key=$(printf '%s\n' "$cxx" "$FUZZ_CFLAGS" "$1" | sha1sum | cut -c1-12)
  echo "$FUZZ_OBJECTS/$(basename "$(dirname "$1")")-$(basename "$1" .cpp)-$key.o"
}

# Compiles one source when its object is missing or older than the source or
# the newest header; a lock per object keeps two targets built side by side
# from compiling it twice (the second waits and finds it made).
fuzz_compile() {
  local object
  object=$(fuzz_object "$1")
  exec 9>"$object.lock"
  flock 9
  if [ -e "$object" ] && ! [ "$1" -nt "$object" ] &&
    { [ -z "$FUZZ_NEWEST" ] || ! [ "$FUZZ_NEWEST" -nt "$object" ]; }; then
    return 0
  fi
  # shellcheck disable=SC2086
  "$cxx" -std=c++20 -gline-tables-only -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    $FUZZ_CFLAGS -c "$1" -o "$object.$$" && mv -f "$object.$$" "$object"
}

fuzz_build() {
  local binary=$1 f stale=0
  [ -x "$binary" ] || stale=1
  for f in "${sources[@]}" "${headers[@]}"; do
    if [ "$f" -nt "$binary" ]; then stale=1; fi
  done
  [ $stale -eq 1 ] || return 0
  FUZZ_OBJECTS=$work
  while [ "$FUZZ_OBJECTS" != / ] && [ ! -e "$FUZZ_OBJECTS/CMakeCache.txt" ]; do
    FUZZ_OBJECTS=$(dirname "$FUZZ_OBJECTS")
  done
  [ "$FUZZ_OBJECTS" = / ] && FUZZ_OBJECTS=$work
  FUZZ_OBJECTS=$FUZZ_OBJECTS/fuzz-objects
  mkdir -p "$FUZZ_OBJECTS"
  FUZZ_CFLAGS="${cflags[*]}"
  FUZZ_NEWEST=""
  [ ${#headers[@]} -eq 0 ] || FUZZ_NEWEST=$(ls -t "${headers[@]}" | head -1)
  export cxx FUZZ_OBJECTS FUZZ_CFLAGS FUZZ_NEWEST
  export -f fuzz_object fuzz_compile
  printf '%s\n' "${sources[@]}" | xargs -P "$(nproc)" -I{} bash -c 'fuzz_compile "$1"' _ {}
  local objects=()
  for f in "${sources[@]}"; do objects+=("$(fuzz_object "$f")"); done
  "$cxx" -fsanitize=fuzzer,address,undefined "${objects[@]}" -o "$binary" "${ldflags[@]}"
}

fuzz_book() {
  local dirmill=$1 genrelease=$2
  pristine=$work/pristine
  if [ ! -s "$pristine/flordat.qnl" ] || [ "$dirmill" -nt "$pristine/flordat.qnl" ]; then
    rm -rf "$pristine" "$work/release"
    mkdir -p "$pristine"
    python3 "$genrelease" --root "$work/release" --florists 40 --summary "$work/summary.txt" >/dev/null
    (cd "$pristine" && "$dirmill" -f "$work/release/dirmill.params" </dev/null >/dev/null 2>"$scratch/dirmill.err") ||
      { echo "dirmill failed"; cat "$scratch/dirmill.err"; exit 1; }
  fi
}

fuzz_tree() {
  local shm=/dev/shm
  [ -d "$shm" ] && [ -w "$shm" ] || shm=$work
  tree=$(mktemp -d "$shm/$1.XXXXXX")
  trap 'rm -rf "$tree" "$scratch"' EXIT
  trap 'exit 1' INT TERM
}
