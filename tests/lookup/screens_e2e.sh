#!/usr/bin/env bash
# shopseek's screens end to end, in a real terminal (a private tmux server
# per run): the sample book built by the real dirmill, the facility lookup
# from its list and by a unique name, shared facility notes edited from two
# terminals, a missing screen file, a missing or damaged panelp.cnf; every
# run gives the terminal back as it found it.
#
#   screens_e2e.sh DIRMILL SHOPSEEK GENRELEASE MKNOTES PANELP_CNF DIR_SCR
set -u
# shellcheck source=book.sh
source "$(dirname "$0")/book.sh"

# Ends a run (its status and the terminal's line settings) and its server:
# the runs without a screen start with th_start.
finish() {  # finish NAME EXPECTED_STATUS
  book_finish "$1" "$2"
  th_stop
}

# --- a facility picked from the list ---------------------------------------------
book_start facility-pick "Select a Facility" -- "$shopseek" --search_type=Facility "--output_filename=$tmp/pick.txt"
th_send Down Down Enter
finish pick 0
[ "$(wc -l <"$tmp/pick.txt")" -eq 11 ] || fail "pick: not 11 lines: $(cat "$tmp/pick.txt")"
name=$(sed -n 4p "$tmp/pick.txt")
[ -n "$name" ] || fail "pick: no facility name"
th_capture >/dev/null 2>&1 || true

# --- the same facility by its unique name: no list, no key ---------------------------
th_start facility-name "$db" -- "$shopseek" --search_type=Facility "--facility_name=$name" \
  "--output_filename=$tmp/name.txt"
finish "by name" 0
cmp -s "$tmp/pick.txt" "$tmp/name.txt" || fail "by name: $(cat "$tmp/name.txt")"

# --- a city picked from the state's cities, then a facility of that city ----------------
book_start facility-city "Select a city in RI" -- "$shopseek" --search_type=Facility --state=RI --city=CA \
  "--output_filename=$tmp/city.txt"
th_send Enter
th_wait_text "Select a Facility in CA, RI" || fail "city: no facility list of the city"
th_send Enter
finish "city" 0
[ "$(sed -n 7p "$tmp/city.txt")" = CAROLINA ] || fail "city: $(cat "$tmp/city.txt")"

# --- a facility note edited in two terminals ------------------------------------------
# The first run gives the first facility a note; then two terminals open it,
# the second writes its change first, and the first is refused.
note_run() {  # note_run NAME: the list on the first facility, its note open
  book_start "$1" "Select a Facility" -- "$shopseek" --search_type=Facility "--output_filename=$tmp/$1.txt"
  th_send n
  th_wait_text "Notes shared by every user" || fail "$1: no notes editor"
}
note_run notes-first
th_send -l "first words"
th_send Escape
th_wait_text "NOTE*" || fail "notes: no note mark after the first edit"
th_wait_gone "Notes shared by every user" || fail "notes: the editor stays"
th_send Escape
finish "notes first" 0

note_run notes-a
book_keep a
note_run notes-b
book_keep b
book_use a
th_send -l " from A"
book_use b
th_send -l " from B"
th_send Escape
th_wait_text "NOTE*" || fail "notes: B's edit not written"
book_use a
th_send Escape
th_wait_text "Update aborted: Notes changed by another user" || fail "notes: A's edit not refused"
box_key Enter
th_wait_gone "Update aborted" || fail "notes: the message stays"
th_send Escape
finish "notes A" 0
book_use b
th_send Escape
finish "notes B" 0
strings "$db/hnotdat.hsp" | grep -q "from B" || fail "notes: B's text not in the notes file"
strings "$db/hnotdat.hsp" | grep -q "from A" && fail "notes: A's text was written over B's"

# --- the product browser: a product picked by its code --------------------------------
book_start product-code "Product code (blank for all):" -- "$shopseek" --search_type=Product \
  "--output_filename=$tmp/product.txt"
th_send -l "00010011"
th_send Enter
th_wait_text "White Lily Bouquet" || fail "product: the code's product not listed"
th_send Enter
finish "product by code" 0
[ "$(cat "$tmp/product.txt")" = "$(printf '\n00010011\nWhite Lily Bouquet')" ] ||
  fail "product by code: $(cat "$tmp/product.txt")"

# --- the browser's orders, filter dialog and recipe pop-up --------------------------------
row4_text() { th_screen || return 1; local -a l; mapfile -t -n 4 l <<<"$TH_SCREEN"; TH_ROW=${l[3]-}; }
row4() { row4_text && printf '%s\n' "$TH_ROW"; }
row4_matches() { row4_text && grep -q -- "$1" <<<"$TH_ROW"; }
row4_differs() { row4_text && [ "$TH_ROW" != "$1" ]; }
# Each Ctrl+P appends the screen to a dump file of its own.
dumps=0
dump() {  # dump: the screen as the print-screen key writes it, into $tmp/dump.N
  dumps=$((dumps + 1))
  printf '%s\n' "$tmp/dump.$dumps" >"$tmp/dump.next"
  th_send C-p
  th_wait_dump "$tmp/dump.$dumps" || fail "browse: Ctrl+P wrote no dump $dumps"
}
book_start product-browse "Product code (blank for all):" -- \
  "PRINTSCREEN='cat >\"\$(cat $tmp/dump.next)\"' $(printf %q "$shopseek") \
--search_type=Product --output_filename=$tmp/browse.txt"
th_send Enter
th_wait_text "00010000 Lavender Tulip Vase" || fail "browse: not in sort-key order"
th_send W
th_wait_text "Alt+V variant" || true
th_poll 10 row4_matches "^[^ ]* *W" || fail "browse: W does not open the description order at W"
th_send 0
th_poll 10 row4_matches "^00010000" || fail "browse: 0 does not give the item-number order"
dump
before=$(row4)
th_send M-v
th_poll 10 row4_differs "$before"
dump
[ "$(sed -n 4p "$tmp/dump.$((dumps - 1))")" != "$(sed -n 4p "$tmp/dump.$dumps")" ] ||
  fail "browse: Alt+V does not group the list by variant"
grep -q "^00010000 Lavender Tulip Vase" "$tmp/dump.$((dumps - 1))" || fail "browse: dump of the item-number order"
th_send M-r
th_wait_text "ESC to return" || fail "browse: no recipe pop-up"
dump
grep -q "ESC to return" "$tmp/dump.$dumps" || fail "browse: the recipe pop-up is not in its dump"
th_send Escape
th_wait_gone "ESC to return" || fail "browse: the recipe pop-up stays"
th_send F3
th_wait_text "Filter the products" || fail "browse: no filter dialog"
th_wait_text "Products passing the filter" || fail "browse: no match count"
dump
grep -q "Filter the products" "$tmp/dump.$dumps" || fail "browse: the filter dialog is not in its dump"
th_send Escape
th_wait_gone "Filter the products" || fail "browse: the filter dialog stays"
th_send Escape
finish "browse" 0
[ -e "$tmp/browse.txt" ] && fail "browse: a result written although nothing was chosen"

# --- no screen file: the report, status 1, the terminal given back ------------------------
mv "$db/dir_scr.scr" "$tmp/dir_scr.away"
th_start no-screen-file "$db" -- "$shopseek" --search_type=Facility "--output_filename=$tmp/noscr.txt"
finish "no screen file" 1
# The report names the file, where it was looked for and where it comes
# from: the build compiles it beside the program.
[ "$(cat "$tmp/noscr.txt")" = "Error: Screen file dir_scr not found: no dir_scr.scr in $(cd "$db" && pwd -P) (copy $(dirname "$shopseek")/dir_scr.scr there)" ] ||
  fail "no screen file: $(cat "$tmp/noscr.txt")"
mv "$tmp/dir_scr.away" "$db/dir_scr.scr"

# --- no panelp.cnf, or a damaged one: the screen cannot start, status 1 ------------------
# The engine says so on the terminal alone and no log entry is written, so
# the result file's line names no log.
cp "$db/panelp.cnf" "$tmp/panelp.good"
for kind in missing empty cut garbage; do
  case $kind in
    missing) rm -f "$db/panelp.cnf" ;;
    empty) : >"$db/panelp.cnf" ;;
    cut) head -c 400 "$tmp/panelp.good" >"$db/panelp.cnf" ;;
    garbage) printf '\377\0[\001\002-KEYS]\n\033\200 7 x\n' >"$db/panelp.cnf" ;;
  esac
  rm -f "$db/cterror.log" "$tmp/startup.txt"
  th_start "panelp-$kind" "$db" -- "$shopseek" --search_type=Facility "--output_filename=$tmp/startup.txt"
  th_wait_text "initialisation failed" 10 || fail "panelp.cnf $kind: no report on the terminal"
  finish "panelp.cnf $kind" 1
  [ "$(cat "$tmp/startup.txt")" = "Error: Directory lookup failed (status 1)" ] ||
    fail "panelp.cnf $kind: result $(cat "$tmp/startup.txt")"
  [ -e "$db/cterror.log" ] && fail "panelp.cnf $kind: a cterror.log entry was written"
done
cp "$tmp/panelp.good" "$db/panelp.cnf"

# --- a damaged facility file: the ISAM report and status 1, the terminal given back ------
# Every record block of the facility file unmarked: the name is in the index,
# its record unreadable. Never a half-read facility in the result file.
damaged=$tmp/damaged
mkdir "$damaged"
cp "$db"/*.qnl "$db"/*.pos "$db"/*.hsp "$db/dir_scr.scr" "$db/panelp.cnf" "$damaged/"
python3 - "$damaged/fac_dat.qnl" <<'PY'
import struct, sys
path = sys.argv[1]
f = bytearray(open(path, "rb").read())
at = struct.unpack_from("<H", f, 2)[0]
while at + 6 <= len(f):
    mark, length = struct.unpack_from("<HH", f, at)
    if mark == 0xFAFA: f[at:at+2] = b"\x12\x12"
    at += 6 + length
open(path, "wb").write(f)
PY
th_start damaged "$damaged" -- "$shopseek" --search_type=Facility "--facility_name=$name" \
  "--output_filename=$tmp/damaged.txt"
finish "damaged facility file" 1
# The report is in the log, and the result file's line sends the reader there.
[ "$(cat "$tmp/damaged.txt")" = "Error: Directory lookup failed (status 1); see cterror.log" ] ||
  fail "damaged facility file: result $(cat "$tmp/damaged.txt")"
[ -s "$damaged/cterror.log" ] || fail "damaged facility file: no cterror.log entry"

book_done "shopseek screens end to end"
