#!/usr/bin/env bash
# isamcheck --repair run while other processes save notes: no save that a
# process reported done may be missing from the repaired files.
#   1. A repair held, through its seam, before it reads the pair: saves
#      started then are refused (status 1, never a success), the repair
#      ends with status 0, and every note saved before is there.
#   2. Four processes saving notes one after another while repairs run in a
#      loop until they are done: every save reported done is in the files,
#      and the files are sound.
#   3. (with strace) A process that opened the data file before a repair
#      renamed its rebuilt file over it and takes its lock slot after the
#      repair: its save is refused, never written into the replaced file.
#   4. In a folder named "the shop's notes", the way on that a repair that
#      cannot go on prints, run as printed: the copy of a data file gone put
#      back (cp -p); a data file whose records cannot be read (empty, cut
#      short, a text file, the index file), told why, moved aside and new
#      empty notes made (mv, mknotes). A data file larger than the memory
#      the repair and the check may have, told, never an end of the process.
#   With REFUSE_UNSHARE, all of it with unshare(2) refused (EPERM), as a
#   container's seccomp profile refuses it (that filter; where none can be
#   had, the repair's own seam): every repair writes from the process's
#   working folder and comes back to it.
#   notes_repair_e2e.sh NOTES_DRIVER MKNOTES ISAMCHECK [REFUSE_UNSHARE]
set -uo pipefail
driver=$(realpath "$1")
mknotes=$(realpath "$2")
isamcheck=$(realpath "$3")
tmp=$(mktemp -d "${TMPDIR:-/tmp}/notes_repair.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
if [ $# -ge 4 ]; then
  refuse_unshare=$(realpath "$4")
  if "$refuse_unshare" 1 true; then
    refused="$(printf '%q' "$refuse_unshare") 1"
  else
    echo "no seccomp filter here: unshare refused by the repair's seam"
    refused="env ISAMCHECK_TEST_UNSHARE_ERRNO=1"
  fi
  printf '#!/usr/bin/env bash\nexec %s %q "$@"\n' "$refused" "$isamcheck" >"$tmp/isamcheck"
  chmod +x "$tmp/isamcheck"
  isamcheck=$tmp/isamcheck
fi

# A save reported done: status 0 and no outcome message. Its phone and text
# go to the list of saves that must be found at the end.
save() {  # DIR PHONE TEXT ACKED_LIST
  local out
  out=$("$driver" "$1" florist-edit "$2" "$3" 2>&1)
  local rc=$?
  if [ "$rc" = 0 ] && [ -z "$out" ]; then
    echo "$2|$3" >>"$4"
  elif [ "$rc" = 0 ]; then
    # Not saved, and told so: the note is in use.
    :
  elif [ "$rc" != 1 ]; then
    echo "status $rc: $out" >>"$4.odd"
  fi
  return "$rc"
}

# Every save in the list is what the note reads now.
check_saved() {  # LABEL DIR ACKED_LIST
  local phone text shown missing=0
  while IFS='|' read -r phone text; do
    shown=$("$driver" "$2" florist-show "$phone" 2>&1)
    [ "$shown" = "flags 4 text $text" ] || { missing=$((missing + 1)); echo "  $phone: '$shown', saved '$text'" >&2; }
  done <"$3"
  [ "$missing" = 0 ] || fail "$1: $missing of $(wc -l <"$3") saves reported done are missing"
  [ ! -s "$3.odd" ] || fail "$1: saves ended oddly: $(cat "$3.odd")"
  local out
  out=$("$isamcheck" --quiet --keys "$2/fnotdat.pos" 2>&1) || fail "$1: isamcheck --keys: $out"
}

# --- 1. saves during a held repair ------------------------------------------
dir=$tmp/held
mkdir -p "$dir"
"$mknotes" "$dir" >/dev/null || fail "mknotes"
acked=$tmp/held.acked
: >"$acked"
for i in 1 2 3; do
  save "$dir" "31255500$i$i" "before the repair $i" "$acked" || fail "a save before the repair: status $?"
done
fifo=$tmp/hold
mkfifo "$fifo"
ISAMCHECK_HOLD_FIFO=$fifo "$isamcheck" --repair "$dir/fnotdat.pos" >"$tmp/repair.out" 2>&1 &
repair=$!
if read -r -t 120 line <"$fifo" && [ "$line" = held ]; then
  pids=()
  for i in 4 5 6 7; do
    save "$dir" "31255500$i$i" "during the repair $i" "$acked" &
    pids+=($!)
  done
  refused=0
  for p in "${pids[@]}"; do
    wait "$p"
    [ $? = 1 ] && refused=$((refused + 1))
  done
  [ "$refused" = 4 ] || fail "held repair: $refused of 4 saves refused (the others went into the file being replaced?)"
  # A note edited before the repair, edited again while it is held.
  save "$dir" 3125550011 "changed during the repair" "$acked"
  [ $? = 1 ] || fail "held repair: a rewrite during the repair was not refused"
  echo go >"$fifo"
else
  fail "the repair never held"
fi
wait "$repair"
rc=$?
[ "$rc" = 0 ] || fail "held repair: status $rc: $(cat "$tmp/repair.out")"
grep -q "3 records found, 3 named by the index, 0 lost" "$tmp/repair.out" ||
  fail "held repair: $(cat "$tmp/repair.out")"
check_saved "held repair" "$dir" "$acked"
echo "held repair: $(wc -l <"$acked") saves reported done"

# --- 2. savers and repairs in a loop ----------------------------------------
dir=$tmp/loop
mkdir -p "$dir"
"$mknotes" "$dir" >/dev/null || fail "mknotes"
acked=$tmp/loop.acked
: >"$acked"
saver() {  # N
  local k
  for k in $(seq 10 17); do
    # A new note, then a rewrite of the one saved before it.
    save "$dir" "312550$1$k$1" "saver $1 note $k" "$acked.$1"
    [ "$k" -gt 10 ] && save "$dir" "312550$1$((k - 1))$1" "saver $1 note $((k - 1)) rewritten" "$acked.$1"
  done
  return 0
}
repairs() {
  local n=0 done_repairs=0 rc
  while [ ! -e "$tmp/savers.done" ]; do
    "$isamcheck" --repair "$dir/fnotdat.pos" >"$tmp/loop.repair" 2>&1
    rc=$?
    n=$((n + 1))
    if [ "$rc" = 0 ]; then
      done_repairs=$((done_repairs + 1))
    elif ! grep -q "is in use by another process; nothing repaired" "$tmp/loop.repair"; then
      echo "repair $n: status $rc: $(cat "$tmp/loop.repair")" >>"$tmp/repairs.odd"
    fi
  done
  echo "$done_repairs of $n repairs done" >"$tmp/repairs.count"
}
repairs &
repair_loop=$!
savers=()
for s in 1 2 3 4; do
  saver "$s" &
  savers+=($!)
done
for p in "${savers[@]}"; do wait "$p"; done
touch "$tmp/savers.done"
wait "$repair_loop"
[ ! -s "$tmp/repairs.odd" ] || fail "repair loop: $(cat "$tmp/repairs.odd")"
# A rewrite reported done replaces its note's earlier text: the last save of
# each phone is the one that must be there.
cat "$acked".[1-4] 2>/dev/null | tac | awk -F'|' '!seen[$1]++' >"$acked"
touch "$acked.odd"
cat "$acked".[1-4].odd >>"$acked.odd" 2>/dev/null
check_saved "repair loop" "$dir" "$acked"
echo "repair loop: $(cat "$tmp/repairs.count"); $(cat "$acked".[1-4] 2>/dev/null | wc -l) saves reported done"

# --- 3. an open that straddles a repair ---------------------------------------
# A process opens the data file by its name just before a repair renames its
# rebuilt file over that name, and takes its lock slot only after the repair
# has ended: strace stops it at its second read of the file (the first is
# the look at the save mark before the open, under the save guard; the
# second comes after the open, before the slot) until the repair is done. Its save must be refused or be
# in the repaired files; nothing else.
if command -v strace >/dev/null; then
  dir=$tmp/straddle
  mkdir -p "$dir"
  "$mknotes" "$dir" >/dev/null || fail "mknotes"
  acked=$tmp/straddle.acked
  : >"$acked"
  save "$dir" 3125550011 "before the repair" "$acked" || fail "straddle: a save before the repair: status $?"
  env "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" strace -f -qq -o "$tmp/straddle.trace" \
    -P "$dir/fnotdat.pos" -e trace=pread64 -e inject=pread64:signal=STOP:when=2 \
    "$driver" "$dir" florist-edit 3125550022 "across the repair" >"$tmp/straddle.out" 2>&1 &
  tracer=$!
  # The stop is a state the driver stays in until it is continued; strace
  # says so once it is in it. (A traced process shows the same state for a
  # moment at each of its traced calls: that is not the stop.)
  stopped=
  for _ in $(seq 1 600); do
    stopped=$(sed -n 's/^\([0-9][0-9]*\) *--- stopped by SIGSTOP ---$/\1/p' "$tmp/straddle.trace" 2>/dev/null | head -1)
    [ -n "$stopped" ] && break
    kill -0 "$tracer" 2>/dev/null || break
    sleep 0.1
  done
  if [ -n "$stopped" ]; then
    out=$("$isamcheck" --repair "$dir/fnotdat.pos" 2>&1) || fail "straddle: the repair: $out"
    kill -CONT "$stopped"
    wait "$tracer"
    rc=$?
    if [ "$rc" = 0 ] && ! grep -qv "resolved into" "$tmp/straddle.out"; then
      echo "3125550022|across the repair" >>"$acked"
    elif [ "$rc" != 1 ]; then
      fail "straddle: the save ended with status $rc: $(cat "$tmp/straddle.out")"
    fi
    check_saved "straddle" "$dir" "$acked"
    echo "straddle: the save across the repair ended with status $rc"
  else
    # The driver ended, or never stopped: a live one is ended, and strace
    # with it (strace itself, ended, may have been reaped, and its number
    # be another's).
    kill -0 "$tracer" 2>/dev/null && for p in $(pgrep -P "$tracer"); do kill -KILL "$p"; done
    wait "$tracer"
    fail "straddle: the driver never stopped at its first read: $(cat "$tmp/straddle.trace" 2>/dev/null)"
  fi
fi

# --- 4. the way on, as printed, in a folder named "the shop's notes" -------
# A repair that cannot go on prints the commands that go on, quoted for the
# shell: run as printed, they work there.
#   a. The data file missing after a repair: the copy put back (cp -p),
#      then the repair.
#   b. A data file whose records cannot be read (empty, cut short, a text
#      file, the index file under its name): told why, status 2, nothing
#      changed; the pair moved aside and new empty notes made (mv, mknotes).
dir="$tmp/the shop's notes"
mkdir -p "$dir"
"$mknotes" "$dir" >/dev/null || fail "mknotes in $dir"
save "$dir" 3125550033 "kept in the shop's notes" "$tmp/shop.acked" || fail "a save in $dir: status $?"
out=$("$isamcheck" --repair "$dir/fnotdat.pos" 2>&1) || fail "the repair in $dir: status $?: $out"
rm "$dir/fnotdat.pos"
out=$("$isamcheck" --repair "$dir/fnotdat.pos" 2>&1)
rc=$?
way=$(sed -n 's/.*put that copy back (\(cp -p .*\)) and repair again\.$/\1/p' <<<"$out")
[ "$rc" = 2 ] && [ -n "$way" ] || fail "the data file missing in $dir: status $rc: $out"
(cd "$tmp" && bash -c "$way") || fail "the data file missing in $dir: '$way' as printed failed"
out=$("$isamcheck" --repair "$dir/fnotdat.pos" 2>&1) || fail "the repair after '$way': status $?: $out"
[ "$("$driver" "$dir" florist-show 3125550033 2>&1)" = "flags 4 text kept in the shop's notes" ] ||
  fail "the copy put back as printed: the note reads $("$driver" "$dir" florist-show 3125550033 2>&1)"

# label | what is put at the data file's name | why its records cannot be read
unreadable_rows=(
  "an empty data file|: >fnotdat.pos|it is 0 bytes long, too short for a data file's header (64 bytes)"
  "a data file cut to 10 bytes|head -c 10 fnotidx.pos >fnotdat.pos|it is 10 bytes long, too short for a data \
file's header (64 bytes)"
  "a text file|seq 1 200 >fnotdat.pos|it is not a data file of this handler: its first 64 bytes are no data file's \
header"
  "the index file at the data file's name|cp fnotidx.pos fnotdat.pos|it is an index file, not a data file"
)
for row in "${unreadable_rows[@]}"; do
  IFS='|' read -r label put why <<<"$row"
  rm -rf "$dir" && mkdir "$dir" && "$mknotes" "$dir" >/dev/null || fail "$label: mknotes"
  (cd "$dir" && eval "$put")
  before=$(cd "$dir" && ls -A && sha256sum ./*)
  out=$("$isamcheck" --repair "$dir/fnotdat.pos" 2>&1)
  rc=$?
  [ "$rc" = 2 ] || fail "$label: status $rc: $out"
  grep -qF "isamcheck: $dir/fnotdat.pos: its records cannot be read; nothing repaired: $why; " <<<"$out" ||
    fail "$label: not told why: $out"
  [ "$(cd "$dir" && ls -A && sha256sum ./*)" = "$before" ] || fail "$label: changed: $(ls -A "$dir")"
  way=$(sed -n 's/.*Put back a copy of it from a backup, or start new empty files in place of the pair: //p' <<<"$out")
  [ -n "$way" ] || { fail "$label: no way on: $out"; continue; }
  data_sum=$(sha256sum <"$dir/fnotdat.pos")
  (cd "$tmp" && PATH=$(dirname "$mknotes"):$PATH bash -c "$way" >/dev/null) ||
    fail "$label: '$way' as printed failed"
  [ "$(sha256sum <"$dir/fnotdat.pos.unreadable" 2>/dev/null)" = "$data_sum" ] ||
    fail "$label: '$way' kept no fnotdat.pos.unreadable: $(ls -A "$dir")"
  out=$("$isamcheck" --quiet --keys "$dir/fnotdat.pos" 2>&1) || fail "$label: after '$way': $out"
  save "$dir" 3125550044 "saved in the new notes" "$tmp/shop.acked" || fail "$label: a save in the new notes: status $?"
done

# A data file larger than the memory the repair may have (a limit on its
# address space; a file of 1 GB, mostly a hole): the repair and the check
# say so, status 1 and 2, nothing changed, and never end the process. (Not
# where the limit keeps the program from starting at all: the sanitizers
# reserve more than that.)
limit=400000000
if command -v prlimit >/dev/null && prlimit --as="$limit" -- "$isamcheck" --help >/dev/null 2>&1; then
  rm -rf "$dir" && mkdir "$dir" && "$mknotes" "$dir" >/dev/null || fail "mknotes in $dir"
  truncate -s 1G "$dir/fnotdat.pos"
  before=$(cd "$dir" && ls -lA --time-style=+)
  out=$(prlimit --as="$limit" -- "$isamcheck" --repair "$dir/fnotdat.pos" 2>&1)
  rc=$?
  [ "$rc" = 1 ] && [ "$out" = "isamcheck: $dir/fnotdat.pos: the repair stopped (std::bad_alloc); nothing repaired" ] ||
    fail "a data file larger than the repair's memory: status $rc: $out"
  out=$(prlimit --as="$limit" -- "$isamcheck" --keys "$dir/fnotdat.pos" 2>&1)
  rc=$?
  [ "$rc" = 2 ] && [ "$out" = "isamcheck: $dir/fnotdat.pos: cannot be checked (std::bad_alloc)" ] ||
    fail "a data file larger than the check's memory: status $rc: $out"
  [ "$(cd "$dir" && ls -lA --time-style=+)" = "$before" ] || fail "a data file larger than the repair's memory: \
changed: $(ls -A "$dir")"
fi

[ "$failures" = 0 ] && echo "no save reported done is lost to a repair" || exit 1
