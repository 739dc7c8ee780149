#!/usr/bin/env bash
# isamcheck --repair cut off while it puts its rebuilt pair in place, on a
# florist notes pair that has seen moving rewrites and deletes (so that the
# rebuilt index names other positions than the old one): the repair kills
# itself, through its seam, before each of its syncs and renames in turn.
# Then a new process reads every note saved before the repair, a save is
# reported done and reads back, and a second repair finds nothing lost.
# Where the kill left the rebuilt index beside the old data file, the same
# files without the rebuilt data file waiting beside them are refused: no
# note is answered from them and no save reported done, until a repair
# rebuilds them from the data file alone.
#   notes_repair_cut_e2e.sh NOTES_DRIVER MKNOTES ISAMCHECK
set -uo pipefail
driver=$(realpath "$1")
mknotes=$(realpath "$2")
isamcheck=$(realpath "$3")
tmp=$(mktemp -d "${TMPDIR:-/tmp}/notes_repair_cut.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

long=$(printf 'a note long enough that its record cannot grow in place %.0s' 1 2 3 4 5)
declare -A expected  # phone -> what florist-show says

save() {  # DIR PHONE TEXT: a save reported done (status 0, no message)
  local out
  out=$("$driver" "$1" florist-edit "$2" "$3" 2>&1)
  [ $? = 0 ] && [ -z "$out" ]
}

# Every note reads what was saved (one new process reads them all).
check_notes() {  # LABEL DIR
  local phones=("${!expected[@]}") shown i wrong=0
  mapfile -t shown < <("$driver" "$2" florist-show "${phones[@]}" 2>&1)
  for i in "${!phones[@]}"; do
    [ "${shown[i]-}" = "${expected[${phones[i]}]}" ] ||
      { wrong=$((wrong + 1)); echo "  ${phones[i]}: '${shown[i]-}'" >&2; }
  done
  [ "$wrong" = 0 ] || fail "$1: $wrong of ${#expected[@]} notes do not read as saved"
}

# A repair that ends whole: status 0, nothing lost, no leftovers, sound files.
check_repair() {  # LABEL DIR
  local out
  out=$("$isamcheck" --repair "$2/fnotdat.pos" 2>&1) || fail "$1: the repair: status $?: $out"
  grep -q " 0 lost" <<<"$out" || fail "$1: the repair: $out"
  out=$("$isamcheck" --quiet --keys "$2/fnotdat.pos" 2>&1) || fail "$1: isamcheck --keys: $out"
  ! ls -A "$2" | grep -q -e fnotnew -e '^\.isamrepair' || fail "$1: left behind: $(ls -A "$2" | tr '\n' ' ')"
}

# --- the notes: adds, moving rewrites, deletes --------------------------------
base=$tmp/base
mkdir -p "$base"
"$mknotes" "$base" >/dev/null || fail "mknotes"
for i in $(seq 10 23); do
  save "$base" "31255500$i" "note $i" || fail "saving note $i"
  expected[31255500$i]="flags 4 text note $i"
done
for i in $(seq 10 3 23); do
  save "$base" "31255500$i" "$long $i" || fail "rewriting note $i"
  expected[31255500$i]="flags 4 text $long $i"
done
for i in 12 17; do
  save "$base" "31255500$i" "" || fail "deleting note $i"
  expected[31255500$i]="none"
done
check_notes "before the repair" "$base"

# --- a repair cut off at each step ----------------------------------------------
killed=0
mismatched=0
for n in $(seq 1 40); do
  work=$tmp/work
  rm -rf "$work" && cp -a "$base" "$work"
  # (The shell's own word on the killed job goes too.)
  { ISAMCHECK_TEST_KILL_AT=$n "$isamcheck" --repair "$work/fnotdat.pos" >"$tmp/cut.out" 2>&1; } 2>/dev/null
  rc=$?
  [ "$rc" = 0 ] && break  # no nth step: the repair ran whole
  [ "$rc" = 137 ] || { fail "step $n: status $rc: $(cat "$tmp/cut.out")"; break; }
  killed=$((killed + 1))
  label="cut off at step $n"

  # The rebuilt index beside the old data file, and nothing waiting to end
  # it: refused, never answered from.
  if ! "$isamcheck" --quiet --keys "$work/fnotdat.pos" >"$tmp/keys.out" 2>&1 &&
    grep -q "made for another data file" "$tmp/keys.out"; then
    mismatched=$((mismatched + 1))
    lone=$tmp/lone
    rm -rf "$lone" && cp -a "$work" "$lone" && rm -f "$lone/fnotnew.pos"
    answered=0
    for phone in "${!expected[@]}"; do
      shown=$("$driver" "$lone" florist-show "$phone" 2>&1) && answered=$((answered + 1))
    done
    [ "$answered" = 0 ] || fail "$label, without the rebuilt data file: $answered notes answered"
    grep -q "171" <<<"$shown" || fail "$label, without the rebuilt data file: the refusal: $shown"
    ! save "$lone" 3125550099 "saved on a mismatched pair" || fail "$label: a save on a mismatched pair reported done"
    out=$("$isamcheck" --repair "$lone/fnotdat.pos" 2>&1) ||
      fail "$label, without the rebuilt data file: the repair: status $?: $out"
    grep -q "made for another data file" <<<"$out" || fail "$label: the repair does not say why: $out"
    check_notes "$label, repaired without the rebuilt data file" "$lone"
    check_repair "$label, repaired without the rebuilt data file" "$lone"
  fi

  check_notes "$label" "$work"
  save "$work" 3125550077 "saved after the cut" || fail "$label: a save after the cut"
  save "$work" 3125550011 "$long rewritten after the cut" || fail "$label: a rewrite after the cut"
  expected[3125550077]="flags 4 text saved after the cut"
  old11=${expected[3125550011]}
  expected[3125550011]="flags 4 text $long rewritten after the cut"
  check_repair "$label" "$work"
  check_notes "$label, saved and repaired again" "$work"
  unset 'expected[3125550077]'
  expected[3125550011]=$old11
done
echo "the repair cut off at each of $killed steps; $mismatched left the index beside the old data file"
# The backup copies' syncs, the rebuilt files' syncs, three renames and two
# folder syncs.
[ "$killed" -ge 9 ] || fail "only $killed steps to cut the repair off at"
[ "$mismatched" -ge 1 ] || fail "no step left the rebuilt index beside the old data file"

[ "$failures" = 0 ] && echo "every note saved before a repair cut off reads, and no mismatched pair answers" || exit 1
