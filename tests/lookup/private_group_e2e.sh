#!/usr/bin/env bash
# User private groups as the code lookup sees them, run as root in a mount
# namespace of the test's own, with accounts files of its own mounted over
# /etc/passwd, /etc/group and /etc/nsswitch.conf (the skip status where no
# such namespace can be made):
#   - the shop's group, listed with no member (its members come from
#     elsewhere), is no private group of root's: root's link in the shop's
#     2775 folder, renamed by a member over the result file, is not written
#     through, and the file it leads to is left as it was;
#   - the clerk's own private group (useradd -U) is his alone: his link in
#     his 0775 folder is followed as the result file;
#   - a line that the system reads as another account in that group, but
#     that is not in the plain form useradd writes (fields missing, a gid
#     with a blank or a sign, a group line with a blank in its gid), or
#     groups taken from a directory service too, make the group another
#     member's as well: that member's rename of the clerk's link to his
#     private file over the result file writes nothing through it.
#   private_group_e2e.sh DIRMILL SHOPSEEK GENRELEASE
set -uo pipefail
if [ "$(id -u)" != 0 ] || ! command -v setpriv >/dev/null || ! command -v unshare >/dev/null; then
  echo "the accounts files of the test's own need root, setpriv and unshare"
  exit 77
fi
# Everything below runs in a mount namespace of its own, where the accounts
# files mounted over the system's are seen by this script's processes alone.
if [ -z "${PRIVATE_GROUP_NAMESPACE:-}" ]; then
  if ! unshare -m --propagation private mount --bind /etc/hostname /etc/hostname 2>/dev/null; then
    echo "no mount namespace of the test's own can be made here"
    exit 77
  fi
  PRIVATE_GROUP_NAMESPACE=1 exec unshare -m --propagation private bash "$0" "$@"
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
plain_passwd="root:x:0:0:root:/root:/bin/bash
clerk:x:$clerk:$clerk:Shop Clerk,,,:/nonexistent:/bin/sh
member:x:$member:$member::/nonexistent:/bin/sh"
plain_group="root:x:0:
shop:x:$shop:
clerk:x:$clerk:
member:x:$member:"
files_alone="passwd: files
group: files"
mkdir "$tmp/etc"
for f in passwd group nsswitch.conf; do
  : >"$tmp/etc/$f" && chmod 644 "$tmp/etc/$f"
  mount --bind "$tmp/etc/$f" "/etc/$f" || { echo "cannot mount over /etc/$f"; exit 77; }
done
accounts() {  # accounts PASSWD GROUP NSSWITCH: the files' texts from now on
  printf '%s\n' "$1" >"$tmp/etc/passwd"
  printf '%s\n' "$2" >"$tmp/etc/group"
  printf '%s\n' "$3" >"$tmp/etc/nsswitch.conf"
}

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

# --- the shop's group, no member listed, in root's folder --------------------
accounts "$plain_passwd" "$plain_group" "$files_alone"
chgrp "$shop" "$db" && chmod 2775 "$db"
echo "root's own" >"$tmp/outside" && chmod 600 "$tmp/outside"
ln -s "$tmp/outside" "$db/old.link"
(cd "$db" && setpriv --reuid="$member" --regid="$member" --groups="$shop" -- mv -f -T old.link res.txt) ||
  fail "the member could not rename root's link"
lookup_as 0 0 res.txt
status=$?
refused "the shop's group listed with no member" "$tmp/outside" "root's own"

# --- the clerk's own private group, and lines that put bob in it -------------
home=$tmp/clerk
mkdir "$home" && chown "$clerk:$clerk" "$home" && chmod 775 "$home"
mkdir "$tmp/private" && chown "$clerk:$clerk" "$tmp/private" && chmod 700 "$tmp/private"
secret=$tmp/private/secret
as_clerk() { setpriv --reuid="$clerk" --regid="$clerk" --groups="$clerk" -- "$@"; }
# The clerk's own link, in his folder, to his private file: followed.
accounts "$plain_passwd" "$plain_group" "$files_alone"
as_clerk sh -c "echo secret >'$secret' && chmod 600 '$secret' && ln -s '$secret' '$home/result.txt'"
lookup_as "$clerk" "$clerk" "$home/result.txt"
status=$?
[ "$status" = 0 ] || fail "the clerk's own link: status $status: $(cat "$tmp/lookup.err")"
grep -qF "$names" "$secret" || fail "the clerk's own link was not written through: $(cat "$secret")"
[ -L "$home/result.txt" ] || fail "the clerk's own link was replaced"

# Each row: what, the accounts file's extra line, the groups file's extra
# line, nsswitch.conf.
rows=(
  "an account line with fields missing|bob:x:$bob:$clerk||$files_alone"
  "an account's gid with a blank|bob:x:$bob: $clerk::/nonexistent:/bin/sh||$files_alone"
  "an account's gid with a sign|bob:x:$bob:+$clerk::/nonexistent:/bin/sh||$files_alone"
  "a group line with a blank in its gid|bob:x:$bob:$bob::/nonexistent:/bin/sh|shopx:x: $clerk:bob|$files_alone"
  "groups from a directory service too|bob:x:$bob:$bob::/nonexistent:/bin/sh||passwd: files
group: files ldap"
)
for row in "${rows[@]}"; do
  IFS='|' read -r what passwd_line group_line nsswitch <<<"$row"
  nsswitch=${row##*|}
  passwd_text=$plain_passwd$'\n'$passwd_line
  group_text=$plain_group
  [ -n "$group_line" ] && group_text+=$'\n'$group_line
  accounts "$passwd_text" "$group_text" "$nsswitch"
  # The system itself puts bob in the clerk's group through that line.
  if [ "$nsswitch" = "$files_alone" ]; then
    id -G bob 2>/dev/null | tr ' ' '\n' | grep -qx "$clerk" || fail "$what: id does not put bob in group $clerk"
  fi
  rm -f "$home/result.txt" "$home/keep.link"
  as_clerk sh -c "echo secret >'$secret' && ln -s '$secret' '$home/keep.link'"
  setpriv --reuid="$bob" --regid="$bob" --groups="$clerk" -- mv -f -T "$home/keep.link" "$home/result.txt" ||
    fail "$what: bob could not rename the clerk's link"
  lookup_as "$clerk" "$clerk" "$home/result.txt"
  status=$?
  refused "$what" "$secret" "secret"
done

book_done "private groups"
