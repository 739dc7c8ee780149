#!/usr/bin/env bash
# The city of a florist search in a real terminal, on the sample book built by
# the real dirmill: a city known only by its subdivisions is found by the
# zip's florist and named in the result; a city nobody serves whose note says
# "See CITY, ST" asks about that city (Y lists its florists and Enter writes
# the result naming it, N says "No florists found." and the panel comes
# back); a note naming a city of a state the book lacks ends the search;
# two cities that name each other ask again each time and end when the
# clerk says N; a served city's note is shown before its florists; a city
# nobody serves says so. The line settings are as found after every run.
#   florist_city_e2e.sh DIRMILL SHOPSEEK GENRELEASE MKNOTES PANELP_CNF DIR_SCR
set -uo pipefail
source "$(dirname "$0")/book.sh"
state=$(summary notes.state)
n=0

# Runs shopseek for a city of the state in a fresh private server.
start() {
  n=$((n + 1))
  book_start "florcity_$n" "Florist Search" -- "$shopseek" --search_type=FloristByCity "--state=$state" "$@"
}
result_city() { sed -n 4p "$tmp/result.txt" 2>/dev/null; }
# Another city typed over the one in the panel (input starts at the code
# field; the city field is 30 wide and typing overwrites), then F10.
search_city() { th_send Down "$(printf '%-30.30s' "$1")" F10; }
# Enter on a message: it goes and the panel is back.
message_seen() {
  box_key Enter
  th_wait_gone "$1" 10 || fail "$2: the message stayed"
  th_wait_text "Florist Search" 10 || fail "$2: no panel after the message"
  th_idle
}

# --- a city known only by its subdivisions: the one with the zip's florist -------
south=$(summary notes.subdivision.south)
rm -f "$tmp/result.txt"
start "--city=$(summary notes.subdivided)" "--postcd=$(summary notes.subdivision.south.zip)" \
  "--output_filename=$tmp/result.txt"
th_send F10
th_wait_text "Florist Lookup" 10 || { fail "subdivision: no florist list"; th_capture >&2; }
th_wait_text "$south" 10 || { fail "subdivision: search line does not name $south"; th_capture >&2; }
th_send Enter
book_finish subdivision
[ "$(result_city)" = "$south" ] || fail "subdivision: result names $(result_city), expected $south"

# --- "See CITY, ST" answered Y: the named city's florists, the result names it --
see=$(summary notes.see)
target=$(summary notes.see.target)
rm -f "$tmp/result.txt"
start "--city=$see" "--output_filename=$tmp/result.txt"
th_send F10
th_wait_text "$see, $state is not served" 10 || { fail "see Y: no note box"; th_capture >&2; }
th_wait_text "See $target, $state" 10 || { fail "see Y: the note is not shown"; th_capture >&2; }
th_wait_text "Search $target, $state Y/N ?" 10 || { fail "see Y: no question"; th_capture >&2; }
# The box is centred: its width is the note's length + 29, the question
# starts (after a blank) at its column.
note="See $target, $state"
col=$(((80 - ${#note} - 29) / 2))
at=$(th_capture | awk -v q="Search $target" 'index($0, q) { print index($0, q) - 1; exit }')
[ "$at" = $((col + 1)) ] || fail "see Y: question at column $at, expected $((col + 1))"
th_send Enter  # a blank answer asks again
th_idle
th_send Y Enter
th_wait_text "Florist Lookup" 10 || { fail "see Y: no florist list"; th_capture >&2; }
th_send Enter
book_finish "see Y"
[ "$(result_city)" = "$target" ] || fail "see Y: result names $(result_city), expected $target"

# --- the searches that end without a list, one after the other in one run ----------
refine="Please refine your search."
rm -f "$tmp/result.txt"
start "--city=$see" "--output_filename=$tmp/result.txt"
# "See CITY, ST" answered N: the message and the panel back.
th_send F10
th_wait_text "Search $target, $state Y/N ?" 10 || { fail "see N: no question"; th_capture >&2; }
th_send N Enter
th_wait_text "No florists found.  $refine" 10 || { fail "see N: no message"; th_capture >&2; }
message_seen "No florists found." "see N"

# "Part of CITY, ST" asks the same way.
search_city "$(summary notes.part)"
th_wait_text "Search $(summary notes.part.target), $state Y/N ?" 10 || { fail "part of: no question"; th_capture >&2; }
th_send N Enter
th_wait_text "No florists found.  $refine" 10 || { fail "part of: no message"; th_capture >&2; }
message_seen "No florists found." "part of"

# Two cities that name each other: asked each time, N ends it.
a=$(summary notes.cycle.a) b=$(summary notes.cycle.b)
search_city "$a"
th_wait_text "Search $b, $state Y/N ?" 10 || { fail "cycle: no question about $b"; th_capture >&2; }
th_send Y Enter
th_wait_text "Search $a, $state Y/N ?" 10 || { fail "cycle: no question about $a"; th_capture >&2; }
th_send Y Enter
th_wait_text "Search $b, $state Y/N ?" 10 || { fail "cycle: not asked about $b again"; th_capture >&2; }
th_send N Enter
th_wait_text "No florists found.  $refine" 10 || { fail "cycle: no message"; th_capture >&2; }
message_seen "No florists found." cycle

# A note naming a city of a state without cities: nothing to pick from, the
# search ends (it never asks about the same city again).
search_city "$(summary notes.elsewhere)"
th_wait_text "Search BOSTON, $(summary notes.elsewhere.state) Y/N ?" 10 || { fail "elsewhere: no question"; th_capture >&2; }
th_send Y Enter
th_wait_text "No florists serve BOSTON.  $refine" 10 || { fail "elsewhere: no message"; th_capture >&2; }
message_seen "No florists serve" elsewhere

# A city nobody serves.
unserved=$(summary notes.unserved)
search_city "$unserved"
th_wait_text "No florists serve $unserved.  $refine" 10 || { fail "unserved: no message"; th_capture >&2; }
message_seen "No florists serve" unserved

# Without a zip no subdivision is examined: the clerk picks from the list.
search_city "$(summary notes.subdivided)"
th_wait_text "Select a city in $state" 10 || { fail "subdivision without zip: no city list"; th_capture >&2; }
th_send Escape
th_wait_gone "Select a city in $state" 10 || fail "subdivision without zip: the list stayed"
th_idle

# A served city with a note: the note, then its florists.
search_city "$(summary notes.not)"
th_wait_text "City Note: $(summary notes.not.note)" 10 || { fail "note: no city note"; th_capture >&2; }
box_key Enter
th_wait_text "Florist Lookup" 10 || { fail "note: no florist list"; th_capture >&2; }
th_send Escape
th_wait_gone "Florist Lookup" 10 || fail "note: the list stayed"
th_idle

# Shop-name searches, twice: the reading notice is taken down after each
# walk (shown again while up, it would end the program).
names=$(summary sample.florist.names)
th_send "$(printf '%-30.30s' "${names:0:4}*")"
for round in 1 2; do
  th_send F10
  th_wait_text "Shop Name contains: ${names:0:4}*" 10 || { fail "name search $round: no list"; th_capture >&2; }
  # A notice drawn over the list would come after its heading: looked for
  # once the list waits for a key.
  th_idle
  th_capture | grep -q "Reading florists" && fail "name search $round: the reading notice over the list"
  th_send Escape
  th_wait_gone "Shop Name contains" 10 || fail "name search $round: the list stayed"
  th_idle
done
th_capture | grep -q "Reading florists" && fail "name search: the reading notice left on the panel"
th_send Escape
book_finish "no list"
[ ! -e "$tmp/result.txt" ] || fail "no list: a result was written"

book_done "florist city end to end"
