#!/usr/bin/env bash
# The directory's folder renamed away and another put in its place while
# dirmill builds, as a member who may write the folder above it can (the
# shop's folders under a set-group-ID 2775 folder of the group): dirmill
# takes its locks in the folder it builds beside and publishes into, which
# it holds open, never in whatever folder the path leads to by then. A
# reader holds the real folder's publish lock shared; dirmill is stopped at
# its test point before the publish (DIRMILL_TEST_STOP_AT=publish) while
# the folder is renamed away and a fresh one with an empty
# dirmill.publish.lock takes its name. dirmill then waits for the reader,
# replacing none of the real folder's files while it reads, and publishes
# there once the reader lets go; the folder put in its place is left as it
# was put, and nothing else is made beside them.
#
# With "owners" (as root only, else the skip status): the member (uid
# 65534) renames the folder and makes the other one and its lock file.
#
#   publish_folder_swap_e2e.sh DIRMILL SHOPSEEK GENRELEASE [owners]
set -uo pipefail
dirmill=$(realpath "$1") shopseek=$(realpath "$2") genrelease=$(realpath "$3")
owners=${4:-}
name=publish_folder_swap
# shellcheck source=other_user.sh
source "$(dirname "${BASH_SOURCE[0]}")/other_user.sh"
# A program that waits where it must not is ended by this bound; a sound
# run takes a fraction of it.
bound=60

python3 "$genrelease" --root "$tmp/rel" --summary "$tmp/summary.txt" >/dev/null || { echo "genrelease failed"; exit 1; }
chmod -R a+rX "$tmp/rel"
code=$(sed -n 's/^sample.florist=//p' "$tmp/summary.txt")
names=$(sed -n 's/^sample.florist.names=//p' "$tmp/summary.txt")

plant() { if [ -n "$owners" ]; then as_other "$@"; else "$@"; fi; }

srv=$tmp/srv
directory=$srv/directory
away=$srv/directory.away
mkdir "$srv" "$directory"
if [ -n "$owners" ]; then
  for folder in "$srv" "$directory"; do
    chgrp "$other" "$folder"
    chmod 2775 "$folder"
  done
fi
(cd "$directory" && umask 002 && timeout -s KILL "$bound" "$dirmill" -d "$tmp/rel" -q ndj -y 2026 \
  </dev/null >/dev/null 2>"$tmp/err") || { echo "the first build failed"; cat "$tmp/err"; exit 1; }

# The directory's files and its lock as they stand: names, inodes, sizes,
# modes, bytes.
files_state() { (cd "$1" && stat -c '%n %i %s %a' ./*.qnl ./*.txt dirmill.publish.lock && sha256sum ./*.qnl ./*.txt); }
# The folder put in the directory's place, and what it holds.
decoy_state() { (cd "$directory" && ls -A && stat -c '%n %i %a %u %s %Y %Z' . ./*); }

# --- the reader ------------------------------------------------------------
# It holds the real folder's lock shared until a line comes through the
# FIFO, which this script holds open both ways (so that neither side's open
# waits), or until the bound.
lock=$directory/dirmill.publish.lock
mkfifo "$tmp/release"
exec 8<>"$tmp/release"
timeout -s KILL "$bound" flock -s "$lock" -c "read _ <'$tmp/release'" &
reader=$!
poll "$bound" eval '! flock -n -x "$lock" true' || fail "the reader never held the lock"
before=$(files_state "$directory")
lock_inode=$(stat -c %i "$lock")

# --- dirmill, with the folder swapped before its publish -------------------
(cd "$directory" && umask 002 && DIRMILL_TEST_STOP_AT=publish exec "$dirmill" -d "$tmp/rel" -q ndj -y 2026 \
  </dev/null >/dev/null 2>"$tmp/err" 8>&-) &
pid=$!
# The state of the process: T stopped; Z or "" ended (the shell may have
# reaped it already).
state() { cut -d' ' -f3 "/proc/$pid/stat" 2>/dev/null; }
ended() { [ "$(state)" = Z ] || [ -z "$(state)" ]; }
# dirmill waits for the lock in short sleeps: seen asleep, it has come to
# the publish lock and holds none.
sleeping=$(printf '#include <sys/syscall.h>\nSYS_clock_nanosleep\n' | cpp -P 2>/dev/null | tail -1)
waits() { [ "$(cut -d' ' -f1 "/proc/$pid/syscall" 2>/dev/null)" = "$sleeping" ]; }
decoy="" srv_names=""
poll "$bound" eval '[ "$(state)" = T ] || ended'
if [ "$(state)" = T ]; then
  plant mv "$directory" "$away"
  plant mkdir "$directory"
  plant sh -c "umask 077 && : >'$directory/dirmill.publish.lock'"
  decoy=$(decoy_state)
  srv_names=$(ls -A "$srv")
else
  fail "dirmill did not stop at its test point publish"
fi
# (Ended, it may have been reaped, and its number be another's by now.)
ended || kill -CONT "$pid" 2>/dev/null
poll "$bound" eval 'waits || ended'
ended && fail "dirmill did not wait for the reader of the folder it publishes into"
# While the reader holds the lock: nothing of the real folder's replaced,
# no publish record written, nothing done in the other folder.
[ "$(files_state "$away")" = "$before" ] || fail "dirmill replaced the directory's files under its reader"
[ -e "$away/dirmill.publish" ] && fail "dirmill wrote its publish record under the reader"
[ "$(decoy_state)" = "$decoy" ] || fail "dirmill changed the folder put in the directory's place: $(decoy_state)"

# --- the reader lets go ----------------------------------------------------
echo >&8
wait "$reader"
poll "$bound" ended || { fail "dirmill did not end"; kill -KILL "$pid"; }
wait "$pid"
status=$?
exec 8>&-
[ "$status" = 0 ] || { fail "dirmill: status $status"; cat "$tmp/err" >&2; }
grep -qF dirmill.publish.lock "$tmp/err" && { fail "dirmill told of its lock"; cat "$tmp/err" >&2; }
[ "$(files_state "$away")" != "$before" ] || fail "dirmill did not publish into the folder it built beside"
[ "$(stat -c %i "$away/dirmill.publish.lock")" = "$lock_inode" ] || fail "the real folder's lock is another file"
for left in dirmill.publish dirmill.publish.tmp dirmill.build; do
  [ -e "$away/$left" ] && fail "$left left in the real folder"
done
[ "$(decoy_state)" = "$decoy" ] || fail "dirmill changed the folder put in the directory's place: $(decoy_state)"
[ "$(ls -A "$srv")" = "$srv_names" ] || fail "dirmill made something beside the folders: $(ls -A "$srv")"
rm -f "$tmp/result.txt"
(cd "$away" && timeout -s KILL "$bound" "$shopseek" --search_type=FloristByFlstcd --flstcd="$code" \
  --output_filename="$tmp/result.txt" </dev/null >/dev/null 2>&1)
grep -qF "$names" "$tmp/result.txt" 2>/dev/null || fail "the lookup in the real folder did not find the florist"

if [ "$failures" -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "the directory's folder swapped before the publish: all passed"
