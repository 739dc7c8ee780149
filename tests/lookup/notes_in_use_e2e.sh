#!/usr/bin/env bash
# A florist's note that does not read whole without the lock (its record's
# length cut below its fixed part, as a save under way can leave it) while
# another process holds the note's lock past the lock wait, in a real
# terminal of the TERM given: N tells the clerk the notes are in use, opens
# no notes box, and the lookup goes on. Once the lock is free, N reads the
# note under the lock, where it still does not decode: that is damage, the
# fatal report (status 1, logged in cterror.log).
#   notes_in_use_e2e.sh DIRMILL SHOPSEEK GENRELEASE MKNOTES PANELP_CNF DIR_SCR ISAMCHECK TERM
set -uo pipefail
isamcheck=$(realpath "$7")
term=$8
source "$(dirname "$0")/book.sh"
code=$(cut -c5-13 "$tmp/rel/2026ndj/dav/shopmaster.txt" | sort -u | head -1)
editor="Notes shared by every user"
in_use="Sorry: Notes in use by another user, try again later"
source "$(dirname "$0")/notes_box.sh"

# The florist's note, saved through the box.
notes_start saved "Florist Search" --search_type=FloristByZip && book_notes_open "$code" ||
  { fail "no notes box to save a note in"; book_done "notes in use"; }
th_send -l "Back door only"
th_send F10
th_wait_gone "$editor" 10 || fail "the notes box did not close"
th_idle
th_send Escape
th_wait_text "Florist Search" 10 || fail "the list not left"
th_idle
th_send Escape
book_finish saved

# The record's position (its block header's last two bytes are its length).
pos=$("$isamcheck" --dump "$db/fnotdat.pos" | sed -n 's/^record \([0-9]*\) .*/\1/p' | head -1)
[[ $pos =~ ^[0-9]+$ ]] || { fail "no note in fnotdat.pos"; book_done "notes in use"; }
python3 -c '
import sys
with open(sys.argv[1], "r+b") as f:
    f.seek(int(sys.argv[2]) - 2)
    f.write(b"\x05\x00")' "$db/fnotdat.pos" "$pos" || fail "the note's length not cut"

# Another process holds the note's lock (the byte at the record's position)
# until its standard input closes.
coproc holder {
  exec python3 -c '
import fcntl, sys
f = open(sys.argv[1], "r+b")
fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, int(sys.argv[2]))
print("held", flush=True)
sys.stdin.read()' "$db/fnotdat.pos" "$pos"
}
# Bash unsets holder and holder_PID as soon as it has reaped the ended
# coproc, which may be at any command: its process and its two ends are
# kept here before anything else runs.
holder_pid=$holder_PID holder_out=${holder[0]} holder_in=${holder[1]}
held=
read -r -t 60 held <&"$holder_out"
[ "$held" = held ] || fail "the note's lock not taken"

book_start in_use "Florist Search" -- env "TERM=$term" LANG=C.UTF-8 LC_ALL=C.UTF-8 "$shopseek" \
  --search_type=FloristByZip || book_done "notes in use"
th_send "$code" F10
th_wait_text "Flstcd=$code" 10 || fail "no code search"
th_idle
th_send n
# The lookup waits for the lock for two seconds.
if th_wait_text "$in_use" 20; then
  th_shows "$editor" && fail "the notes box opened over a note in use"
  th_idle
  th_send Enter
  th_wait_gone "$in_use" 10 || fail "the message stayed up"
  th_idle || fail "the lookup did not go on after the message"
else
  fail "N on a note in use did not say so"
fi

# The lock freed: the note, read under the lock, is damaged. The holder
# ends at the end of its input, and with it its lock.
exec {holder_in}>&-
th_wait_gone_pid "$holder_pid" 10 || fail "the lock's holder did not end"
wait "$holder_pid" 2>/dev/null
th_send n
book_finish damaged 1
grep -q "Completing Florist Note Read: damaged record" "$db/cterror.log" ||
  fail "the damage not reported: $(tail -3 "$db/cterror.log" 2>/dev/null)"
book_done "$term notes in use"
