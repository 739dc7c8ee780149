#!/usr/bin/env bash
# dirmill end to end: the small sample book through the real program in a
# temporary directory, its command-line errors, and a failed run leaving the
# previous directory as it was.
#
#   dirmill_e2e.sh DIRMILL DBCHECK GENRELEASE [ISAMCHECK]
set -u
dirmill=$(realpath "$1") dbcheck=$(realpath "$2") genrelease=$(realpath "$3")
isamcheck=${4:+$(realpath "$4")}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# expect_status NAME EXPECTED ACTUAL
expect_status() { [ "$3" -eq "$2" ] || fail "$1: status $3, expected $2"; }
# expect_text NAME EXPECTED-FILE-CONTENT FILE
expect_text() { [ "$(cat "$3")" = "$2" ] || { fail "$1: got"; cat "$3" >&2; }; }

outputs="flordat.qnl floridx.qnl citydat.qnl cityidx.qnl zip_dat.qnl zip_idx.qnl fac_dat.qnl fac_idx.qnl
control.qnl categories.qnl variants.qnl occasions.qnl weights.qnl products.qnl extproducts.qnl us-cdifcatm.txt"

python3 "$genrelease" --root "$tmp/rel" --summary "$tmp/summary.txt" >/dev/null || { echo "genrelease failed"; exit 1; }
summary() { sed -n "s/^$1=//p" "$tmp/summary.txt"; }

# --- a complete build -------------------------------------------------------
mkdir "$tmp/out"
(cd "$tmp/out" && "$dirmill" -f "$tmp/rel/dirmill.params" </dev/null >"$tmp/build.out" 2>"$tmp/build.err")
expect_status "build" 0 $?
[ -s "$tmp/build.err" ] && { fail "build wrote to the error stream"; cat "$tmp/build.err" >&2; }
for f in $outputs; do [ -f "$tmp/out/$f" ] || fail "build: $f missing"; done
[ -e "$tmp/out/dirmill.build" ] && fail "build: staging folder left behind"
[ "$(stat -c %s "$tmp/out/weights.qnl")" -eq 208 ] || fail "weights.qnl is not 208 bytes"
printf 'Quarnelle Nov-Jan 2026\n\n\n' >"$tmp/control.expected"
cmp -s "$tmp/out/control.qnl" "$tmp/control.expected" || fail "control.qnl differs"
cmp -s "$tmp/out/us-cdifcatm.txt" "$tmp/rel/2026ndj/dirfull/ndj-us-cdifcatm.txt" || fail "us-cdifcatm.txt differs"

# The database as the lookup reads it.
code=$(summary sample.florist)
"$dbcheck" "$tmp/out" "$code" >"$tmp/check.out" 2>"$tmp/check.err"
expect_status "dbcheck" 0 $?
cat "$tmp/check.err" >&2
check() { sed -n "s/^$1=//p" "$tmp/check.out"; }
[ "$(check cities)" = "$(summary cities)" ] || fail "cities: $(check cities), expected $(summary cities)"
[ "$(check facilities)" = "$(summary facilities)" ] || fail "facilities: $(check facilities), expected $(summary facilities)"
[ "$(check florist.names)" = "$(summary sample.florist.names)" ] || fail "florist names: $(check florist.names)"
[ "$(check florist.state)" = "$(summary sample.florist.state)" ] || fail "florist state: $(check florist.state)"
[ "$(check florist.phone1)" = "$(summary sample.florist.phone1)" ] || fail "florist phone: $(check florist.phone1)"
[ "$(check florist.reached_from_places)" = 1 ] || fail "the florist found by code is not the one places point at"
[ "$(check code_lookups)" -gt 0 ] || fail "no served-by entry was looked up by its florist code"

# The first records of each file, decoded, against the golden dump of the
# sample book (DIRMILL_UPDATE_GOLDEN=1 rewrites it after a deliberate change).
golden=$(dirname "$(realpath "$0")")/golden/small_book_dump.txt
"$dbcheck" --dump 6 "$tmp/out" >"$tmp/dump.txt" || fail "dbcheck --dump"
if [ "${DIRMILL_UPDATE_GOLDEN:-0}" = 1 ]; then
  mkdir -p "$(dirname "$golden")" && cp "$tmp/dump.txt" "$golden"
fi
diff -u "$golden" "$tmp/dump.txt" >&2 || fail "the sample book's records differ from $golden"

if [ -n "$isamcheck" ]; then
  (cd "$tmp/out" && "$isamcheck" --quiet --keys flordat.qnl floridx.qnl citydat.qnl cityidx.qnl zip_dat.qnl zip_idx.qnl \
    fac_dat.qnl fac_idx.qnl >"$tmp/isamcheck.out" 2>&1) || { fail "isamcheck"; cat "$tmp/isamcheck.out" >&2; }
fi

# --- command-line and parameters-file errors ------------------------------------
usage='Options -d -q and -y are required. -x optional
Example:
./dirmill -d /home/somewhere/qnldata -q ndj -y 2011'
# After a parameters file that gives nothing: why, what stands there and
# whose, and how to go on.
way_on='; name a readable file of four lines with -f (the year, the book, a line not read, the release root), or give -y, -q and -d in its place'
# A user as the messages name one, from /etc/passwd itself.
me=$(awk -F: -v uid="$(id -u)" '$3 == uid { print $1 " (uid " uid ")"; exit }' /etc/passwd)
# A FIFO named as an input would hold a build up for ever waiting for a
# writer (the timeout only keeps a hang from stalling the suite).
mkfifo "$tmp/fifo.params"
mkdir "$tmp/folder.params"
# A file its runner may not read: root's 0000 file, run as another user
# (uid 65534) in a folder he may search.
cp "$tmp/rel/dirmill.params" "$tmp/unreadable.params"
chmod 0 "$tmp/unreadable.params"
chmod 711 "$tmp"
# name|expected status|expected standard error|run as uid|arguments...
while IFS='|' read -r name status err uid args; do
  [ -z "$name" ] && continue
  as=()
  if [ -n "$uid" ]; then
    if [ "$(id -u)" != 0 ] || ! command -v setpriv >/dev/null; then
      echo "skipped $name: another user's run needs root and setpriv"
      continue
    fi
    as=(setpriv --reuid="$uid" --regid="$uid" --clear-groups --)
  fi
  mkdir -p "$tmp/cli"
  args=${args//@TMP@/$tmp}
  # shellcheck disable=SC2086
  (cd "$tmp/cli" && eval "timeout 60 \${as[@]+\"\${as[@]}\"} \"$dirmill\" $args" </dev/null >"$tmp/cli.out" 2>"$tmp/cli.err")
  expect_status "$name" "$status" $?
  expected=$(printf '%b' "$err")
  expected=${expected//@USAGE@/$usage}
  expected=${expected//@WAY_ON@/$way_on}
  expected=${expected//@ME@/$me}
  expected=${expected//@TMP@/$tmp}
  [ "$(cat "$tmp/cli.err")" = "$expected" ] || { fail "$name: standard error"; cat "$tmp/cli.err" >&2; }
  [ -z "$(ls -A "$tmp/cli")" ] || fail "$name: files written: $(ls -A "$tmp/cli")"
done <<EOF2
no arguments|1|@USAGE@||
year missing|1|@USAGE@||-d /r -q ndj
parameters file missing|1|Unable to open file @TMP@/none.params\nThe parameters file @TMP@/none.params could not be opened (No such file or directory)@WAY_ON@||-f @TMP@/none.params
parameters file a FIFO|1|Unable to open file @TMP@/fifo.params\n@TMP@/fifo.params is not a regular file\nThe parameters file @TMP@/fifo.params could not be opened (not a regular file): a FIFO of @ME@ stands there@WAY_ON@||-f @TMP@/fifo.params
parameters file a folder|1|Unable to open file @TMP@/folder.params\n@TMP@/folder.params is not a regular file\nThe parameters file @TMP@/folder.params could not be opened (Is a directory): a folder of @ME@ stands there@WAY_ON@||-f @TMP@/folder.params
parameters file unreadable|1|Unable to open file @TMP@/unreadable.params\nThe parameters file @TMP@/unreadable.params could not be opened (Permission denied): a file of @ME@ stands there@WAY_ON@|65534|-f @TMP@/unreadable.params
release folder missing|1|The release folder @TMP@/none/2026ndj/ is missing||-d @TMP@/none -q ndj -y 2026
book of two letters|1|The book must be three letters, not: nd\n@USAGE@||-d /r -q nd -y 2026
year with a shell character|1|The year must be four digits, not: 2;ls\n@USAGE@||-d /r -q ndj -y '2;ls'
exit test|3|||-e 3
EOF2

# --- a failed run leaves the previous directory untouched -----------------------
(cd "$tmp/out" && sha256sum $outputs) >"$tmp/before.sums"
python3 "$genrelease" --root "$tmp/bad" --bad short-line >/dev/null
(cd "$tmp/out" && "$dirmill" -f "$tmp/bad/dirmill.params" </dev/null >/dev/null 2>"$tmp/bad.err")
expect_status "broken release" 1 $?
(cd "$tmp/out" && sha256sum -c --quiet "$tmp/before.sums") || fail "broken release changed the directory"
[ -d "$tmp/out/dirmill.build" ] || fail "broken release: the partial build is not kept for inspection"

# A fatal error ends the program even when standard input is a pipe that
# stays open: nobody is there to press ENTER. This script holds the pipe
# open both ways (its open waits for no other side) until dirmill is done.
mkfifo "$tmp/stdin"
exec {stdin_writer}<>"$tmp/stdin"
(cd "$tmp/out" && timeout 60 "$dirmill" -f "$tmp/bad/dirmill.params" <"$tmp/stdin" >/dev/null 2>&1)
expect_status "fatal error with a pipe on standard input" 1 $?
exec {stdin_writer}>&-

cp -r "$tmp/rel" "$tmp/diffcat"
echo "Extra" >>"$tmp/diffcat/2026ndj/dirfull/ndj-cd-cdifcatm.txt"
(cd "$tmp/out" && "$dirmill" -d "$tmp/diffcat" -q ndj -y 2026 </dev/null >/dev/null 2>"$tmp/cat.err")
expect_status "category files differ" 1 $?
cat >"$tmp/cat.expected" <<EOF3
These two USA and Canadian descriptions files from quarnelle are DIFFERENT.
Hand edit them so that they both are same and contain ALL the categories
USA File: $tmp/diffcat/2026ndj/dirfull/ndj-us-cdifcatm.txt
Can File: $tmp/diffcat/2026ndj/dirfull/ndj-cd-cdifcatm.txt
EOF3
cmp -s "$tmp/cat.err" "$tmp/cat.expected" || { fail "category message"; cat "$tmp/cat.err" >&2; }
(cd "$tmp/out" && sha256sum -c --quiet "$tmp/before.sums") || fail "category failure changed the directory"

# A FIFO in place of a category file is refused, not waited on.
cp -r "$tmp/rel" "$tmp/fifocat"
cat=$tmp/fifocat/2026ndj/dirfull/ndj-cd-cdifcatm.txt
rm "$cat" && mkfifo "$cat"
(cd "$tmp/out" && timeout 60 "$dirmill" -d "$tmp/fifocat" -q ndj -y 2026 </dev/null >/dev/null 2>"$tmp/cat.err")
expect_status "category file a FIFO" 1 $?
printf 'Unable to open file %s\n%s is not a regular file\n' "$cat" "$cat" >"$tmp/cat.expected"
cmp -s "$tmp/cat.err" "$tmp/cat.expected" || { fail "category FIFO message"; cat "$tmp/cat.err" >&2; }

(cd "$tmp/out" && "$dirmill" </dev/null >/dev/null 2>&1)
(cd "$tmp/out" && sha256sum -c --quiet "$tmp/before.sums") || fail "usage error changed the directory"

# A second complete build over the first gives the same database.
(cd "$tmp/out" && "$dirmill" -f "$tmp/rel/dirmill.params" </dev/null >/dev/null 2>&1)
expect_status "rebuild" 0 $?
(cd "$tmp/out" && sha256sum -c --quiet "$tmp/before.sums") || fail "rebuild of the same release differs"

# --- shop names with accented letters ----------------------------------------
# The release's names are Latin-1. The name key (63) holds each name's
# capitals, an accented small letter's included (sharp s, y diaeresis and
# micro have none); the records keep the names as the release has them.
# name|the start of its key as isamcheck --dump shows it
accented=(
  "Café Élan Florist|CAF\xC9 \xC9LAN FLORIST "
  "Straße ÿ µ ÷ x|STRA\xDFE \xFF \xB5 \xF7 X "
  "àçñõþ Ørsted|\xC0\xC7\xD1\xD5\xDE \xD8RSTED "
)
if [ -n "$isamcheck" ]; then
  names=()
  for r in "${accented[@]}"; do names+=(--florist-name "${r%%|*}"); done
  python3 "$genrelease" --root "$tmp/arel" --summary "$tmp/asummary.txt" "${names[@]}" >/dev/null ||
    fail "genrelease with accented names"
  mkdir "$tmp/aout"
  (cd "$tmp/aout" && "$dirmill" -f "$tmp/arel/dirmill.params" </dev/null >/dev/null 2>"$tmp/aout.err")
  expect_status "accented names build" 0 $?
  (cd "$tmp/aout" && "$isamcheck" --quiet --keys flordat.qnl floridx.qnl >"$tmp/akeys.out" 2>&1) ||
    { fail "accented names: isamcheck --keys"; cat "$tmp/akeys.out" >&2; }
  (cd "$tmp/aout" && "$isamcheck" --dump floridx.qnl >"$tmp/adump.txt" 2>&1) || fail "accented names: isamcheck --dump"
  "$dbcheck" "$tmp/aout" "$(sed -n 's/^sample.florist=//p' "$tmp/asummary.txt")" >"$tmp/acheck.out" 2>&1 ||
    fail "accented names: dbcheck"
  grep -qxF "florist.names=${accented[0]%%|*}" <(iconv -f latin1 -t utf-8 "$tmp/acheck.out") ||
    { fail "accented names: the record's name changed"; cat "$tmp/acheck.out" >&2; }
  for r in "${accented[@]}"; do
    grep -qF "key=${r#*|}" "$tmp/adump.txt" || fail "accented names: no name key ${r#*|} for ${r%%|*}"
  done
fi

[ "$failures" -eq 0 ] && echo "dirmill end to end: all checks passed"
exit $((failures > 0))
