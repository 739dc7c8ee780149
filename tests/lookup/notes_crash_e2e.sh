#!/usr/bin/env bash
# A notes save ended at every instant: the process that saves a florist or
# facility note (an add, a rewrite that moves the record, an F6 that changes
# the key, a delete) is killed by strace before its Nth pwrite64, for every
# N, and before its Nth fdatasync and its unlink; then a new process reads
# the note (before or after the save, never anything else), edits it
# without an ISAM error, both files check sound (as isamcheck --keys checks
# them), the phone has one record and no journal is left.
# With fail, the save's calls fail instead, and the save goes on as it can:
#   - a file-size limit (prlimit) halfway through each write the save
#     makes, so that the first write it stops writes part of its bytes, and
#     every write beyond it fails (EFBIG): the journal's, the data file's or
#     the index file's, whatever the undo then meets;
#   - its every pwrite64 from the Nth on (ENOSPC: a full disk, which fails
#     the roll back too), its Nth fdatasync (EIO) and its unlink (EIO), by
#     strace, for every N.
# (A lone write failing at each N, the roll back then written, is the size
# limits' case here, and the journal's unit test fails each write of every
# save alone in-process.)
# A save that fails says so (status 1) with the failing call's errno and
# "Nothing was saved", and the note is as before it; one that succeeds
# holds the new note. No journal is left but one whose roll back failed
# too, which the next open refuses (ISAM error 170) while the disk stays
# full and rolls back once it may write; then the checks above.
#   notes_crash_e2e.sh NOTES_DRIVER MKNOTES [SCENARIO [fail]]
# SCENARIO: one row of the table below, its name with _ for blanks
# (florist_add ...); without it (or "all"), every row.
set -uo pipefail
driver=$(realpath "$1")
mknotes=$(realpath "$2")
only=${3:-}
[ "$only" = all ] && only=
way=${4:-kill}
command -v strace >/dev/null || { echo "strace is not installed"; exit 77; }
# The sanitizers' leak check cannot run under ptrace and would end every
# traced run with status 1 (a build without them ignores this).
# traced COMMAND...: COMMAND with the leak check off. The runs are some
# hundreds a test, and a process started costs tens of milliseconds on a
# busy machine: the test starts no process that a shell word can replace
# (a function, not env; a fresh folder a run, not rm; a match, not grep).
leak_check_off=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
traced() { ASAN_OPTIONS=$leak_check_off "$@"; }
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

# fresh_work: $work, a new copy of $base. The copies are made sixteen at a
# time, one process a file for all of them (tee); new_base drops those left
# when $base changes, and the copies used go with the scenario.
fresh_work() {
  if [ "${#copies[@]}" = 0 ]; then
    local i file
    for ((i = works + 1; i <= works + 16; i++)); do copies+=("$tmp/work.$i"); done
    works=$((works + 16))
    mkdir "${copies[@]}" || fail "making copies of $base"
    for file in "$base"/*; do
      tee "${copies[@]/%//${file##*/}}" <"$file" >/dev/null || fail "copying $file"
    done
  fi
  work=${copies[0]}
  copies=("${copies[@]:1}")
}
new_base() { rm -rf "$tmp"/work.*; copies=(); }
works=0 copies=()
stopped_file='([a-z]*\.[a-z]*)>'  # a file of strace -y: 3</path/fnotjnl.pos>
not_rolled_back=$'could not be rolled back onto [^\n]*: No space left on device'

run_driver() {  # DIR CALL: one driver call as written in the table
  local dir=$1 call=$2
  eval "set -- $call"
  "$driver" "$dir" "$@"
}

# The state after a kill: what a new process finds and can do (one process
# reads the note, edits it, then checks the files as isamcheck --keys does;
# the test's own checks start no process, as they run some 150 times).
verify() {  # LABEL DIR KIND BEFORE AFTER
  local label=$1 dir=$2 kind=$3 before=$4 after=$5 shown out journals
  out=$("$driver" "$dir" "$kind-verify" "$phone" "edited after the crash" 2>&1)
  local rc=$?
  shown=${out%%$'\n'*}
  [ "$shown" = "$before" ] || [ "$shown" = "$after" ] ||
    { fail "$label: the note reads '$shown', neither before nor after the save (status $rc): $out"; return; }
  [ "$rc" = 0 ] && [ "$out" = "$shown"$'\n'"records 1" ] ||
    fail "$label: editing the note again and checking the files: status $rc: ${out#*$'\n'}"
  journals=$(compgen -G "$dir/*jnl*") && fail "$label: a journal is left: $journals"
}

# The save of the row run whole under strace (trace=CALLS) in a copy of
# base: its calls, with their files (-y), in $tmp/trace.
trace_save() {  # CALLS
  fresh_work
  traced strace -f -qq -y -s 0 -e signal=none -o "$tmp/trace" -e trace="$1" \
    "$driver" "$work" "${save_args[@]}" >/dev/null 2>&1 || fail "$name: tracing the save"
}

# The save of the row in a copy of base made to fail by PREFIX (the command
# it is run under), errno ERRNO; KEEPS: yes when its roll back may fail too
# (a journal then stays). Its outcome checked, then verify.
failed_save() {  # LABEL ERRNO KEEPS PREFIX...
  local label=$1 errno=$2 keeps=$3 out rc expected journal
  shift 3
  fresh_work
  out=$(trap '' XFSZ && "$@" "$driver" "$work" "${save_args[@]}" 2>&1)
  rc=$?
  case $rc in
    0) expected=$after ;;
    1)
      expected=$before
      failed=$((failed + 1))
      [[ $out == *"(Operating System errno=$errno "* && $'\n'$out == *$'\n'"Nothing was saved"* ]] ||
        fail "$label: the report does not say that nothing was saved, and why: $out"
      ;;
    *) fail "$label: status $rc: $out"; return ;;
  esac
  journal=$(compgen -G "$work/*jnl*")
  if [ -n "$journal" ] && [ "$rc" = 0 ]; then
    # A journal that could not be removed is cut to nothing: it undoes nothing.
    [ ! -s "$journal" ] || fail "$label: the save is told done, and its journal would undo it"
  elif [ -n "$journal" ]; then
    [ "$keeps" = yes ] || fail "$label: a journal is left: $journal"
    kept=$((kept + 1))
    [[ $'\n'$out == *$'\n'"Nothing was saved, and the save could not be rolled back now (No space left on device): "* ]] ||
      fail "$label: the report does not say that the journal is kept: $out"
    # The disk still full: the next open refuses the files and keeps the journal.
    cp "$journal" "$tmp/kept.jnl"
    out=$(traced strace -f -qq -o /dev/null -e trace=pwrite64 -e inject=pwrite64:error=ENOSPC \
      "$driver" "$work" "$kind-show" "$phone" 2>&1)
    rc=$?
    [ "$rc" = 1 ] && [[ $'\n'$out == *$'\n'"Isam database error 170 "* && $out =~ $not_rolled_back ]] ||
      fail "$label: an open on the full disk: status $rc: $out"
    cmp -s "$journal" "$tmp/kept.jnl" || fail "$label: the open on the full disk changed the journal"
  fi
  verify "$label" "$work" "$kind" "$expected" "$expected"
}

# The save of the row made to fail at each of its calls, as the header says.
fail_saves() {
  local limits=() limit at length line log step n count steps=() undone=0 before_failed
  trace_save pwrite64
  # Halfway through each write, which writes part of its bytes (a limit
  # below the headers, 64 bytes, would stop the open, not the save).
  while IFS= read -r line; do
    [[ $line =~ pwrite64\([0-9]+\<[^\>]*\>,\ .*,\ ([0-9]+),\ ([0-9]+)\)\ += ]] || continue
    length=${BASH_REMATCH[1]} at=${BASH_REMATCH[2]}
    limit=$((at + length / 2))
    [ "$limit" -ge 64 ] && limits+=("$limit")
  done <"$tmp/trace"
  mapfile -t limits < <(printf '%s\n' "${limits[@]}" | sort -nu)
  failed=0 kept=0
  for limit in "${limits[@]}"; do
    before_failed=$failed
    failed_save "$name, a size limit of $limit bytes" 27 no traced strace -f -qq -y -s 0 \
      -e signal=none -o "$tmp/limited" -e trace=pwrite64 prlimit --fsize="$limit"
    [ "$failed" -gt "$before_failed" ] || continue
    # The files whose writes the limit stopped in a save that failed (a
    # write that grows a file ahead of need may fail, and the save go on).
    while IFS= read -r line; do
      [[ $line == *"= -1 EFBIG"* && $line =~ $stopped_file ]] || continue
      case ${BASH_REMATCH[1]} in
        ?notjnl.*) step="the journal" ;;
        ?notdat.*) step="the data file" ;;
        ?notidx.*) step="the index file" ;;
      esac
      [[ " ${steps[*]} " == *" $step "* ]] || steps+=("$step")
    done <"$tmp/limited"
    # A write of the undo failed too.
    log=
    [ -f "$work/cterror.log" ] && IFS= read -r -d '' log <"$work/cterror.log"
    [[ $'\n'$log == *$'\n'"Isam database error 105 "* ]] && undone=$((undone + 1))
  done
  echo "$name: ${#limits[@]} size limits: $failed saves failed, at writes of ${steps[*]}; an undo failed in $undone"
  [ "$failed" -ge 2 ] || fail "$name: fewer than two saves failed at a size limit"
  [ "${#steps[@]}" -ge 2 ] || fail "$name: the size limits stopped writes of fewer than two files: ${steps[*]}"
  # Every write from one on, or each other call alone.
  for call in "pwrite64 ENOSPC 28 yes +" "fdatasync EIO 5 no" "unlink EIO 5 no"; do
    read -r syscall error errno keeps from <<<"$call"
    trace_save "$syscall"
    count=$(grep -c "^[0-9]* *$syscall(" "$tmp/trace")
    failed=0 kept=0
    for n in $(seq 1 "$count"); do
      failed_save "$name, $syscall $n${from:-} failing with $error" "$errno" "$keeps" traced strace -f -qq \
        -o /dev/null -e trace="$syscall" -e inject="$syscall":error="$error":when="$n${from:-}"
    done
    echo "$name: $syscall $error at each of $count calls${from:+ and after}: $failed saves failed, $kept journals kept"
    [ "$syscall" = unlink ] || [ "$failed" -ge 2 ] || fail "$name: fewer than two failed saves with $syscall $error"
    [ "$keeps" = no ] || [ "$kept" -ge 1 ] || fail "$name: no roll back failed with $syscall $error${from:+ and after}"
  done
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
  new_base
  eval "save_args=($save)"
  if [ "$way" = fail ]; then
    fail_saves
    continue
  fi
  for syscall in pwrite64 fdatasync unlink; do
    killed=0
    for n in $(seq 1 400); do
      fresh_work
      # (The shell's own word on the killed job goes too.)
      { (eval "set -- $save" && export ASAN_OPTIONS=$leak_check_off && exec strace -f -qq -o /dev/null -e trace="$syscall" \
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
[ "$failures" = 0 ] || exit 1
[ "$way" = fail ] && echo "notes saves that fail at any call leave the notes as they were" ||
  echo "notes saves survive a kill at every write"
