#!/usr/bin/env bash
# A city with more served-by records than its directory record holds: the
# sample book with 1,100 more florists resident in one city, built by the
# real dirmill. The build says which florists the city's and its zip's lists
# left out; each of them, and every other florist of the release, is still
# in the directory under its code.
#
#   crowded_city_e2e.sh DIRMILL SHOPSEEK DIRINFO GENRELEASE
set -u
shopseek=$(realpath "$2") dirinfo=$(realpath "$3")
BOOK_DIRMILL=$(realpath "$1") BOOK_GENRELEASE=$4 BOOK_GENRELEASE_ARGS="--crowded-city 1100"
# shellcheck source=sample_book.sh
source "$(dirname "$0")/sample_book.sh"

# --- the cut, said at the default verbosity ---------------------------------------
city="$(summary crowded.city.state) $(summary crowded.city.name)"
for place in "city $city" "zip $(summary crowded.zip)"; do
  grep -q "^Too many service records for $place: [0-9]*, a record holds 1024; 1024 kept, [0-9]* left out" \
    "$tmp/dirmill.out" || fail "no report of the cut of $place"
done
# The florist numbers on the report's continuation lines.
sed -n 's/^  \([0-9 ]*\)$/\1/p' "$tmp/dirmill.out" | tr ' ' '\n' | sort -u >"$tmp/left_out"
[ "$(wc -l <"$tmp/left_out")" -ge 76 ] || fail "the report names $(wc -l <"$tmp/left_out") florists left out"
grep -qx "$(summary crowded.last)" "$tmp/left_out" || fail "the last florist of the city is not named as left out"

# --- every florist by its code --------------------------------------------------
"$dirinfo" "$db" >"$tmp/info.out" || fail "dirinfo failed"
count() { sed -n "s/^$1  *\([0-9][0-9]*\)$/\1/p" "$tmp/info.out"; }
[ "$(count florists)" = "$(summary florists)" ] || fail "florists by code: $(count florists), expected $(summary florists)"
[ "$(count "full lists")" = 2 ] || fail "full lists: $(count "full lists"), expected 2 (the city and its zip)"
while read -r code; do
  (cd "$db" && "$shopseek" --search_type=FloristByFlstcd "--flstcd=$code" "--output_filename=$tmp/result.txt" \
    </dev/null >/dev/null 2>&1) || fail "$code: shopseek status $?"
  [ "$(sed -n 3p "$tmp/result.txt")" = "${code:0:2}-${code:2:6}" ] || fail "$code: $(head -1 "$tmp/result.txt")"
done <"$tmp/left_out"

book_done crowded_city_e2e
