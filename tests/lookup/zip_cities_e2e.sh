#!/usr/bin/env bash
# A zip code of two cities typed into the search panel's city field, in a
# real terminal: the pick list of its cities opens, the clerk picks one, the
# panel takes its city, state and zip, and the search on F10 lists the
# florists and writes the one picked. The sample book is given a second
# city for its sample zip before dirmill builds it.
#   zip_cities_e2e.sh DIRMILL SHOPSEEK GENRELEASE MKNOTES PANELP_CNF DIR_SCR
set -uo pipefail

BOOK_SECOND_CITY="ZZ SECOND TOWN"
source "$(dirname "$0")/book.sh"
zip=$(summary sample.zip)

book_start zip_cities "Florist Search" -- "$shopseek" --search_type=FloristByZip "--output_filename=$tmp/result.txt"
th_send Tab
th_idle
th_send "$zip" Tab
th_wait_text "$BOOK_SECOND_CITY" 10 || { fail "no pick list of the zip's cities"; th_capture >&2; }
# The first city is the zip's own: the one the sample book serves.
th_send Enter
th_idle
th_send F10
th_wait_text "Florist Lookup" 10 || { fail "no florist list after the pick"; th_capture >&2; }
th_send Enter
book_finish zip_cities
[ "$(wc -l <"$tmp/result.txt" 2>/dev/null)" = 15 ] || { fail "no 15-line result"; cat "$tmp/result.txt" >&2; }
[ "$(sed -n 4p "$tmp/result.txt" 2>/dev/null)" = "$(cat "$tmp/zip_city.txt")" ] ||
  fail "the result's city is not the city picked: $(sed -n 4p "$tmp/result.txt" 2>/dev/null)"

book_done "zip of two cities end to end"
