# The start of a test of files that another member of the shop's group
# plants in a shared folder: sourced with $owners set ("owners": as root,
# with that member, uid $other, through setpriv; else the test's own user
# alone) and $name (the temporary folder's prefix). Gives $tmp (readable by
# all, removed at the end), fail (counts into $failures), as_other COMMAND
# and its prefix as_other_command, poll SECONDS COMMAND, and ends with the
# skip status when owners cannot be had.
other=65534
if [ -n "$owners" ] && { [ "$(id -u)" != 0 ] || ! command -v setpriv >/dev/null; }; then
  echo "another user's files need root and setpriv"
  exit 77
fi
tmp=$(mktemp -d "${TMPDIR:-/tmp}/$name.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
chmod 755 "$tmp"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# The member's command prefix, for a program started under another (timeout
# "${as_other_command[@]}" PROGRAM): setpriv starts the program itself, which
# the member could not where he may not enter the build's folder (a checkout
# under /root).
as_other_command=(setpriv --reuid="$other" --regid="$other" --clear-groups --)
as_other() { "${as_other_command[@]}" "$@"; }
source "$(dirname "${BASH_SOURCE[0]}")/poll.sh"
