#!/usr/bin/env bash
# A folder its group may write into is shared, whoever's group that is: the
# code lookup run as root in a mount namespace of the test's own, with
# accounts files of its own mounted over /etc/passwd, /etc/group,
# /etc/gshadow (readable by all, naming no one: the case most in favour of
# reading the files) and /etc/nsswitch.conf (the skip status where no such
# namespace can be made):
#   - root's own link in root's own 0775 folder (group root, a group no
#     other account is in, as the files say) is not written through, and
#     neither is the clerk's own link in his own 0775 folder of his private
#     group (useradd -U, umask 002); the refusal names the group's write
#     and both ways out (chmod +t, chmod g-w), and each way out lets the
#     link be followed;
#   - whatever the name service's settings say of groups (an initgroups
#     line taking groups from systemd's user records too, a group line
#     whose name glibc ends at a vertical tab), another account in the
#     group that renames the owner's link over the result file writes
#     nothing through it;
#   - the shop's group, listed with no member: root's link in the shop's
#     2775 folder, renamed by a member, is not written through;
#   - /dev/zero at the accounts files: the refusal is told at once, naming
#     the owner and the group by their numbers;
#   - root's and the clerk's links in another account's 0755 folder, whose
#     owner may rename anything in it whatever its mode: the refusal names
#     him, and the ways out it tells (the file itself in the link's place,
#     a link of one's own in a folder of one's own) each let the answer be
#     written.
# With "acl" (the skip status where setfacl is missing or no ACL can be set
# under the scratch folder), instead:
#   - root's 0755 folder whose ACL lets another account or group write
#     (setfacl -m u:6000:rwx: its mode then reads 775), which that account
#     does, renaming root's link over the result file: the refusal names
#     whom the ACL lets write, not the folder's group when its own entry
#     grants no write, and each way out it tells (the sticky bit; setfacl
#     -x, or chmod g-w for the group's own entry), run as told, lets the
#     link be followed; under a mask without write no one else may write,
#     and the link is followed.
#   group_write_e2e.sh DIRMILL SHOPSEEK GENRELEASE [acl]
set -uo pipefail
if [ "$(id -u)" != 0 ] || ! command -v setpriv >/dev/null || ! command -v unshare >/dev/null; then
  echo "the accounts files of the test's own need root, setpriv and unshare"
  exit 77
fi
# Everything below runs in a mount namespace of its own, where the accounts
# files mounted over the system's are seen by this script's processes alone.
if [ -z "${GROUP_WRITE_NAMESPACE:-}" ]; then
  if ! unshare -m --propagation private mount --bind /etc/hostname /etc/hostname 2>/dev/null; then
    echo "no mount namespace of the test's own can be made here"
    exit 77
  fi
  GROUP_WRITE_NAMESPACE=1 exec unshare -m --propagation private bash "$0" "$@"
fi
acl=${4:-}
if [ "$acl" = acl ] && ! command -v setfacl >/dev/null; then
  echo "setfacl is not installed (Debian's acl, which scripts/install-deps.sh installs)"
  exit 77
fi
shopseek=$(realpath "$2")
BOOK_DIRMILL=$(realpath "$1") BOOK_GENRELEASE=$3
source "$(dirname "$0")/sample_book.sh"
chmod 755 "$tmp"
bound=60
code=$(summary sample.florist)
code=${code:0:2}-${code:2}
names=$(summary sample.florist.names)
# The lookup where the clerk may run it (a checkout may lie where he may
# not go).
mkdir "$tmp/bin" && cp "$shopseek" "$tmp/bin/" && chmod -R a+rX "$tmp/bin" "$db"
lookup=$tmp/bin/$(basename "$shopseek")

# --- the accounts files, mounted once and rewritten in place ----------------
shop=4242 clerk=5003 member=5004 bob=6000
passwd="root:x:0:0:root:/root:/bin/bash
clerk:x:$clerk:$clerk:Shop Clerk,,,:/nonexistent:/bin/sh
member:x:$member:$member::/nonexistent:/bin/sh
bob:x:$bob:$bob::/nonexistent:/bin/sh"
group="root:x:0:
shop:x:$shop:
clerk:x:$clerk:
member:x:$member:
bob:x:$bob:"
gshadow="root:*::
shop:!::
clerk:!::
member:!::
bob:!::"
files_alone="passwd: files
group: files
gshadow: files"
mkdir "$tmp/etc"
# A file mounted over another cannot be removed: the mounts go first.
trap 'umount /etc/passwd /etc/group /etc/gshadow /etc/nsswitch.conf 2>/dev/null; rm -rf "$tmp"' EXIT
for f in passwd group gshadow nsswitch.conf; do
  : >"$tmp/etc/$f" && chmod 644 "$tmp/etc/$f"
  mount --bind "$tmp/etc/$f" "/etc/$f" || { echo "cannot mount over /etc/$f"; exit 77; }
done
printf '%s\n' "$passwd" >"$tmp/etc/passwd"
printf '%s\n' "$group" >"$tmp/etc/group"
printf '%s\n' "$gshadow" >"$tmp/etc/gshadow"
name_service() { printf '%s\n' "$1" >"$tmp/etc/nsswitch.conf"; }
name_service "$files_alone"

# lookup_as UID GROUPS RESULT: the code lookup in the directory's folder,
# run by UID with those groups, its result file given.
lookup_as() {
  (cd "$db" && timeout -s KILL "$bound" setpriv --reuid="$1" --regid="$1" --groups="$2" -- \
    "$lookup" --search_type=FloristByFlstcd --flstcd="$code" --output_filename="$3" </dev/null \
    >"$tmp/lookup.out" 2>"$tmp/lookup.err")
}
# refused LABEL FILE TEXT: the last lookup failed, told of the link and left
# FILE holding TEXT.
refused() {
  [ "$status" = 1 ] || fail "$1: status $status, expected 1: $(cat "$tmp/lookup.err")"
  grep -q "is a symbolic link of .*not followed" "$tmp/lookup.err" ||
    fail "$1: the link was not told: $(cat "$tmp/lookup.err")"
  [ "$(cat "$2")" = "$3" ] || fail "$1: $2 was written: $(head -c 80 "$2" | tr "\n" " ")"
}
# followed LABEL FILE: the last lookup wrote its result through the link
# into FILE.
followed() {
  [ "$status" = 0 ] || fail "$1: status $status: $(cat "$tmp/lookup.err")"
  grep -qF "$names" "$2" || fail "$1: the link was not written through: $(cat "$2")"
}
# group_write_told LABEL LINK OWNER FOLDER GROUP: the refusal of OWNER's
# LINK in OWNER's FOLDER says that GROUP may write into it, and both ways
# out.
group_write_told() {
  local want="$2 is a symbolic link of $3, not followed: its folder $4 belongs to $3, but its group, $5, may write \
into it too, so someone else could have given the link its name there; to keep such a link, give the folder the \
sticky bit (chmod +t $4), or, where no one else is to write there, take that write away (chmod g-w $4), or put the \
file itself in its place"
  grep -qF "$want" "$tmp/lookup.err" || fail "$1: the refusal does not say why: $(cat "$tmp/lookup.err")"
}

# --- a folder whose ACL lets another account or group write ----------------
if [ "$acl" = acl ]; then
  mkdir "$tmp/acl_probe"
  setfacl -m "u:$bob:rwx" "$tmp/acl_probe" 2>/dev/null || { echo "no ACL can be set under $tmp"; exit 77; }
  answer=$tmp/acl_answer
  # what the ACL grants | who renames root's link there (uid:groups) | who
  # may write, as the refusal tells it | the commands it tells that take
  # that write away
  acl_rows=(
    "u:$bob:rwx|$bob:$bob|its ACL lets user bob (uid $bob) write into it too|setfacl -x u:$bob"
    "g:$shop:rwx|$member:$shop|its ACL lets group shop (gid $shop) write into it too|setfacl -x g:$shop"
    "u:$bob:rwx,g:$shop:rwx|$bob:$bob|its ACL lets user bob (uid $bob) and group shop (gid $shop) write into it \
too|setfacl -x u:$bob,g:$shop"
    "g::rwx,u:$bob:r-x|$member:0|its group, root (gid 0), may write into it too|chmod g-w"
  )
  for row in "${acl_rows[@]}"; do
    IFS='|' read -r entries renamer who take <<<"$row"
    for way in "chmod +t" "$take"; do
      label="root's link in root's folder of ACL $entries, then $way"
      folder=$tmp/acl
      rm -rf "$folder" && mkdir -m 755 "$folder" && setfacl -m "$entries" "$folder" || fail "$label: setfacl"
      echo "root's own" >"$answer"
      ln -s "$answer" "$folder/keep.link"
      setpriv --reuid="${renamer%%:*}" --regid="${renamer%%:*}" --groups="${renamer#*:}" -- \
        mv -f -T "$folder/keep.link" "$folder/result.txt" || fail "$label: $renamer could not rename root's link"
      lookup_as 0 0 "$folder/result.txt"
      status=$?
      refused "$label" "$answer" "root's own"
      want="$folder/result.txt is a symbolic link of root (uid 0), not followed: its folder $folder belongs to \
root (uid 0), but $who, so someone else could have given the link its name there; to keep such a link, give the \
folder the sticky bit (chmod +t $folder), or, where no one else is to write there, take that write away ($take \
$folder), or put the file itself in its place"
      grep -qxF "$want" "$tmp/lookup.err" || fail "$label: the refusal does not say so: $(cat "$tmp/lookup.err")"
      # The way out, run as told.
      read -ra command <<<"$way"
      "${command[@]}" "$folder" || fail "$label: $way $folder failed"
      lookup_as 0 0 "$folder/result.txt"
      status=$?
      followed "$label" "$answer"
    done
  done
  # A named account's write under a mask without it: he may not rename
  # root's link, which is followed.
  label="root's link in root's folder of ACL u:$bob:rwx under mask r-x"
  rm -rf "$folder" && mkdir -m 755 "$folder" && setfacl -m "u:$bob:rwx,m::r-x" "$folder" || fail "$label: setfacl"
  ln -s "$answer" "$folder/result.txt" && ln -s "$tmp/outside" "$folder/keep.link"
  setpriv --reuid="$bob" --regid="$bob" --groups="$bob" -- mv -f -T "$folder/keep.link" "$folder/result.txt" \
    2>/dev/null && fail "$label: bob renamed root's link"
  lookup_as 0 0 "$folder/result.txt"
  status=$?
  followed "$label" "$answer"
  book_done "folders whose ACL lets another write"
  exit
fi

# --- root's own link in root's own 0775 folder --------------------------------
root_home=$tmp/root_home
mkdir "$root_home" && chmod 775 "$root_home"
echo "root's own" >"$tmp/outside" && chmod 600 "$tmp/outside"
ln -s "$tmp/outside" "$root_home/result.txt"
lookup_as 0 0 "$root_home/result.txt"
status=$?
refused "root's own link in root's 0775 folder" "$tmp/outside" "root's own"
group_write_told "root's own link" "$root_home/result.txt" "root (uid 0)" "$root_home" "root (gid 0)"
# initgroups: glibc takes an account's groups from that line too (systemd's
# user records may put account 6000 in group 0); such an account renames
# root's link to root's file over the result file.
name_service "$files_alone
initgroups: files systemd"
rm -f "$root_home/result.txt"
ln -s "$tmp/outside" "$root_home/keep.link"
setpriv --reuid="$bob" --regid="$bob" --groups="0,$bob" -- mv -f -T "$root_home/keep.link" "$root_home/result.txt" ||
  fail "account $bob in group 0 could not rename root's link"
lookup_as 0 0 "$root_home/result.txt"
status=$?
refused "initgroups: another account in root's group" "$tmp/outside" "root's own"
name_service "$files_alone"

# --- the clerk's own link in his own 0775 folder of his private group ---------
home=$tmp/clerk
mkdir "$home" && chown "$clerk:$clerk" "$home" && chmod 775 "$home"
mkdir "$tmp/private" && chown "$clerk:$clerk" "$tmp/private" && chmod 700 "$tmp/private"
secret=$tmp/private/secret
as_clerk() { setpriv --reuid="$clerk" --regid="$clerk" --groups="$clerk" -- "$@"; }
as_clerk sh -c "echo secret >'$secret' && chmod 600 '$secret' && ln -s '$secret' '$home/result.txt'"
lookup_as "$clerk" "$clerk" "$home/result.txt"
status=$?
refused "the clerk's own link in his 0775 folder" "$secret" "secret"
group_write_told "the clerk's own link" "$home/result.txt" "clerk (uid $clerk)" "$home" "clerk (gid $clerk)"
# The ways out the refusal names: each lets his link be followed.
for way in +t g-w; do
  chmod 775 "$home" && as_clerk chmod "$way" "$home"
  echo secret >"$secret"
  lookup_as "$clerk" "$clerk" "$home/result.txt"
  status=$?
  followed "the clerk's own link after chmod $way" "$secret"
  [ -L "$home/result.txt" ] || fail "chmod $way: the clerk's link was replaced"
done
chmod 775 "$home"
# A second group line, whose name glibc ends at a vertical tab (a form feed,
# a carriage return likewise) and takes as the one that holds: bob renames
# the clerk's link to his private file over the result file.
name_service "$files_alone
group$(printf '\v'): files systemd"
rm -f "$home/result.txt"
as_clerk sh -c "echo secret >'$secret' && ln -s '$secret' '$home/keep.link'"
setpriv --reuid="$bob" --regid="$bob" --groups="$clerk" -- mv -f -T "$home/keep.link" "$home/result.txt" ||
  fail "bob could not rename the clerk's link"
lookup_as "$clerk" "$clerk" "$home/result.txt"
status=$?
refused "group followed by a vertical tab: bob in the clerk's group" "$secret" "secret"
name_service "$files_alone"

# --- the shop's group, no member listed, in root's folder --------------------
chgrp "$shop" "$db" && chmod 2775 "$db"
ln -s "$tmp/outside" "$db/old.link"
(cd "$db" && setpriv --reuid="$member" --regid="$member" --groups="$shop" -- mv -f -T old.link res.txt) ||
  fail "the member could not rename root's link"
lookup_as 0 0 res.txt
status=$?
refused "the shop's group listed with no member" "$tmp/outside" "root's own"
group_write_told "root's link in the shop's folder" "res.txt" "root (uid 0)" "$db" "shop (gid $shop)"

# --- files that never end at the accounts files' names ------------------------
# A device that never ends (/dev/zero) at /etc/passwd and /etc/group: the
# refusal is told at once, the owner and the group by their numbers.
# (Run without setpriv, which would read them itself.)
rm -f "$root_home/result.txt" && ln -s "$tmp/outside" "$root_home/result.txt"
mount --bind /dev/zero /etc/passwd && mount --bind /dev/zero /etc/group || { echo "cannot mount /dev/zero"; exit 77; }
(cd "$db" && timeout -s KILL "$bound" "$lookup" --search_type=FloristByFlstcd --flstcd="$code" \
  --output_filename="$root_home/result.txt" </dev/null >"$tmp/lookup.out" 2>"$tmp/lookup.err")
status=$?
umount /etc/passwd /etc/group
refused "/dev/zero at the accounts files" "$tmp/outside" "root's own"
group_write_told "/dev/zero at the accounts files" "$root_home/result.txt" "uid 0" "$root_home" "gid 0"

# --- root's and the clerk's links in another account's folder ---------------
# bob's 0755 folder: he may rename anything in it, sticky bit or not, so no
# mode of it helps; the refusal names him and the ways out that work, each
# of which, followed as told, lets the answer be written.
bobs=$tmp/bob
mkdir -m 755 "$bobs" && chown "$bob:$bob" "$bobs"
for runner in 0 "$clerk"; do
  owner="clerk (uid $clerk)" answer=$tmp/private/answer own=$tmp/private/own
  [ "$runner" = 0 ] && owner="root (uid 0)" answer=$tmp/answer own=$tmp/root_own
  label="the link of $owner in bob's folder"
  rm -f "$bobs/result.txt"
  ln -s "$answer" "$bobs/result.txt" && chown -h "$runner:$runner" "$bobs/result.txt"
  echo "old answer" >"$answer" && chown "$runner:$runner" "$answer"
  lookup_as "$runner" "$runner" "$bobs/result.txt"
  status=$?
  refused "$label" "$answer" "old answer"
  want="$bobs/result.txt is a symbolic link of $owner, not followed: its folder $bobs belongs to bob (uid $bob), \
who may rename anything in it, sticky bit or not, so someone else could have given the link its name there; put the \
file itself in its place, or keep such a link, as your own, in a folder of your own that no one else may write into"
  grep -qxF "$want" "$tmp/lookup.err" || fail "$label: the refusal does not say so: $(cat "$tmp/lookup.err")"
  # A link of the runner's own in a folder of his own no one else writes.
  setpriv --reuid="$runner" --regid="$runner" --groups="$runner" -- \
    sh -c "mkdir -m 755 '$own' && ln -s '$answer' '$own/result.txt'" || fail "$label: no folder of his own made"
  lookup_as "$runner" "$runner" "$own/result.txt"
  status=$?
  followed "$label, then his own link in his own folder" "$answer"
done
# The file itself in the link's place (bob's folder is root's to write).
rm "$bobs/result.txt" && : >"$bobs/result.txt"
lookup_as 0 0 "$bobs/result.txt"
status=$?
followed "root's link in bob's folder, then the file itself in its place" "$bobs/result.txt"

book_done "group-writable folders"
