# Shared by the run scripts of the libFuzzer targets: sourced, never run.
# The script sets `binary` (the fuzzer, from the fuzz build tree, or "-"
# where there is none) and `work` (its work folder) before sourcing. The
# work folder keeps what later runs reuse (the corpus, the small book);
# whatever a run writes for itself alone goes into $scratch, a folder made
# for this run by mktemp and removed when the script ends.
#
# fuzz_require <name>: ends the script as skipped (status 77) where there is
#   no fuzz build tree, and as failed where the tree lacks the fuzzer.
# fuzz_book <dirmill> <genrelease.py>: a small directory (40 florists) built
#   by the real dirmill in $work/pristine, once (again when dirmill is newer);
#   the generator's summary in $work/summary.txt.
# fuzz_tree <name>: a scratch folder for the changed files in $tree (in
#   /dev/shm where it can be), removed when the script ends.
#
# The runs are counted (-runs), never timed, so that a busy machine makes a
# run slower, not shorter or failed; a single input still has a bound
# (-timeout) that only a hang reaches.
fuzz_timeout=120

scratch=$(mktemp -d -t fuzz.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

fuzz_require() {
  local name=$1
  if [ "$binary" = - ]; then
    echo "SKIPPED: $name: no fuzz build tree (scripts/build.sh builds build-fuzz/ where clang++ can build libFuzzer targets)"
    exit 77
  fi
  if [ ! -x "$binary" ]; then
    echo "$name: $binary is missing: build the fuzz tree (bash scripts/build.sh fuzz)"
    exit 1
  fi
  mkdir -p "$work/corpus"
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
