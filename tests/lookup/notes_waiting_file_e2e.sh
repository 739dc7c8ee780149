#!/usr/bin/env bash
# A file in the waiting rebuilt data file's place (fnotnew.pos) that no
# repair left there, beside florist notes files: a repair cut off before its
# third rename (the rebuilt index in place, the rebuilt data file waiting)
# with the waiting file replaced. The lookup's open uses it for nothing: it
# refuses the pair with ISAM error 171 naming the file, and no save is
# written through it; isamcheck --repair keeps it aside as fnotnew.pos.kept,
# says so, and rebuilds the pair from the data file, after which every note
# reads. A waiting file a repair cannot use blocks no repair, and a refusal
# names no system error that did not happen.
#
# With "owners" (as root only, else the skip status): the waiting file given
# to another user, swapped by another member while the open renames it into
# place (held there by strace), and the data file's name a symbolic link of
# another user.
#
#   notes_waiting_file_e2e.sh NOTES_DRIVER MKNOTES ISAMCHECK [owners]
set -uo pipefail
driver=$(realpath "$1")
mknotes=$(realpath "$2")
isamcheck=$(realpath "$3")
owners=${4:-}
other_uid=65534
if [ -n "$owners" ] && [ "$(id -u)" != 0 ]; then
  echo "giving files to another user needs root"
  exit 77
fi
tmp=$(mktemp -d "${TMPDIR:-/tmp}/notes_waiting.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
# Another member works in the folders below.
[ -n "$owners" ] && chmod 755 "$tmp"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
as_other() { setpriv --reuid="$other_uid" --regid="$other_uid" --clear-groups -- "$@"; }
# shellcheck source=held_call.sh
source "$(dirname "${BASH_SOURCE[0]}")/held_call.sh"

phones=(3125550010 3125550011 3125550012)
shown_before=

# The notes files with three notes.
base=$tmp/base
mkdir -p "$base"
"$mknotes" "$base" >/dev/null || fail "mknotes"
for phone in "${phones[@]}"; do
  "$driver" "$base" florist-edit "$phone" "note $phone" >/dev/null 2>&1 || fail "saving note $phone"
done
shown_before=$("$driver" "$base" florist-show "${phones[@]}" 2>&1)

# A repair cut off through its seam before its third rename: the first step
# that leaves the rebuilt data file waiting beside an index made for it.
cut=$tmp/cut
for n in $(seq 1 40); do
  rm -rf "$cut" && cp -a "$base" "$cut"
  { ISAMCHECK_TEST_KILL_AT=$n "$isamcheck" --repair "$cut/fnotdat.pos" >/dev/null 2>&1; } 2>/dev/null
  [ $? = 137 ] || { echo "no step of the repair left the rebuilt data file waiting"; exit 1; }
  keys=$("$isamcheck" --quiet --keys "$cut/fnotdat.pos" 2>&1)
  [ -f "$cut/fnotnew.pos" ] && grep -q "made for another data file" <<<"$keys" && break
done

# The notes read as saved, and the folder holds no link in a file's place.
check_notes() {  # LABEL DIR
  local shown
  shown=$("$driver" "$2" florist-show "${phones[@]}" 2>&1)
  [ "$shown" = "$shown_before" ] || fail "$1: the notes read: $shown"
  [ -f "$2/fnotdat.pos" ] && [ ! -L "$2/fnotdat.pos" ] || fail "$1: fnotdat.pos is no regular file"
}

# The open refuses the pair with error 171 naming the waiting file and why,
# writes nothing, and names no system error.
check_refused() {  # LABEL DIR REASON
  local out
  out=$("$driver" "$2" florist-show "${phones[0]}" 2>&1) && fail "$1: a note answered: $out"
  grep -q "Isam database error 171" <<<"$out" || fail "$1: no error 171: $out"
  grep -qF "The file fnotnew.pos beside them is not used: $3" <<<"$out" || fail "$1: the waiting file is not named: $out"
  ! grep -q "Operating System errno" <<<"$out" || fail "$1: a system error named: $out"
  out=$("$driver" "$2" florist-edit 3125550099 "saved beside a planted file" 2>&1) &&
    fail "$1: a save reported done: $out"
}

# The repair keeps the waiting file aside, says so, and rebuilds the pair.
check_repaired() {  # LABEL DIR REASON
  local out
  out=$("$isamcheck" --repair "$2/fnotdat.pos" 2>&1) || fail "$1: the repair: status $?: $out"
  grep -qF "$2/fnotnew.pos: not used ($3" <<<"$out" || fail "$1: the repair does not name the waiting file: $out"
  grep -qF "kept as $2/fnotnew.pos.kept" <<<"$out" || fail "$1: the repair does not say where it is kept: $out"
  [ -e "$2/fnotnew.pos.kept" ] || [ -L "$2/fnotnew.pos.kept" ] || fail "$1: the waiting file is not kept"
  [ ! -e "$2/fnotnew.pos" ] && [ ! -L "$2/fnotnew.pos" ] || fail "$1: the waiting file is still in its place"
  out=$("$isamcheck" --quiet --keys "$2/fnotdat.pos" 2>&1) || fail "$1: isamcheck --keys after the repair: $out"
  check_notes "$1, repaired" "$2"
}

work=$tmp/work
elsewhere=$tmp/elsewhere
if [ -z "$owners" ]; then
  # --- a symbolic link in the waiting file's place ----------------------------------
  label="a link as the waiting file"
  rm -rf "$work" "$elsewhere" && cp -a "$cut" "$work" && mkdir "$elsewhere"
  mv "$work/fnotnew.pos" "$elsewhere/target.pos" && ln -s "$elsewhere/target.pos" "$work/fnotnew.pos"
  sum=$(sha256sum <"$elsewhere/target.pos")
  check_refused "$label" "$work" "it is a symbolic link"
  [ -L "$work/fnotnew.pos" ] || fail "$label: the link is gone from its place"
  check_repaired "$label" "$work" "it is a symbolic link"
  "$driver" "$work" florist-edit 3125550099 "saved after the repair" >/dev/null 2>&1 || fail "$label: a save after the repair"
  [ "$(sha256sum <"$elsewhere/target.pos")" = "$sum" ] || fail "$label: the file it leads to was written"

  # --- a waiting file too short for a header beside a sound pair ---------------------
  label="six bytes beside a sound pair"
  rm -rf "$work" && cp -a "$base" "$work" && printf 'abcdef' >"$work/fnotnew.pos"
  check_repaired "$label" "$work" "it is too short to hold a file header"
  [ "$(cat "$work/fnotnew.pos.kept")" = abcdef ] || fail "$label: the kept file changed"

  # --- an empty waiting file beside a mismatched pair --------------------------------
  label="an empty waiting file beside a mismatched pair"
  rm -rf "$work" && cp -a "$cut" "$work" && : >"$work/fnotnew.pos"
  check_refused "$label" "$work" "it is too short to hold a file header"
  check_repaired "$label" "$work" "it is too short to hold a file header"

  # --- a mismatched pair alone: refused without a stale system error ------------------
  label="a mismatched pair without a waiting file"
  rm -rf "$work" && cp -a "$cut" "$work" && rm "$work/fnotnew.pos"
  out=$("$driver" "$work" florist-show "${phones[0]}" 2>&1) && fail "$label: a note answered: $out"
  grep -q "Isam database error 171" <<<"$out" || fail "$label: no error 171: $out"
  ! grep -q "Operating System errno" <<<"$out" || fail "$label: a system error named: $out"

  # --- the rebuilt data file the repair left is still put in place --------------------
  label="the waiting file the repair left"
  rm -rf "$work" && cp -a "$cut" "$work"
  check_notes "$label" "$work"
  [ ! -e "$work/fnotnew.pos" ] || fail "$label: still waiting after an open"
else
  # --- the waiting file given to another user ----------------------------------------
  label="a waiting file of another user"
  rm -rf "$work" && cp -a "$cut" "$work"
  chown "$other_uid" "$work/fnotnew.pos" && chmod 600 "$work/fnotnew.pos"
  check_refused "$label" "$work" "it belongs to another user than the index file"
  check_repaired "$label" "$work" "it belongs to another user than the index file"
  [ "$(stat -c %u "$work/fnotdat.pos")" = "$(stat -c %u "$work/fnotidx.pos")" ] ||
    fail "$label: the data file changed hands"

  # --- the waiting file swapped while the open renames it ---------------------------
  # Another member renames a file of theirs over fnotnew.pos while the open
  # renames it over fnotdat.pos (held there by strace): the open refuses the
  # pair with 171 saying what was found (that file kept aside, the data file
  # missing) and what is left to do; the repair names the copy to put back,
  # and done as they say, the notes read as they were.
  if ! held_call_ready renameat; then
    fail "the waiting file swapped: strace or the system call's number (cpp) is missing"
  else
    label="the waiting file swapped while it is renamed into place"
    swapped_setup() {
      rm -rf "$work" && cp -a "$cut" "$work"
      chgrp -R "$other_uid" "$work" && chmod 2775 "$work" && chmod 664 "$work"/*
      as_other sh -c "echo impostor >'$work/impostor'"
    }
    swapped() { as_other mv "$work/impostor" "$work/fnotnew.pos"; }
    held_call "$work" renameat swapped "$driver" . florist-show "${phones[0]}"
    out=$(cat "$tmp/held.out" "$tmp/held.err")
    [ "$held_status" = 1 ] || fail "$label: the open: status $held_status: $out"
    grep -q "Isam database error 171" <<<"$out" || fail "$label: no error 171: $out"
    grep -qF "The rebuilt data file fnotnew.pos was swapped for another file while it was renamed over fnotdat.pos: that file is kept as fnotdat.pos.kept, and fnotdat.pos is missing." <<<"$out" &&
      grep -qF "The notes files need isamcheck --repair fnotdat.pos, which names the copy of fnotdat.pos to put back first." <<<"$out" ||
      fail "$label: not told as it is: $out"
    [ "$(cat "$work/fnotdat.pos.kept" 2>/dev/null)" = impostor ] || fail "$label: the other file is not kept aside"
    out=$("$isamcheck" --repair "$work/fnotdat.pos" 2>&1)
    status=$?
    told="isamcheck: $work/fnotdat.pos is missing; nothing repaired. The last repair copied it to $work/fnotdat.pos.bak before it replaced the files: put that copy back (cp -p $work/fnotdat.pos.bak $work/fnotdat.pos) and repair again."
    [ "$status" = 2 ] && [ "$out" = "$told" ] || fail "$label: the repair: status $status: $out"
    cp -p "$work/fnotdat.pos.bak" "$work/fnotdat.pos"
    out=$("$isamcheck" --repair "$work/fnotdat.pos" 2>&1) || fail "$label: the repair after the copy: status $?: $out"
    check_notes "$label, repaired" "$work"
  fi

  # --- the data file's name a link of another user -----------------------------------
  label="the data file's name a link of another user"
  rm -rf "$work" "$elsewhere" && cp -a "$base" "$work" && mkdir "$elsewhere"
  mv "$work/fnotdat.pos" "$elsewhere/fnotdat.pos" && ln -s "$elsewhere/fnotdat.pos" "$work/fnotdat.pos"
  chown -h "$other_uid" "$work/fnotdat.pos"
  sum=$(sha256sum <"$elsewhere/fnotdat.pos")
  out=$("$driver" "$work" florist-edit 3125550099 "saved through a link" 2>&1) && fail "$label: a save reported done: $out"
  grep -q "Isam database error 12 " <<<"$out" || fail "$label: no refusal to open: $out"
  [ "$(sha256sum <"$elsewhere/fnotdat.pos")" = "$sum" ] || fail "$label: the file it leads to was written"
  # A link of the notes' own user is followed.
  chown -h "$(id -u)" "$work/fnotdat.pos"
  shown=$("$driver" "$work" florist-show "${phones[@]}" 2>&1)
  [ "$shown" = "$shown_before" ] || fail "$label: through a link of the user's own the notes read: $shown"
fi

if [ "$failures" != 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "no waiting file that a repair did not leave is used, and none blocks a repair"
