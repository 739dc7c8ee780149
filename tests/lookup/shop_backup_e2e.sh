#!/usr/bin/env bash
# The shop's everyday work after the administrator's backup made with cp -al,
# which gives every file of the shop's folder a second name (hard link), and
# after a member's own second name of the notes file in a folder of his:
# the README's setup (a set-group-ID 2775 folder of the shop's group, its
# files 0664, umask 002), run as root with a clerk and another member of
# the group (uids the system has no account for, and nobody), through
# setpriv; the skip status when not root.
#   - the point-of-sale program's code lookup, as the clerk, writes its
#     result file in the shop's folder, the file keeping its owner and mode;
#   - the clerk's full-screen search starts and saves a note;
#   - dirmill builds and publishes while a reader holds the publish lock
#     through the backup's name, waiting for that reader; the lock stays
#     the one file of both names;
#   - the administrator's repair rebuilds the notes pair, keeping its
#     owner, group and mode, and leaves the backup's files as they were;
#   - a publish lock of a uid that no account has, held past the lookup's
#     wait, and a link of that uid refused as the result file, are told
#     with the number, never crashing the statically linked lookup.
#   shop_backup_e2e.sh DIRMILL SHOPSEEK GENRELEASE MKNOTES PANELP_CNF DIR_SCR ISAMCHECK TERM
set -uo pipefail
if [ "$(id -u)" != 0 ] || ! command -v setpriv >/dev/null; then
  echo "a clerk and another member need root and setpriv"
  exit 77
fi
isamcheck=$(realpath "$7")
term=$8
source "$(dirname "$0")/book.sh"
chmod 755 "$tmp"
# held_call.sh's way of seeing a process in a system call.
syscall_number() { printf '#include <sys/syscall.h>\nSYS_%s\n' "$1" | cpp -P 2>/dev/null | tail -1; }
bound=60
# The shop's group, the clerk (no account) and the member (nobody).
group=65534 clerk=65532 member=65534 unknown=5003
as_clerk() { setpriv --reuid="$clerk" --regid="$clerk" --groups="$group" -- bash -c 'umask 002 && exec "$@"' _ "$@"; }
as_member() { setpriv --reuid="$member" --regid="$member" --groups="$group" -- "$@"; }
# The lookup where the clerk may run it (a checkout may lie where he may
# not go).
mkdir "$tmp/bin" && cp "$shopseek" "$tmp/bin/" && chmod -R a+rX "$tmp/bin"
lookup=$tmp/bin/$(basename "$shopseek")
code=$(summary sample.florist)
code=${code:0:2}-${code:2}
names=$(summary sample.florist.names)

chgrp -R "$group" "$db" && chmod 2775 "$db" && chmod g+w "$db"/*
shop_lookup() {  # shop_lookup CODE RESULT: the clerk's code lookup in the shop's folder
  (cd "$db" && timeout -s KILL "$bound" setpriv --reuid="$clerk" --regid="$clerk" --groups="$group" -- \
    "$lookup" --search_type=FloristByFlstcd --flstcd="$1" --output_filename="$2" </dev/null >/dev/null \
    2>"$tmp/lookup.err")
}
# The result file as the point-of-sale program left it: a lookup that found
# nothing.
shop_lookup 99-999999 res.txt
grep -q '^Error:' "$db/res.txt" || fail "the first lookup wrote no error line: $(cat "$db/res.txt")"
: >"$db/cterror.log" && chmod 664 "$db/cterror.log"

# --- the administrator's backup, and a member's own name of the notes ------
cp -al "$db" "$tmp/backup"
mkdir "$tmp/member" && chown "$member:$member" "$tmp/member" && chmod 700 "$tmp/member"
as_member ln "$db/fnotdat.pos" "$tmp/member/notes" || fail "the member could not name the notes file"
[ "$(stat -c %h "$db/fnotdat.pos")" = 3 ] || fail "the notes file has $(stat -c %h "$db/fnotdat.pos") names"
modes() { stat -c '%U %G %a' "$@"; }

# --- the code lookup ---------------------------------------------------------
result_modes=$(modes "$db/res.txt")
shop_lookup "$code" res.txt
status=$?
[ "$status" = 0 ] || fail "the code lookup: status $status: $(cat "$tmp/lookup.err")"
grep -qF "$names" "$db/res.txt" || fail "the code lookup did not write the florist: $(cat "$db/res.txt")"
[ "$(modes "$db/res.txt")" = "$result_modes" ] || fail "the result file's owner or mode changed: $(modes "$db/res.txt")"

# --- the clerk's screen saves a note ----------------------------------------
note="saved after the backup"
book_start backup_notes "Florist Search" -- setpriv --reuid="$clerk" --regid="$clerk" --groups="$group" -- \
  env "TERM=$term" LC_ALL=C.UTF-8 "$lookup" --search_type=FloristByZip || book_done "the shop after a backup"
if book_notes_open "$code"; then
  th_send -l "$note"
  th_send F10
  th_wait_gone "Notes shared by every user" 10 || { fail "the note: the editor stays"; th_capture >&2; }
  th_idle
  th_send Escape
  th_wait_text "Florist Search" 10 || fail "the note: the list not left"
  th_idle
  th_send Escape
  book_finish "the clerk's screen"
fi
th_stop
"$isamcheck" --dump "$db/fnotdat.pos" 2>&1 | grep -qF "$note" || fail "the note was not saved"
notes_modes=$(modes "$db/fnotdat.pos" "$db/fnotidx.pos")

# --- dirmill publishes while a reader holds the lock by the backup's name --
lock=$tmp/backup/dirmill.publish.lock
mkfifo "$tmp/release"
as_clerk flock -s "$lock" -c "read _ <'$tmp/release'" &
reader=$!
th_poll 10 eval '! flock -n -x "$lock" true' || fail "the reader never held the lock"
before=$(stat -c %i "$db/flordat.qnl")
(cd "$db" && umask 002 && exec timeout -s KILL "$bound" "$BOOK_DIRMILL" -f "$tmp/rel/dirmill.params" \
  </dev/null >/dev/null 2>"$tmp/dirmill.err") &
builder=$!
# dirmill waits for the lock in short sleeps: seen asleep there, it has
# come to the publish and published nothing.
sleeping=$(syscall_number clock_nanosleep)
waits() { [ "$(cut -d' ' -f1 "/proc/$(pgrep -P "$builder" -x "$(basename "$BOOK_DIRMILL")")/syscall" 2>/dev/null)" = "$sleeping" ]; }
th_poll "$bound" waits || fail "dirmill never waited for the reader"
[ "$(stat -c %i "$db/flordat.qnl")" = "$before" ] || fail "dirmill published under the reader"
echo >"$tmp/release"
wait "$reader"
wait "$builder"
status=$?
[ "$status" = 0 ] || { fail "dirmill: status $status"; cat "$tmp/dirmill.err" >&2; }
[ "$(stat -c %i "$db/flordat.qnl")" != "$before" ] || fail "dirmill did not publish"
grep -qF "dirmill.publish.lock" "$tmp/dirmill.err" && { fail "dirmill told of its lock"; cat "$tmp/dirmill.err" >&2; }
[ "$(stat -c %h "$db/dirmill.publish.lock")" = 2 ] || fail "the publish lock is no longer the backup's file"
shop_lookup "$code" res.txt || fail "the lookup after the publish: $(cat "$tmp/lookup.err")"

# --- the administrator's repair ---------------------------------------------
backup_state=$(cd "$tmp/backup" && sha256sum fnot*.pos && modes fnot*.pos)
out=$("$isamcheck" --repair "$db/fnotdat.pos" 2>&1) || fail "the repair: status $?: $out"
[ "$(cd "$tmp/backup" && sha256sum fnot*.pos && modes fnot*.pos)" = "$backup_state" ] ||
  fail "the repair changed the backup's notes"
[ "$(modes "$db/fnotdat.pos" "$db/fnotidx.pos")" = "$notes_modes" ] ||
  fail "the rebuilt pair's owner or mode: $(modes "$db/fnotdat.pos" "$db/fnotidx.pos")"
"$isamcheck" --dump "$db/fnotdat.pos" 2>&1 | grep -qF "$note" || fail "the rebuilt pair lost the note"

# --- owners that no account has ----------------------------------------------
# A link of that uid as the result file, in the folder the group writes.
ln -s "$db/res.txt" "$db/res2.txt" && chown -h "$unknown" "$db/res2.txt"
(cd "$db" && timeout -s KILL "$bound" "$lookup" --search_type=FloristByFlstcd --flstcd="$code" \
  --output_filename=res2.txt </dev/null >/dev/null 2>"$tmp/lookup.err")
status=$?
[ "$status" = 1 ] || fail "a link of uid $unknown: status $status"
grep -qF "res2.txt is a symbolic link of uid $unknown, not followed" "$tmp/lookup.err" ||
  fail "a link of uid $unknown: $(cat "$tmp/lookup.err")"
# A publish lock of that uid held past the wait, in a copy of the directory.
held=$tmp/held
mkdir "$held" && cp "$db"/*.qnl "$db"/*.txt "$held/" && : >"$held/dirmill.publish.lock"
chown "$unknown" "$held/dirmill.publish.lock"
flock -x "$held/dirmill.publish.lock" -c "read _ <'$tmp/release'" &
holder=$!
th_poll 10 eval '! flock -n -s "$held/dirmill.publish.lock" true' || fail "the lock of uid $unknown never held"
rm -f "$tmp/held.txt"
(cd "$held" && timeout -s KILL "$bound" "$lookup" --search_type=FloristByFlstcd --flstcd="$code" \
  --output_filename="$tmp/held.txt" </dev/null >/dev/null 2>&1)
status=$?
echo >"$tmp/release"
wait "$holder"
[ "$status" = 1 ] || fail "a held lock of uid $unknown: status $status"
grep -qxF "Error: The directory's lock dirmill.publish.lock, a file of uid $unknown, is held by another process \
and was not let go in time; try again" "$tmp/held.txt" || fail "a held lock of uid $unknown: $(cat "$tmp/held.txt")"

book_done "the shop after a backup"
