#!/usr/bin/env bash
# A notes save ended at every instant: the process that saves a florist or
# facility note (an add, a rewrite that moves the record, an F6 that changes
# the key, a delete) is killed by strace before its Nth pwrite64, for every
# N, and before its Nth fdatasync and its unlink; then a new process reads
# the note (before or after the save, never anything else), edits it
# without an ISAM error, isamcheck --keys finds both files sound, the phone
# has one record and no journal is left.
#   notes_crash_e2e.sh NOTES_DRIVER MKNOTES ISAMCHECK [SCENARIO]
# SCENARIO: one row of the table below, its name with _ for blanks
# (florist_add ...); without it, every row.
set -uo pipefail
driver=$(realpath "$1")
mknotes=$(realpath "$2")
isamcheck=$(realpath "$3")
only=${4:-}
command -v strace >/dev/null || { echo "strace is not installed"; exit 77; }
# The sanitizers' leak check cannot run under ptrace and would end every
# traced run with status 1 (a build without them ignores this).
traced_env=(env "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0")
tmp=$(mktemp -d "${TMPDIR:-/tmp}/notes_crash.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

phone=3125550001
neighbour=3125550002
long=$(printf 'a note long enough that its record cannot grow in place %.0s' 1 2 3 4 5)

# name | kind | setup (";"-separated driver calls) | the save killed | before | after
scenarios=(
  "florist add|florist||florist-edit $phone 'added text'|none|flags 4 text added text"
  "florist moving rewrite|florist|florist-edit $phone short;florist-edit $neighbour neighbour|florist-edit $phone '$long'|flags 4 text short|flags 4 text $long"
  "florist F6 key change|florist|florist-edit $phone 'marked text'|florist-mark $phone|flags 4 text marked text|flags 5 text marked text"
  "florist delete|florist|florist-edit $phone doomed|florist-edit $phone ''|flags 4 text doomed|none"
  "facility add|facility||facility-edit $phone 'added text'|none|text added text"
  "facility moving rewrite|facility|facility-edit $phone short;facility-edit $neighbour neighbour|facility-edit $phone '$long'|text short|text $long"
  "facility delete|facility|facility-edit $phone doomed|facility-edit $phone ''|text doomed|none"
)

run_driver() {  # DIR CALL: one driver call as written in the table
  local dir=$1 call=$2
  eval "set -- $call"
  "$driver" "$dir" "$@"
}

# The state after a kill: what a new process finds and can do (one process
# reads the note, then edits it; the test's own checks start no process, as
# they run some 150 times).
verify() {  # LABEL DIR KIND BEFORE AFTER
  local label=$1 dir=$2 kind=$3 before=$4 after=$5 shown out data line copies=0 journals
  out=$("$driver" "$dir" "$kind-show-edit" "$phone" "edited after the crash" 2>&1) ||
    { fail "$label: reading and editing the note: $out"; return; }
  shown=${out%%$'\n'*}
  [ "$shown" = "$before" ] || [ "$shown" = "$after" ] ||
    { fail "$label: the note reads '$shown', neither before nor after the save"; return; }
  [ "$out" = "$shown" ] || fail "$label: editing the note again said: ${out#*$'\n'}"
  [ "$kind" = florist ] && data=$dir/fnotdat.pos || data=$dir/hnotdat.hsp
  # One run checks the keys and lists the records.
  out=$("$isamcheck" --quiet --keys --dump "$data" 2>&1) || fail "$label: isamcheck --keys: $(grep -v '^record ' <<<"$out")"
  while IFS= read -r line; do
    [[ $line == "record "*" data=$phone"* ]] && copies=$((copies + 1))
  done <<<"$out"
  [ "$copies" = 1 ] || fail "$label: $copies records for the phone"
  journals=$(compgen -G "$dir/*jnl*") && fail "$label: a journal is left: $journals"
}

ran=0
for row in "${scenarios[@]}"; do
  IFS='|' read -r name kind setup save before after <<<"$row"
  [ -z "$only" ] || [ "$only" = "${name// /_}" ] || continue
  ran=$((ran + 1))
  base=$tmp/base
  rm -rf "$base" && mkdir -p "$base"
  "$mknotes" "$base" >/dev/null || { fail "$name: mknotes"; continue; }
  IFS=';' read -r -a calls <<<"$setup"
  for call in "${calls[@]}"; do
    [ -z "$call" ] || run_driver "$base" "$call" >/dev/null || fail "$name: setting up: $call"
  done
  [ "$("$driver" "$base" "$kind-show" "$phone")" = "$before" ] || { fail "$name: the note before the save"; continue; }
  for syscall in pwrite64 fdatasync unlink; do
    killed=0
    for n in $(seq 1 400); do
      work=$tmp/work
      rm -rf "$work" && cp -a "$base" "$work"
      # (The shell's own word on the killed job goes too.)
      { (eval "set -- $save" && exec "${traced_env[@]}" strace -f -qq -o /dev/null -e trace="$syscall" \
          -e inject="$syscall":signal=KILL:when="$n" "$driver" "$work" "$@") >/dev/null 2>&1; } 2>/dev/null
      rc=$?
      if [ "$rc" = 0 ]; then
        # No Nth call: the save ran whole.
        [ "$("$driver" "$work" "$kind-show" "$phone")" = "$after" ] || fail "$name: the save itself did not write"
        break
      fi
      [ "$rc" = 137 ] || { fail "$name: $syscall $n: status $rc"; break; }
      killed=$((killed + 1))
      verify "$name, killed before $syscall $n" "$work" "$kind" "$before" "$after"
    done
    echo "$name: killed before each of $killed ${syscall} calls"
    [ "$syscall" = unlink ] || [ "$killed" -ge 2 ] || fail "$name: fewer than two $syscall calls to kill at"
  done
done
[ "$ran" -gt 0 ] || fail "no scenario named $only"
[ "$failures" = 0 ] && echo "notes saves survive a kill at every write" || exit 1
