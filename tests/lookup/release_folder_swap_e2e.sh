#!/usr/bin/env bash
# dirmill given its release by a path relative to the directory's folder,
# and that folder renamed away and another put under its name while dirmill
# builds, as a member who may write the folder above it can (the shop's
# folders under a set-group-ID 2775 folder of the group): dirmill reads the
# release from the folder it was started in, wherever that folder is by
# then, never through a path made of its path. dirmill is stopped at its
# test point once it has entered its staging folder and before it reads the
# release (DIRMILL_TEST_STOP_AT=staging) while the member swaps the folder:
#   - the release in the directory's folder (-d release): the member's
#     folder put in its place holds a release of his under that name;
#   - the release beside it (-d ../release): a link of the member's to a
#     folder of his elsewhere put in its place, beside a release of his.
# The directory built (in the folder dirmill started in) is of the shop's
# release: its sample florist is found under the shop's name; the member's
# folders are left as they were.
#
# With "owners" (as root only, else the skip status): the member (uid
# 65534) swaps the folders.
#
#   release_folder_swap_e2e.sh DIRMILL SHOPSEEK GENRELEASE [owners]
set -uo pipefail
dirmill=$(realpath "$1") shopseek=$(realpath "$2") genrelease=$(realpath "$3")
owners=${4:-}
name=release_folder_swap
# shellcheck source=other_user.sh
source "$(dirname "${BASH_SOURCE[0]}")/other_user.sh"
# A program that waits where it must not is ended by this bound; a sound
# run takes a fraction of it.
bound=60

# The shop's release and the member's: the same book, the sample florist
# under another name.
shop_name="THE SHOP'S OWN FLOWERS" member_name="THE MEMBER'S FLOWERS"
python3 "$genrelease" --root "$tmp/shop-release" --florist-name "$shop_name" --summary "$tmp/summary.txt" \
  >/dev/null || { echo "genrelease failed"; exit 1; }
python3 "$genrelease" --root "$tmp/member-release" --florist-name "$member_name" >/dev/null ||
  { echo "genrelease failed"; exit 1; }
chmod -R a+rX "$tmp/shop-release" "$tmp/member-release"
code=$(sed -n 's/^sample.florist=//p' "$tmp/summary.txt")

# shellcheck source=stopped_build.sh
source "$(dirname "${BASH_SOURCE[0]}")/stopped_build.sh"

plant() { if [ -n "$owners" ]; then as_other "$@"; else "$@"; fi; }
# What a folder holds, to the bytes.
folder_state() { (cd "$1" && find . -printf '%p %y %m %u %s\n' | sort && find . -type f -exec sha256sum {} + | sort); }

# label | the release as dirmill is given it | where the member puts his folder
rows=(
  "the release in the directory's folder|release|folder"
  "the release beside the directory's folder|../release|link"
)
for row in "${rows[@]}"; do
  IFS='|' read -r label release swap <<<"$row"
  srv=$tmp/srv
  directory=$srv/directory
  away=$srv/directory.away
  member=$tmp/member
  rm -rf "$srv" "$member"
  mkdir "$srv" "$directory" "$member"
  # The shop's release, under the name given, from the directory's folder.
  cp -r "$tmp/shop-release" "$directory/$release"
  if [ -n "$owners" ]; then
    for folder in "$srv" "$directory"; do
      chgrp "$other" "$folder"
      chmod 2775 "$folder"
    done
    chown "$other" "$member"
  fi
  # The member's folder of the directory's shape, and his release at the
  # same path from it.
  plant mkdir "$member/directory"
  plant cp -r "$tmp/member-release" "$member/directory/$release"
  member_before=$(folder_state "$member")

  # The member's swap, his folder or his link to it under the name.
  swap_folder() {
    plant mv "$directory" "$away"
    if [ "$swap" = link ]; then
      plant ln -s "$member/directory" "$directory"
    else
      plant mv "$member/directory" "$directory"
    fi
  }
  dirmill_args=(-d "$release" -q ndj -y 2026)
  build_stopped_in "$directory" "$label" staging swap_folder
  [ "$status" = 0 ] || fail "$label: dirmill: status $status: $(cat "$tmp/err")"
  # Back where the member had it, to compare.
  [ "$swap" = folder ] && [ -d "$directory" ] && plant mv "$directory" "$member/directory"
  [ "$(folder_state "$member")" = "$member_before" ] || fail "$label: the member's folder changed"
  rm -f "$tmp/result.txt"
  (cd "$away" && timeout -s KILL "$bound" "$shopseek" --search_type=FloristByFlstcd --flstcd="$code" \
    --output_filename="$tmp/result.txt" </dev/null >/dev/null 2>&1)
  grep -qF "$shop_name" "$tmp/result.txt" 2>/dev/null ||
    fail "$label: the directory built is not of the shop's release: $(cat "$tmp/result.txt" 2>/dev/null)"
done

if [ "$failures" -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "the directory's folder swapped before the release is read: all passed"
