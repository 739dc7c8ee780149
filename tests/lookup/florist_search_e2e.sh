#!/usr/bin/env bash
# The interactive florist search in a real terminal, on the sample book built
# by the real dirmill: the typical request (zip, city, state, --davlog), F10,
# Enter on the first florist -> the 15-line result, status 0, the code the
# rotation drew first; the zip alone -> the state message, the clerk types
# the state and picks the city from the state's cities; escape leaves an existing result file untouched; FTD asked for
# without control.ftd searches the own directory; the line settings are as
# found after every run.
#   florist_search_e2e.sh DIRMILL SHOPSEEK GENRELEASE MKNOTES PANELP_CNF DIR_SCR
set -uo pipefail
source "$(dirname "$0")/book.sh"
zip=$(summary sample.zip)
city=$(summary sample.city.name)
state=$(summary sample.city.state)
n=0

# Runs shopseek with the options in a fresh private server.
start() {
  n=$((n + 1))
  book_start "florsrch_$n" "Florist Search" -- "$shopseek" "$@"
}
finish() { book_finish "$1"; }
check_result() {
  [ "$(wc -l <"$tmp/result.txt")" -eq 15 ] || { fail "$1: result lines"; cat "$tmp/result.txt" >&2; }
  [ "$(sed -n 2p "$tmp/result.txt")" = Q ] || fail "$1: wire service line"
  [ "$(sed -n 4p "$tmp/result.txt")" = "$city" ] || fail "$1: city line $(sed -n 4p "$tmp/result.txt")"
  [ "$(sed -n 5p "$tmp/result.txt")" = "$state" ] || fail "$1: state line"
}

# --- the typical request ----------------------------------------------------------
start --search_type=FloristByZip "--postcd=$zip" "--city=$city" "--state=$state" \
  "--output_filename=$tmp/result.txt" "--davlog=$tmp/davlog.txt"
th_send F10
th_wait_text "Florist Lookup" 10 || { fail "typical: no florist list"; th_capture >&2; }
th_send Enter
finish typical
check_result typical
first=$(sed -n 's/^Candidate removed is //p' "$tmp/davlog.txt" | head -1)
[ -n "$first" ] && [ "$(sed -n 3p "$tmp/result.txt")" = "$first" ] ||
  fail "typical: picked $(sed -n 3p "$tmp/result.txt"), the rotation drew $first first"
grep -q "Chance for: $first" "$tmp/davlog.txt" || fail "typical: no chance traced for $first"

# --- the zip alone: the state message, then the clerk types the state -------------
# No city typed: the clerk picks one from the state's cities (the first).
rm -f "$tmp/result.txt"
start --search_type=FloristByZip "--postcd=$zip" "--output_filename=$tmp/result.txt"
th_send F10
th_wait_text "You must enter a valid state or province abbreviation" 10 || { fail "zip alone: no state message"; th_capture >&2; }
box_key Enter
th_idle
th_send "$state"
th_send F10
th_wait_text "Select a city in $state" 10 || { fail "zip alone: no list of the state's cities"; th_capture >&2; }
th_send Enter
th_wait_text "Florist Lookup" 10 || { fail "zip alone: no florist list"; th_capture >&2; }
th_send Enter
finish "zip alone"
[ "$(wc -l <"$tmp/result.txt" 2>/dev/null)" = 15 ] || fail "zip alone: no 15-line result"

# --- F6 in the list: preferred, do not use, no mark ---------------------------------
start --search_type=FloristByZip "--postcd=$zip" "--city=$city" "--state=$state"
th_send F10
th_wait_text "Florist Lookup" 10 || fail "marks: no florist list"
th_send F6
th_wait_text "x>" 10 || { fail "marks: no preferred mark"; th_capture >&2; }
th_send F6
th_wait_text "x~" 10 || { fail "marks: no do-not-use mark"; th_capture >&2; }
th_send F6
th_idle
th_capture | grep -q 'x[>~]' && fail "marks: a mark left after the third F6"
th_send Escape
th_idle
th_send Escape
finish marks

# --- a code search and a shop-name search: browse only, nothing written -----------
rm -f "$tmp/result.txt"
code=$(summary sample.florist)
names=$(summary sample.florist.names)
start --search_type=FloristByZip "--output_filename=$tmp/result.txt"
th_send "${code:0:2}-${code:2:6}" F10
th_wait_text "Flstcd=${code:0:2}-${code:2:6}" 10 || { fail "code search: no description"; th_capture >&2; }
th_wait_text "${names:0:20}" 10 || { fail "code search: florist not listed"; th_capture >&2; }
th_send Enter
th_idle
th_send C-u
th_send "${names:0:4}*" F10
th_wait_text "Shop Name contains: ${names:0:4}*" 10 || { fail "name search: no description"; th_capture >&2; }
th_send Escape
th_idle
th_send Escape
finish "code and name"
[ ! -e "$tmp/result.txt" ] || fail "code and name: a result was written"

# --- escape leaves an existing result file untouched ------------------------------
echo "earlier answer" >"$tmp/result.txt"
start --search_type=FloristByZip "--postcd=$zip" "--output_filename=$tmp/result.txt"
th_send Escape
finish escape
[ "$(cat "$tmp/result.txt")" = "earlier answer" ] || fail "escape: result file changed"

# --- FTD asked for without control.ftd: the own directory, said so ------------------
rm -f "$tmp/result.txt"
book_start ftd "Switching to Quarnelle" -- "$shopseek" --search_type=FloristByZip --wireserv=F "--postcd=$zip" \
  "--city=$city" "--state=$state" "--output_filename=$tmp/result.txt"
th_send Enter
th_wait_text "Quarnelle Only" 10 || { fail "ftd: wire service not shown as Quarnelle Only"; th_capture >&2; }
th_send F10
th_wait_text "Florist Lookup" 10 || { fail "ftd: no florist list"; th_capture >&2; }
th_send Enter
finish ftd
check_result ftd

book_done "florist search end to end"
