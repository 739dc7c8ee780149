#!/usr/bin/env bash
# The notes folder, which every user of the lookup writes, with files
# planted in it, and the directory's files reached through links:
#   - a waiting rebuilt data file (fnotnew.pos) or a journal (fnotjnl.pos)
#     in the way with .kept up to .kept999 already taken: the repair and a
#     save set it aside under the next free name and go on;
# and with "owners" (as root only, else the skip status), the README's
# setup, a set-group-ID 2775 folder of the shop's group with another member
# of the group (uid 65534):
#   - that member's link at fnotdat.pos or fnotidx.pos to the notes of
#     another shop (root's, 0600, in a 0700 folder): the repair refuses it,
#     naming the link, its owner and the rule, as the lookup does, and no
#     byte of those notes reaches the shared folder;
#   - the data file swapped for that link while the administrator's repair
#     holds it, and the repair's scratch folder swapped for a link to the
#     other shop's folder once made (held there by strace): the repair reads
#     and copies only what it holds and writes nowhere else;
#   - another user's folder, or the administrator's staging folder renamed
#     by the member, under the repair's scratch name: set aside as it is
#     and told, never removed;
#   - root's link at the journal in a sticky folder, which the member cannot
#     set aside: the member's save and repair are refused saying so;
#   - the member's link at the journal: the administrator's save sets it
#     aside telling it as what it is, and says nothing when it is gone
#     before it is set aside (held there by strace);
#   - the directory's files reached through links of another user (an
#     administrator's links to the files elsewhere): the lookup reads them;
#   - the folder owner's link at the result file exchanged with the
#     member's own link to a 0600 file of the administrator's while the
#     lookup reads it: the answer goes where the link checked leads.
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
admin_sums=$(cd "$admin" && sha256sum ./*)
check_admin() { [ "$(cd "$admin" && sha256sum ./*)" = "$admin_sums" ] || fail "$1: the administrator's file changed"; }
# The member's python3 (not one under root's home), and renameat2(A, B,
# RENAME_EXCHANGE) in the working folder as python3 -c "$exchange" A B.
plain_path=/usr/local/bin:/usr/bin:/bin
exchange='import ctypes, sys
libc = ctypes.CDLL(None, use_errno=True)
sys.exit(libc.renameat2(-100, sys.argv[1].encode(), -100, sys.argv[2].encode(), 2) != 0)'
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
  rule="$file is a symbolic link of nobody (uid $other), not followed: a link is followed only when it"
  grep -qF "$shop/$rule" <<<"$out" || fail "$label: the repair does not name the link, its owner and the rule: $out"
  [ "$(ls -A "$shop")" = "$listed" ] || fail "$label: the repair left files: $(ls -A "$shop")"
  grep -rqs "secret" "$shop" && fail "$label: the other shop's note reached the shared folder"
  [ "$(cd "$secret" && sha256sum ./*)" = "$secret_sums" ] || fail "$label: the other shop's notes changed"
  # The lookup refuses the same link and says why.
  out=$("$driver" "$shop" florist-show "$phone" 2>&1 </dev/null) && fail "$label: the lookup read it: $out"
  # The lookup works in the notes folder: the name is its own there.
  grep -qxF "$rule belongs to the user who runs the program or to the owner of the folder holding it" <<<"$out" ||
    fail "$label: the lookup does not name the link: $out"
done

# --- the pair swapped while the administrator's repair holds it ----------
# Once the repair holds the data file (its seam), the member renames the
# data file away and puts a link to the other shop's notes in its place:
# the repair reads and copies the file it holds, never what the name leads
# to, and no byte of the other shop's notes reaches the shared folder.
label="the data file swapped under the repair"
shared_shop 2775
mkfifo "$tmp/hold"
ISAMCHECK_HOLD_FIFO=$tmp/hold "$isamcheck" --repair "$shop/fnotdat.pos" >"$tmp/repair.out" 2>&1 &
repair=$!
if read -r -t 120 line <"$tmp/hold" && [ "$line" = held ]; then
  as_other mv "$shop/fnotdat.pos" "$shop/fnotdat.pos.moved"
  as_other ln -s "$secret/fnotdat.pos" "$shop/fnotdat.pos"
  echo go >"$tmp/hold"
else
  fail "$label: the repair never held"
fi
wait "$repair"
status=$?
rm -f "$tmp/hold"
[ "$status" = 0 ] || fail "$label: the repair: status $status: $(cat "$tmp/repair.out")"
grep -rqs "secret" "$shop" && fail "$label: the other shop's notes reached the shared folder"
[ "$(cd "$secret" && sha256sum ./*)" = "$secret_sums" ] || fail "$label: the other shop's notes changed"
grep -qF "the note" <<<"$("$driver" "$shop" florist-show "$phone" 2>&1)" || fail "$label: the note is not the shop's"
cmp -s "$shop/fnotdat.pos.moved" "$shop/fnotdat.pos.bak" || fail "$label: the copy is not of the file held"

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
# The repair's own scratch folder swapped for the member's link to the
# other shop's notes folder as soon as it is made (held there by strace):
# the repair writes and moves nothing of the other shop's.
if ! held_call_ready mkdir; then
  fail "the scratch folder swapped: strace or the system call's number (cpp) is missing"
else
  label="the repair's scratch folder swapped for a link"
  scratch_swapped_setup() {
    shared_shop 2775
  }
  scratch_swapped() {
    local made
    made=$(cd "$shop" && ls -d .isamrepair.fnotdat.pos.?????? 2>/dev/null | head -1)
    [ -n "$made" ] || { fail "$label: no scratch folder made"; return; }
    as_other mv "$shop/$made" "$shop/$made.moved"
    as_other ln -s "$secret" "$shop/$made"
  }
  held_call "$shop" mkdir:exit scratch_swapped "$isamcheck" --repair "$shop/fnotdat.pos"
  [ "$held_status" = 1 ] || fail "$label: the repair: status $held_status: $(cat "$tmp/held.out" "$tmp/held.err")"
  grep -qF "no scratch folder of this user's alone could be made beside it; nothing repaired" "$tmp/held.err" ||
    fail "$label: not told: $(cat "$tmp/held.err")"
  [ "$(cd "$secret" && sha256sum ./*)" = "$secret_sums" ] || fail "$label: the other shop's notes changed"
  grep -rqs "secret" "$shop" && fail "$label: the other shop's notes reached the shared folder"
  grep -qF "the note" <<<"$("$driver" "$shop" florist-show "$phone" 2>&1)" || fail "$label: the note reads otherwise"
fi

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

# --- the folder owner's link at the result file, exchanged ----------------
# The administrator runs the lookup in the shop's folder, where result.txt
# is the folder owner's link to the answers elsewhere. While the lookup
# reads the link's target (held there by strace, the first readlinkat),
# another member exchanges (renameat2 RENAME_EXCHANGE) that link with a
# link of their own to a 0600 file of the administrator's: the answer goes
# where the link checked leads, and the administrator's file keeps its
# bytes. Tried with longer holds when the exchange came after the hold.
if ! held_call_ready readlinkat; then
  fail "the exchanged result link: strace or the system call's number (cpp) is missing"
else
  label="the result link exchanged while it is read"
  chgrp "$other" "$real" && chmod 2775 "$real"
  mkdir "$tmp/answers"
  : >"$tmp/answers/result.txt"
  # The member's link to the administrator's file, and the exchange.
  exchange_result_link_setup() {
    rm -f "$real/result.txt" "$real/mine.txt"
    ln -s "$tmp/answers/result.txt" "$real/result.txt"
    as_other ln -s "$admin/own.txt" "$real/mine.txt"
  }
  exchange_result_link() {
    (cd "$real" && as_other env PATH="$plain_path" python3 -c "$exchange" result.txt mine.txt) ||
      fail "$label: the exchange failed"
  }
  held_call "$real" readlinkat exchange_result_link \
    "$shopseek" --search_type=FloristByFlstcd --flstcd="$code" --output_filename=result.txt
  [ "$held_status" = 0 ] || { fail "$label: the lookup: status $held_status"; cat "$tmp/held.err" >&2; }
  [ "$(readlink "$real/result.txt")" = "$admin/own.txt" ] || fail "$label: the links were not exchanged"
  check_admin "$label"
  grep -qF "$names" "$tmp/answers/result.txt" || fail "$label: the answer is not where the link checked leads"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "notes and directory files in shared folders: all passed"
