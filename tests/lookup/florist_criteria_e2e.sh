#!/usr/bin/env bash
# The search panel's criteria as the clerk gives them, in a real terminal, on
# a book generated for this test (400 florists, its own seed; its sample zip
# given a second city) and built by the real dirmill:
#   - a minimum order typed into the minimum field, or passed with --minimum
#     and moved through, shows as money, heads the list ("/$25.00") and puts
#     the florists whose minimum is higher one row down (the --davlog trace);
#   - the caller's coordinates with the caller's zip: no florist ranks from
#     the zip's list (the trace has no band of a zip florist);
#   - a zip and a state without a city: the state's cities to pick from, the
#     city picked is the one searched and written; escape there goes back;
#   - a facility of another city from the command line: the heading names it,
#     its florists rank in band 5, ahead of the zip's in band 6;
#   - a zip of two cities typed into the city field: the list is titled
#     "Select a city for ZIP";
#   - six digits typed into the code field show as a florist code, whose
#     florist a search lists.
# Every run in the TERM given (tmux-256color or xterm-256color) and a UTF-8
# locale; the line settings are as found after every run.
#   florist_criteria_e2e.sh DIRMILL SHOPSEEK GENRELEASE MKNOTES PANELP_CNF DIR_SCR TERM [PART]
# PART "ranking" runs the searches whose trace is read (minimum,
# coordinates, facility), "panel" the rest; none runs both.
set -uo pipefail
term=${7:-tmux-256color}
part=${8:-all}
BOOK_GENRELEASE_ARGS="--seed 27 --florists 400"
BOOK_SECOND_CITY="ZZ SECOND TOWN"
source "$(dirname "$0")/book.sh"
zip=$(summary sample.zip)
city=$(cat "$tmp/zip_city.txt")
state=$(summary sample.city.state)
fac=$(summary sample.served_facility)
fac_name=$(summary sample.served_facility.name)
fac_city=$(summary sample.served_facility.city)
fac_florists=$(summary sample.served_facility.florists)
[ -n "$fac" ] && [ "$fac_city" != "$city" ] || { echo "the book has no facility of another city than $city"; exit 1; }
n=0

start() {  # start OPTIONS...: shopseek in a fresh private server
  n=$((n + 1))
  book_start "florcrit_$n" "Florist Search" -- env "TERM=$term" LC_ALL=C.UTF-8 "$shopseek" "$@"
}
# The search panel's inputs by row: 5 code, 6 city, 7 state, 8 zip, 9 minimum.
# F10, then the florist list headed by the description.
search() {  # search NAME DESCRIPTION
  th_send F10
  th_wait_text "Florist Lookup" 10 || { fail "$1: no florist list"; return 1; }
  th_wait_text "$2" 5 || fail "$1: the list is not headed '$2'"
}
# Enter on the list's first florist; the run ends with it written.
pick_first() {  # pick_first NAME
  th_send Enter
  book_finish "$1"
  [ "$(wc -l <"$tmp/result.txt" 2>/dev/null)" = 15 ] || fail "$1: no 15-line result"
}

# A trace's placements, one line each: row, band, code (8 digits).
placed() { awk '/Chance for:/ { gsub("-", "", $5); print $1, $2, $5 }' "$1"; }
# The florists a trace ranked from the zip's list: an even band of rows 0-7.
zip_florists() { placed "$1" | awk '$1 < 8 && $2 % 2 == 0 { print $3 }' | sort; }

ranking() {
# --- the plain search: the zip's florists, no minimum -----------------------------------
rm -f "$tmp/result.txt"
start --search_type=FloristByZip "--postcd=$zip" "--city=$city" "--state=$state" \
  "--output_filename=$tmp/result.txt" "--davlog=$tmp/plain.txt"
search plain "$city, $state $zip"
th_capture | grep -q "$city, $state $zip/" && fail "plain: the heading has more than the place"
pick_first plain
plain_zip=$(zip_florists "$tmp/plain.txt")
[ -n "$plain_zip" ] || fail "plain: the book's zip $zip has no florist of its own"
placed "$tmp/plain.txt" | awk '$1 % 2 == 1 && $1 < 8 { bad = 1 } END { exit !bad }' &&
  fail "plain: a row penalised for a minimum nobody gave"

# --- a minimum typed, then the same from the command line -----------------------------
rm -f "$tmp/result.txt"
start --search_type=FloristByZip "--postcd=$zip" "--city=$city" "--state=$state" \
  "--output_filename=$tmp/result.txt" "--davlog=$tmp/typed.txt"
th_send Down Down Down Down
clear_field
th_send -l "25.00"
th_send Tab
wait_field 9 '$25.00' "minimum typed"
search "minimum typed" "$city, $state $zip/\$25.00"
pick_first "minimum typed"
# The higher minimums one row down: some florists above 25 dollars, some not.
placed "$tmp/typed.txt" | awk '$1 < 8 { odd += $1 % 2; even += 1 - $1 % 2 } END { exit !(odd && even) }' ||
  fail "minimum typed: no florist moved a row down for its minimum (or every one)"

rm -f "$tmp/result.txt"
start --search_type=FloristByZip "--postcd=$zip" "--city=$city" "--state=$state" --minimum=25.00 \
  "--output_filename=$tmp/result.txt" "--davlog=$tmp/option.txt"
th_send Down Down Down Down Down
wait_field 9 '$25.00' "minimum option"
search "minimum option" "$city, $state $zip/\$25.00"
pick_first "minimum option"
[ "$(placed "$tmp/option.txt" | sort)" = "$(placed "$tmp/typed.txt" | sort)" ] ||
  fail "minimum option: not placed as the minimum typed"

# --- the caller's coordinates with the caller's zip --------------------------------------
rm -f "$tmp/result.txt"
start --search_type=FloristByZip "--postcd=$zip" "--city=$city" "--state=$state" \
  "--latitude=$(summary sample.zip.latitude)" "--longitude=$(summary sample.zip.longitude)" \
  "--output_filename=$tmp/result.txt" "--davlog=$tmp/coordinates.txt"
search coordinates "$city, $state $zip"
pick_first coordinates
[ -s "$tmp/coordinates.txt" ] || fail "coordinates: no trace"
[ -z "$(zip_florists "$tmp/coordinates.txt")" ] || fail "coordinates: florists ranked from the zip's list"
# The city's own florists only: none that the zip alone brought.
extra=$(comm -13 <(placed "$tmp/plain.txt" | awk '{ print $3 }' | sort) \
  <(placed "$tmp/coordinates.txt" | awk '{ print $3 }' | sort))
[ -z "$extra" ] || fail "coordinates: florists the plain search lacks: $extra"

# --- a facility of another city -----------------------------------------------------------
rm -f "$tmp/result.txt"
start --search_type=FloristByZip "--postcd=$zip" "--city=$city" "--state=$state" "--facility_number=$fac" \
  "--facility_name=$fac_name" "--output_filename=$tmp/result.txt" "--davlog=$tmp/facility.txt"
wait_field 13 "$fac_name" facility
search facility "$city, $state $zip/$fac_name"
pick_first facility
facility_only=0
while read -r r b code; do
  [ "$r" -lt 8 ] || continue
  if tr ',' '\n' <<<"$fac_florists" | grep -qx "$code"; then
    grep -qx "$code" <<<"$plain_zip" && continue
    [ "$b" = 5 ] || fail "facility: $code of the facility in band $b"
    facility_only=$((facility_only + 1))
  elif grep -qx "$code" <<<"$plain_zip"; then
    [ "$b" = 6 ] || fail "facility: $code of the zip in band $b"
  fi
done < <(placed "$tmp/facility.txt")
[ "$facility_only" -gt 0 ] || fail "facility: no florist of the facility alone ranked"
# Drawn row by row, band by band: band 5 before band 6.
declare -A place
while read -r r b code; do place[$code]="$r $b"; done < <(placed "$tmp/facility.txt")
sed -n 's/^Candidate removed is //p' "$tmp/facility.txt" | tr -d '-' | while read -r code; do
  echo "${place[$code]}"
done | sort -c -n -k1,1 -k2,2 2>/dev/null || fail "facility: not drawn in row and band order"
}

panel() {
# --- a zip and a state without a city: the clerk picks the city --------------------------
rm -f "$tmp/result.txt"
start --search_type=FloristByZip "--postcd=$zip" "--state=$state" "--output_filename=$tmp/result.txt"
th_send F10
th_wait_text "Select a city in $state" 10 || { fail "no city: no list of the state's cities"; th_capture >&2; }
th_send Escape
th_wait_gone "Select a city in $state" 10 || fail "no city: the list stayed"
# A florist list after the escape would come after the city list is gone:
# looked for once the program waits for a key.
th_idle
th_capture | grep -q "Florist Lookup" && fail "no city: a florist list after escape"
th_send F10
th_wait_text "Select a city in $state" 10 || { fail "no city: no list the second time"; th_capture >&2; }
# The list's second city, as the list shows it (drawn after its title: the
# list drawn whole once it waits for a key).
th_idle
second=$(th_capture | tail -25 | awk -v t="Select a city in $state" 'index($0, t) { at = NR } at && NR == at + 2' |
  cut -c13-37 | sed 's/ *$//')
[ -n "$second" ] && [ "$second" != "$city" ] || fail "no city: second city '$second'"
th_send Down
th_idle
th_send Enter
search "no city" "$second, $state $zip"
pick_first "no city"
[ "$(sed -n 4p "$tmp/result.txt" 2>/dev/null)" = "$second" ] ||
  fail "no city: the result names $(sed -n 4p "$tmp/result.txt" 2>/dev/null), picked $second"

# --- a zip of two cities typed into the city field -----------------------------------------
start --search_type=FloristByZip
th_send Down
th_send -l "$zip"
th_send Tab
th_wait_text "Select a city for $zip" 10 || { fail "zip typed: the list is not titled for $zip"; th_capture >&2; }
th_wait_text "$BOOK_SECOND_CITY" 5 || fail "zip typed: the second city is not listed"
th_send Enter
wait_field 8 "$zip" "zip typed"
th_send Escape
book_finish "zip typed"

# --- six digits typed into the code field --------------------------------------------------
code=$(summary sample.florist)
[ "${code:6:2}" = 00 ] || fail "the sample florist's code $code does not end in 00"
start --search_type=FloristByZip
th_send -l "${code:0:6}"
th_send Tab
wait_field 5 "${code:0:2}-${code:2:6}" "code typed"
search "code typed" "Flstcd=${code:0:2}-${code:2:6}"
th_wait_text "${code:0:2}-${code:2:6}" 5 || fail "code typed: the florist is not listed"
th_send Escape
th_wait_gone "Florist Lookup" 10 || fail "code typed: the list stayed"
th_idle
th_send Escape
book_finish "code typed"
}

case "$part" in
  ranking) ranking ;;
  panel) panel ;;
  *) ranking; panel ;;
esac
book_done "florist search criteria end to end ($term, $part)"
