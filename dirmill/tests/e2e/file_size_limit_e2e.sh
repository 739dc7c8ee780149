#!/usr/bin/env bash
# dirmill under a file-size limit (ulimit -f): with room for every file of
# the directory it builds the same bytes as without a limit, although its
# files grow ahead of need beyond the limit while they are written; with
# too little room it ends with its own message and status 1, never killed
# by SIGXFSZ; a file that meets the limit before the ISAM files is named
# with the cause.
#
#   file_size_limit_e2e.sh DIRMILL GENRELEASE
set -u
dirmill=$(realpath "$1") genrelease=$(realpath "$2")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

python3 "$genrelease" --root "$tmp/rel" >/dev/null || { echo "genrelease failed"; exit 1; }

# build NAME LIMIT-KIB ("unlimited" for none): the status in $status
build() {
  mkdir "$tmp/$1"
  (ulimit -f "$2" && cd "$tmp/$1" && exec "$dirmill" -f "$tmp/rel/dirmill.params" </dev/null >"$tmp/$1.out" 2>"$tmp/$1.err")
  status=$?
}

build free unlimited
[ "$status" -eq 0 ] || { echo "the build without a limit failed: $(cat "$tmp/free.err")"; exit 1; }
largest=$(find "$tmp/free" -type f -printf '%s\n' | sort -n | tail -1)
largest_kib=$(((largest + 1023) / 1024))
# A file grows ahead by 256 KiB at least: the limit must lie below that for
# the growth to meet it.
[ $((largest_kib + 16)) -lt 256 ] || { echo "the sample book's largest file ($largest bytes) is too large for this test"; exit 1; }

# --- room for every file ------------------------------------------------------------
build roomy $((largest_kib + 16))
[ "$status" -eq 0 ] || fail "room for every file: status $status: $(tail -5 "$tmp/roomy.err")"
for f in "$tmp"/free/*; do
  cmp -s "$f" "$tmp/roomy/$(basename "$f")" || fail "room for every file: $(basename "$f") differs from the build without a limit"
done
[ -e "$tmp/roomy/dirmill.build" ] && fail "room for every file: staging folder left behind"

# --- too little room for the largest file -------------------------------------------
build cramped $((largest_kib / 2))
[ "$status" -eq 1 ] || fail "too little room: status $status, expected 1"
grep -q "error 37" "$tmp/cramped.err" || fail "too little room: no message: $(cat "$tmp/cramped.err")"

# --- too little room for the first files, SIGXFSZ ignored ----------------------------
# The message names the file and the cause, as the ISAM report does.
# limit in KiB|the message's first line
while IFS='|' read -r limit first; do
  [ -z "$limit" ] && continue
  mkdir "$tmp/limit$limit"
  # The messages pass through a pipe: a file would be held to the limit too.
  err=$( (trap '' XFSZ && ulimit -f "$limit" && cd "$tmp/limit$limit" &&
    exec "$dirmill" -f "$tmp/rel/dirmill.params" </dev/null 2>&1 >/dev/null) )
  status=$?
  [ "$status" -eq 1 ] || fail "limit $limit KiB: status $status, expected 1"
  grep -qxF "$first" <<<"$err" || fail "limit $limit KiB: no line \"$first\": $err"
  grep -qxF "The file has reached the largest size allowed to it (the file size limit" <<<"$err" ||
    fail "limit $limit KiB: no cause: $err"
done <<EOF2
0|Unable to write file control.qnl: File too large
1|Fatal errors writing recbuf of product strings to extproducts.qnl: File too large
EOF2

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "dirmill under a file-size limit: all passed"
