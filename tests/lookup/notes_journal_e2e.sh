#!/usr/bin/env bash
# Whose a notes save journal is, on real notes files (mknotes) saved by the
# lookup's notes code (notes_driver), a save killed by strace at its last
# write, which leaves its journal and the files in the middle of the save:
#   - a journal that is not the pair's as it is now (an older crash's after
#     nine later saves, another shop's, the facility notes' beside the
#     florist pair) is set aside with a message naming it, and the notes
#     read as the pair holds them;
#   - a damaged journal (cut short, a header or an entry field changed) and
#     a first-format journal of a crash before journals said whose they
#     are keep the notes from opening (ISAM error 170, a message that names
#     the journal and asks for isamcheck --repair), every time, with the
#     journal kept as it is; isamcheck --repair then says what it did and
#     keeps the journal aside, after which the note reads as before or after
#     the save and can be edited, and isamcheck --keys finds the files sound.
#   notes_journal_e2e.sh NOTES_DRIVER MKNOTES ISAMCHECK
set -uo pipefail
driver=$(realpath "$1")
mknotes=$(realpath "$2")
isamcheck=$(realpath "$3")
command -v strace >/dev/null || { echo "strace is not installed"; exit 77; }
command -v python3 >/dev/null || { echo "python3 is not installed"; exit 77; }
# The sanitizers' leak check cannot run under ptrace.
traced_env=(env "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0")
tmp=$(mktemp -d "${TMPDIR:-/tmp}/notes_journal.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

phone=3125550001
neighbour=3125550002
long=$(printf 'a note long enough that its record cannot grow in place %.0s' 1 2 3 4 5)

# A shop's folder with its notes: the florist and the facility note of the
# phone and of a neighbour.
make_shop() {  # DIR TEXT
  mkdir -p "$1" && "$mknotes" "$1" >/dev/null || { fail "mknotes $1"; return 1; }
  "$driver" "$1" florist-edit "$phone" "$2" >/dev/null && "$driver" "$1" florist-edit "$neighbour" neighbour >/dev/null &&
    "$driver" "$1" facility-edit "$phone" "$2" >/dev/null && "$driver" "$1" facility-edit "$neighbour" neighbour >/dev/null ||
    fail "setting up $1"
}

# The save KIND-edit of the long text killed at its last write to the data
# file, the mark that says the save ended: its journal stays, and the files
# are in the middle of the save.
crash_save() {  # DIR KIND
  local dir=$1 kind=$2 n data
  [ "$kind" = florist ] && data=fnotdat.pos || data=hnotdat.hsp
  rm -rf "$tmp/trial" && cp -a "$dir" "$tmp/trial"
  "${traced_env[@]}" strace -f -qq -y -o "$tmp/trace" -e trace=pwrite64,unlink \
    "$driver" "$tmp/trial" "$kind-edit" "$phone" "$long" >/dev/null 2>&1 || { fail "tracing the $kind save"; return 1; }
  n=$(awk -v d="/$data>" '/unlink\(/ {print last; exit} /pwrite64\(/ {w++; if (index($0, d)) last = w}' "$tmp/trace")
  [ -n "$n" ] || { fail "the $kind save's last write was not found"; return 1; }
  { "${traced_env[@]}" strace -f -qq -o /dev/null -e trace=pwrite64 -e inject=pwrite64:signal=KILL:when="$n" \
    "$driver" "$dir" "$kind-edit" "$phone" "$long" >/dev/null 2>&1; } 2>/dev/null
  [ $? = 137 ] || { fail "the $kind save was not killed"; return 1; }
  [ "$kind" = florist ] && data=fnotjnl.pos || data=hnotjnl.hsp
  [ -f "$dir/$data" ] || { fail "the killed $kind save left no journal"; return 1; }
}

# The files sound, one florist note for the phone, no journal left in place.
files_sound() {  # LABEL DIR
  local out copies
  out=$("$isamcheck" --quiet --keys --dump "$2/fnotdat.pos" 2>&1) || fail "$1: isamcheck --keys: $(grep -v '^record ' <<<"$out")"
  copies=$(grep -c "^record .* data=$phone" <<<"$out")
  [ "$copies" = 1 ] || fail "$1: $copies florist records for the phone"
  "$isamcheck" --quiet --keys "$2/hnotdat.hsp" >/dev/null 2>&1 || fail "$1: the facility notes are not sound"
  [ ! -e "$2/fnotjnl.pos" ] && [ ! -e "$2/hnotjnl.hsp" ] || fail "$1: a journal is left in place"
}

# A journal not the pair's: set aside, told, the pair as it was.
set_aside_case() {  # LABEL DIR EXPECTED-NOTE JOURNAL-BYTES-FILE
  local label=$1 dir=$2 expected=$3 saved=$4 out status
  out=$("$driver" "$dir" florist-show "$phone" 2>"$tmp/err")
  status=$?
  [ "$status" = 0 ] || { fail "$label: status $status: $(cat "$tmp/err")"; return; }
  [ "$out" = "$expected" ] || fail "$label: the note reads '${out:0:60}', not '${expected:0:60}'"
  grep -q "fnotjnl.pos was not rolled back" "$tmp/err" && grep -q "kept as .*fnotjnl.pos.kept" "$tmp/err" ||
    fail "$label: no message naming the journal: $(cat "$tmp/err")"
  [ -f "$dir/fnotjnl.pos.kept" ] && cmp -s "$dir/fnotjnl.pos.kept" "$saved" || fail "$label: the journal is not kept aside whole"
  grep -q "fnotjnl.pos was not rolled back" "$dir/cterror.log" || fail "$label: not in cterror.log"
  "$driver" "$dir" florist-edit "$phone" "edited after" >/dev/null 2>&1 || fail "$label: editing after"
  files_sound "$label" "$dir"
}

# 1. An older crash's journal after nine later saves.
shop=$tmp/older
make_shop "$shop" before
crash_save "$shop" florist && {
  cp "$shop/fnotjnl.pos" "$tmp/old.jnl"
  [ "$("$driver" "$shop" florist-show "$phone")" = "flags 4 text before" ] || fail "older: the crash was not rolled back"
  for i in 1 2 3 4 5 6 7 8 9; do "$driver" "$shop" florist-edit "$phone" "later save $i" >/dev/null; done
  cp "$tmp/old.jnl" "$shop/fnotjnl.pos"
  set_aside_case "an older crash's journal after nine saves" "$shop" "flags 4 text later save 9" "$tmp/old.jnl"
}

# 2. Another shop's journal.
make_shop "$tmp/other" "the other shop's note"
crash_save "$tmp/other" florist && {
  shop=$tmp/this
  make_shop "$shop" "this shop's note"
  cp "$tmp/other/fnotjnl.pos" "$shop/fnotjnl.pos"
  set_aside_case "another shop's journal" "$shop" "flags 4 text this shop's note" "$tmp/other/fnotjnl.pos"
}

# 3. The facility notes' journal beside the florist pair.
rm -rf "$tmp/other" && make_shop "$tmp/other" "the other shop's note"
crash_save "$tmp/other" facility && {
  shop=$tmp/facility
  make_shop "$shop" "this shop's note"
  cp "$tmp/other/hnotjnl.hsp" "$shop/fnotjnl.pos"
  set_aside_case "the facility journal beside the florist pair" "$shop" "flags 4 text this shop's note" \
    "$tmp/other/hnotjnl.hsp"
}

# 4. Journals that cannot undo the save the files are in the middle of.
# name | python statement on j (the journal's bytes) and d (the data file's)
damages=(
  "cut short to half|j = j[:len(j) // 2]"
  "cut short within its header|j = j[:40]"
  "a header field changed (the data size)|j[9] ^= 0x01"
  "an entry field changed (the second entry's position)|j[64 + 16 + 16 + 4] ^= 0x01"
  "a crash before journals said whose they are (first format, no mark)|j = j[:32] + j[64:]; j[0:8] = b'ISAMJNL1'; j[28:32] = zlib.crc32(bytes(j[:28])).to_bytes(4, 'little'); d[112:128] = bytes(16)"
)
for row in "${damages[@]}"; do
  IFS='|' read -r name change <<<"$row"
  shop=$tmp/damaged
  rm -rf "$shop"
  # The first-format case: the crash of the first save of a pair that no
  # marked save has changed (mknotes' files).
  if [[ "$name" == *"first format"* ]]; then
    mkdir -p "$shop" && "$mknotes" "$shop" >/dev/null
    before=none
  else
    make_shop "$shop" before
    before="flags 4 text before"
  fi
  crash_save "$shop" florist || continue
  python3 - "$shop/fnotjnl.pos" "$shop/fnotdat.pos" "$change" <<'EOF' || { fail "$name: damaging"; continue; }
import sys, zlib
jp, dp, change = sys.argv[1:4]
j = bytearray(open(jp, 'rb').read())
d = bytearray(open(dp, 'rb').read())
exec(change)
open(jp, 'wb').write(bytes(j))
open(dp, 'wb').write(bytes(d))
EOF
  cp "$shop/fnotjnl.pos" "$tmp/damaged.jnl"
  for attempt in 1 2; do
    out=$("$driver" "$shop" florist-show "$phone" 2>&1)
    status=$?
    [ "$status" = 1 ] || fail "$name: opened with status $status (attempt $attempt): ${out:0:200}"
    grep -q "Isam database error 170" <<<"$out" && grep -q "fnotjnl.pos cannot be rolled back" <<<"$out" &&
      grep -q "need isamcheck --repair" <<<"$out" || fail "$name: the message: $out"
    cmp -s "$shop/fnotjnl.pos" "$tmp/damaged.jnl" || fail "$name: the journal did not stay as it was"
  done
  out=$("$isamcheck" --repair "$shop/fnotdat.pos" 2>&1) || fail "$name: isamcheck --repair: $out"
  grep -q "fnotjnl.pos: not rolled back (.*); kept as .*fnotjnl.pos.kept" <<<"$out" && grep -q "rebuilt with" <<<"$out" ||
    fail "$name: what the repair said: $out"
  cmp -s "$shop/fnotjnl.pos.kept" "$tmp/damaged.jnl" || fail "$name: the repair did not keep the journal aside"
  shown=$("$driver" "$shop" florist-show "$phone" 2>&1) || fail "$name: reading after the repair: $shown"
  [ "$shown" = "$before" ] || [ "$shown" = "flags 4 text $long" ] || fail "$name: the note reads '${shown:0:60}'"
  "$driver" "$shop" florist-edit "$phone" "edited after the repair" >/dev/null 2>&1 || fail "$name: editing after the repair"
  files_sound "$name" "$shop"
  echo "$name: refused, then repaired"
done

[ "$failures" = 0 ] && echo "journals are rolled back only onto their own pair" || exit 1
