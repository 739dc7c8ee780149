#!/usr/bin/env bash
# Files planted in the directory's folder and the delta folder, which the
# shop's users may all write: dirmill and the lookup follow no link put
# under dirmill's own names, chmod no second name (hard link) of another
# file there (a lock is taken through it), wait on no FIFO, and say what
# they set aside;
# a stop request ends the lookup's wait for the publish lock; a FIFO at a
# file the lookup's screens read ends the run naming it; the staging
# folder and its previous/ folder are their builder's alone whatever the
# umask (two builds under umask 0277 in one folder); a delta file reached
# through a link that leads nowhere ends the build naming it.
# The record's temporary file that a run cut off left goes with the next
# run; a FIFO at the publish record's name keeps readers refused through a
# run killed as it writes the record that refuses them in the FIFO's place.
# feedpull, run in the shop's folder, names a FIFO or a link another member
# can have named at mirtctrl.pos and ends (status 1), never waiting. A file
# of another's held (flock -x) at the publish lock of a copy of the
# directory is told as the lock held, with its owner, once the lookup's
# wait is over (run beside the other cases).
# A publish record of another's is set aside, and one of the builder's own
# is carried out only through a staging folder of its own; a staging
# folder's name swapped for a link while the publish runs or while a cut-off
# publish is completed moves nothing but the build's files (dirmill stopped
# at its test point for the swap), and the build's log lines reach the
# shop's cterror.log; swapped before the publish, nothing is published and
# dirmill says the folder was replaced while it ran. A clerk's build (a
# uid of the group through setpriv) whose staging folder root opens to the
# group while dirmill is stopped before its renames, and closes again or
# not, while the member puts a file of his (or a second name of the live
# file) in place of one of the build's: nothing is published, dirmill says
# which file, what stands there and whose, status 1, the lookup still
# answers from the previous directory, and dirmill run again publishes.
# After each case the
# victims (files outside the folder, one of them the group's to write as
# another shop's notes are) keep their bytes and modes, nothing new is made
# outside the folder, the administrator's other folder is as it was, and
# the lookup still answers.
#
# With "owners" (as root only, else the skip status): the shop's setup of
# the README, a set-group-ID 2775 folder of the shop's group, with another
# member of the group (uid 65534) planting the files and, for the category
# file dirmill cannot read, running dirmill.
#
#   shared_folder_e2e.sh DIRMILL SHOPSEEK GENRELEASE FEEDPULL [owners]
set -uo pipefail
dirmill=$(realpath "$1") shopseek=$(realpath "$2") genrelease=$(realpath "$3") feedpull=$(realpath "$4")
owners=${5:-}
name=shared_folder
# shellcheck source=other_user.sh
source "$(dirname "${BASH_SOURCE[0]}")/other_user.sh"
# A program that waits where it must not is ended by this bound; a sound
# run takes a fraction of it.
bound=60

python3 "$genrelease" --root "$tmp/rel" --deltas 2 --summary "$tmp/summary.txt" >/dev/null ||
  { echo "genrelease failed"; exit 1; }
chmod -R a+rX "$tmp/rel"
code=$(sed -n 's/^sample.florist=//p' "$tmp/summary.txt")
names=$(sed -n 's/^sample.florist.names=//p' "$tmp/summary.txt")
shop=$tmp/shop
mkdir "$shop"
# The delta folder is shared as well: feedpull writes into it.
if [ -n "$owners" ]; then
  for folder in "$shop" "$tmp/rel/2026ndj/deltas"; do
    chgrp "$other" "$folder"
    chmod 2775 "$folder"
  done
fi
plant() { if [ -n "$owners" ]; then as_other "$@"; else "$@"; fi; }
# Whoever plants, as the programs name him.
if [ -n "$owners" ]; then
  planter="nobody (uid $other)"
else
  planter=$(awk -F: -v uid="$(id -u)" '$3 == uid { print $1 " (uid " uid ")"; exit }' /etc/passwd)
  [ -n "$planter" ] || planter="uid $(id -u)"
fi
# plant_as KIND PATH: a link to the victim, a link to a missing file outside,
# a second name of the group's victim given by a member, a second name of
# the victim (the administrator's own file) given by the administrator, a
# FIFO, or the group's victim named as the build lock as well, put at PATH
# in place of whatever is there.
plant_as() {
  plant rm -f "$2"
  case $1 in
    victim) plant ln -s "$outside/victim" "$2" ;;
    dangling) plant ln -s "$outside/made" "$2" ;;
    second_name) plant ln "$outside/group_victim" "$2" ;;
    fifo) plant mkfifo -m 666 "$2" ;;
    second) ln "$outside/victim" "$2" ;;
    # the build lock's own file, both lock names given to one file
    build_lock)
      plant rm -f "$shop/dirmill.build.lock"
      plant ln "$outside/group_victim" "$shop/dirmill.build.lock" && plant ln "$outside/group_victim" "$2" ;;
  esac
}

# The victims and the folder outside the shop's, read back after each case:
# the group's victim is the administrator's and the shop's group's to write
# (as another shop's notes are), so a member may give it a second name.
outside=$tmp/outside
mkdir "$outside"
echo "not the directory's" >"$outside/victim"
chmod 644 "$outside/victim"
echo "another shop's notes" >"$outside/group_victim"
[ -n "$owners" ] && chgrp "$other" "$outside/group_victim"
chmod 664 "$outside/group_victim"
outside_state() { (cd "$outside" && stat -c '%n %a' ./* && sha256sum ./*); }
victim_sum=$(outside_state)
outside_list=$(ls -A "$outside")
# The administrator's other folder on the same file system (a second
# book's, say): names anyone may look up, files only its owner may read.
admin=$tmp/admin
mkdir "$admin"
admin_state() { (cd "$admin" && ls -Ali --time-style=+%s . && sha256sum ./*); }
check_outside() {  # CASE
  [ "$(outside_state)" = "$victim_sum" ] || fail "$1: a victim was written or its mode changed: $(outside_state)"
  [ "$(ls -A "$outside")" = "$outside_list" ] || fail "$1: a file was made outside: $(ls -A "$outside")"
  [ "$(admin_state)" = "$admin_before" ] || fail "$1: the administrator's folder changed: $(ls -Ali "$admin")"
}

# build CASE [dirmill arguments...]: dirmill in the shop's folder under
# umask 002, bounded; its status in $status, its error stream in $tmp/err.
build() {
  local name=$1
  shift
  (cd "$shop" && umask 002 && timeout -s KILL "$bound" "$dirmill" -d "$tmp/rel" -q ndj -y 2026 "$@" \
    </dev/null >/dev/null 2>"$tmp/err")
  status=$?
  [ "$status" = 137 ] && fail "$name: dirmill did not end"
}
# lookup CASE: the sample florist looked up by its code, bounded.
lookup() {
  rm -f "$tmp/result.txt"
  (cd "$shop" && timeout -s KILL "$bound" "$shopseek" --search_type=FloristByFlstcd --flstcd="$code" \
    --output_filename="$tmp/result.txt" </dev/null >/dev/null 2>&1)
  local st=$?
  [ "$st" = 137 ] && fail "$1: the lookup did not end"
  grep -qF "$names" "$tmp/result.txt" 2>/dev/null || fail "$1: the lookup did not find the florist (status $st)"
}
# published: the published files' checksums.
published() { (cd "$shop" && sha256sum ./*.qnl ./*.txt 2>/dev/null); }
# expect_set_aside CASE NAME: the build ended well, said NAME was set aside,
# and NAME is dirmill's own again or gone.
expect_set_aside() {
  [ "$status" = 0 ] || { fail "$1: status $status"; cat "$tmp/err" >&2; }
  grep -qxF "$shop/$2 was not made by dirmill: it is kept as $shop/$2.kept" "$tmp/err" ||
    { fail "$1: the set-aside is not told"; cat "$tmp/err" >&2; }
  [ -L "$shop/$2" ] && fail "$1: $2 is still a link"
  rm -rf "$shop/$2.kept"
}

# shop_log_holds TEXT: the shop's cterror.log is a regular file holding TEXT
# (a FIFO left there is not read).
shop_log_holds() {
  [ -f "$shop/cterror.log" ] && [ ! -L "$shop/cterror.log" ] && grep -qF "$1" "$shop/cterror.log"
}
# shellcheck source=stopped_build.sh
source "$(dirname "${BASH_SOURCE[0]}")/stopped_build.sh"
# build_stopped CASE POINT ACTION...: build, with dirmill stopped at its
# test point POINT (DIRMILL_TEST_STOP_AT) while ACTION runs, then let go on.
build_stopped() {
  local dirmill_args=(-d "$tmp/rel" -q ndj -y 2026)
  build_stopped_in "$shop" "$@"
}

build "first build"
[ "$status" = 0 ] || { cat "$tmp/err" >&2; echo "the first build failed"; exit 1; }
lookup "first build"
clean=$(published)
cp "$shop/flordat.qnl" "$shop/floridx.qnl" "$shop/weights.qnl" "$admin/"
echo "the administrator's own log line" >"$admin/cterror.log"
chmod 600 "$admin"/*
admin_before=$(admin_state)

# --- a member's own file held at the publish lock -------------------------
# With "owners": in a copy of the directory (so that the cases below may
# build), the file at the lock's name is another member's, held with flock
# -x. The lookup waits its time and ends telling that the lock is held and
# whose file it is, not that dirmill replaces the directory; it is started
# here and looked at once the cases below are done. (As any user the unit
# tests tell the same of this user's own file.)
if [ -n "$owners" ]; then
  held=$tmp/held
  mkdir "$held"
  cp "$shop"/*.qnl "$shop"/*.txt "$held/"
  chgrp "$other" "$held" && chmod 2775 "$held"
  as_other sh -c ": >'$held/dirmill.publish.lock'"
  # One process holds it, $lock_holder, until a line comes through the FIFO
  # at the end (which this script holds open both ways, so that neither
  # side's open waits), or until the bound.
  mkfifo "$tmp/held.release"
  exec {held_release}<>"$tmp/held.release"
  "${as_other_command[@]}" bash -c 'exec 9<"$1" && flock -x 9 && read -r -t "$2" _' \
    _ "$held/dirmill.publish.lock" "$bound" <&"$held_release" >/dev/null 2>&1 &
  lock_holder=$!
  poll "$bound" eval '! flock -n -s "$held/dirmill.publish.lock" true' || fail "held lock: never held"
  (cd "$held" && exec timeout -s KILL "$bound" "$shopseek" --search_type=FloristByFlstcd --flstcd="$code" \
    --output_filename="$tmp/held_result.txt" </dev/null >/dev/null 2>&1) &
  held_lookup=$!
fi

# --- links, FIFOs and second names under dirmill's own names --------------
# name | what is planted (link to the victim, link to a missing file
# outside, FIFO, second name of the victim) | set aside, or taken as it is
# (a lock is taken through any name of a regular file, as after a backup
# made with cp -al: its mode is left, and a member may name only a file he
# may write himself)
cases=(
  "dirmill.publish.tmp victim set_aside"
  "dirmill.publish.tmp dangling set_aside"
  "dirmill.build.lock dangling set_aside"
  "dirmill.build.lock fifo set_aside"
  "dirmill.build.lock second_name taken"
  "dirmill.publish.lock fifo set_aside"
  "dirmill.publish.lock second_name taken"
  "dirmill.publish.lock build_lock set_aside"
  "dirmill.publish.tmp fifo set_aside"
  "dirmill.publish.tmp second set_aside"
  "cterror.log victim set_aside"
  "cterror.log dangling set_aside"
  "cterror.log fifo set_aside"
)
for row in "${cases[@]}"; do
  read -r name kind outcome <<<"$row"
  label="$kind at $name"
  plant_as "$kind" "$shop/$name"
  # A FIFO or a second name at the publish lock: the lookup neither waits
  # on it, nor changes the file's mode, nor fails.
  if [ "$name" = dirmill.publish.lock ]; then
    lookup "$label (lookup)"
    check_outside "$label (lookup)"
  fi
  build "$label"
  if [ "$outcome" = set_aside ]; then
    expect_set_aside "$label" "$name"
  else
    [ "$status" = 0 ] || { fail "$label: status $status"; cat "$tmp/err" >&2; }
    grep -qF "$name" "$tmp/err" && { fail "$label: told"; cat "$tmp/err" >&2; }
    [ "$(stat -c %h "$shop/$name")" = 2 ] || fail "$label: not taken through the second name"
    # The next case's lock is another file.
    plant rm -f "$shop/$name"
  fi
  check_outside "$label"
  lookup "$label"
done

# build_killed CASE NAME SYSCALL: dirmill killed (strace) at its first
# SYSCALL on the name NAME of the shop's folder, as a crash there would.
build_killed() {
  (cd "$shop" && umask 002 && env "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    strace -f -qq -o /dev/null -P "$2" -e trace="$3" -e inject="$3":signal=SIGKILL:when=1 \
    timeout -s KILL "$bound" "$dirmill" -d "$tmp/rel" -q ndj -y 2026 </dev/null >/dev/null 2>"$tmp/err") 2>/dev/null
  [ $? = 137 ] || fail "$1: dirmill was not killed at its $3 of $2"
}
# refused CASE: the lookup refuses to answer, as after a cut-off publish.
refused() {
  rm -f "$tmp/result.txt"
  (cd "$shop" && timeout -s KILL "$bound" "$shopseek" --search_type=FloristByFlstcd --flstcd="$code" \
    --output_filename="$tmp/result.txt" </dev/null >/dev/null 2>&1)
  grep -q "^Error: The directory was left half replaced" "$tmp/result.txt" 2>/dev/null ||
    fail "$1: the lookup was not refused: $(head -c 120 "$tmp/result.txt" 2>/dev/null)"
}

# The publish record's temporary file as a run cut off between its write
# and its rename leaves it (strace kills dirmill at that rename): this
# user's own, with no other name, it goes with the next run, which tells
# nothing and keeps no copy.
if command -v strace >/dev/null; then
  label="this user's leftover at dirmill.publish.tmp"
  build_killed "$label" dirmill.publish.tmp renameat
  [ -f "$shop/dirmill.publish.tmp" ] || fail "$label: the killed run left no temporary file"
  build "$label"
  [ "$status" = 0 ] || { fail "$label: status $status"; cat "$tmp/err" >&2; }
  grep -qF dirmill.publish.tmp "$tmp/err" && { fail "$label: told"; cat "$tmp/err" >&2; }
  left=$(ls "$shop" | grep '^dirmill\.publish\.tmp')
  [ -n "$left" ] && fail "$label: left: $left"
  [ "$(published)" = "$clean" ] || fail "$label: the published directory is not the build's"
  lookup "$label"
fi

# A FIFO in the publish record's place: readers are refused as after a cut
# off publish; a run killed (strace) as it starts to write the record that
# refuses them in its place leaves them refused; and the next build sets the
# FIFO aside and puts a directory in place.
plant_as fifo "$shop/dirmill.publish"
if command -v strace >/dev/null; then
  build_killed "FIFO at dirmill.publish, killed" dirmill.publish.tmp openat
  refused "FIFO at dirmill.publish, killed"
fi
build "FIFO at dirmill.publish"
expect_set_aside "FIFO at dirmill.publish" dirmill.publish
[ -e "$shop/dirmill.publish" ] && fail "FIFO at dirmill.publish: still there"
lookup "FIFO at dirmill.publish"

# --- a publish record that is not the builder's own, or not through its own
# staging folder --------------------------------------------------------
# The record names the administrator's files by their inode numbers (anyone
# may look them up), forward from the staging folder's name or back from
# its previous/ folder; that name leads to the administrator's folder. None
# is carried out: a record of another's is set aside and told, a staging
# folder that is not the builder's own is never followed, and readers stay
# refused until the build is published, as after any publish that cannot
# be completed.
# record_text WAY: the record, written by whoever runs it.
record_text() {
  local f inode
  printf 'dirmill publish record\n%s\n' "$1"
  for f in flordat.qnl floridx.qnl weights.qnl; do
    inode=$(plant stat -c %i "$admin/$f")
    if [ "$1" = forward ]; then echo "$f $inode 0"; else echo "$f 1 $inode"; fi
  done
  echo end
}
# whose record | way | the staging folder's name: a link to the
# administrator's folder, or the member's folder whose previous/ is one |
# the shop's folder (sticky: 3775)
record_cases=(
  "other forward link 2775"
  "other back previous 2775"
  "other forward link 3775"
  "own forward link 2775"
  "own back previous 2775"
)
for row in "${record_cases[@]}"; do
  read -r whose way staging mode <<<"$row"
  label="$whose record, $way, $staging at dirmill.build, $mode folder"
  [ "$whose" = other ] && [ -z "$owners" ] && continue
  [ -n "$owners" ] && chmod "$mode" "$shop"
  if [ "$whose" = other ]; then
    record_text "$way" | plant tee "$shop/dirmill.publish" >/dev/null
  else
    record_text "$way" >"$shop/dirmill.publish"
  fi
  if [ "$staging" = link ]; then
    plant ln -s "$admin" "$shop/dirmill.build"
  else
    plant mkdir -m 777 "$shop/dirmill.build"
    plant ln -s "$admin" "$shop/dirmill.build/previous"
  fi
  build "$label"
  [ -n "$owners" ] && chmod 2775 "$shop"
  if [ "$whose" = other ]; then
    expect_set_aside "$label" dirmill.publish
  else
    [ "$status" = 0 ] || { fail "$label: status $status"; cat "$tmp/err" >&2; }
  fi
  grep -qF "The publish of an earlier dirmill run could not be completed" "$tmp/err" ||
    { fail "$label: the publish not completed is not told"; cat "$tmp/err" >&2; }
  if [ "$staging" = link ] || [ -n "$owners" ]; then
    expect_set_aside "$label" dirmill.build
  else
    # A folder of the builder's own, though others may write into it, is
    # emptied (never following a link in it) and goes.
    [ -e "$shop/dirmill.build" ] && fail "$label: the builder's own leftover folder stays"
  fi
  [ -e "$shop/dirmill.publish" ] && fail "$label: the publish record stays"
  [ "$(published)" = "$clean" ] || fail "$label: the published directory is not the build's"
  check_outside "$label"
  lookup "$label"
done

# --- the staging folder's name swapped while the publish runs ------------
# Once the publish has checked its staging folder, another member renames it
# away and puts a link to the administrator's folder in its place: the build
# is published from the folder it was made in, and its log lines (written
# there by the build) are carried over, not the administrator's log.
swap_staging() {
  echo "a line the build logged" >>"$shop/dirmill.build/cterror.log"
  plant mv "$shop/dirmill.build" "$shop/dirmill.away"
  plant ln -s "$admin" "$shop/dirmill.build"
}
label="staging folder swapped during the publish"
build_stopped "$label" publish swap_staging
[ "$status" = 0 ] || { fail "$label: status $status"; cat "$tmp/err" >&2; }
shop_log_holds "a line the build logged" || fail "$label: the build's log lines not carried over"
shop_log_holds "the administrator's own log line" && fail "$label: the administrator's log was copied into the shop's"
[ "$(published)" = "$clean" ] || fail "$label: the published directory is not the build's"
check_outside "$label"
lookup "$label"
rm -rf "$shop/dirmill.away" "$shop/dirmill.build"

# Swapped before the publish has checked it (dirmill stopped once its side
# files are written): nothing is published, and dirmill says that the
# folder was replaced while it ran, what stands there now and whose, and
# where its build is.
swap_before_publish() {
  plant mv "$shop/dirmill.build" "$shop/dirmill.away"
  plant ln -s "$admin" "$shop/dirmill.build"
}
label="staging folder swapped before the publish"
build_stopped "$label" side-files swap_before_publish
[ "$status" = 1 ] || fail "$label: status $status, expected 1"
grep -qxF "The staging folder $shop/dirmill.build was replaced while dirmill ran: a symbolic link of $planter \
stands there now, and the build's files are in $shop/dirmill.away; nothing was published: run dirmill again" "$tmp/err" ||
  { fail "$label: not told"; cat "$tmp/err" >&2; }
[ "$(published)" = "$clean" ] || fail "$label: the published directory changed"
check_outside "$label"
lookup "$label"
rm -rf "$shop/dirmill.away" "$shop/dirmill.build"

# The same while a publish cut off after two renames is completed: the
# builder's own record is carried out through the folder it checked.
# A link planted at cterror.log meanwhile is set aside and told, and the
# build's lines go into a fresh log.
label="staging folder swapped while a cut-off publish is completed"
(cd "$shop" && umask 002 && DIRMILL_TEST_KILL_AFTER_RENAMES=2 timeout -s KILL "$bound" "$dirmill" -d "$tmp/rel" \
  -q ndj -y 2026 </dev/null >/dev/null 2>&1) 2>/dev/null
[ -f "$shop/dirmill.publish" ] || fail "$label: no publish was cut off"
swap_cut_off() {
  plant mv "$shop/dirmill.build" "$shop/dirmill.away"
  plant ln -s "$admin" "$shop/dirmill.build"
}
build_stopped "$label" cut-off swap_cut_off
[ "$status" = 0 ] || { fail "$label: status $status"; cat "$tmp/err" >&2; }
grep -qF "could not be completed" "$tmp/err" && fail "$label: the cut-off publish was not completed"
[ -e "$shop/dirmill.publish" ] && fail "$label: the publish record stays"
[ "$(published)" = "$clean" ] || fail "$label: the published directory is not the build's"
check_outside "$label"
lookup "$label"
rm -rf "$shop/dirmill.away" "$shop/dirmill.build.kept"

label="link at cterror.log, the build's lines carried over"
plant_as victim "$shop/cterror.log"
log_lines() { echo "a line the build logged" >>"$shop/dirmill.build/cterror.log"; }
build_stopped "$label" publish log_lines
expect_set_aside "$label" cterror.log
shop_log_holds "a line the build logged" || fail "$label: the build's log lines are not in a fresh cterror.log"
check_outside "$label"
lookup "$label"

# --- a member's file in the staging folder, once it was opened to him -----
# The shop's clerk builds in a shop's folder of his (with "owners": a uid of
# the shop's group that no account has, through setpriv, the member planting
# as nobody; else this user plays both). dirmill stopped before its renames
# (its staging folder checked), root opens the shop's folder to the group
# (chmod -R g+rwX) and the member puts a file of his, or a second name of
# the live file, in place of one of the build's files; "closed": root takes
# the group's write on the staging folder away again before the build goes
# on. Nothing is published: dirmill says which file, what stands there and
# whose, and how to go on, status 1; the previous directory stays as it was
# and answers a code lookup, and nothing of the member's is in it; and the
# way on (dirmill run again) publishes the build.
clerk_shop=$tmp/clerk_shop
mkdir "$clerk_shop" "$tmp/bin"
cp "$dirmill" "$shopseek" "$tmp/bin/" && chmod -R a+rX "$tmp/bin"
clerk_dirmill=$tmp/bin/$(basename "$dirmill") clerk_shopseek=$tmp/bin/$(basename "$shopseek")
if [ -n "$owners" ]; then
  clerk=65532
  chgrp "$other" "$clerk_shop" && chmod 2775 "$clerk_shop"
  clerk_command=(setpriv --reuid="$clerk" --regid="$clerk" --groups="$other" --)
  clerk_text="uid $clerk"
else
  clerk_command=(env)
  clerk_text=$planter
fi
# clerk_build CASE: the clerk's build in his shop's folder under umask 002,
# bounded; its status in $status, its error stream in $tmp/err.
clerk_build() {
  (cd "$clerk_shop" && umask 002 && timeout -s KILL "$bound" "${clerk_command[@]}" "$clerk_dirmill" -d "$tmp/rel" \
    -q ndj -y 2026 </dev/null >/dev/null 2>"$tmp/err")
  status=$?
  [ "$status" = 137 ] && fail "$1: dirmill did not end"
}
# clerk_build_stopped CASE POINT ACTION...: the same, stopped at its test
# point POINT while ACTION runs (build_stopped_in).
clerk_build_stopped() {
  local dirmill=${clerk_command[0]}
  local dirmill_args=("${clerk_command[@]:1}" "$clerk_dirmill" -d "$tmp/rel" -q ndj -y 2026)
  build_stopped_in "$clerk_shop" "$@"
}
# clerk_lookup CASE: the clerk's code lookup there, as the point-of-sale
# program runs it.
clerk_lookup() {
  rm -f "$clerk_shop/result.out"
  (cd "$clerk_shop" && timeout -s KILL "$bound" "${clerk_command[@]}" "$clerk_shopseek" --search_type=FloristByFlstcd \
    --flstcd="$code" --output_filename=result.out </dev/null >/dev/null 2>&1)
  grep -qF "$names" "$clerk_shop/result.out" 2>/dev/null ||
    fail "$1: the lookup did not find the florist: $(head -c 200 "$clerk_shop/result.out" 2>/dev/null)"
}
# The clerk's published files: names, inodes, owners and bytes.
clerk_published() { (cd "$clerk_shop" && stat -c '%n %i %U' ./*.qnl ./*.txt && sha256sum ./*.qnl ./*.txt); }
clerk_build "the clerk's first build"
[ "$status" = 0 ] || { fail "the clerk's first build: status $status"; cat "$tmp/err" >&2; }
clerk_lookup "the clerk's first build"
# the build's file | what the member puts in its place (a file of his, or a
# second name of the live file) | the staging folder as the build goes on
# (left open to the group, or closed again)
not_built_cases=(
  "flordat.qnl own open"
  "flordat.qnl own closed"
  "weights.qnl second_name closed"
  "products.qnl own open"
)
for row in "${not_built_cases[@]}"; do
  read -r file kind staging <<<"$row"
  label="the clerk's build: $kind at $file, the staging folder $staging"
  staged=$clerk_shop/dirmill.build/$file
  open_and_plant() {
    chmod -R g+rwX "$clerk_shop"
    case $kind in
      own)
        plant sh -c 'printf "the member'\''s own %s\n" "$2" >"$1.member" && mv -f "$1.member" "$1"' _ "$staged" "$file" ;;
      second_name) plant ln -f "$clerk_shop/$file" "$staged" ;;
    esac
    [ "$staging" = closed ] && chmod -R g-w "$clerk_shop/dirmill.build"
  }
  before=$(clerk_published)
  clerk_build_stopped "$label" publish open_and_plant
  if [ "$kind" = own ]; then found="a file of $planter"; else found="a file of $clerk_text with 2 names"; fi
  [ "$status" = 1 ] || fail "$label: status $status, expected 1"
  grep -qxF "The staging folder's file $staged was replaced while dirmill ran: $found stands there now, not the \
file dirmill built (someone else could write into the staging folder while dirmill ran: its owner or mode was \
changed); nothing was published: run dirmill again" "$tmp/err" || { fail "$label: not told"; cat "$tmp/err" >&2; }
  [ "$(clerk_published)" = "$before" ] || fail "$label: the published directory changed"
  [ -e "$clerk_shop/dirmill.publish" ] && fail "$label: a publish record stays"
  if [ -n "$owners" ]; then
    mine=$(find "$clerk_shop" -maxdepth 1 -user "$other")
    [ -n "$mine" ] && fail "$label: the member's files were published: $mine"
  fi
  clerk_lookup "$label"
  check_outside "$label"
done
# The way on the refusal gives.
label="the clerk's build run again"
clerk_build "$label"
[ "$status" = 0 ] || { fail "$label: status $status"; cat "$tmp/err" >&2; }
[ -e "$clerk_shop/dirmill.build" ] && fail "$label: the staging folder stays"
[ "$(clerk_published)" != "$before" ] || fail "$label: nothing was published"
clerk_lookup "$label"

# --- FIFOs at the files the lookup's screens read ------------------------
# The settings and the screen file in the working folder, the extended
# products: a screen run ends naming the file, never waiting for a writer.
# (script gives the run the terminal its screens need.)
settings=$(realpath "$(dirname "$genrelease")/../../forms/panelp.cnf")
screen_file=$(dirname "$shopseek")/dir_scr.scr
# name | search type | the result file's line
fifo_cases=(
  "panelp.cnf|Product|Error: Directory lookup failed (status 1)"
  "dir_scr.scr|Product|Error: Screen file dir_scr not found: dir_scr.scr cannot be read (not a regular file)"
  "extproducts.qnl|Product|Error: Unable to open extproducts.qnl os errno=22 Invalid argument"
)
for row in "${fifo_cases[@]}"; do
  IFS='|' read -r name type expected <<<"$row"
  label="FIFO at $name"
  cp "$settings" "$screen_file" "$shop/"
  [ "$name" = extproducts.qnl ] && cp -p "$shop/extproducts.qnl" "$tmp/extproducts.qnl"
  plant_as fifo "$shop/$name"
  rm -f "$tmp/result.txt"
  (cd "$shop" && TERM=xterm-256color timeout -s KILL "$bound" script -qec "$(printf '%q ' "$shopseek" \
    --search_type="$type" --output_filename="$tmp/result.txt")" /dev/null </dev/null >"$tmp/out" 2>&1)
  status=$?
  [ "$status" = 137 ] && fail "$label: the lookup did not end"
  [ "$(cat "$tmp/result.txt" 2>/dev/null)" = "$expected" ] ||
    fail "$label: the result reads: $(cat "$tmp/result.txt" 2>/dev/null)"
  [ "$name" = panelp.cnf ] && ! grep -qaF "panelp.cnf not found: panelp.cnf cannot be read (not a regular file)" "$tmp/out" &&
    fail "$label: not named"
  rm -f "$shop/$name" "$shop/panelp.cnf" "$shop/dir_scr.scr"
  [ "$name" = extproducts.qnl ] && cp -p "$tmp/extproducts.qnl" "$shop/extproducts.qnl"
done
lookup "FIFOs at the screens' files"

# --- a stop request while the lookup waits for the publish lock ----------
# The lock held as a publish holds it; once the lookup has the lock file
# open it is waiting, and SIGTERM ends the wait and the run at once. (Only
# when the lock is a regular file again: the test must not itself wait on a
# FIFO left there.)
lock=$shop/dirmill.publish.lock
if [ -f "$lock" ] && [ ! -L "$lock" ]; then
  # Held until a line comes through the FIFO, or until the bound.
  mkfifo "$tmp/stop.release"
  exec {stop_release}<>"$tmp/stop.release"
  (exec 9<"$lock" && flock -x 9 && read -r -t "$bound" _) <&"$stop_release" &
  holder=$!
  poll "$bound" eval '! flock -n -s "$lock" true' || fail "stop request: the lock was never held"
  rm -f "$tmp/result.txt"
  (cd "$shop" && exec "$shopseek" --search_type=FloristByFlstcd --flstcd="$code" \
    --output_filename="$tmp/result.txt" </dev/null >/dev/null 2>&1) &
  seeker=$!
  poll "$bound" eval 'ls -l "/proc/$seeker/fd" 2>/dev/null | grep -q dirmill.publish.lock || ! kill -0 "$seeker"'
  # (Ended, it may have been reaped, and its number be another's by now.)
  if kill -0 "$seeker" 2>/dev/null; then
    kill -TERM "$seeker"
  else
    fail "stop request: the lookup ended before it waited"
  fi
  poll "$bound" eval '! kill -0 "$seeker" 2>/dev/null' || { fail "stop request: the lookup did not end"; kill -KILL "$seeker"; }
  wait "$seeker"
  status=$?
  echo >&"$stop_release"
  wait "$holder"
  exec {stop_release}>&-
  [ "$status" = 1 ] || fail "stop request: status $status, expected 1"
  [ "$(cat "$tmp/result.txt" 2>/dev/null)" = "Error: Stopped by signal SIGTERM" ] ||
    fail "stop request: the result reads: $(cat "$tmp/result.txt" 2>/dev/null)"
else
  fail "stop request: $lock is no regular file"
fi

# --- the staging folder --------------------------------------------------
# Left as a build stopped right after making it leaves it: its builder's
# alone under the umask the shop uses; no other member can put a file in it.
{ (cd "$shop" && umask 002 && DIRMILL_TEST_KILL_AT=staging timeout -s KILL "$bound" "$dirmill" -d "$tmp/rel" \
  -q ndj -y 2026 </dev/null >/dev/null 2>&1); } 2>/dev/null
mode=$(stat -c '%a %u' "$shop/dirmill.build" 2>/dev/null)
case $mode in
  "700 $(id -u)" | "2700 $(id -u)") ;;
  *) fail "the staging folder is '$mode', expected 700 (or 2700) and this user's" ;;
esac
if [ -n "$owners" ]; then
  as_other ln -s "$outside/victim" "$shop/dirmill.build/products.qnl" 2>/dev/null &&
    fail "another member could put a link in the staging folder"
fi
# Another user's folder in its place (as any user: a link to a folder) is
# set aside, not built in.
rm -rf "$shop/dirmill.build"
if [ -n "$owners" ]; then
  as_other mkdir -m 777 "$shop/dirmill.build"
else
  ln -s "$outside" "$shop/dirmill.build"
fi
build "another folder at dirmill.build"
expect_set_aside "another folder at dirmill.build" dirmill.build
check_outside "staging folder"
lookup "staging folder"
# Its previous/ folder, where the publish keeps the files it replaces, is
# its builder's alone whatever the umask too: two builds in one folder
# under umask 0277, which takes the owner's write (with "owners", the
# member's in a folder of his: root may write where the mode says no one
# may), and the lookup reads the second.
masked=$tmp/masked
mkdir "$masked"
as_builder=()
if [ -n "$owners" ]; then
  chown "$other:$other" "$masked"
  as_builder=("${as_other_command[@]}")
fi
for n in 1 2; do
  (cd "$masked" && umask 0277 && timeout -s KILL "$bound" "${as_builder[@]}" "$dirmill" -d "$tmp/rel" -q ndj \
    -y 2026 </dev/null >/dev/null 2>"$tmp/err")
  status=$?
  [ "$status" = 0 ] || { fail "build $n under umask 0277: status $status"; cat "$tmp/err" >&2; }
done
[ -e "$masked/dirmill.build" ] && fail "builds under umask 0277: the staging folder stays"
(cd "$masked" && timeout -s KILL "$bound" "${as_builder[@]}" "$shopseek" --search_type=FloristByFlstcd \
  --flstcd="$code" --output_filename=result.txt </dev/null >/dev/null 2>&1)
grep -qF "$names" "$masked/result.txt" 2>/dev/null || fail "builds under umask 0277: the lookup did not find the florist"

# --- a delta file through a link that leads nowhere ----------------------
before=$(published)
delta=$(cd "$tmp/rel/2026ndj/deltas" && ls | grep DeltaDirectory | head -1)
mv "$tmp/rel/2026ndj/deltas/$delta" "$tmp/delta.xml"
plant ln -s "$outside/missing.xml" "$tmp/rel/2026ndj/deltas/$delta"
build "dangling delta link"
[ "$status" = 1 ] || fail "dangling delta link: status $status, expected 1"
grep -qE "Unable to open $tmp/rel/2026ndj/deltas/+$delta" "$tmp/err" ||
  { fail "dangling delta link: not named"; cat "$tmp/err" >&2; }
[ "$(published)" = "$before" ] || fail "dangling delta link: the published directory changed"
# The same link leading to the file is the file.
rm -f "$tmp/rel/2026ndj/deltas/$delta"
ln -s "$tmp/delta.xml" "$tmp/rel/2026ndj/deltas/$delta"
build "delta link"
[ "$status" = 0 ] || { fail "delta link: status $status"; cat "$tmp/err" >&2; }
[ "$(published)" = "$before" ] || fail "delta link: the build differs from the one with the file in place"
check_outside "delta links"

# --- a category file dirmill cannot read ---------------------------------
if [ -n "$owners" ]; then
  us=$tmp/rel/2026ndj/dirfull/ndj-us-cdifcatm.txt
  chmod 600 "$us"
  mine=$tmp/mine
  mkdir "$mine" && chown "$other:$other" "$mine"
  (cd "$mine" && timeout -s KILL "$bound" "${as_other_command[@]}" "$dirmill" -d "$tmp/rel" -q ndj -y 2026 \
    </dev/null >/dev/null 2>"$tmp/err")
  status=$?
  chmod 644 "$us"
  [ "$status" = 1 ] || fail "unreadable category file: status $status, expected 1"
  grep -qF "Unable to open file $us" "$tmp/err" && grep -q "errno = 13: Permission denied" "$tmp/err" ||
    { fail "unreadable category file: not reported as unreadable"; cat "$tmp/err" >&2; }
  grep -q DIFFERENT "$tmp/err" && fail "unreadable category file: reported as different"
fi

# --- the point-of-sale control file in feedpull's working folder ----------
# Read there when /d/tanzo/mirtctrl.pos is missing: a FIFO is named, never
# waited on, and (with "owners") another member's link is not followed, as
# the password read from it goes out in every request; status 1.
if [ -e /d/tanzo/mirtctrl.pos ]; then
  echo "skipped: /d/tanzo/mirtctrl.pos is there, feedpull would read it"
else
  printf '2026\nndj\n\n%s\n' "$tmp/rel" >"$tmp/feed.params"
  # what stands at mirtctrl.pos | the report after "...mirtctrl.pos: "
  feed_rows=("fifo|mirtctrl.pos cannot be read (not a regular file)")
  [ -n "$owners" ] && feed_rows+=("victim|mirtctrl.pos is a symbolic link of nobody (uid $other), not followed: ")
  for row in "${feed_rows[@]}"; do
    IFS='|' read -r kind told <<<"$row"
    label="$kind at mirtctrl.pos"
    plant_as "$kind" "$shop/mirtctrl.pos"
    (cd "$shop" && timeout -s KILL "$bound" "$feedpull" -f "$tmp/feed.params" </dev/null >/dev/null 2>"$tmp/err")
    status=$?
    [ "$status" = 1 ] || fail "$label: feedpull: status $status, expected 1"
    grep -qF "Unable to open or read (/d/tanzo/)mirtctrl.pos: $told" "$tmp/err" ||
      fail "$label: not named: $(cat "$tmp/err")"
    plant rm -f "$shop/mirtctrl.pos"
    check_outside "$label"
  done
fi

# The lookup started on the held lock has waited its time.
if [ -n "$owners" ]; then
  wait "$held_lookup"
  status=$?
  echo >&"$held_release"
  wait "$lock_holder"
  exec {held_release}>&-
  [ "$status" = 1 ] || fail "held lock: the lookup: status $status, expected 1"
  expected="Error: The directory's lock dirmill.publish.lock, a file of nobody (uid $other), is held by another \
process and was not let go in time; try again"
  [ "$(cat "$tmp/held_result.txt" 2>/dev/null)" = "$expected" ] ||
    fail "held lock: the result reads: $(cat "$tmp/held_result.txt" 2>/dev/null)"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "files planted in the shop's folders: all passed"
