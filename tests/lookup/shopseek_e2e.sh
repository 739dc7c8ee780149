#!/usr/bin/env bash
# shopseek end to end: the small sample book built by the real dirmill, then
# florist-code lookups through the real shopseek, their result files and
# exit statuses.
#
#   shopseek_e2e.sh DIRMILL SHOPSEEK GENRELEASE
set -u
shopseek=$(realpath "$2")
BOOK_DIRMILL=$(realpath "$1") BOOK_GENRELEASE=$3
# shellcheck source=sample_book.sh
source "$(dirname "$0")/sample_book.sh"
expect_status() { [ "$3" -eq "$2" ] || fail "$1: status $3, expected $2"; }
expect_file() { [ "$(cat "$3")" = "$2" ] || { fail "$1: result file"; cat "$3" >&2; }; }

seek() { (cd "$db" && "$shopseek" "$@" </dev/null >"$tmp/out" 2>"$tmp/err"); }

# --- a florist of the book, typed in its display form ---------------------------
code=$(summary sample.florist)
display="${code:0:2}-${code:2:6}"
seek --search_type=FloristByFlstcd "--flstcd=$display" "--output_filename=$tmp/result.txt"
expect_status "found" 0 $?
[ "$(sed -n 2p "$tmp/result.txt")" = Q ] || fail "found: wire service line"
[ "$(sed -n 3p "$tmp/result.txt")" = "$display" ] || fail "found: code line $(sed -n 3p "$tmp/result.txt")"
[ "$(sed -n 4p "$tmp/result.txt")" = "$(summary sample.florist.city)" ] || fail "found: city value"
[ "$(sed -n 6p "$tmp/result.txt")" = "" ] || fail "found: third value not empty"
[ "$(sed -n 7p "$tmp/result.txt")" = "$(summary sample.florist.city)" ] || fail "found: florist city"
[ "$(sed -n 8p "$tmp/result.txt")" = "$(summary sample.florist.state)" ] || fail "found: florist state"
[ "$(sed -n 10p "$tmp/result.txt")" = "$(summary sample.florist.names)" ] || fail "found: names"
p=$(summary sample.florist.phone1)
[ "$(sed -n 11p "$tmp/result.txt")" = "(${p:0:3}) ${p:3:3}-${p:6:4}" ] || fail "found: phone line"
case $(summary sample.florist.state) in
  AB|BC|MB|NB|NL|NS|NT|NU|ON|PE|QC|SK|YT) country=CANADA ;;
  *) country=USA ;;
esac
[ "$(sed -n 14p "$tmp/result.txt")" = "$country" ] || fail "found: country line"
[ "$(wc -l <"$tmp/result.txt")" -eq 15 ] || fail "found: not 15 lines"

# Without a result file a found florist prints nothing.
seek --search_type=FloristByFlstcd "--flstcd=$code"
expect_status "found, no result file" 0 $?
[ -s "$tmp/out" ] && fail "found, no result file: printed $(cat "$tmp/out")"

# --- codes that are not in the directory ------------------------------------------
seek --search_type=FloristByFlstcd --flstcd=12-3456 "--output_filename=$tmp/result.txt"
expect_status "not found" 0 $?
expect_file "not found" "Error: Florist 12345600 was not found." "$tmp/result.txt"

seek --search_type=FloristByFlstcd --flstcd=1234567
expect_status "seven characters" 0 $?
[ "$(cat "$tmp/out")" = "Florist 1234567 was not found." ] || fail "seven characters: $(cat "$tmp/out")"

# --- the FTD directory --------------------------------------------------------------
ftd=$tmp/ftd
mkdir "$ftd"
for f in flordat floridx citydat cityidx zip_dat zip_idx; do cp "$db/$f.qnl" "$ftd/$f.ftd"; done
(cd "$ftd" && "$shopseek" --wireserv=F --search_type=FloristByFlstcd "--flstcd=$code" "--output_filename=$tmp/ftd.txt" </dev/null)
expect_status "ftd" 0 $?
[ "$(sed -n 2p "$tmp/ftd.txt")" = F ] || fail "ftd: wire service line"
[ "$(sed -n 3p "$tmp/ftd.txt")" = "$display" ] || fail "ftd: code line"
(cd "$ftd" && "$shopseek" --wireserv=F --search_type=FloristByFlstcd --flstcd=12-3456 "--output_filename=$tmp/ftd.txt" </dev/null)
expect_file "ftd not found" "Error: Florist 123456AA was not found." "$tmp/ftd.txt"

# --- no directory: an ISAM failure, status 1, and no stale answer left -----------------
empty=$tmp/empty
mkdir "$empty"
printf 'an earlier answer\n' >"$tmp/stale.txt"
(cd "$empty" && "$shopseek" --search_type=FloristByFlstcd "--flstcd=$code" "--output_filename=$tmp/stale.txt" </dev/null >"$tmp/out" 2>"$tmp/err")
expect_status "missing directory file" 1 $?
[ -s "$empty/cterror.log" ] || fail "missing directory file: no cterror.log entry"
grep -q "Opening Dflorist file" "$tmp/err" || fail "missing directory file: no report on the error stream"
grep -q '^Error: ' "$tmp/stale.txt" || fail "missing directory file: result file kept $(cat "$tmp/stale.txt")"

# --- damaged florist files: the ISAM failure report and status 1, never an answer -------
# Each row: a name and a python statement over f (bytearray) for a file.
damage() {  # damage NAME FILE STATEMENT
  local where=$tmp/damaged-$1
  rm -rf "$where" && mkdir "$where" && cp "$db"/flordat.qnl "$db"/floridx.qnl "$where"/
  python3 - "$where/$2" "$3" <<'PY'
import struct, sys
path, statement = sys.argv[1], sys.argv[2]
f = bytearray(open(path, "rb").read())
exec(statement)
open(path, "wb").write(f)
PY
  printf 'an earlier answer\n' >"$tmp/damaged.txt"
  (cd "$where" && timeout 120 "$shopseek" --search_type=FloristByFlstcd "--flstcd=$code" \
    "--output_filename=$tmp/damaged.txt" </dev/null >"$tmp/out" 2>"$tmp/err")
  expect_status "damaged: $1" 1 $?
  grep -q '^Error: ' "$tmp/damaged.txt" || fail "damaged: $1: result file $(cat "$tmp/damaged.txt")"
  [ -s "$where/cterror.log" ] || fail "damaged: $1: no cterror.log entry"
}
# The record length in the data file's header beyond the definition's.
damage "record length" flordat.qnl 'f[4:6] = struct.pack("<H", 30000)'
# The code index's key length beyond the definition's 8.
damage "index key length" floridx.qnl 'f[58:60] = struct.pack("<H", 64)'
# The code index's leaf byte limit one less than its key gives: its high
# keys would be read at the wrong offset and every code be "not found".
damage "index leaf limit" floridx.qnl 'f[50:52] = struct.pack("<H", struct.unpack_from("<H", f, 50)[0] - 1)'
# The index cut short: its logical end lies beyond the file.
damage "index cut short" floridx.qnl 'del f[1023:]'
# Every record block unmarked: the code is in the index, its record unreadable.
damage "records unmarked" flordat.qnl '
at = struct.unpack_from("<H", f, 2)[0]
while at + 6 <= len(f):
    mark, length = struct.unpack_from("<HH", f, at)
    if mark == 0xFAFA: f[at:at+2] = b"\x12\x12"
    at += 6 + length'

# --- an unwritable result file ---------------------------------------------------------
seek --search_type=FloristByFlstcd --flstcd=12-3456 --output_filename=/nonexistent-dir/result.txt
expect_status "unwritable result file" 1 $?
grep -q "^Error: Unable to open /nonexistent-dir/result.txt os errno=" "$tmp/err" || fail "unwritable: $(cat "$tmp/err")"

# --- a link planted by another user in a shared folder -----------------------------------
# In a sticky, world-writable folder another user's link under the result
# file's name (or the trace's) is not followed: the file it points at keeps
# its contents, and a dangling one is not created; the run ends with status
# 1 naming the link. The caller's own link is followed.
if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1; then
  shared=$tmp/shared
  mkdir -m 1777 "$shared"
  printf 'the victim file\n' >"$tmp/victim.txt"
  ln -s "$tmp/victim.txt" "$shared/result.txt" && chown -h nobody "$shared/result.txt"
  ln -s "$tmp/created.txt" "$shared/trace.log" && chown -h nobody "$shared/trace.log"
  seek --search_type=FloristByFlstcd "--flstcd=$code" "--output_filename=$shared/result.txt"
  expect_status "planted result link" 1 $?
  expect_file "planted result link" "the victim file" "$tmp/victim.txt"
  grep -q "^Error: Unable to open $shared/result.txt os errno=13" "$tmp/err" || fail "planted result link: $(cat "$tmp/err")"
  seek --search_type=FloristByFlstcd "--flstcd=$code" "--davlog=$shared/trace.log" "--output_filename=$tmp/own.txt"
  expect_status "planted trace link" 1 $?
  [ -e "$tmp/created.txt" ] && fail "planted trace link: the file it points at was created"
  grep -q "^$shared/trace.log is a symbolic link of nobody (uid [0-9]*), not followed: " "$tmp/err" ||
    fail "planted trace link: not named: $(cat "$tmp/err")"
  expect_file "planted trace link" "Error: Unable to open $shared/trace.log os errno=13 Permission denied" "$tmp/own.txt"
  ln -s "$tmp/own.txt" "$shared/own.txt"
  seek --search_type=FloristByFlstcd "--flstcd=$code" "--output_filename=$shared/own.txt"
  expect_status "own link" 0 $?
  [ "$(sed -n 3p "$tmp/own.txt")" = "$display" ] || fail "own link: $(cat "$tmp/own.txt")"
fi

# --- a screen mode called from a pipe: the error line at once, never a hang ------------
for type in Facility Product FloristByZip; do
  (cd "$db" && timeout 120 "$shopseek" "--search_type=$type" "--output_filename=$tmp/mode.txt" \
    </dev/null >"$tmp/out" 2>"$tmp/err")
  expect_status "$type" 1 $?
  grep -q '^Error: ' "$tmp/mode.txt" || fail "$type: no error line"
  # The interactive search says so once it is built on the screen modes' opening.
  [ "$type" = FloristByZip ] ||
    grep -q 'standard input is not a terminal' "$tmp/mode.txt" || fail "$type: $(cat "$tmp/mode.txt")"
done

# --- a set-user-id copy still writes with the caller's rights ----------------------------
# As root: a copy owned by nobody and marked set-user-id runs with nobody's
# rights unless it drops them; the result file goes where only root may write.
if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1; then
  cp "$shopseek" "$tmp/shopseek-suid" && chown nobody "$tmp/shopseek-suid" && chmod 4755 "$tmp/shopseek-suid"
  mkdir -m 700 "$tmp/private"
  (cd "$db" && "$tmp/shopseek-suid" --search_type=FloristByFlstcd --flstcd=12-3456 \
    "--output_filename=$tmp/private/result.txt" </dev/null >/dev/null 2>"$tmp/err")
  status=$?
  if [ -u "$tmp/shopseek-suid" ] && ! grep -q nosuid <(findmnt -no OPTIONS --target "$tmp" 2>/dev/null); then
    expect_status "set-user-id copy" 0 $status
    [ "$(stat -c %U "$tmp/private/result.txt" 2>/dev/null)" = root ] || fail "set-user-id copy: result not written as the caller"
  fi
fi

# --- command-line errors ------------------------------------------------------------------
# Refused before the result file's option is read: the old answer is replaced all the same.
types="FloristByCity|FloristByZip|FloristByFlstcd|Facility|Product"
printf 'an earlier answer\n' >"$tmp/cli.txt"
seek --search_type=Bogus "--output_filename=$tmp/cli.txt"
expect_status "refused before the result file is named" 1 $?
expect_file "refused before the result file is named" "Error: Invalid search_type: Bogus (one of $types)" "$tmp/cli.txt"

seek "--output_filename=$tmp/cli.txt" --search_type=floristbyzip
expect_status "bad search type" 1 $?
expect_file "bad search type" "Error: Invalid search_type: floristbyzip (one of $types)" "$tmp/cli.txt"
grep -q '^Invalid search_type: floristbyzip$' "$tmp/out" || fail "bad search type: message"

seek "--output_filename=$tmp/cli.txt" --facility_type=Z
expect_status "bad facility type" 1 $?
expect_file "bad facility type" "Error: facility_type must be one of <A>ll or FRHN: Z" "$tmp/cli.txt"

# An empty result file name would leave the answer nowhere: a bad option.
seek --search_type=FloristByFlstcd "--flstcd=$code" --output_filename=
expect_status "empty result file name" 1 $?
expect_file "empty result file name" "Error: You must supply a filename after --output_filename or -o" "$tmp/err"

book_done "shopseek end to end"
