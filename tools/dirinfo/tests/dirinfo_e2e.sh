#!/usr/bin/env bash
# dirinfo end to end: the counts of the small sample book built by dirmill
# against the counts its generator wrote, and the directories it cannot read.
#
#   dirinfo_e2e.sh DIRINFO DIRMILL GENRELEASE
set -u
dirinfo=$(realpath "$1") dirmill=$(realpath "$2") genrelease=$(realpath "$3")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

python3 "$genrelease" --root "$tmp/rel" --summary "$tmp/summary.txt" >/dev/null || { echo "genrelease failed"; exit 1; }
summary() { sed -n "s/^$1=//p" "$tmp/summary.txt"; }
mkdir "$tmp/out"
(cd "$tmp/out" && "$dirmill" -f "$tmp/rel/dirmill.params" </dev/null >/dev/null 2>&1) || { echo "dirmill failed"; exit 1; }

# --- the counts of a built directory -----------------------------------------
"$dirinfo" "$tmp/out" >"$tmp/info.out" 2>"$tmp/info.err"
status=$?
[ "$status" -eq 0 ] || fail "built directory: status $status"
[ -s "$tmp/info.err" ] && { fail "built directory: wrote to the error stream"; cat "$tmp/info.err" >&2; }
count() { sed -n "s/^$1  *\([0-9][0-9]*\)$/\1/p" "$tmp/info.out"; }
# line name, summary key
while read -r line key; do
  line=${line//_/ }
  [ "$(count "$line")" = "$(summary "$key")" ] ||
    fail "$line: $(count "$line"), expected $(summary "$key")"
done <<'ROWS'
florists florists
cities cities
zip_codes zips
facilities facilities
products products
ROWS
# The sample book's lists all fit their records.
[ "$(count "full lists")" = 0 ] || fail "full lists: $(count "full lists"), expected 0"
[ "$(wc -l <"$tmp/info.out")" -eq 6 ] || { fail "not six lines"; cat "$tmp/info.out" >&2; }

# --- directories it cannot read: status and the first words of the message ----
mkdir "$tmp/empty" "$tmp/no_products"
cp "$tmp/out"/*.qnl "$tmp/no_products/" && rm "$tmp/no_products/products.qnl"
# name, expected status, folder, message
while IFS='|' read -r name expected folder message; do
  "$dirinfo" $folder >"$tmp/bad.out" 2>"$tmp/bad.err"
  status=$?
  [ "$status" -eq "$expected" ] || fail "$name: status $status, expected $expected"
  grep -qF -- "$message" "$tmp/bad.err" || { fail "$name: no \"$message\""; cat "$tmp/bad.err" >&2; }
  grep -q '[0-9]' "$tmp/bad.out" && fail "$name: printed counts"
done <<ROWS
no folder given|2||usage: dirinfo DIR
folder missing|1|$tmp/missing|$tmp/missing
no directory in the folder|1|$tmp/empty|dirinfo: cannot open
products file missing|1|$tmp/no_products|Unable to open products.qnl
ROWS

# --- a user who may only read the directory's files ---------------------------
# Another user (65534) in the files' group, with every write permission
# taken away: the counts are those of the owner.
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  cp -r "$tmp/out" "$tmp/readonly"
  chmod a-w "$tmp/readonly"/* && chmod 755 "$tmp" "$tmp/readonly"
  setpriv --reuid=65534 --regid="$(stat -c %g "$tmp/readonly/flordat.qnl")" --clear-groups \
    "$dirinfo" "$tmp/readonly" >"$tmp/readonly.out" 2>"$tmp/readonly.err"
  status=$?
  [ "$status" -eq 0 ] || { fail "read access only: status $status"; cat "$tmp/readonly.err" >&2; }
  cmp -s "$tmp/info.out" "$tmp/readonly.out" || fail "read access only: other counts"
fi

[ "$failures" -eq 0 ] && echo "dirinfo_e2e: all passed"
exit $((failures > 0))
