#!/usr/bin/env bash
# The notes folder, which every user of the lookup writes, with files
# planted in it, and the directory's files reached through links:
#   - a waiting rebuilt data file (fnotnew.pos) or a journal (fnotjnl.pos)
#     in the way with .kept up to .kept999 already taken: the repair and a
#     save set it aside under the next free name and go on;
#   - a link, a FIFO, a folder or a second name at one name of a pair when
#     mknotes looks, put there by the runner (with "owners", by the member
#     below): mknotes says what stands there and whose, makes nothing of
#     that pair, and makes the other; so with a pair the programs cannot
#     open (the member's links at both names, a FIFO at one), where the
#     runner's own links and second names (a cp -al backup) are the notes;
#   - files at both names of a pair that do not open as notes (empty, a few
#     bytes or a long text, the runner's links to no file, an empty index or
#     another pair's index beside the notes; with "owners" the member runs
#     it, also over a pair he may not read): mknotes names the file, what is
#     wrong with it and a way on that works, status 1, and the lookup tells
#     a file too short for its header as that, not as a failing disk;
# and with "owners" (as root only, else the skip status), the README's
# setup, a set-group-ID 2775 folder of the shop's group with another member
# of the group (uid 65534):
#   - that member's link at fnotdat.pos or fnotidx.pos to the notes of
#     another shop (root's, 0600, in a 0700 folder): the repair refuses it,
#     naming the link, its owner and the rule, as the lookup does, and no
#     byte of those notes reaches the shared folder;
#   - the administrator's own link to those notes, renamed fnotdat.pos by
#     the member: the repair and a save refuse it alike; second names (hard
#     links) of a third shop's notes (root's, 0664, the group's to write)
#     put at the pair by the member, who may write those notes himself: a
#     save writes through them, and the repair rebuilds the shop's pair at
#     its names, the third shop's files keeping their owner and mode (and
#     their bytes through the repair); the administrator's links at the
#     pair in the folder with the sticky bit (3775) and in a folder only he
#     writes are saved through, read and repaired, the repair rebuilding
#     the files where the links lead and keeping the links, also when cut
#     off at any of its steps;
#   - a file or a second name of the third shop's notes put at fnotdat.pos
#     while mknotes makes the pair (held there by strace): mknotes names it
#     and creates nothing over it;
#   - the data file swapped for that link while the administrator's repair
#     holds it, and the repair's scratch folder, once made and before it is
#     opened, swapped for a link to the other shop's folder or for the
#     administrator's staging folder (held there by strace): the repair
#     reads and copies only what it holds and writes or removes nothing
#     else;
#   - the working folder (srv/directory, srv 2775) renamed away by the
#     member and his folder with a pair of his put in its place once the
#     repair of the pair by its name there has started (its seam): the
#     repair works on the shop's pair where it is now, and the member's
#     pair is left as it was;
#   - the notes folder renamed away by the member and his link to the other
#     shop's folder put in its place once the repair has copied the files
#     (its seam), by their path or through the administrator's links: the
#     repair rebuilds the pair in the folder it checked, and the other
#     shop's files keep their bytes, owners and modes;
#   - another user's folder, or the administrator's staging folder renamed
#     by the member, under the repair's scratch name: set aside as it is
#     and told, never removed;
#   - the member's own notes (his, 0644) repaired by the administrator: the
#     rebuilt files and the copies stay his, and he saves as before;
#   - root's link at the journal in a sticky folder, which the member cannot
#     set aside: the member's save and repair are refused saying so;
#   - the member's link at the journal: the administrator's save sets it
#     aside telling it as what it is, and says nothing when it is gone
#     before it is set aside (held there by strace);
#   - the directory's files reached through links of another user (an
#     administrator's links to the files elsewhere): the lookup reads them;
#   - the result file through links: the administrator's link to his
#     settings renamed result.txt by the member, and the member's own link
#     in a folder of his to a 0600 file of the administrator's, are refused
#     naming them, their owners and how to keep such a link; the
#     administrator's own link in the folder with the sticky bit and in one
#     only he writes takes the answer, and so does the member's second name
#     of a file of the group's, which keeps its owner and mode.
#
#   shared_notes_e2e.sh NOTES_DRIVER MKNOTES ISAMCHECK DIRMILL SHOPSEEK GENRELEASE [owners]
set -uo pipefail
driver=$(realpath "$1") mknotes=$(realpath "$2") isamcheck=$(realpath "$3")
dirmill=$(realpath "$4") shopseek=$(realpath "$5") genrelease=$(realpath "$6")
owners=${7:-}
name=shared_notes
# shellcheck source=other_user.sh
source "$(dirname "${BASH_SOURCE[0]}")/other_user.sh"
phone=3125550010

# fresh_notes DIR: the notes files with one note, in a new folder.
fresh_notes() {
  rm -rf "$1" && mkdir "$1"
  "$mknotes" "$1" >/dev/null || fail "mknotes $1"
  "$driver" "$1" florist-edit "$phone" "the note" >/dev/null 2>&1 || fail "saving the note in $1"
}
# shared_shop MODE: fresh notes in $shop, a folder of the member's group
# (MODE 2775, or 3775 sticky) with the files the group's to write.
shared_shop() {
  fresh_notes "$shop"
  chgrp -R "$other" "$shop" && chmod "$1" "$shop" && chmod 664 "$shop"/*
}
# kept_up_to_999 PATH: PATH.kept, PATH.kept2 ... PATH.kept999 taken.
kept_up_to_999() {
  : >"$1.kept"
  for n in $(seq 2 999); do : >"$1.kept$n"; done
}

# --- set-asides that find every .kept name up to .kept999 taken -----------
# what is planted | the step that meets it
notes=$tmp/notes
for plant in fnotnew.pos fnotjnl.pos; do
  fresh_notes "$notes"
  ln -s "$tmp/nowhere" "$notes/$plant"
  kept_up_to_999 "$notes/$plant"
  if [ "$plant" = fnotnew.pos ]; then
    out=$("$isamcheck" --repair "$notes/fnotdat.pos" 2>&1) || fail "$plant: the repair: status $?: $out"
    grep -qF "kept as $notes/$plant.kept1000" <<<"$out" || fail "$plant: the repair does not keep it: $out"
  else
    out=$("$driver" "$notes" florist-edit "$phone" "saved past the plant" 2>&1 </dev/null) ||
      fail "$plant: the save: status $?: $out"
    shown=$("$driver" "$notes" florist-show "$phone" 2>&1)
    grep -qF "saved past the plant" <<<"$shown" || fail "$plant: the note reads: $shown"
  fi
  [ -L "$notes/$plant.kept1000" ] || fail "$plant: not kept as $plant.kept1000"
  [ -e "$notes/$plant" ] || [ -L "$notes/$plant" ] && fail "$plant: still in place"
done

# --- something else at one name of a pair, found by mknotes ----------------
# A link, a FIFO, a folder or a second name (hard link) at one of the four
# names, put there by another member (with "owners", in a 2775 folder of
# the group) or by the runner: mknotes says what stands there and whose,
# leaves it as it is, makes neither half of that pair but still the other
# pair, and ends with status 1. So with something at both names that the
# programs cannot open as notes.
if [ -n "$owners" ]; then
  planter="nobody (uid $other)"
else
  planter=$(awk -F: -v uid="$(id -u)" '$3 == uid { print $1 " (uid " uid ")"; exit }' /etc/passwd)
  [ -n "$planter" ] || planter="uid $(id -u)"
fi
plant() { if [ -n "$owners" ]; then as_other "$@"; else "$@"; fi; }
planted_folder=$tmp/planted
linked=$tmp/linked_notes
: >"$linked"
[ -n "$owners" ] && chown "$other:$other" "$linked"
# what is put there | at | the other half of its pair | the other pair | how mknotes names it
found_rows=(
  "link|fnotdat.pos|fnotidx.pos|hnotdat.hsp hnotidx.hsp|a symbolic link of $planter"
  "fifo|fnotidx.pos|fnotdat.pos|hnotdat.hsp hnotidx.hsp|a FIFO of $planter"
  "folder|hnotdat.hsp|hnotidx.hsp|fnotdat.pos fnotidx.pos|a folder of $planter"
  "second_name|hnotidx.hsp|hnotdat.hsp|fnotdat.pos fnotidx.pos|a file of $planter with 2 names"
)
for row in "${found_rows[@]}"; do
  IFS='|' read -r kind at missing others named <<<"$row"
  label="mknotes finding $kind at $at"
  rm -rf "$planted_folder" && mkdir "$planted_folder"
  [ -n "$owners" ] && chgrp "$other" "$planted_folder" && chmod 2775 "$planted_folder"
  case $kind in
    link) plant ln -s "$linked" "$planted_folder/$at" ;;
    fifo) plant mkfifo "$planted_folder/$at" ;;
    folder) plant mkdir "$planted_folder/$at" ;;
    second_name) plant ln "$linked" "$planted_folder/$at" ;;
  esac
  out=$(timeout -s KILL 60 "$mknotes" "$planted_folder" 2>&1 </dev/null)
  status=$?
  [ "$status" = 1 ] || fail "$label: status $status: $out"
  grep -qxF "mknotes: $named stands at $at, without $missing; it is left as it is and nothing was created: \
move it away and run mknotes again" <<<"$out" || fail "$label: not told: $out"
  case $kind in
    link) [ "$(readlink "$planted_folder/$at")" = "$linked" ] ;;
    fifo) [ -p "$planted_folder/$at" ] ;;
    folder) [ -d "$planted_folder/$at" ] && [ ! -L "$planted_folder/$at" ] ;;
    second_name) [ "$planted_folder/$at" -ef "$linked" ] ;;
  esac || fail "$label: what was put there changed"
  [ -e "$planted_folder/$missing" ] && fail "$label: $missing was made"
  for made in $others; do [ -f "$planted_folder/$made" ] || fail "$label: $made was not made"; done
  [ -s "$linked" ] && fail "$label: written through"
done

# --- something at both names of a pair, found by mknotes -------------------
# Links at both names of the florist pair, to a pair made elsewhere, put
# there by the member (with "owners") in the group's 2775 folder: mknotes
# says they are not followed, whose they are and how to keep such a link,
# and ends with status 1; the runner's own, in a folder only he writes, are
# the notes and left as they are. A FIFO at one name beside a file at the
# other is told as what it is. A second name of each file (a cp -al backup)
# is the notes.
pair_elsewhere=$tmp/pair_elsewhere
rm -rf "$pair_elsewhere" && mkdir "$pair_elsewhere"
"$mknotes" "$pair_elsewhere" >/dev/null || fail "mknotes $pair_elsewhere"
[ -n "$owners" ] && chown -R "$other:$other" "$pair_elsewhere"
for kind in links fifo second_names; do
  label="mknotes finding $kind at both florist names"
  rm -rf "$planted_folder" && mkdir "$planted_folder"
  [ -n "$owners" ] && chgrp "$other" "$planted_folder" && chmod 2775 "$planted_folder"
  case $kind in
    links) for n in fnotdat.pos fnotidx.pos; do plant ln -s "$pair_elsewhere/$n" "$planted_folder/$n"; done ;;
    fifo) plant mkfifo "$planted_folder/fnotdat.pos" && cp "$pair_elsewhere/fnotidx.pos" "$planted_folder/" ;;
    second_names) for n in fnotdat.pos fnotidx.pos; do plant ln "$pair_elsewhere/$n" "$planted_folder/$n"; done ;;
  esac
  out=$(timeout -s KILL 60 "$mknotes" "$planted_folder" 2>&1 </dev/null)
  status=$?
  told="mknotes: fnotdat.pos and fnotidx.pos exist, but the notes cannot be opened through fnotdat.pos: "
  case $kind in
    links) if [ -n "$owners" ]; then
             expected=1 told+="fnotdat.pos is a symbolic link of $planter, not followed: "
           else
             expected=0 told="fnotdat.pos and fnotidx.pos exist; left as they are"
           fi ;;
    fifo) expected=1 told+="a FIFO of $planter stands there; it is left as it is and nothing was created: \
move it away and run mknotes again" ;;
    second_names) expected=0 told="fnotdat.pos and fnotidx.pos exist; left as they are" ;;
  esac
  [ "$status" = "$expected" ] || fail "$label: status $status: $out"
  grep -qF "$told" <<<"$out" || fail "$label: not told: $out"
  [ -f "$planted_folder/hnotdat.hsp" ] && [ -f "$planted_folder/hnotidx.hsp" ] ||
    fail "$label: the facility pair was not made"
done

# --- files at both names of a pair that do not open as notes --------------
# What an interrupted restore or a slip leaves at both names of a pair:
# empty files, a few bytes of text, a long text, the runner's own links to
# files that are gone, an empty index or another pair's index beside the
# notes. mknotes opens the pair as the lookup would: what does not open is
# told (the file, what stands there and whose, what is wrong with it, a way
# on that works, followed here as told), status 1, the files left as they
# were, no log written, and the other pair made; the lookup's open of a
# file too short for its header says so, not that the disk failed. The runner's links to real notes and
# second names of them (a cp -al backup) are the notes: status 0. With
# "owners" the member (uid 65534) runs mknotes, the lookup and the advice:
# in the shop's 2775 folder over the administrator's files (and his 0600
# pair, which the member may not read), and with links of the member's own
# in a folder of his.
runner_command=()
[ -n "$owners" ] && runner_command=("${as_other_command[@]}")
as_runner() { "${runner_command[@]}" "$@"; }
files_whose=$planter
[ -n "$owners" ] && files_whose="root (uid 0)"
real_notes=$tmp/real_notes
fresh_notes "$real_notes"
"$driver" "$real_notes" facility-edit "$phone" "the note" >/dev/null 2>&1 || fail "the facility note"
chmod 664 "$real_notes"/*
[ -n "$owners" ] && chgrp -R "$other" "$real_notes"
# Another pair, repaired: its index bears a pair stamp of its own.
stamped=$tmp/stamped_notes
fresh_notes "$stamped"
"$isamcheck" --repair "$stamped/fnotdat.pos" >/dev/null 2>&1 || fail "the repair of $stamped"
shop_notes="$tmp/the shop's notes"
gone="$tmp/gone notes"
# A path as the refusals quote it for the shell.
quoted() { printf "'%s'" "${1//\'/\'\\\'\'}"; }
too_short_header="too short for the header of an ISAM file (64 bytes)"
anew="move both away (or restore them from a backup) and run mknotes again"
# what stands at both names | the pair | mknotes' status
not_notes_rows=(
  "empty files|florist|1"
  "empty files|facility|1"
  "a few bytes of text|florist|1"
  "a few bytes of text|facility|1"
  "a long text|florist|1"
  "a long text|facility|1"
  "the runner's links to no file|florist|1"
  "the runner's links to no file|facility|1"
  "an empty index beside the notes|florist|1"
  "the index of another pair beside the notes|florist|1"
  "the runner's links to the notes|florist|0"
  "the runner's links to the notes|facility|0"
  "second names of the notes|florist|0"
  "second names of the notes|facility|0"
)
[ -n "$owners" ] && not_notes_rows+=("a pair the member may not read|florist|1")
for row in "${not_notes_rows[@]}"; do
  IFS='|' read -r kind pair expected <<<"$row"
  label="mknotes finding $kind at both $pair names"
  if [ "$pair" = florist ]; then
    data=fnotdat.pos index=fnotidx.pos other_data=hnotdat.hsp other_index=hnotidx.hsp
  else
    data=hnotdat.hsp index=hnotidx.hsp other_data=fnotdat.pos other_index=fnotidx.pos
  fi
  rm -rf "$shop_notes" "$gone" "$tmp/moved" && mkdir "$shop_notes"
  case $kind in
    *links*) [ -n "$owners" ] && chown "$other:$other" "$shop_notes" ;;
    *) [ -n "$owners" ] && chgrp "$other" "$shop_notes" && chmod 2775 "$shop_notes" ;;
  esac
  at=$data whose=$files_whose way=$anew
  for name in "$data" "$index"; do
    case $kind in
      "empty files") : >"$shop_notes/$name" ;;
      "a few bytes of text") printf 'notes\n' >"$shop_notes/$name" ;;
      "a long text") for _ in $(seq 1 120); do echo "the shop's notes, typed by hand"; done >"$shop_notes/$name" ;;
      "the runner's links to no file") as_runner ln -s "$gone/$name" "$shop_notes/$name" ;;
      "an empty index beside the notes") [ "$name" = "$data" ] && cp "$real_notes/$name" "$shop_notes/"
        [ "$name" = "$index" ] && : >"$shop_notes/$name" ;;
      "the index of another pair beside the notes") [ "$name" = "$data" ] && cp "$real_notes/$name" "$shop_notes/"
        [ "$name" = "$index" ] && cp "$stamped/$name" "$shop_notes/" ;;
      "the runner's links to the notes") as_runner ln -s "$real_notes/$name" "$shop_notes/$name" ;;
      "second names of the notes") ln "$real_notes/$name" "$shop_notes/$name" ;;
      "a pair the member may not read") cp "$real_notes/$name" "$shop_notes/" && chmod 600 "$shop_notes/$name" ;;
    esac
    if [ -f "$shop_notes/$name" ] && [ ! -L "$shop_notes/$name" ] && [ "$kind" != "second names of the notes" ]; then
      [ "$kind" = "a pair the member may not read" ] || chmod 664 "$shop_notes/$name"
      [ -n "$owners" ] && chgrp "$other" "$shop_notes/$name"
    fi
  done
  case $kind in
    "empty files") found="is empty (0 bytes), $too_short_header" ;;
    "a few bytes of text") found="is 6 bytes long, $too_short_header" ;;
    "a long text") found="does not read as the notes' data file (ISAM error 13)" ;;
    "the runner's links to no file")
      whose=$planter
      found="leads to $(quoted "$gone/$data"), where no file stands (No such file or directory)"
      way="put the file back where the link leads (or move both away) and run mknotes again" ;;
    "an empty index beside the notes" | "the index of another pair beside the notes")
      at=$index found="is empty (0 bytes), $too_short_header"
      [[ $kind == *"another pair"* ]] && found="was made for another data file than $data (ISAM error 171)"
      way="run isamcheck --repair $(quoted "$shop_notes/$data"), which rebuilds $index from the notes in $data" ;;
    "a pair the member may not read")
      found="cannot be read (Permission denied)" way="run mknotes as a user who may read them" ;;
  esac
  kind_of_file=file
  [ -L "$shop_notes/$at" ] && kind_of_file="symbolic link"
  before=$(cd "$shop_notes" && ls -l --time-style=+%s "$data" "$index" && cat "$data" "$index" 2>/dev/null | sha256sum)
  out=$(timeout -s KILL 60 "${runner_command[@]}" "$mknotes" "$shop_notes" 2>&1 </dev/null)
  status=$?
  [ "$status" = "$expected" ] || fail "$label: status $status: $out"
  if [ "$expected" = 0 ]; then
    grep -qxF "$data and $index exist; left as they are" <<<"$out" || fail "$label: not told: $out"
    grep -qF "the note" <<<"$(as_runner "$driver" "$shop_notes" "$pair-show" "$phone" 2>&1)" ||
      fail "$label: the note does not read"
  else
    told="mknotes: $data and $index exist, but they do not open as notes: $at, a $kind_of_file of $whose, $found; \
they are left as they are and nothing was created: $way"
    grep -qxF "$told" <<<"$out" || fail "$label: not told as
$told
but: $out"
  fi
  [ "$(cd "$shop_notes" && ls -l --time-style=+%s "$data" "$index" && cat "$data" "$index" 2>/dev/null |
    sha256sum)" = "$before" ] || fail "$label: the files changed"
  [ -e "$shop_notes/cterror.log" ] && fail "$label: mknotes wrote cterror.log: $(cat "$shop_notes/cterror.log")"
  [ -f "$shop_notes/$other_data" ] && [ -f "$shop_notes/$other_index" ] || fail "$label: the other pair was not made"
  [ "$expected" = 0 ] && continue
  # The lookup's open of a file too short for its header says so, and
  # names no failing disk.
  if [[ $found == *"$too_short_header" ]]; then
    shown=$(as_runner "$driver" "$shop_notes" "$pair-show" "$phone" 2>&1 </dev/null)
    grep -qxF "$at $found." <<<"$shown" || fail "$label: the lookup does not say the file is too short: $shown"
    grep -qiE "input/output|disk" <<<"$shown" && fail "$label: the lookup names the disk: $shown"
  fi
  # The way on, taken as told.
  case $way in
    "$anew") mkdir "$tmp/moved" && mv "$shop_notes/$data" "$shop_notes/$index" "$tmp/moved/" ;;
    "run isamcheck --repair"*)
      command=${way#run }
      command=${command%%, which*}
      out=$(as_runner bash -c "\"\$0\" ${command#isamcheck }" "$isamcheck" 2>&1 </dev/null) ||
        fail "$label: $command: status $?: $out" ;;
    "put the file back"*)
      mkdir "$gone" && { [ -z "$owners" ] || chown "$other:$other" "$gone"; } && as_runner "$mknotes" "$gone" >/dev/null ;;
  esac
  if [ "$way" = "run mknotes as a user who may read them" ]; then
    again=$("$mknotes" "$shop_notes" 2>&1 </dev/null)
  else
    again=$(as_runner "$mknotes" "$shop_notes" 2>&1 </dev/null)
  fi
  status=$?
  [ "$status" = 0 ] || fail "$label: mknotes after the way on: status $status: $again"
  if [ "$way" = "$anew" ]; then
    grep -qxF "$data and $index created" <<<"$again" || fail "$label: not made anew: $again"
  else
    grep -qxF "$data and $index exist; left as they are" <<<"$again" || fail "$label: not the notes: $again"
  fi
  [[ $kind == *"beside the notes" ]] && { grep -qF "the note" <<<"$(as_runner "$driver" "$shop_notes" florist-show \
    "$phone" 2>&1)" || fail "$label: the note is lost"; }
done

if [ -z "$owners" ]; then
  [ "$failures" -gt 0 ] && { echo "$failures failures"; exit 1; }
  echo "notes set-asides: all passed"
  exit 0
fi

# The administrator's own folder beside the shop's: 0700 with a 0600 file,
# read back after each case where a member's link leads there.
admin=$tmp/admin
mkdir "$admin" && chmod 700 "$admin"
echo "the administrator's own" >"$admin/own.txt" && chmod 600 "$admin/own.txt"
echo "the administrator's settings" >"$admin/settings.cnf" && chmod 644 "$admin/settings.cnf"
# The names, modes, owners and bytes of the files in DIR.
files_state() { (cd "$1" && ls -A && stat -c '%n %a %U:%G' ./* && sha256sum ./*); }
admin_sums=$(files_state "$admin")
check_admin() { [ "$(files_state "$admin")" = "$admin_sums" ] || fail "$1: the administrator's files changed"; }
# The group of FOLDER as a refusal names it.
group_of() { awk -F: -v gid="$(stat -c %g "$1")" '$3 == gid { print $1 " (gid " gid ")"; exit }' /etc/group; }
# The refusal of root's link in root's FOLDER that its group may write,
# after the link's name and owner: who else may write there, and the ways
# out.
group_write_rule() {
  local group
  group=$(group_of "$1")
  echo "not followed: its folder $1 belongs to root (uid 0), but its group, $group, may write into it too, so \
someone else could have given the link its name there; to keep such a link, give the folder the sticky bit \
(chmod +t $1), or, where no one else is to write there, take that write away (chmod g-w $1), or put the file \
itself in its place"
}
# The refusal of another user's link in root's FOLDER that its group may
# write: a link of one's own in its place, and the folder's way out too.
others_link_rule() {
  echo "not followed: a link is followed only when it belongs to the user who runs the program or to root, and \
its folder $1 belongs to root (uid 0), but its group, $(group_of "$1"), may write into it too, so someone else could \
have given the link its name there; to keep such a link, make one of your own in its place and give the folder the \
sticky bit (chmod +t $1) or, where no one else is to write there, take that write away (chmod g-w $1); or put the \
file itself in its place"
}
# The refusal of a link in FOLDER of another user's, OWNER: no mode of it
# helps, as its owner may rename anything in it.
others_folder_rule() {
  echo "not followed: its folder $1 belongs to $2, who may rename anything in it, sticky bit or not, so someone \
else could have given the link its name there; put the file itself in its place, or keep such a link, as your own, \
in a folder of your own that no one else may write into"
}
# The owner, group and mode of the files in DIR.
files_modes() { (cd "$1" && stat -c '%n %U %G %a' ./*); }
# shellcheck source=held_call.sh
source "$(dirname "${BASH_SOURCE[0]}")/held_call.sh"

# --- another user's link to another shop's notes --------------------------
secret=$tmp/secret
fresh_notes "$secret"
"$driver" "$secret" florist-edit "$phone" "the other shop's secret" >/dev/null 2>&1 || fail "the secret note"
chmod 600 "$secret"/*
chmod 700 "$secret"
secret_sums=$(cd "$secret" && sha256sum ./*)
shop=$tmp/shop
for file in fnotdat.pos fnotidx.pos; do
  label="another user's link at $file"
  shared_shop 2775
  as_other rm -f "$shop/$file"
  as_other ln -s "$secret/$file" "$shop/$file"
  listed=$(ls -A "$shop")
  out=$("$isamcheck" --repair "$shop/fnotdat.pos" 2>&1)
  status=$?
  [ "$status" = 0 ] && fail "$label: the repair ended with status 0: $out"
  rule="$file is a symbolic link of nobody (uid $other), $(others_link_rule "$shop")"
  grep -qxF "isamcheck: $shop/$rule; nothing repaired" <<<"$out" ||
    fail "$label: the repair does not name the link, its owner and the rule: $out"
  [ "$(ls -A "$shop")" = "$listed" ] || fail "$label: the repair left files: $(ls -A "$shop")"
  grep -rqs "secret" "$shop" && fail "$label: the other shop's note reached the shared folder"
  [ "$(cd "$secret" && sha256sum ./*)" = "$secret_sums" ] || fail "$label: the other shop's notes changed"
  # The lookup refuses the same link and says why.
  out=$("$driver" "$shop" florist-show "$phone" 2>&1 </dev/null) && fail "$label: the lookup read it: $out"
  # The lookup works in the notes folder: the name is its own there.
  grep -qxF "$rule" <<<"$out" || fail "$label: the lookup does not name the link: $out"
done

# --- names another member gave: the administrator's link, a second name ---
# A third shop's notes, root's and the group's to write (0664) in a folder
# only root writes: a member may give them a second name anywhere he
# writes, and the administrator's link to the other shop's notes may be
# renamed by any member in the 2775 folder. The link is not written through
# or read into the shop's folder: the repair and the save refuse it, naming
# it and its owner, and change nothing. The second names are written
# through as any name of a file the member may write himself: the save
# lands in the third shop's notes, and the repair rebuilds the shop's pair
# at its names, never changing the third shop's files; their owner and
# mode stay as they were.
third=$tmp/third
fresh_notes "$third"
"$driver" "$third" florist-edit "$phone" "the third shop's note" >/dev/null 2>&1 || fail "the third shop's note"
chgrp "$other" "$third"/* && chmod 664 "$third"/*
third_sums=$(files_state "$third")
third_modes=$(files_modes "$third")
secret_state=$(files_state "$secret")
label="the administrator's link renamed fnotdat.pos by a member"
shared_shop 2775
refusal="is a symbolic link of root (uid 0), $(group_write_rule "$shop")"
as_other mv "$shop/fnotdat.pos" "$shop/fnotdat.pos.moved"
ln -s "$secret/fnotdat.pos" "$shop/archive.pos"
as_other mv "$shop/fnotidx.pos" "$shop/fnotidx.pos.moved"
as_other mv -T "$shop/archive.pos" "$shop/fnotdat.pos" || fail "$label: the member could not rename it"
listed=$(ls -A "$shop")
out=$("$isamcheck" --repair "$shop/fnotdat.pos" 2>&1)
status=$?
[ "$status" = 2 ] || fail "$label: the repair: status $status: $out"
grep -qxF "isamcheck: $shop/fnotdat.pos $refusal; nothing repaired" <<<"$out" ||
  fail "$label: the repair does not name it: $out"
[ "$(ls -A "$shop")" = "$listed" ] || fail "$label: the repair made files: $(ls -A "$shop")"
# The save's report goes into the shop's cterror.log as well.
out=$("$driver" "$shop" florist-edit "$phone" "not saved" 2>&1 </dev/null) && fail "$label: the save went on: $out"
grep -qxF "fnotdat.pos $refusal" <<<"$out" || fail "$label: the save does not name it: $out"
grep -rqs "secret" "$shop" && fail "$label: the other shop's notes reached the shared folder"
[ "$(files_state "$secret")" = "$secret_state" ] || fail "$label: the other shop's notes changed"
[ "$(files_state "$third")" = "$third_sums" ] || fail "$label: the third shop's notes changed"

label="a member's second names of a third shop's notes at the pair"
shared_shop 2775
for file in fnotdat.pos fnotidx.pos; do
  as_other mv "$shop/$file" "$shop/$file.moved"
  as_other ln "$third/$file" "$shop/$file" || fail "$label: the member could not make $file"
done
out=$("$driver" "$shop" florist-edit "$phone" "through a second name" 2>&1 </dev/null) ||
  fail "$label: the save: status $?: $out"
grep -qaF "through a second name" "$third/fnotdat.pos" || fail "$label: the save did not write through the names"
[ "$(files_modes "$third")" = "$third_modes" ] || fail "$label: the save changed the third shop's modes"
third_saved=$(files_state "$third")
out=$("$isamcheck" --repair "$shop/fnotdat.pos" 2>&1) || fail "$label: the repair: status $?: $out"
[ "$(files_state "$third")" = "$third_saved" ] || fail "$label: the repair changed the third shop's notes"
shown=$("$driver" "$shop" florist-show "$phone" 2>&1 </dev/null)
grep -qF "through a second name" <<<"$shown" || fail "$label: the rebuilt pair reads: $shown"
[ "$(stat -c %h "$shop/fnotdat.pos")" = 1 ] || fail "$label: the rebuilt data file is still a name of the third's"
grep -rqs "secret" "$shop" && fail "$label: the other shop's notes reached the shared folder"
# The third shop's notes as they were, for the cases below.
rm -rf "$third" && fresh_notes "$third"
"$driver" "$third" florist-edit "$phone" "the third shop's note" >/dev/null 2>&1 || fail "the third shop's note"
chgrp "$other" "$third"/* && chmod 664 "$third"/*
third_sums=$(files_state "$third")

# --- the administrator's links where no one else can name them ------------
# In the shop's folder with the sticky bit (3775: a member can no longer
# rename them) and in a folder only the administrator writes, his links at
# the pair to notes elsewhere are saved through, read and repaired. The
# repair rebuilds the files where the links lead (their index file lost
# its entries meanwhile), with its copies beside them: the links stay
# links, nothing is added to the shop's folder, and the next save through
# them lands in those files.
kept=$tmp/kept
empty=$tmp/empty
mkdir "$empty" && "$mknotes" "$empty" >/dev/null || fail "mknotes $empty"
# links_to_kept: the administrator's links at the pair in $shop to $kept.
links_to_kept() {
  for file in fnotdat.pos fnotidx.pos; do
    rm -f "$shop/$file" && ln -s "$kept/$file" "$shop/$file"
  done
}
# through_links_sound LABEL NOTE: the links still links, the files they lead
# to sound and holding NOTE, no repair's file left beside them.
through_links_sound() {
  local dump left
  [ -L "$shop/fnotdat.pos" ] && [ -L "$shop/fnotidx.pos" ] || fail "$1: the links were replaced"
  dump=$("$isamcheck" --quiet --keys --dump "$kept/fnotdat.pos" 2>&1) ||
    fail "$1: isamcheck --keys where the links lead: $dump"
  [[ $dump == *$'\nrecord '*"$2"* ]] || fail "$1: the note is not where the links lead"
  left=$(compgen -G "$kept/fnotnew.pos*"; compgen -G "$kept/.isamrepair*")
  [ -z "$left" ] || fail "$1: left beside the files: $left"
}
for mode in 3775 755; do
  label="the administrator's links at the pair, $mode folder"
  fresh_notes "$kept"
  shared_shop "$mode"
  links_to_kept
  as_other mv -T "$shop/fnotdat.pos" "$shop/moved" 2>/dev/null && fail "$label: a member renamed the link"
  out=$("$driver" "$shop" florist-edit "$phone" "saved through the links" 2>&1 </dev/null) ||
    fail "$label: the save: status $?: $out"
  grep -qaF "saved through the links" "$kept/fnotdat.pos" || fail "$label: not saved where the link leads"
  cp "$empty/fnotidx.pos" "$kept/fnotidx.pos"
  listed=$(ls -A "$shop")
  out=$("$isamcheck" --repair "$shop/fnotdat.pos" 2>&1) || fail "$label: the repair: status $?: $out"
  grep -qxF "$shop/fnotdat.pos and $shop/fnotidx.pos lead to $kept/fnotdat.pos and $kept/fnotidx.pos: the files \
are repaired there, and the links kept" <<<"$out" || fail "$label: the repair does not say where: $out"
  [ "$(ls -A "$shop")" = "$listed" ] || fail "$label: the repair changed the shop's folder: $(ls -A "$shop")"
  cmp -s "$empty/fnotidx.pos" "$kept/fnotidx.pos.bak" || fail "$label: no copy of the index beside it"
  through_links_sound "$label" "saved through the links"
  out=$("$driver" "$shop" florist-edit "$phone" "saved after the repair" 2>&1 </dev/null) ||
    fail "$label: the save after the repair: status $?: $out"
  grep -qaF "saved after the repair" "$kept/fnotdat.pos" || fail "$label: saved elsewhere than where the links lead"
  shown=$("$driver" "$shop" florist-show "$phone" 2>&1)
  grep -qF "saved after the repair" <<<"$shown" || fail "$label: the note reads: $shown"
done

# The same repair through the links of the 3775 folder cut off (its seam)
# before each of its syncs and renames in turn: an open through the links
# answers the note as it was or refuses the pair naming the repair to run,
# a save through them is done or refused, and the next repair through them
# ends the cut one where the links lead and keeps every save done; the
# links stay, and the shop's folder holds what it held.
label="a repair through the links cut off"
fresh_notes "$kept"
shared_shop 3775
cp -a "$kept" "$tmp/kept_base"
cuts=0
for n in $(seq 1 40); do
  rm -rf "$kept" && cp -a "$tmp/kept_base" "$kept"
  [ -L "$shop/fnotdat.pos" ] && [ -L "$shop/fnotidx.pos" ] || links_to_kept
  rm -f "$shop/cterror.log"
  listed=$(ls -A "$shop")
  { ISAMCHECK_TEST_KILL_AT=$n "$isamcheck" --repair "$shop/fnotdat.pos" >/dev/null 2>&1; } 2>/dev/null
  status=$?
  [ "$status" = 0 ] && break
  [ "$status" = 137 ] || { fail "$label at step $n: status $status"; break; }
  cuts=$((cuts + 1))
  expected="the note"
  if shown=$("$driver" "$shop" florist-show "$phone" 2>&1); then
    [[ $shown == *"$expected"* ]] || fail "$label at step $n: the note reads: $shown"
  else
    [[ $shown == *"need isamcheck --repair fnotdat.pos"* ]] || fail "$label at step $n: refused: $shown"
  fi
  if out=$("$driver" "$shop" florist-edit "$phone" "saved after the cut" 2>&1 </dev/null); then
    expected="saved after the cut"
  else
    [[ $out == *"need isamcheck --repair fnotdat.pos"* ]] || fail "$label at step $n: the save: $out"
  fi
  out=$("$isamcheck" --repair "$shop/fnotdat.pos" 2>&1) || fail "$label at step $n: the next repair: status $?: $out"
  through_links_sound "$label at step $n" "$expected"
  rm -f "$shop/cterror.log"
  [ "$(ls -A "$shop")" = "$listed" ] || fail "$label at step $n: the shop's folder holds $(ls -A "$shop" | tr '\n' ' ')"
done
[ "$cuts" -ge 9 ] || fail "$label: only $cuts steps to cut the repair off at"

# --- a file put at the pair's name while mknotes makes it -----------------
# Once mknotes has found no pair (held by strace at the umask it sets to
# create), the member puts a file of his own, or a second name of the third
# shop's notes, at fnotdat.pos: mknotes creates nothing over it, names it,
# and ends with status 1; the third shop's notes keep their bytes.
if ! held_call_ready umask; then
  fail "mknotes held: strace or the system call's number (cpp) is missing"
else
  # what is put there | how mknotes names it
  mknotes_rows=(
    "second_name|a file of root (uid 0) with 2 names"
    "own_file|a file of nobody (uid $other)"
  )
  for row in "${mknotes_rows[@]}"; do
    IFS='|' read -r planted named <<<"$row"
    label="$planted put at fnotdat.pos while mknotes makes the pair"
    plant_during_mknotes_setup() {
      rm -rf "$shop" && mkdir "$shop" && chgrp "$other" "$shop" && chmod 2775 "$shop"
    }
    plant_during_mknotes() {
      if [ "$planted" = second_name ]; then
        as_other ln "$third/fnotdat.pos" "$shop/fnotdat.pos"
      else
        as_other sh -c "echo 'the member'\''s own' >'$shop/fnotdat.pos'"
      fi
    }
    held_call "$shop" umask plant_during_mknotes "$mknotes" .
    [ "$held_status" = 1 ] || fail "$label: mknotes: status $held_status: $(cat "$tmp/held.out" "$tmp/held.err")"
    grep -qxF "mknotes: $named was put at fnotdat.pos while the notes files were made; it is left as it is and \
nothing was created" "$tmp/held.err" || fail "$label: not named: $(cat "$tmp/held.err")"
    [ -e "$shop/fnotidx.pos" ] && fail "$label: the index file was made"
    [ "$(files_state "$third")" = "$third_sums" ] || fail "$label: the third shop's notes changed"
    [ "$planted" = own_file ] && ! echo "the member's own" | cmp -s - "$shop/fnotdat.pos" &&
      fail "$label: the member's file was changed"
  done
fi

# --- the pair swapped while the administrator's repair holds it ----------
# Once the repair holds the data file (its seam), the member renames the
# data file away and puts a link to the other shop's notes in its place:
# the repair reads and copies the file it holds, never what the name leads
# to, and no byte of the other shop's notes reaches the shared folder.
# repair_held LABEL POINT DATA_FILE ACTION: the administrator's repair of
# DATA_FILE held at its seam's POINT (read, copied) while the function
# ACTION runs; its status in $status, what it says in $tmp/repair.out.
repair_held() {
  local repair line
  mkfifo "$tmp/hold"
  ISAMCHECK_HOLD_AT=$2 ISAMCHECK_HOLD_FIFO=$tmp/hold "$isamcheck" --repair "$3" >"$tmp/repair.out" 2>&1 &
  repair=$!
  if read -r -t 120 line <"$tmp/hold" && [ "$line" = held ]; then
    "$4"
    echo go >"$tmp/hold"
  else
    fail "$1: the repair never held"
  fi
  wait "$repair"
  status=$?
  rm -f "$tmp/hold"
}
label="the data file swapped under the repair"
shared_shop 2775
data_swapped() {
  as_other mv "$shop/fnotdat.pos" "$shop/fnotdat.pos.moved"
  as_other ln -s "$secret/fnotdat.pos" "$shop/fnotdat.pos"
}
repair_held "$label" read "$shop/fnotdat.pos" data_swapped
[ "$status" = 0 ] || fail "$label: the repair: status $status: $(cat "$tmp/repair.out")"
grep -rqs "secret" "$shop" && fail "$label: the other shop's notes reached the shared folder"
[ "$(cd "$secret" && sha256sum ./*)" = "$secret_sums" ] || fail "$label: the other shop's notes changed"
grep -qF "the note" <<<"$("$driver" "$shop" florist-show "$phone" 2>&1)" || fail "$label: the note is not the shop's"
cmp -s "$shop/fnotdat.pos.moved" "$shop/fnotdat.pos.bak" || fail "$label: the copy is not of the file held"

# --- the working folder swapped as the repair starts ----------------------
# srv, the shop's 2775 folder, holds the directory's folder, where the
# administrator repairs the pair by its name (cd srv/directory && isamcheck
# --repair fnotdat.pos). Once the repair has started and before it opens
# anything (its seam), the member renames the directory's folder away and
# puts a folder of his with a pair of his in its place: the repair opens
# the name from the working folder it was started in and repairs the
# shop's pair there, telling it where it is now; the member's pair is left
# as it was.
label="the working folder swapped as the repair starts"
srv=$(cd "$tmp" && pwd -P)/srv
mkdir "$srv" && chgrp "$other" "$srv" && chmod 2775 "$srv"
shared_shop 2775
mv "$shop" "$srv/directory"
fresh_notes "$tmp/member"
"$driver" "$tmp/member" florist-edit "$phone" "the member's note" >/dev/null 2>&1 || fail "$label: the member's note"
chown -R "$other:$other" "$tmp/member" && mv "$tmp/member" "$srv/member"
member_state=$(files_state "$srv/member")
working_folder_swapped() {
  as_other mv "$srv/directory" "$srv/directory.moved"
  as_other mv "$srv/member" "$srv/directory"
}
cd "$srv/directory" || exit 1
repair_held "$label" start fnotdat.pos working_folder_swapped
cd "$tmp" || exit 1
[ "$status" = 0 ] || fail "$label: the repair: status $status: $(cat "$tmp/repair.out")"
[ -e "$srv/directory.moved" ] || fail "$label: the folder was not swapped"
[ "$(files_state "$srv/directory")" = "$member_state" ] || fail "$label: the member's pair changed"
moved=$srv/directory.moved
grep -qxF "$moved/fnotdat.pos: rebuilt with 1 of 1 records; the old files are in $moved/fnotdat.pos.bak and \
$moved/fnotidx.pos.bak" "$tmp/repair.out" || fail "$label: not told where it is now: $(cat "$tmp/repair.out")"
[ -e "$moved/fnotdat.pos.bak" ] || fail "$label: the shop's pair was not repaired: $(ls -A "$moved")"
grep -qF "the note" <<<"$("$driver" "$moved" florist-show "$phone" 2>&1)" || fail "$label: the shop's note reads otherwise"
rm -rf "$srv"

# What stands under a name of the repair's scratch folders, which the
# repair removes only when it marked it as its own on making it: the
# member's folder, or the administrator's staging folder of a cut-off
# publish that the member renamed to such a name. The repair sets it aside
# as it is and tells it, and repairs.
# label | what stands there | why it is no scratch folder of the repair's
scratch_cases=(
  "another user's folder under the repair's scratch name|member|not a folder of this user's alone"
  "the administrator's staging folder renamed to the repair's scratch name|staging|no repair's mark in it"
)
for row in "${scratch_cases[@]}"; do
  IFS='|' read -r label kind why <<<"$row"
  shared_shop 2775
  scratch=$shop/.isamrepair.fnotdat.pos.AAAAAA
  if [ "$kind" = member ]; then
    as_other mkdir "$scratch" && as_other sh -c "echo theirs >'$scratch/theirs'"
  else
    mkdir -m 700 "$shop/dirmill.build" "$shop/dirmill.build/previous"
    echo "the new florists" >"$shop/dirmill.build/flordat.qnl"
    echo "the florists before" >"$shop/dirmill.build/previous/flordat.qnl"
    as_other mv "$shop/dirmill.build" "$scratch"
  fi
  files_before=$(cd "$scratch" && find . -type f -exec sha256sum {} + | sort)
  out=$("$isamcheck" --repair "$shop/fnotdat.pos" 2>&1) || fail "$label: the repair: status $?: $out"
  grep -qxF "$scratch: not left by a repair ($why); kept as $scratch.kept" <<<"$out" || fail "$label: not told: $out"
  [ "$(cd "$scratch.kept" 2>/dev/null && find . -type f -exec sha256sum {} + | sort)" = "$files_before" ] ||
    fail "$label: not kept as it was: $(ls -A "$shop")"
  "$isamcheck" --quiet --keys "$shop/fnotdat.pos" >/dev/null 2>&1 || fail "$label: isamcheck --keys after the repair"
  grep -qF "the note" <<<"$("$driver" "$shop" florist-show "$phone" 2>&1)" || fail "$label: the note reads otherwise"
done
# The repair's own scratch folder, once made and before it is opened (held
# there by strace), renamed away by the member and another put under its
# name: his link to the other shop's notes folder, or the administrator's
# staging folder of a cut-off publish (27 files, 16 of them the previous
# build's). The repair uses neither (a link; a folder that holds anything
# is not the one it made), repairs nothing, and writes, moves or removes
# nothing of theirs.
# what is put under the scratch folder's name | the label
scratch_rows=(
  "link|the repair's scratch folder swapped for a link"
  "staging|the repair's scratch folder swapped for the administrator's staging folder"
)
if ! held_call_ready mkdirat; then
  fail "the scratch folder swapped: strace or the system call's number (cpp) is missing"
else
  for row in "${scratch_rows[@]}"; do
    IFS='|' read -r put label <<<"$row"
    scratch_swapped_setup() {
      shared_shop 2775
      swapped_name=
      [ "$put" = staging ] || return 0
      mkdir -m 700 "$shop/dirmill.build" "$shop/dirmill.build/previous"
      for n in $(seq 1 11); do echo "new build $n" >"$shop/dirmill.build/file$n.qnl"; done
      for n in $(seq 1 16); do echo "previous build $n" >"$shop/dirmill.build/previous/file$n.qnl"; done
      staging_before=$(cd "$shop/dirmill.build" &&
        find . -type f -exec stat -c '%n %a %U' {} + -exec sha256sum {} + | sort)
    }
    scratch_swapped() {
      local made
      made=$(cd "$shop" && ls -d .isamrepair.fnotdat.pos.?????? 2>/dev/null | head -1)
      [ -n "$made" ] || { fail "$label: no scratch folder made"; return; }
      as_other mv "$shop/$made" "$shop/$made.moved"
      if [ "$put" = link ]; then
        as_other ln -s "$secret" "$shop/$made"
      else
        as_other mv "$shop/dirmill.build" "$shop/$made"
      fi
      swapped_name=$made
    }
    held_call "$shop" mkdirat:exit scratch_swapped "$isamcheck" --repair "$shop/fnotdat.pos"
    [ "$held_status" = 1 ] || fail "$label: the repair: status $held_status: $(cat "$tmp/held.out" "$tmp/held.err")"
    grep -qF "no scratch folder of this user's alone could be made beside it (the one made as $shop/$swapped_name \
was replaced by " "$tmp/held.err" && grep -qxF "isamcheck: $shop/$swapped_name: this repair's scratch folder was \
renamed away from that name meanwhile, where the repair cannot find it to remove it" "$tmp/held.err" ||
      fail "$label: not told: $(cat "$tmp/held.err")"
    [ "$(files_state "$secret")" = "$secret_state" ] || fail "$label: the other shop's notes changed"
    grep -rqs "secret" "$shop" && fail "$label: the other shop's notes reached the shared folder"
    if [ "$put" = staging ]; then
      [ "$(cd "$shop/$swapped_name" 2>/dev/null &&
        find . -type f -exec stat -c '%n %a %U' {} + -exec sha256sum {} + | sort)" = "$staging_before" ] ||
        fail "$label: the staging folder's files changed: $(ls -AR "$shop")"
    fi
    grep -qF "the note" <<<"$("$driver" "$shop" florist-show "$phone" 2>&1)" || fail "$label: the note reads otherwise"
  done
fi

# --- the notes folder swapped once the repair has checked it ---------------
# The member, who may write the shop's folder above the notes folder,
# renames the notes folder away and puts his link to the other shop's
# notes folder in its place once the administrator's repair has copied the
# files aside (its seam), by the files' own path or through the
# administrator's links to them: the repair rebuilds the pair in the folder
# it opened and checked, and the other shop's files keep their names,
# bytes, owners and modes.
above=$tmp/above
for through in path links; do
  label="the notes folder swapped after the repair's copies (by its $through)"
  rm -rf "$above" && mkdir "$above" && chgrp "$other" "$above" && chmod 2775 "$above"
  shop=$above/notes
  shared_shop 2775
  named=$shop
  if [ "$through" = links ]; then
    named=$tmp/names
    rm -rf "$named" && mkdir "$named"
    for file in fnotdat.pos fnotidx.pos; do ln -s "$shop/$file" "$named/$file"; done
  fi
  folder_swapped() {
    { as_other mv "$shop" "$shop.moved" && as_other ln -s "$secret" "$shop"; } ||
      fail "$label: the member could not swap it"
  }
  repair_held "$label" copied "$named/fnotdat.pos" folder_swapped
  [ "$status" = 0 ] || fail "$label: the repair: status $status: $(cat "$tmp/repair.out")"
  [ "$(files_state "$secret")" = "$secret_state" ] || fail "$label: the other shop's notes changed: $(ls -lA "$secret")"
  out=$("$isamcheck" --quiet --keys "$shop.moved/fnotdat.pos" 2>&1) || fail "$label: isamcheck --keys: $out"
  [ -f "$shop.moved/fnotdat.pos.bak" ] || fail "$label: no copy beside the files: $(ls -A "$shop.moved")"
  grep -qF "the note" <<<"$("$driver" "$shop.moved" florist-show "$phone" 2>&1)" ||
    fail "$label: the note is not in the folder held"
done
shop=$tmp/shop

# --- another user's own notes repaired by root ------------------------------
# The member's notes in his own folder (his, 0644), their index file cut
# short: the administrator's repair gives the rebuilt files and their
# copies the member as owner, with his group and mode, and he saves as
# before.
label="the member's own notes repaired by root"
mine=$tmp/mine
fresh_notes "$mine"
chown -R "$other:$other" "$mine" && chmod 644 "$mine"/*
truncate -s 100 "$mine/fnotidx.pos"
out=$("$isamcheck" --repair "$mine/fnotdat.pos" 2>&1) || fail "$label: the repair: status $?: $out"
for file in fnotdat.pos fnotidx.pos fnotdat.pos.bak fnotidx.pos.bak; do
  [ "$(stat -c '%u:%g %a' "$mine/$file")" = "$other:$other 644" ] ||
    fail "$label: $file is $(stat -c '%u:%g %a' "$mine/$file")"
done
out=$(as_other "$driver" "$mine" florist-edit "$phone" "saved by its owner" 2>&1 </dev/null) ||
  fail "$label: the member's save: status $?: $out"
grep -qF "saved by its owner" <<<"$("$driver" "$mine" florist-show "$phone" 2>&1)" ||
  fail "$label: the note is not saved"

# --- a link in the journal's place that the member cannot move -------------
# Root's link at fnotjnl.pos in a sticky shop folder: the member's save and
# the member's repair are refused, saying what stands there and why it
# stays; the note is as it was.
label="root's link at fnotjnl.pos in a sticky folder"
shared_shop 3775
ln -s "$tmp/nowhere" "$shop/fnotjnl.pos"
out=$(as_other "$driver" "$shop" florist-edit "$phone" "not saved" 2>&1 </dev/null) &&
  fail "$label: the save went on: $out"
grep -qF "The file in the place of the save journal fnotjnl.pos beside fnotdat.pos could not be set aside (it is a symbolic link: Operation not permitted): no save can be made while it stands there." <<<"$out" ||
  fail "$label: the save does not say why: $out"
out=$(as_other "$isamcheck" --repair "$shop/fnotdat.pos" 2>&1) && fail "$label: the repair ended with status 0: $out"
grep -qxF "isamcheck: $shop/fnotjnl.pos: it is a symbolic link, and it cannot be set aside (Operation not permitted); nothing repaired" <<<"$out" ||
  fail "$label: the repair does not say why: $out"
[ -L "$shop/fnotjnl.pos" ] || fail "$label: the link was moved"
rm -f "$shop/fnotjnl.pos"
shown=$("$driver" "$shop" florist-show "$phone" 2>&1)
grep -qF "the note" <<<"$shown" || fail "$label: the note reads: $shown"

# --- a member's link at the journal --------------------------------------
# The member's link at fnotjnl.pos to the administrator's file, in the
# shop's 2775 folder: the administrator's save sets it aside and says what
# happened (no journal was there, nothing was rolled back), saves, and
# reads or writes nothing through it.
label="a member's link at fnotjnl.pos"
shared_shop 2775
as_other ln -s "$admin/own.txt" "$shop/fnotjnl.pos"
out=$("$driver" "$shop" florist-edit "$phone" "saved past the link" 2>&1 </dev/null) ||
  fail "$label: the save: status $?: $out"
grep -qF "The file in the place of the save journal fnotjnl.pos beside fnotdat.pos was set aside (it is a symbolic link); nothing was rolled back. It is kept as fnotjnl.pos.kept." <<<"$out" ||
  fail "$label: not told as what happened: $out"
grep -qF "The file in the place of the save journal" "$shop/cterror.log" || fail "$label: not in cterror.log"
[ -L "$shop/fnotjnl.pos.kept" ] || fail "$label: the link is not kept aside"
grep -qF "saved past the link" <<<"$("$driver" "$shop" florist-show "$phone" 2>&1)" || fail "$label: the note is not saved"
check_admin "$label"

# The same link removed by the member while the administrator's open
# renames it aside (held there by strace): nothing stands in the journal's
# place any more, so there is nothing to set aside and nothing to tell, and
# the save goes on.
if ! held_call_ready renameat2; then
  fail "a link gone before it is set aside: strace or the system call's number (cpp) is missing"
else
  label="a member's link at fnotjnl.pos, gone before it is set aside"
  link_gone_setup() {
    shared_shop 2775
    as_other ln -s "$admin/own.txt" "$shop/fnotjnl.pos"
  }
  link_gone() { as_other rm -f "$shop/fnotjnl.pos"; }
  held_call "$shop" renameat2 link_gone "$driver" . florist-edit "$phone" "saved once the link went"
  [ "$held_status" = 0 ] || fail "$label: the save: status $held_status: $(cat "$tmp/held.out" "$tmp/held.err")"
  [ -s "$tmp/held.out" ] || [ -s "$tmp/held.err" ] && fail "$label: told: $(cat "$tmp/held.out" "$tmp/held.err")"
  ls "$shop"/fnotjnl.pos* >/dev/null 2>&1 && fail "$label: left: $(ls "$shop")"
  grep -qF "saved once the link went" <<<"$("$driver" "$shop" florist-show "$phone" 2>&1)" ||
    fail "$label: the note is not saved"
  check_admin "$label"
fi

# --- the directory's files through another user's links --------------------
python3 "$genrelease" --root "$tmp/rel" --summary "$tmp/summary.txt" >/dev/null || fail "genrelease"
code=$(sed -n 's/^sample.florist=//p' "$tmp/summary.txt")
names=$(sed -n 's/^sample.florist.names=//p' "$tmp/summary.txt")
real=$tmp/real
mkdir "$real"
(cd "$real" && "$dirmill" -d "$tmp/rel" -q ndj -y 2026 </dev/null >/dev/null 2>&1) || fail "dirmill"
linked=$tmp/linked
mkdir "$linked"
for f in "$real"/*.qnl "$real"/*.txt; do
  ln -s "$f" "$linked/$(basename "$f")"
  chown -h "$other:$other" "$linked/$(basename "$f")"
done
(cd "$linked" && "$shopseek" --search_type=FloristByFlstcd --flstcd="$code" --output_filename="$tmp/result.txt" \
  </dev/null >/dev/null 2>"$tmp/lookup.err")
status=$?
[ "$status" = 0 ] || { fail "directory links: the lookup: status $status"; cat "$tmp/lookup.err" >&2; }
grep -qF "$names" "$tmp/result.txt" || fail "directory links: the florist not found: $(cat "$tmp/result.txt")"

# --- the result file through links -----------------------------------------
# The administrator runs the lookup in the shop's folder ($real) with the
# result file named through a link. His link panelp.cnf to his settings
# elsewhere, renamed result.txt by a member (mv -T) in the 2775 folder, the
# member's own link result.txt in a folder of the member's to a 0600 file
# of the administrator's, and the member's second name of the third shop's
# notes, are written through by no lookup: status 1, the name, its owner
# and how to keep such a link told, the files read back as they were. His
# own links in the folder with the sticky bit, or in one only he writes,
# take the answer and the rotation trace (--davlog).
chgrp "$other" "$real"
member=$tmp/member
mkdir "$member" && chown "$other:$other" "$member"
mkdir "$tmp/answers"
# the folder's mode | how result.txt comes there | the answer
result_rows=(
  "2775 renamed refused"
  "2775 member refused"
  "2775 second_name written"
  "3775 own written"
  "755 own written"
)
for row in "${result_rows[@]}"; do
  read -r mode how answer <<<"$row"
  label="the result file through a link: $how, $mode folder"
  chmod "$mode" "$real"
  rm -f "$real/result.txt" "$real/panelp.cnf" "$real/davlog.txt" "$tmp/answers/davlog.txt"
  : >"$tmp/answers/result.txt"
  result=$real/result.txt
  trace=()
  case $how in
    renamed)
      ln -s "$admin/settings.cnf" "$real/panelp.cnf"
      as_other mv -f -T "$real/panelp.cnf" "$real/result.txt" || fail "$label: the member could not rename it"
      refusal="is a symbolic link of root (uid 0), $(group_write_rule "$real")" ;;
    member)
      result=$member/result.txt
      as_other ln -sfn "$admin/own.txt" "$result"
      refusal="is a symbolic link of nobody (uid $other), $(others_folder_rule "$member" "nobody (uid $other)")" ;;
    second_name)
      # Another file of root's and the group's to write, which the member
      # may name: written through, keeping its owner and mode.
      : >"$tmp/answers/result.txt" && chgrp "$other" "$tmp/answers/result.txt" && chmod 664 "$tmp/answers/result.txt"
      as_other ln "$tmp/answers/result.txt" "$result" || fail "$label: the member could not make it" ;;
    own)
      ln -s "$tmp/answers/result.txt" "$real/result.txt"
      ln -s "$tmp/answers/davlog.txt" "$real/davlog.txt"
      trace=(--davlog=davlog.txt) ;;
  esac
  (cd "$real" && "$shopseek" --search_type=FloristByFlstcd --flstcd="$code" --output_filename="$result" \
    "${trace[@]}" </dev/null >/dev/null 2>"$tmp/lookup.err")
  status=$?
  if [ "$answer" = written ]; then
    [ "$status" = 0 ] || fail "$label: the lookup: status $status: $(cat "$tmp/lookup.err")"
    grep -qF "$names" "$tmp/answers/result.txt" || fail "$label: the answer is not where the link leads"
    if [ "$how" = second_name ]; then
      [ "$(stat -c '%U %G %a' "$tmp/answers/result.txt")" = "root $(stat -c %G "$real") 664" ] ||
        fail "$label: the file's owner or mode changed: $(stat -c '%U %G %a' "$tmp/answers/result.txt")"
    else
      [ -f "$tmp/answers/davlog.txt" ] || fail "$label: the trace is not where its link leads"
    fi
  else
    [ "$status" = 1 ] || fail "$label: the lookup: status $status"
    grep -qxF "$result $refusal" "$tmp/lookup.err" || fail "$label: not named: $(cat "$tmp/lookup.err")"
  fi
  check_admin "$label"
  [ "$(files_state "$third")" = "$third_sums" ] || fail "$label: the third shop's notes changed"
done

if [ "$failures" -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "notes and directory files in shared folders: all passed"
