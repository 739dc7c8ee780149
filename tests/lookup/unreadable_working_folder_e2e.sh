#!/usr/bin/env bash
# The programs run by a user who may not read the folder he was started in:
# an administrator's 0700 folder that sudo -u leaves him in (setpriv here),
# and folders he may search but not read (0711, 0311). Given absolute paths,
# every program works from the first; a program that works in its working
# folder, or is given relative names, works from the others.
#   1. isamcheck --repair by the data file's absolute path from root's 0700
#      folder, by a relative name from a root's 0711 folder and from a 0311
#      folder of his own, and with unshare(2) refused as a container refuses
#      it (EPERM, ENOSYS) from those two and from a folder he may read:
#      status 0, the pair repaired, one copy of the old files per repair and
#      no scratch folder left.
#   2. A repair that ends with nothing repaired (old files of a group he
#      cannot give the copies; no thread of a working folder of its own,
#      unshare refused or a limit of one process, from root's 0700 folder,
#      both reasons told and the way on, which repairs as told; too few open
#      descriptors, at every limit) says what failed and leaves nothing of
#      its own making unnamed. The folder he started the repair in made
#      0700 while it writes: the repair ends, status 0; with unshare
#      refused, the pair repaired, the way back lost told, a relative name
#      after it refused and an absolute one repaired, never an end of the
#      process. In the shop's 2775
#      folder, as a member: another member's 0644 index read and copied;
#      his 0600 index told as unreadable, whose, and the way on, status 2;
#      the repair's scratch folder renamed away while it writes, told where
#      it was left, status 1, the pair repaired.
#   3. mknotes and dirinfo given their folder, dirmill building in a 0311
#      folder of his (its parameters file, its -d and -x, absolute and
#      relative), and the code lookup in a 0711 directory folder with its
#      result file and --davlog.
#   unreadable_working_folder_e2e.sh NOTES_DRIVER MKNOTES ISAMCHECK DIRMILL SHOPSEEK DIRINFO GENRELEASE
#     REFUSE_UNSHARE
set -uo pipefail
if [ "$(id -u)" != 0 ] || ! command -v setpriv >/dev/null; then
  echo "another user's runs need root and setpriv"
  exit 77
fi
driver=$(realpath "$1")
BOOK_DIRMILL=$(realpath "$4") BOOK_GENRELEASE=$7
source "$(dirname "$0")/user_book.sh"
user_programs "$2" "$3" "$4" "$5" "$6" "$8"
mknotes=$tmp/bin/$(basename "$2") isamcheck=$tmp/bin/$(basename "$3") dirmill=$tmp/bin/$(basename "$4")
shopseek=$tmp/bin/$(basename "$5") dirinfo=$tmp/bin/$(basename "$6") refuse_unshare=$tmp/bin/$(basename "$8")

# refusing WAY: the words that run a repair with unshare(2) refused, in
# $refused: "" not refused; eperm as a container's seccomp profile refuses
# it (a filter; where none can be had, the repair's own seam); enosys as a
# sandbox without it does (the seam).
if "$refuse_unshare" 1 true; then
  eperm=("$refuse_unshare" 1)
else
  echo "no seccomp filter here: unshare refused (EPERM) by the repair's seam"
  eperm=(env ISAMCHECK_TEST_UNSHARE_ERRNO=1)
fi
refusing() {
  case $1 in
    eperm) refused=("${eperm[@]}") ;;
    enosys) refused=(env ISAMCHECK_TEST_UNSHARE_ERRNO=38) ;;
    *) refused=() ;;
  esac
}
refusing ""

# run_as_user FOLDER PROGRAM ARGS...: PROGRAM started by the user in FOLDER;
# its status in $status, what it said in $tmp/out and $tmp/err.
run_as_user() {
  local folder=$1
  shift
  (cd "$folder" && timeout -s KILL "$bound" setpriv --reuid="$user" --regid="$user" --clear-groups -- "$@" \
    </dev/null >"$tmp/out" 2>"$tmp/err")
  status=$?
}
said() { cat "$tmp/out" "$tmp/err"; }
# written_held LABEL ACTION FOLDER GROUPS... -- FILE...: the user's (or
# $runner's) repair of
# FILE..., started in FOLDER with setpriv's GROUPS options (and $refused),
# held at its seam once it has written the first rebuilt pair while the
# shell function ACTION runs, and let go at once when it holds there again;
# its status in $status, what it said in $tmp/out and $tmp/err.
written_held() {
  local label=$1 action=$2 folder=$3 repair listener answerer groups=()
  shift 3
  while [ "$1" != -- ]; do groups+=("$1"); shift; done
  shift
  rm -f "$tmp/hold" "$tmp/heard" && mkfifo -m 666 "$tmp/hold"
  (cd "$folder" && ISAMCHECK_HOLD_AT=written ISAMCHECK_HOLD_FIFO=$tmp/hold timeout -s KILL "$bound" \
    setpriv --reuid="${runner:-$user}" --regid="${runner:-$user}" "${groups[@]}" -- "${refused[@]}" "$isamcheck" \
    --repair "$@" </dev/null >"$tmp/out" 2>"$tmp/err") &
  repair=$!
  # The seam's line, heard by a listener of its own: the repair's open for
  # writing is met whenever it comes, and one that never comes is not
  # waited for past the repair's end.
  (read -r line <"$tmp/hold" && echo "$line" >"$tmp/heard") &
  listener=$!
  heard() { [ -s "$tmp/heard" ] || ! kill -0 "$repair" 2>/dev/null; }
  poll "$bound" heard
  if [ "$(cat "$tmp/heard" 2>/dev/null)" = held ]; then
    "$action"
    echo go >"$tmp/hold"
  else
    fail "$label: the repair did not stop where it writes"
    : 1<>"$tmp/hold"
  fi
  # The repairs of the names after it, let go as they hold (this opens the
  # FIFO only once the line above is written and its writer gone).
  (while read -r line <"$tmp/hold" && [ "$line" = held ]; do echo go >"$tmp/hold"; done) &
  answerer=$!
  wait "$repair"
  status=$?
  wait "$listener"
  kill "$answerer" 2>/dev/null
  wait "$answerer" 2>/dev/null
}
# The names in FOLDER that a repair made and nothing else: its copies and
# its scratch folders.
repair_leftovers() { (cd "$1" && ls -d ./*.bak* ./.isamrepair.* 2>/dev/null | sort | tr '\n' ' '); }

home=$tmp/home         # root's, 0700: the user may neither read nor search it
search=$tmp/search     # root's, 0711: searched, not read
own=$tmp/own           # the user's, 0311 once filled: written and searched, not read
mkdir -m 700 "$home"
mkdir -m 711 "$search"
mkdir "$search/notes" "$search/out" "$own"
chown "$user:$user" "$search/notes" "$search/out" "$own"
notes=$search/notes

# --- mknotes, and a note to keep ------------------------------------------
run_as_user "$home" "$mknotes" "$notes"
[ "$status" = 0 ] || fail "mknotes from root's 0700 folder: status $status: $(said)"
phone=3125550123
"$driver" "$notes" florist-edit "$phone" "kept through the repairs" >/dev/null 2>&1 || fail "the note was not saved"

# --- 1. the repair from each working folder --------------------------------
# Where unshare(2) is refused, the repair writes from the process's working
# folder, to which it comes back: one it may search.
# label | the folder started in | the data file's name given | the copies' suffix | unshare refused (refusing)
repairs=(
  "root's 0700 folder, the absolute path|$home|$notes/fnotdat.pos|.bak|"
  "root's 0711 folder, a relative name|$search|notes/fnotdat.pos|.bak2|"
  "a 0311 folder of the user's, a relative name|$own|../search/notes/fnotdat.pos|.bak3|"
  "root's 0711 folder, a relative name, unshare refused (EPERM)|$search|notes/fnotdat.pos|.bak4|eperm"
  "a 0311 folder of the user's, a relative name, unshare refused (ENOSYS)|$own|../search/notes/fnotdat.pos|.bak5|\
enosys"
  "a folder of the user's he may read, a relative name, unshare refused (EPERM)|$search/out|../notes/fnotdat.pos|\
.bak6|eperm"
)
chmod 311 "$own"
copies=
for row in "${repairs[@]}"; do
  IFS='|' read -r label folder given suffix way <<<"$row"
  refusing "$way"
  run_as_user "$folder" "${refused[@]}" "$isamcheck" --repair "$given"
  [ "$status" = 0 ] || fail "repair from $label: status $status: $(said)"
  grep -qF "$notes/fnotdat.pos: rebuilt with 1 of 1 records; the old files are in $notes/fnotdat.pos$suffix and" \
    "$tmp/out" || fail "repair from $label: not told as rebuilt: $(said)"
  copies+="./fnotdat.pos$suffix ./fnotidx.pos$suffix "
  [ "$(repair_leftovers "$notes")" = "$(tr ' ' '\n' <<<"$copies" | sort | sed '/^$/d' | tr '\n' ' ')" ] ||
    fail "repair from $label: left in the notes folder: $(repair_leftovers "$notes")"
  out=$("$isamcheck" --quiet --keys "$notes/fnotdat.pos" 2>&1) || fail "repair from $label: the pair: $out"
  [ "$("$driver" "$notes" florist-show "$phone" 2>&1)" = "flags 4 text kept through the repairs" ] ||
    fail "repair from $label: the note reads $("$driver" "$notes" florist-show "$phone" 2>&1)"
done

# --- 2. nothing repaired, nothing left ----------------------------------------
# The old files are of root's group, which the user cannot give the copies.
locked=$search/locked
mkdir "$locked"
cp "$notes/fnotdat.pos" "$notes/fnotidx.pos" "$locked/"
chown "$user:0" "$locked/fnotdat.pos" "$locked/fnotidx.pos"
chmod 666 "$locked/fnotdat.pos" "$locked/fnotidx.pos"
chown "$user:$user" "$locked"
before=$(cd "$locked" && ls -lan --time-style=+ . && sha256sum ./*)
for try in 1 2; do
  run_as_user "$home" "$isamcheck" --repair "$locked/fnotdat.pos"
  [ "$status" = 1 ] || fail "repair of files of root's group, try $try: status $status: $(said)"
  grep -qxF "isamcheck: $locked/fnotdat.pos: no backup copy could be written ($locked/fnotdat.pos.bak: Operation not \
permitted); nothing repaired" "$tmp/err" || fail "repair of files of root's group, try $try: told $(said)"
  [ "$(cd "$locked" && ls -lan --time-style=+ . && sha256sum ./*)" = "$before" ] ||
    fail "repair of files of root's group, try $try: left $(ls -A "$locked")"
done

# From root's 0700 folder, which the user may not search, by a user kept
# from a thread of a working folder of its own to write from: a user of no
# other process whom a limit of one process keeps from starting it, or
# unshare refused. The repair would write from the working folder itself,
# and could never come back to it: nothing repaired, both reasons told,
# nothing changed. The way on, run as told, kept from the thread the same
# way, repairs: status 0.
# label | the user | unshare refused (refusing), or nproc | the thread's reason
no_thread_rows=(
  "a limit of one process|61437|nproc|Resource temporarily unavailable"
  "unshare refused (EPERM)|$user|eperm|Operation not permitted"
  "unshare refused (ENOSYS)|$user|enosys|Function not implemented"
)
for row in "${no_thread_rows[@]}"; do
  IFS='|' read -r label who way why <<<"$row"
  limit=()
  if [ "$way" = nproc ]; then
    command -v prlimit >/dev/null || continue
    # The leak check at the end of the sanitizer build's runs needs a
    # thread of its own, which the limit keeps from it too.
    limit=(prlimit --nproc=1:1 env "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0")
  fi
  refusing "$way"
  limited=$search/limited
  rm -rf "$limited" && mkdir "$limited"
  cp "$notes/fnotdat.pos" "$notes/fnotidx.pos" "$limited/"
  chown -R "$who:$who" "$limited"
  before=$(cd "$limited" && ls -lan --time-style=+ . && sha256sum ./*)
  (cd "$home" && timeout -s KILL "$bound" "${limit[@]}" setpriv --reuid="$who" --regid="$who" --clear-groups \
    -- "${refused[@]}" "$isamcheck" --repair "$limited/fnotdat.pos" </dev/null >"$tmp/out" 2>"$tmp/err")
  status=$?
  [ "$status" = 1 ] || fail "no thread of its own, $label: status $status: $(said)"
  way_on="cd / && isamcheck --repair $limited/fnotdat.pos"
  grep -qxF "isamcheck: $limited/fnotdat.pos: no thread of a working folder of its own could be started ($why), \
and the folder isamcheck was started in cannot be held to come back to ($home, a folder of root (uid 0), mode 0700: \
Permission denied); nothing repaired. Run it from a folder this user may search: $way_on" "$tmp/err" ||
    fail "no thread of its own, $label: told $(said)"
  [ "$(cd "$limited" && ls -lan --time-style=+ . && sha256sum ./*)" = "$before" ] ||
    fail "no thread of its own, $label: left $(ls -A "$limited")"
  (cd "$home" && timeout -s KILL "$bound" "${limit[@]}" setpriv --reuid="$who" --regid="$who" --clear-groups \
    -- "${refused[@]}" env PATH="$tmp/bin:$PATH" bash -c "$way_on" </dev/null >"$tmp/out" 2>"$tmp/err")
  status=$?
  [ "$status" = 0 ] && grep -qxF "$limited/fnotdat.pos: rebuilt with 1 of 1 records; the old files are in \
$limited/fnotdat.pos.bak and $limited/fnotidx.pos.bak" "$tmp/out" ||
    fail "no thread of its own, $label: '$way_on' as told: status $status: $(said)"
done
refusing ""

# For every limit on open descriptors, from one that leaves the repair
# none to one that lets it through: nothing of the repair's own is left
# that it does not name (a scratch folder it made and could not open is
# taken back), and a status 0 is a pair repaired. Some limit leaves it no
# descriptor for its scratch folder once made.
few=$search/few
mkdir "$few"
cp "$notes/fnotdat.pos" "$notes/fnotidx.pos" "$few/"
chown -R "$user:$user" "$few"
scratch_refused=
for limit in $(seq 4 14); do
  rm -f "$few"/*.bak*
  (cd "$home" && timeout -s KILL "$bound" setpriv --reuid="$user" --regid="$user" --clear-groups -- \
    prlimit --nofile="$limit" -- "$isamcheck" --repair "$few/fnotdat.pos" </dev/null >"$tmp/out" 2>"$tmp/err")
  status=$?
  if grep -qF "memory cannot be printed" "$tmp/err"; then
    # The sanitizers look at memory through a pipe of their own: a limit
    # that leaves them none stops the program at their first look (in the
    # sanitizer build alone), as a repair cut off there.
    rm -rf "$few"/.isamrepair.* "$few"/*.bak*
    continue
  fi
  grep -qF "$few/fnotdat.pos: no scratch folder of this user's alone could be made beside it (Too many open \
files); nothing repaired" "$tmp/err" && scratch_refused=yes
  for path in "$few"/* "$few"/.[!.]*; do
    left=${path##*/}
    case $left in
      fnotdat.pos | fnotidx.pos | '*' | '.[!.]*') ;;
      *.bak*) [ "$status" = 0 ] || grep -qF "$few/$left" "$tmp/err" ||
        fail "$limit descriptors: $left left, not named: status $status: $(said)" ;;
      *) fail "$limit descriptors: $left left: status $status: $(said)" ;;
    esac
  done
  # 127: too few for the loader to start it.
  [[ $status =~ ^(0|1|2|127)$ ]] || fail "$limit descriptors: status $status: $(said)"
  if [ "$status" = 0 ]; then
    out=$("$isamcheck" --quiet --keys "$few/fnotdat.pos" 2>&1) || fail "$limit descriptors: status 0 over $out"
  fi
done
[ -n "$scratch_refused" ] || fail "no descriptor limit left the repair without its scratch folder"

# Root's 0711 folder that the user was started in made 0700 by the
# administrator while the repair, given a relative name, writes the
# rebuilt pair (its seam). With a thread of a working folder of its own the
# repair never leaves the folder it was started in, so it needs no way back
# into it, and ends: status 0, the pair repaired, one copy of each old
# file, no scratch folder left. With unshare refused it writes from the
# process's working folder and cannot come back into it: the pair is
# repaired all the same and the way back lost told; a pair named after it
# by a relative name is refused, never opened from where the process then
# stands, and one named by its absolute path repaired; status 2, never an
# end of the process, nothing of the repairs' own left but their copies.
started=$tmp/started after=$tmp/after
made_0700() { chmod 700 "$started"; }
# label | unshare refused (refusing) | the names given after the held one
made_rows=(
  "a thread of a working folder of its own||"
  "unshare refused (EPERM)|eperm|notes/hnotdat.hsp $after/fnotdat.pos"
  "unshare refused (ENOSYS)|enosys|notes/hnotdat.hsp $after/fnotdat.pos"
)
for row in "${made_rows[@]}"; do
  IFS='|' read -r label way names <<<"$row"
  read -ra after_names <<<"$names"
  label="the working folder made 0700 during the repair, $label"
  refusing "$way"
  rm -rf "$started" "$after"
  mkdir -m 711 "$started"
  mkdir "$started/notes" "$after"
  cp "$notes"/fnot???.pos "$notes"/hnot???.hsp "$started/notes/"
  cp "$notes"/fnot???.pos "$after/"
  chown -R "$user:$user" "$started/notes" "$after"
  relative_before=$(cd "$started/notes" && sha256sum ./hnot*)
  written_held "$label" made_0700 "$started" --clear-groups -- notes/fnotdat.pos "${after_names[@]}"
  [ "$status" = "$([ -n "$names" ] && echo 2 || echo 0)" ] || fail "$label: status $status: $(said)"
  grep -qF "$started/notes/fnotdat.pos" "$tmp/out" && grep -qF ": rebuilt with 1 of 1 records; the old files are in " \
    "$tmp/out" || fail "$label: not told as rebuilt: $(said)"
  [ "$(repair_leftovers "$started/notes")" = "./fnotdat.pos.bak ./fnotidx.pos.bak " ] ||
    fail "$label: left $(repair_leftovers "$started/notes")"
  out=$("$isamcheck" --quiet --keys "$started/notes/fnotdat.pos" 2>&1) || fail "$label: the pair: $out"
  [ "$("$driver" "$started/notes" florist-show "$phone" 2>&1)" = "flags 4 text kept through the repairs" ] ||
    fail "$label: the note reads $("$driver" "$started/notes" florist-show "$phone" 2>&1)"
  [ -n "$names" ] || continue
  started_now="$started, a folder of root (uid 0), mode 0700: Permission denied"
  grep -qxF "isamcheck: $started/notes/fnotdat.pos (a folder on its path may no longer be searched by this user): \
the rebuilt files were written from its scratch folder, and the folder isamcheck was started in cannot be entered \
again ($started_now): a file named after this one by a relative name is not repaired" "$tmp/err" ||
    fail "$label: the way back lost not told: $(said)"
  grep -qxF "isamcheck: notes/hnotdat.hsp: the folder isamcheck was started in can no longer be searched \
($started_now), and a relative name is opened from it alone; nothing repaired. Once it may be searched again: \
isamcheck --repair $started/notes/hnotdat.hsp" "$tmp/err" || fail "$label: the relative name not refused: $(said)"
  [ "$(cd "$started/notes" && sha256sum ./hnot*)" = "$relative_before" ] ||
    fail "$label: the pair named relative changed: $(ls -A "$started/notes")"
  grep -qxF "$after/fnotdat.pos: rebuilt with 1 of 1 records; the old files are in $after/fnotdat.pos.bak and \
$after/fnotidx.pos.bak" "$tmp/out" || fail "$label: the absolute name after it not repaired: $(said)"
  [ "$(repair_leftovers "$after")" = "./fnotdat.pos.bak ./fnotidx.pos.bak " ] ||
    fail "$label: left beside the absolute name: $(repair_leftovers "$after")"
done
refusing ""

# The shop's 2775 folder, its files the group's: a member repairs the
# notes whose index file is another member's. Of mode 0644 it is read, as
# any file he may read, both for the records it names and for its copy:
# status 0, the note named by the index, both old files copied. Of mode
# 0600 it cannot be read at all: that is told, with its owner and the way
# on, status 2, and nothing changes; his check of the pair tells it too.
# A data file of another member's that he may read but not write is told
# as what it is to the repair, which locks and replaces it: status 2.
shop_group=61440 member=61441 index_owner=61442
shop=$search/shop
mkdir "$shop"
cannot_read="cannot be read (Permission denied)"
# label | the file that is another member's | its mode | the repair's
# status | what it tells on the error stream ("": read and copied) | what
# the check (--keys) tells ("": nothing)
file_rows=(
  "another member's 0644 index|fnotidx.pos|644|0||"
  "another member's 0600 index|fnotidx.pos|600|2|isamcheck: $shop/fnotidx.pos $cannot_read: the repair reads the \
records it names and keeps a copy of it before it replaces it; nothing repaired. It is a file of uid $index_owner, mode \
0600: repair as root or as its owner|$shop/fnotidx.pos: $cannot_read, a file of uid $index_owner, mode 0600; not \
checked: check it as a user who may read it"
  "another member's 0644 data file|fnotdat.pos|644|2|isamcheck: $shop/fnotdat.pos: Permission denied; nothing \
repaired: the repair opens it for reading and writing. It is a file of uid $index_owner, mode 0644: repair as root \
or as its owner|"
)
for row in "${file_rows[@]}"; do
  IFS='|' read -r label file mode expected told checked <<<"$row"
  rm -rf "${shop:?}"/* "${shop:?}"/.[!.]* 2>/dev/null
  cp "$notes"/fnot???.pos "$notes"/hnot???.hsp "$shop/"
  chown "root:$shop_group" "$shop" && chmod 2775 "$shop"
  chown "$member:$shop_group" "$shop"/*
  chmod 664 "$shop"/*
  chown "$index_owner" "$shop/$file" && chmod "$mode" "$shop/$file"
  before=$(cd "$shop" && ls -lan --time-style=+ . && sha256sum ./*)
  index_before=$(sha256sum <"$shop/fnotidx.pos")
  as_member() {
    (cd "$home" && timeout -s KILL "$bound" setpriv --reuid="$member" --regid="$member" --groups="$shop_group" -- \
      "$isamcheck" "$@" </dev/null >"$tmp/out" 2>"$tmp/err")
    status=$?
  }
  if [ -n "$checked" ]; then
    as_member --keys "$shop/fnotdat.pos"
    [ "$status" = 2 ] && grep -qxF "$checked" "$tmp/err" || fail "$label: the check: status $status: $(said)"
  fi
  as_member --repair "$shop/fnotdat.pos"
  [ "$status" = "$expected" ] || fail "$label: status $status: $(said)"
  if [ -z "$told" ]; then
    grep -qxF "$shop/fnotdat.pos: 1 records found, 1 named by the index, 0 lost" "$tmp/out" &&
      grep -qxF "$shop/fnotdat.pos: rebuilt with 1 of 1 records; the old files are in $shop/fnotdat.pos.bak and \
$shop/fnotidx.pos.bak" "$tmp/out" || fail "$label: not told as read and copied: $(said)"
    [ "$(sha256sum <"$shop/fnotidx.pos.bak" 2>/dev/null)" = "$index_before" ] ||
      fail "$label: no copy of the old index file: $(ls -A "$shop")"
    out=$("$isamcheck" --quiet --keys "$shop/fnotdat.pos" 2>&1) || fail "$label: the pair: $out"
  else
    grep -qxF "$told" "$tmp/err" || fail "$label: not told: $(said)"
    [ "$(cd "$shop" && ls -lan --time-style=+ . && sha256sum ./*)" = "$before" ] ||
      fail "$label: changed: $(ls -lA "$shop")"
  fi
done

# The member's repair of his shop's notes, its scratch folder renamed away
# by whoever else may rename in the shop's folder (root here) while the
# repair writes in it (its seam): the pair is put in place through the
# folders the repair holds, and the repair says where its scratch folder
# was left, status 1 (the pair is repaired; something is left to clear).
rm -rf "${shop:?}"/* "${shop:?}"/.[!.]* 2>/dev/null
cp "$notes"/fnot???.pos "$notes"/hnot???.hsp "$shop/"
chown "$member:$shop_group" "$shop"/* && chmod 664 "$shop"/*
scratch_renamed() {
  scratch_name=$(cd "$shop" && ls -d .isamrepair.fnotdat.pos.??????)
  mv "$shop/$scratch_name" "$shop/renamed-scratch"
}
runner=$member written_held "the scratch folder renamed away" scratch_renamed "$home" --groups="$shop_group" -- \
  "$shop/fnotdat.pos"
[ "$status" = 1 ] || fail "the scratch folder renamed away: status $status: $(said)"
grep -qxF "$shop/fnotdat.pos: rebuilt with 1 of 1 records; the old files are in $shop/fnotdat.pos.bak and \
$shop/fnotidx.pos.bak" "$tmp/out" &&
  grep -qxF "isamcheck: $shop/$scratch_name: this repair's scratch folder was renamed away from that name meanwhile \
to $shop/renamed-scratch, and is left there" "$tmp/err" || fail "the scratch folder renamed away: told $(said)"
out=$("$isamcheck" --quiet --keys "$shop/fnotdat.pos" 2>&1) || fail "the scratch folder renamed away: the pair: $out"

# --- 3. the other programs ------------------------------------------------------
run_as_user "$home" "$dirinfo" "$db"
[ "$status" = 0 ] || fail "dirinfo from root's 0700 folder: status $status: $(said)"
counts=$(cat "$tmp/out")

# dirmill builds in its working folder, a 0311 folder of the user's: its
# parameters file by its absolute path, then the release's root (-d) and
# the deltas (-x) by names relative to that folder.
year=$(sed -n 1p "$tmp/rel/dirmill.params") book=$(sed -n 2p "$tmp/rel/dirmill.params")
chmod 755 "$own"
mkdir "$own/db"
chown "$user:$user" "$own/db"
chmod 311 "$own" "$own/db"
run_as_user "$own/db" "$dirmill" -f "$tmp/rel/dirmill.params"
[ "$status" = 0 ] || fail "dirmill in a 0311 folder, its parameters file's path: status $status: $(said)"
run_as_user "$home" "$dirinfo" "$own/db"
[ "$status" = 0 ] && [ "$(cat "$tmp/out")" = "$counts" ] ||
  fail "dirmill in a 0311 folder, its parameters file's path: the book built: $(said)"
run_as_user "$own/db" "$dirmill" -y "$year" -q "$book" -d ../../rel -x "../../rel/$year$book/deltas"
[ "$status" = 0 ] || fail "dirmill in a 0311 folder, relative -d and -x: status $status: $(said)"
run_as_user "$home" "$dirinfo" "$own/db"
[ "$status" = 0 ] && [ "$(cat "$tmp/out")" = "$counts" ] ||
  fail "dirmill in a 0311 folder, relative -d and -x: the book built: $(said)"

# His own folder holding a directory root built there once: root's files,
# which the system lets no one else give a second name, cannot be kept as
# the previous ones. Told whose they are and the way on, nothing published;
# given to him as told, his build publishes.
mkdir "$own/rooted" && (cd "$own/rooted" && "$BOOK_DIRMILL" -f "$tmp/rel/dirmill.params" >/dev/null 2>&1) ||
  fail "root's build in $own/rooted"
chown "$user:$user" "$own/rooted"
before=$(ls -lin "$own/rooted"/*.qnl)
run_as_user "$own/rooted" "$dirmill" -f "$tmp/rel/dirmill.params"
[ "$status" = 1 ] && grep -qE "^Unable to keep the previous file $own/rooted/[a-z_]+\.qnl: Operation not permitted: a \
file of root \(uid 0\)[^:]* stands there, and the system lets only its owner give it a second name; nothing was \
published: run dirmill as that user, or give the published files to the user who builds \(chown\)$" "$tmp/err" ||
  fail "his build over root's files: status $status: $(said)"
[ "$(ls -lin "$own/rooted"/*.qnl)" = "$before" ] ||
  fail "his build over root's files: the published files changed"
chown -R "$user:$user" "$own/rooted"
run_as_user "$own/rooted" "$dirmill" -f "$tmp/rel/dirmill.params"
[ "$status" = 0 ] || fail "his build once the files are his: status $status: $(said)"

# The code lookup in a directory folder of root's that the user may search
# but not read, its result file and rotation trace in his own folder.
chmod 711 "$db"
code=$(summary sample.florist)
code=${code:0:2}-${code:2}
run_as_user "$db" "$shopseek" --search_type=FloristByFlstcd --flstcd="$code" \
  --output_filename="$search/out/result.txt" --davlog="$search/out/dav.log"
[ "$status" = 0 ] || fail "the code lookup in a 0711 folder: status $status: $(said)"
grep -qF "$(summary sample.florist.names | cut -d'|' -f1)" "$search/out/result.txt" 2>/dev/null ||
  fail "the code lookup in a 0711 folder: the result reads: $(cat "$search/out/result.txt" 2>&1)"
[ -f "$search/out/dav.log" ] || fail "the code lookup in a 0711 folder: no rotation trace"

book_done "programs started in folders the user may not read"
