#!/usr/bin/env bash
# The search panel's help and typing in a real terminal, as a clerk meets
# them, on a generated book of 1,500 florists built by the real dirmill; each
# run in TERM tmux-256color and xterm-256color under a UTF-8 locale:
# - every input shows its own line on the help row while the cursor is in it,
#   and F1 shows its help box until the next key, which then does its own
#   work (Down moves on), Escape excepted, which closes the box alone; on
#   the state field the box lists the states and provinces in four columns
#   under "States, Territories & Provinces";
# - a letter typed first into a prefilled field replaces the text, a cursor
#   key first keeps the text for editing, and F10 searches what the clerk
#   sees;
# - the line settings are as found after every run.
#   search_help_e2e.sh DIRMILL SHOPSEEK GENRELEASE MKNOTES PANELP_CNF DIR_SCR
set -uo pipefail
BOOK_GENRELEASE_ARGS="--seed 2727 --florists 1500"
source "$(dirname "$0")/book.sh"
zip=$(summary sample.zip)
city=$(summary sample.city.name)
state=$(summary sample.city.state)
[ -n "$zip" ] && [ -n "$city" ] && [ -n "$state" ] || { echo "the book has no sample city"; exit 1; }
n=0

start() {  # start TERM OPTIONS...: shopseek in a fresh private server
  local term=$1
  shift
  n=$((n + 1))
  book_start "srchhelp_$n" "Florist Search" -- env "TERM=$term" LANG=C.UTF-8 LC_ALL=C.UTF-8 \
    "$shopseek" --search_type=FloristByZip "$@"
}
# One row of the screen now (0-based); row 24 is the help line.
row() { th_pane_row "$1" && printf '%s\n' "$TH_ROW"; }
row_has() { th_pane_row_has "$1" "$2"; }
wait_row() {  # wait_row ROW TEXT WHAT
  th_poll 10 row_has "$1" "$2" && return 0
  fail "$3: row $1 reads '$(row "$1")', expected '$2' in it"
  return 1
}
# The text of the search panel's input on a row (they start at column 18).
field_text() { th_pane_row "$1" && th_columns 19 30; }  # columns 19 to 48 of row N
field() { field_text "$1" && printf '%s\n' "$TH_FIELD"; }
field_is() { field_text "$1" && [ "$TH_FIELD" = "$2" ]; }
wait_field() {  # wait_field ROW TEXT WHAT
  th_poll 10 field_is "$1" "$2" && return 0
  fail "$3: the field on row $1 reads '$(field "$1")', expected '$2'"
  return 1
}

# The minimum given on the command line, in the panel's form or the field's.
minimum_prefilled() { field_text 9 && [[ $TH_FIELD =~ ^\$?45\.00$ ]]; }

# The search inputs from the code field down (the wire-service field is
# skipped: this directory has no FTD files): row, a part of the help line,
# the help box's title and one of its lines.
helps=(
  "5|or a part of the shop's name|Code or name|ROSE lists every shop with ROSE"
  "6|The delivery city, or a zip or postal code|City|A city needs its state."
  "7|Two letters; F1 lists the states and provinces|States, Territories & Provinces|Alabama"
  "8|The delivery zip or postal code|Zip or postal code|A zip needs its state."
  "9|The lowest order total|Minimum order|Blank or 0: any minimum."
  "10|N M T W R F S: Sunday to Saturday|Delivery day|R Thursday"
  "11|Alt+P lists products|Product|Alt+P opens the product browser"
  "13|Alt+B lists them|Facility|the city's facilities are listed"
)

for term in tmux-256color xterm-256color; do
  # --- each input's help line, and F1's box until the next key ----------------
  start "$term" "--postcd=$zip" "--state=$state" "--city=$city"
  # Escape on a box closes the box alone: the panel stays, the cursor where
  # it was.
  IFS='|' read -r r line title text <<<"${helps[0]}"
  th_send F1
  th_wait_text "$text" 10 || fail "$term: F1 showed no box with '$text'"
  th_send Escape
  th_wait_gone "$text" 10 || fail "$term: the box stayed after Escape"
  th_idle
  { [ ! -s "$TH_WORK/status" ] && th_shows "Florist Search"; } || fail "$term: Escape on the box left the panel"
  for h in "${helps[@]}"; do
    IFS='|' read -r r line title text <<<"$h"
    what="$term, row $r"
    wait_row 24 "$line" "$what: help line" || th_capture >&2
    th_send F1
    th_wait_text "$text" 10 || { fail "$what: F1 showed no box with '$text'"; th_capture >&2; }
    th_shows "$title" || fail "$what: the box has no '$title'"
    # The help line stays under the box.
    row_has 24 "$line" || fail "$what: help line gone with the box"
    th_send Down
    th_wait_gone "$text" 10 || fail "$what: the box stayed after Down"
  done
  th_send Escape
  book_finish "$term help"

  # --- the state field's box: the states in four columns -----------------------
  start "$term" "--postcd=$zip" "--city=$city"
  th_send Down Down
  wait_row 24 "Two letters; F1 lists the states and provinces" "$term state" || th_capture >&2
  th_send F1
  th_wait_text "States, Territories & Provinces" 10 || { fail "$term state: no list of states"; th_capture >&2; }
  # The table is drawn under its title: all of it once the box waits.
  th_idle
  # 67 states and provinces in four columns of 17 lines, column by column:
  # the first line holds the 1st, 18th, 35th and 52nd of the table.
  first=$(th_capture | grep 'AL Alabama')
  for entry in "LA Louisiana" "OH Ohio" "PR Puerto Rico"; do
    [[ "$first" == *"$entry"* ]] || { fail "$term state: '$entry' not beside Alabama: $first"; th_capture >&2; }
  done
  th_capture | grep -q 'KY Kentucky .*WY Wyoming' || fail "$term state: the 17th line is not Kentucky's"
  # The last row of the table is listed too, in the fourth column.
  th_capture | grep -q 'x *NU Nunavut' || { fail "$term state: Nunavut is not listed"; th_capture >&2; }
  # The columns are parted by vertical lines (x once the harness has read the
  # line drawing back), not by a Latin-1 letter or '?'.
  [[ "$first" =~ Alabama\ +x\ *LA\ Louisiana ]] || { fail "$term state: no line between the columns: $first"; th_capture >&2; }
  # The garbage of a box text on the help line: its separators and numbers.
  row 24 | grep -q 'States' && fail "$term state: the box text is on the help line"
  # A state typed after F1: the box goes and the letter is the field's.
  th_send M A
  th_wait_gone "States, Territories & Provinces" 10 || fail "$term state: the box stayed"
  wait_field 7 MA "$term state typed"
  th_send Escape
  book_finish "$term state"

  # --- typing over a prefilled field replaces it; a cursor key first keeps it --
  rm -f "$tmp/result.txt"
  start "$term" "--postcd=$zip" "--state=$state" "--city=$city" --minimum=45.00 "--output_filename=$tmp/result.txt"
  th_send Down
  wait_field 6 "$city" "$term prefill"
  th_send A B C
  wait_field 6 ABC "$term typed over the city"
  # The city typed over: the search finds no ABC and opens the state's list.
  th_send F10
  th_wait_text "Select a city in $state" 10 || { fail "$term: F10 did not search the city typed"; th_capture >&2; }
  th_send Escape
  th_wait_gone "Select a city in $state" 10 || fail "$term: the city list stayed"
  th_idle
  # Back on the panel at the code field: the city again, edited this time.
  th_send Down
  th_idle
  th_send "$(printf '%-30.30s' "$city")"
  wait_field 6 "$city" "$term city typed back"
  # Into the field again (a new edit): Right first, then the letter typed
  # goes over the second character.
  th_send Up Down Right Z
  wait_field 6 "${city:0:1}Z${city:2}" "$term Right then typing"
  # End first, then typing adds. (tmux sends End as ESC [ 4 ~, which the
  # xterm description does not name: a real xterm sends ESC O F.)
  th_send Up Down End Space X
  wait_field 6 "${city:0:1}Z${city:2} X" "$term End then typing"
  # The zip and the minimum: the prefill replaced by the first digit.
  th_send Down Down
  wait_field 8 "$zip" "$term zip prefill"
  th_send 1 2
  wait_field 8 12 "$term typed over the zip"
  th_send Down
  th_poll 10 minimum_prefilled || fail "$term minimum prefill: the field reads '$(field 9)'"
  th_send 5 0
  wait_field 9 50 "$term typed over the minimum"
  th_send Escape
  book_finish "$term typing"
  [ ! -e "$tmp/result.txt" ] || fail "$term typing: a result was written"
done

book_done "search panel help and typing end to end"
