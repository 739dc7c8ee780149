#!/usr/bin/env bash
# The florist list in a real terminal, on the sample book with one send-only
# florist added in the sample city: send-only florists, then do-not-use ones,
# come last; F1 shows the list's keys until the next key, which the list then
# takes; F5 pages through a florist's products and starts over after the
# last page; the notes of that florist edited at two terminals at once: the one that
# writes second is told "Update aborted: Notes changed by another user" and
# the first one's text is what the notes file holds; a florist code beyond
# the last florist browses from the last one.
#   florist_list_e2e.sh DIRMILL SHOPSEEK GENRELEASE MKNOTES PANELP_CNF DIR_SCR ISAMCHECK
set -uo pipefail
isamcheck=$(realpath "$7")
BOOK_GENRELEASE_ARGS=--send-only-sample
source "$(dirname "$0")/book.sh"
zip=$(summary sample.zip)
city=$(summary sample.city.name)
state=$(summary sample.city.state)
n=0

# The visible screen (no history).
screen() { th_screen visible && printf '%s' "$TH_SCREEN"; }
# The florist list's lines (inside the box of rows 4 to 9), blank ones left out.
list_lines() { screen | sed -n '5,10p' | cut -c2-79 | grep -v '^ *$'; }
start() {
  n=$((n + 1))
  book_start "florlist_$n" "Florist Search" -- "$shopseek" "$@"
}
leave() {  # from the list: back to the search panel, then out
  th_send Escape
  th_wait_text "Florist Search" 10 || fail "$1: list not left"
  th_idle
  th_send Escape
  book_finish "$1"
}
place_search() {
  start --search_type=FloristByZip "--postcd=$zip" "--city=$city" "--state=$state"
  th_send F10
  th_wait_text "Florist Lookup" 10 || { fail "$1: no florist list"; th_capture >&2; return 1; }
  th_idle
}

# --- send-only and do-not-use florists come last ------------------------------------
place_search "order" || exit 1
lines=$(list_lines)
[ "$(echo "$lines" | wc -l)" -ge 3 ] || fail "order: fewer than three florists listed"
echo "$lines" | tail -1 | grep -q '^ SEND ONLY ' || { fail "order: the send-only florist is not last"; echo "$lines" >&2; }
first=$(echo "$lines" | head -1)
first_name=${first:5:26}
th_send F6
th_wait_text "x>" 10 || fail "order: no preferred mark"
th_send F6
th_wait_text "x~" 10 || { fail "order: no do-not-use mark"; th_capture >&2; }
th_send Escape
th_wait_text "Florist Search" 10 || fail "order: list not left"
th_idle
th_send F10
th_wait_text "Florist Lookup" 10 || fail "order: no second list"
th_idle
lines=$(list_lines)
last=$(echo "$lines" | tail -1)
[ "${last:0:1}" = "~" ] && [ "${last:5:26}" = "$first_name" ] ||
  { fail "order: the do-not-use florist is not last"; echo "$lines" >&2; }
echo "$lines" | tail -2 | head -1 | grep -q '^ SEND ONLY ' ||
  { fail "order: the send-only florist is not just before the do-not-use one"; echo "$lines" >&2; }
# F1 over the list: the keys until the next key, which the list takes (F6
# on the first line).
th_send F1
th_wait_text "Keys of the florist list" 10 || { fail "F1: no pop-up"; th_capture >&2; }
th_idle
th_send F6
th_wait_gone "Keys of the florist list" 10 || fail "F1: pop-up not hidden"
th_wait_text "x>" 10 || { fail "F1: the key after the pop-up was not handled by the list"; th_capture >&2; }
leave order

# --- F5: product pages --------------------------------------------------------------
# A florist with more products than the field's two product rows: the
# release's product-customer lines name it (P0000010001NN-NNNNNN...).
prodflorist=$(cut -c12-20 "$tmp/rel/2026ndj/dav/product-customers.txt" 2>/dev/null | sort | uniq -c | sort -rn | awk '$1 >= 4 {print $2; exit}')
if [ -z "$prodflorist" ]; then
  fail "F5: no florist with four products in the sample"
else
  start --search_type=FloristByZip
  th_send "$prodflorist" F10
  th_wait_text "Flstcd=$prodflorist" 10 || { fail "F5: no code search"; th_capture >&2; }
  th_wait_text "remaining products" 10 || { fail "F5: no page prompt"; th_capture >&2; }
  firstpage=$(screen | grep -o '<F5>: [0-9]* remaining products')
  # Two products a page: the count goes down by two, then the last page.
  remaining=${firstpage#<F5>: }
  remaining=${remaining% remaining products}
  while [ "${remaining:-0}" -gt 2 ]; do
    remaining=$((remaining - 2))
    th_send F5
    th_wait_text "<F5>: $remaining remaining products" 5 || { fail "F5: no page with $remaining remaining"; break; }
  done
  th_send F5
  th_wait_text "<F5>: Restart List" 5 || { fail "F5: never reached the last page"; th_capture >&2; }
  th_send F5
  th_wait_text "$firstpage" 10 || { fail "F5: after the last page not back at the first ($firstpage)"; th_capture >&2; }
  # The note the two terminals below start from.
  th_send n
  th_wait_text "Notes shared by every user" 10 || { fail "notes: no editor"; th_capture >&2; }
  th_idle
  th_send "base text" F10
  th_wait_gone "Notes shared by every user" 10 || fail "notes: editor not left"
fi
[ -n "$prodflorist" ] || book_done "florist list end to end"

# --- notes edited at two terminals at once ----------------------------------------
shown=$prodflorist
notes_open() {  # a code search in a fresh terminal, the notes editor open
  start --search_type=FloristByZip
  book_notes_open "$shown"
}
notes_done() { th_send F10; th_wait_gone "Notes shared by every user" 10 || fail "notes: editor not left"; }
# The first terminal is the one above, its list still open.
th_send n
th_wait_text "Notes shared by every user" 10 || { fail "notes: no editor"; th_capture >&2; }
th_idle
book_keep one
notes_open || exit 1
book_keep two
book_use one
th_send C-u "first writer"
book_keep one
book_use two
th_send C-u "second writer"
book_keep two
book_use one
notes_done
th_idle
screen | grep -q 'Update aborted' && fail "notes: the first writer was refused"
leave "notes first"
book_keep one
book_use two
notes_done
th_wait_text "Update aborted: Notes changed by another user" 10 ||
  { fail "notes: the second writer was not told"; th_capture >&2; }
box_key Enter
th_idle
# A florist code beyond the last florist: the browse starts at the last one.
last=$(cut -c5-13 "$tmp/rel/2026ndj/dav/shopmaster.txt" | sort | tail -1)
th_send Escape
th_wait_text "Florist Search" 10 || fail "beyond the last: list not left"
th_idle
th_send C-u "99-999999" F10
th_wait_text "Flstcd=99-999999" 10 || { fail "beyond the last: no code search"; th_capture >&2; }
th_wait_text "Code   $last" 10 || { fail "beyond the last: $last not shown"; th_capture >&2; }
leave "notes second"
"$isamcheck" --quiet "$db/fnotdat.pos" >"$tmp/check.txt" 2>&1 || { fail "notes: isamcheck"; cat "$tmp/check.txt" >&2; }
"$isamcheck" --dump "$db/fnotdat.pos" >"$tmp/dump.txt" 2>&1
grep -q 'first writer' "$tmp/dump.txt" || { fail "notes: the first writer's text is not in the file"; cat "$tmp/dump.txt" >&2; }
grep -q 'second writer' "$tmp/dump.txt" && fail "notes: the second writer's text was written"
book_done "florist list end to end"
