#!/usr/bin/env bash
# A save of the notes and a dirmill build sync the file system they wrote
# to, through a file of theirs on it (syncfs), never every file system of
# the machine (sync): in a folder the user may read, and in a 0311 folder
# of his, which opens only O_PATH, which no fsync takes. strace shows the
# calls.
#   file_system_sync_e2e.sh DIRMILL GENRELEASE MKNOTES NOTES_DRIVER
set -uo pipefail
if [ "$(id -u)" != 0 ] || ! command -v setpriv >/dev/null || ! command -v strace >/dev/null; then
  echo "another user's runs and their system calls need root, setpriv and strace"
  exit 77
fi
BOOK_DIRMILL=$(realpath "$1") BOOK_GENRELEASE=$2
source "$(dirname "$0")/user_book.sh"
user_programs "$1" "$3" "$4"
dirmill=$tmp/bin/$(basename "$1") mknotes=$tmp/bin/$(basename "$3") driver=$tmp/bin/$(basename "$4")

# traced_as_user FOLDER PROGRAM ARGS...: PROGRAM started by the user in
# FOLDER under strace, its syncs (with the paths of their descriptors) in
# $tmp/trace; its status in $status, what it said in $tmp/err.
traced_as_user() {
  local folder=$1
  shift
  (cd "$folder" && env "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" timeout -s KILL "$bound" \
    strace -f -qq -y -e trace=sync,syncfs -o "$tmp/trace" \
    setpriv --reuid="$user" --regid="$user" --clear-groups -- "$@" </dev/null >/dev/null 2>"$tmp/err")
  status=$?
}

# A folder of his he may read, and one he may only write into and search.
for mode in 755 311; do
  mkdir "$tmp/notes$mode" "$tmp/build$mode"
  "$mknotes" "$tmp/notes$mode" >/dev/null || fail "mknotes"
  chown -R "$user:$user" "$tmp/notes$mode" "$tmp/build$mode"
  chmod "$mode" "$tmp/notes$mode" "$tmp/build$mode"
done
# label | the folder | a sync of its file system expected (1) | the command
rows=(
  "a note saved in a folder he may read|$tmp/notes755|1|$driver $tmp/notes755 florist-edit 3125550123 saved"
  "a note saved in a 0311 folder|$tmp/notes311|1|$driver $tmp/notes311 florist-edit 3125550123 saved"
  "a note changed in a 0311 folder|$tmp/notes311|1|$driver $tmp/notes311 florist-edit 3125550123 changed"
  "dirmill building in a folder he may read|$tmp/build755|0|$dirmill -f $tmp/rel/dirmill.params"
  "dirmill building in a 0311 folder|$tmp/build311|1|$dirmill -f $tmp/rel/dirmill.params"
)
for row in "${rows[@]}"; do
  IFS='|' read -r label folder synced command <<<"$row"
  read -ra words <<<"$command"
  traced_as_user "$folder" "${words[@]}"
  [ "$status" = 0 ] || fail "$label: status $status: $(cat "$tmp/err")"
  grep -q '^[0-9]* *sync()' "$tmp/trace" && fail "$label: every file system synced: $(grep 'sync()' "$tmp/trace")"
  # Each sync of a file system goes through a file in the folder.
  grep -v "^[0-9]* *syncfs([0-9]*<$folder/" "$tmp/trace" | grep -q 'syncfs(' &&
    fail "$label: a file system synced through another file: $(grep 'syncfs(' "$tmp/trace")"
  [ "$synced" = 0 ] || grep -q 'syncfs(' "$tmp/trace" || fail "$label: its file system never synced"
done

book_done "syncs of the file systems written to"
