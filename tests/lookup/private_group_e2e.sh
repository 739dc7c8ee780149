#!/usr/bin/env bash
# User private groups as the code lookup sees them, run as root in a mount
# namespace of the test's own, with accounts files of its own mounted over
# /etc/passwd, /etc/group, /etc/gshadow and /etc/nsswitch.conf (the skip
# status where no such namespace can be made):
#   - the shop's group, listed with no member (its members come from
#     elsewhere), is no private group of root's: root's link in the shop's
#     2775 folder, renamed by a member over the result file, is not written
#     through, and the file it leads to is left as it was;
#   - the clerk's own private group (useradd -U) is his alone: his link in
#     his 0775 folder is followed as the result file, where he can read the
#     group shadow file (newgrp and sg take members from it too); where he
#     cannot (the system's is root's and the shadow group's), it is not;
#   - a line that the system reads as another account in that group, but
#     that is not in the plain form useradd writes (fields missing, a gid
#     with a blank or a sign, a group line with a blank in its gid), a
#     member named in the group shadow file alone, or groups taken from a
#     directory service too, make the group another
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
plain_gshadow="root:*::
shop:!::
clerk:!::
member:!::"
files_alone="passwd: files
group: files
gshadow: files"
mkdir "$tmp/etc"
for f in passwd group gshadow nsswitch.conf; do
  : >"$tmp/etc/$f" && chmod 644 "$tmp/etc/$f"
  mount --bind "$tmp/etc/$f" "/etc/$f" || { echo "cannot mount over /etc/$f"; exit 77; }
done
# accounts PASSWD GROUP GSHADOW NSSWITCH [GSHADOW-MODE]: the files' texts
# from now on; the group shadow file readable by all unless a mode is given
# (the system's is 0640, root's and the shadow group's).
accounts() {
  printf '%s\n' "$1" >"$tmp/etc/passwd"
  printf '%s\n' "$2" >"$tmp/etc/group"
  printf '%s\n' "$3" >"$tmp/etc/gshadow"
  printf '%s\n' "$4" >"$tmp/etc/nsswitch.conf"
  chmod "${5:-644}" "$tmp/etc/gshadow"
}
plain_accounts() { accounts "$plain_passwd" "$plain_group" "$plain_gshadow" "$files_alone"; }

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
plain_accounts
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
plain_accounts
as_clerk sh -c "echo secret >'$secret' && chmod 600 '$secret' && ln -s '$secret' '$home/result.txt'"
lookup_as "$clerk" "$clerk" "$home/result.txt"
status=$?
[ "$status" = 0 ] || fail "the clerk's own link: status $status: $(cat "$tmp/lookup.err")"
grep -qF "$names" "$secret" || fail "the clerk's own link was not written through: $(cat "$secret")"
[ -L "$home/result.txt" ] || fail "the clerk's own link was replaced"

# The same link where the clerk cannot read the group shadow file, which
# may name members of his group: not followed.
accounts "$plain_passwd" "$plain_group" "$plain_gshadow" "$files_alone" 640
echo secret >"$secret"
lookup_as "$clerk" "$clerk" "$home/result.txt"
status=$?
refused "the group shadow file not readable" "$secret" "secret"

# attack WHAT PASSWD-LINE GROUP-LINE GSHADOW NSSWITCH: with that line
# added to the accounts file and that one to the groups file, and that group
# shadow file and nsswitch.conf, bob renames the clerk's link to his
# private file over the result file; the clerk's lookup refuses it.
attack() {
  local what=$1 group_text=$plain_group
  [ -n "$3" ] && group_text+=$'\n'$3
  accounts "$plain_passwd"$'\n'"$2" "$group_text" "$4" "$5"
  # The system itself puts bob in the clerk's group through that line.
  if [ "$5" = "$files_alone" ] && [ "$4" = "$plain_gshadow" ]; then
    id -G bob 2>/dev/null | tr ' ' '\n' | grep -qx "$clerk" || fail "$what: id does not put bob in group $clerk"
  fi
  rm -f "$home/result.txt" "$home/keep.link"
  as_clerk sh -c "echo secret >'$secret' && ln -s '$secret' '$home/keep.link'"
  setpriv --reuid="$bob" --regid="$bob" --groups="$clerk" -- mv -f -T "$home/keep.link" "$home/result.txt" ||
    fail "$what: bob could not rename the clerk's link"
  lookup_as "$clerk" "$clerk" "$home/result.txt"
  status=$?
  refused "$what" "$secret" "secret"
}
bob_line="bob:x:$bob:$bob::/nonexistent:/bin/sh"
attack "an account line with fields missing" "bob:x:$bob:$clerk" "" "$plain_gshadow" "$files_alone"
attack "an account's gid with a blank" "bob:x:$bob: $clerk::/nonexistent:/bin/sh" "" "$plain_gshadow" "$files_alone"
attack "an account's gid with a sign" "bob:x:$bob:+$clerk::/nonexistent:/bin/sh" "" "$plain_gshadow" "$files_alone"
attack "a group line with a blank in its gid" "$bob_line" "shopx:x: $clerk:bob" "$plain_gshadow" "$files_alone"
attack "groups from a directory service too" "$bob_line" "" "$plain_gshadow" "passwd: files
group: files ldap
gshadow: files"
# newgrp and sg take the members from the group shadow file.
attack "a member in the group shadow file alone" "$bob_line" "" "${plain_gshadow/clerk:!::/clerk:!::bob}" \
  "$files_alone"

book_done "private groups"
