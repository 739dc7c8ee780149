#!/usr/bin/env bash
# A failure is told with the reason of the call that failed, not that of a
# look or a clean-up made after it. A clerk (another user) runs the lookup
# and saves a note in folders of root's he may not write into (0755), and
# in a 0311 notes folder of his own where a file-size limit stops the save:
#   - the result file, the rotation trace (--davlog) and cterror.log there
#     cannot be made: Permission denied (errno=13), where the name walk's
#     look for a link at the name, which finds nothing, said ENOENT;
#   - an error line the result file cannot take goes to the error stream
#     with why the result file could not take it, whether the lookup's
#     failure is told there at once or logged to cterror.log first (the
#     line then names it), and whether the open or the write failed;
#   - a result file that cannot be written says why (the write's errno);
#   - a save stopped by the limit says File too large (errno=27), not the
#     EBADF of the sync of its folder that ends the save;
#   - mknotes in a folder he may not write into, and dirinfo over a
#     directory file he may not read, say why, whose the folder or the file
#     is, its mode, and the way on.
#   failing_call_reason_e2e.sh DIRMILL SHOPSEEK GENRELEASE MKNOTES NOTES_DRIVER DIRINFO
set -uo pipefail
if [ "$(id -u)" != 0 ] || ! command -v setpriv >/dev/null || ! command -v prlimit >/dev/null; then
  echo "another user's runs need root, setpriv and prlimit"
  exit 77
fi
BOOK_DIRMILL=$(realpath "$1") BOOK_GENRELEASE=$3
source "$(dirname "$0")/user_book.sh"
user_programs "$2" "$4" "$5" "$6"
shopseek=$tmp/bin/$(basename "$2") mknotes=$tmp/bin/$(basename "$4") driver=$tmp/bin/$(basename "$5")
dirinfo=$tmp/bin/$(basename "$6")
code=$(summary sample.florist)
code=${code:0:2}-${code:2}

# run_as_user FOLDER [LIMIT] -- PROGRAM ARGS...: PROGRAM started by the user
# in FOLDER, its file-size limit LIMIT bytes when given (SIGXFSZ ignored,
# so that a write past it fails with EFBIG); its status in $status, what
# it said in $tmp/out and $tmp/err. The error stream goes through a pipe,
# which the limit does not stop.
run_as_user() {
  local folder=$1 limit=()
  shift
  [ "$1" != -- ] && { limit=(prlimit "--fsize=$1"); shift; }
  shift
  (cd "$folder" && trap '' XFSZ && timeout -s KILL "$bound" "${limit[@]}" \
    setpriv --reuid="$user" --regid="$user" --clear-groups -- "$@" </dev/null 2>&1 >"$tmp/out") | cat >"$tmp/err"
  status=${PIPESTATUS[0]}
}

# His own folder for what he may write; root's notes folder with notes
# files he may write; a directory of root's whose florist file he may not
# read, so that a code lookup fails and logs to cterror.log, and a copy of
# it in a folder of his, where that log can be written; his own 0311 notes
# folder.
out=$tmp/out_folder notes=$tmp/notes broken=$tmp/broken own=$tmp/own own_broken=$tmp/own_broken
mkdir "$out" "$notes" "$broken" "$own" "$own_broken"
chown "$user:$user" "$out" "$own" "$own_broken"
"$mknotes" "$notes" >/dev/null && "$mknotes" "$own" >/dev/null || fail "mknotes"
chmod 666 "$notes"/*
chown "$user:$user" "$own"/*
chmod 311 "$own"
cp -p "$db"/* "$broken/"
chmod 600 "$broken/flordat.qnl"
cp -p "$broken"/* "$own_broken/"

note=$(printf 'a note of 300 letters %.0s' {1..14})
denied="os errno=13 Permission denied"
lookup=("$shopseek" --search_type=FloristByFlstcd "--flstcd=$code")
# label | folder | file-size limit ("": none) | the command ('…' for what
# it is given) | status | file its text is in (err: the error stream) |
# the text, a line of its own
rows=(
  "the result file in root's folder|$db||lookup --output_filename=result.txt|1|err|Error: Unable to open \
result.txt $denied"
  "the rotation trace in root's folder|$db||lookup --output_filename=$out/trace.txt --davlog=dav.txt|0|err|Warning: \
Unable to open dav.txt $denied; the lookup goes on without its rotation trace"
  "cterror.log at a notes save in root's folder|$notes||driver $notes florist-edit 3125550123 saved|1|err|Error: \
Unable to open audit file cterror.log $denied"
  "cterror.log at a failed lookup, the result file his own|$broken||lookup --output_filename=$out/broken.txt|1|\
$out/broken.txt|Error: Unable to open audit file cterror.log $denied"
  "cterror.log at a failed lookup, its error line on the error stream|$broken||lookup \
--output_filename=result.txt|1|err|Error: Unable to open audit file cterror.log $denied"
  "the same, then why the result file does not hold it|$broken||lookup --output_filename=result.txt|1|err|Error: \
Unable to open result.txt $denied"
  "a result file the file-size limit stops|$db|0|lookup --output_filename=$out/limited.txt|1|err|Error: Unable to \
write $out/limited.txt os errno=27 File too large"
  "a save in a 0311 folder the file-size limit stops|$own|1000|driver $own florist-edit 3125550123 note|1|err|\
(Operating System errno=27 File too large)"
  "an error line the file-size limit stops, on the error stream|$db|0|lookup --flstcd=99-999999 \
--output_filename=$out/missing.txt|1|err|Error: Florist 99999999 was not found."
  "the same, then why the result file does not hold it|$db|0|lookup --flstcd=99-999999 \
--output_filename=$out/missing.txt|1|err|Error: Unable to write $out/missing.txt os errno=27 File too large"
  "a failure logged to cterror.log, its error line on the error stream|$own_broken||lookup \
--output_filename=$db/result.txt|1|err|Error: Directory lookup failed (status 1); see cterror.log"
  "the same, then why the result file does not hold it|$own_broken||lookup --output_filename=$db/result.txt|1|err|\
Error: Unable to open $db/result.txt $denied"
  "mknotes in root's folder|$out||mknotes $db|1|err|mknotes: cannot create fnotdat.pos (ISAM error 17): Permission \
denied; $db is a folder of root (uid 0), mode 0755; nothing was created: run mknotes as a user who may write into $db"
  "dirinfo over a florist file of root's, 0600|$out||dirinfo $broken|1|err|dirinfo: cannot open flordat.qnl in \
$broken (ISAM error 12): flordat.qnl cannot be read (Permission denied), a file of root (uid 0), mode 0600: run dirinfo \
as a user who may read it"
)
for row in "${rows[@]}"; do
  IFS='|' read -r label folder limit command expected where text <<<"$row"
  read -ra words <<<"$command"
  case ${words[0]} in
    lookup) words=("${lookup[@]}" "${words[@]:1}") ;;
    driver) words=("$driver" "${words[@]:1}") ;;
    mknotes) words=("$mknotes" "${words[@]:1}") ;;
    dirinfo) words=("$dirinfo" "${words[@]:1}") ;;
  esac
  [ "${words[-1]}" = note ] && words[-1]=$note
  run_as_user "$folder" $limit -- "${words[@]}"
  [ "$status" = "$expected" ] || fail "$label: status $status, expected $expected: $(cat "$tmp/err")"
  file=$where
  [ "$where" = err ] && file=$tmp/err
  grep -qxF -- "$text" "$file" 2>/dev/null || fail "$label: no line '$text' in $where: $(cat "$file" 2>&1)"
done
# What the lookups that went on answered.
grep -qF "$(summary sample.florist.names | cut -d'|' -f1)" "$out/trace.txt" 2>/dev/null ||
  fail "the rotation trace in root's folder: the answer reads $(cat "$out/trace.txt" 2>&1)"

book_done "the reason of the call that failed"
