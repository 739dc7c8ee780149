#!/usr/bin/env bash
# The florist search panel's keys and fields in a real terminal, on the
# sample book built by the real dirmill: Alt+P (escape -> "Nothing
# selected", a pick -> its description), a product text naming several
# products (the count line) or none (the message, the field blanked); the
# facility from Alt+B and from the facility field, then F10 -> its florists
# marked FAC, Enter writes one of them; the same facility left in the panel
# while another city is searched joins that search too (its florists marked
# FAC, the heading naming it); the facility from the command line; the
# FTD directory (control.ftd and the .ftd files) with the wire-service field
# switched to Q and back and Alt+B taken on the own directory's cities;
# switched to FTD without its files, the run ends with the ISAM report. The
# line settings are as found after every run.
#   florist_panel_e2e.sh DIRMILL SHOPSEEK GENRELEASE MKNOTES PANELP_CNF DIR_SCR [PART]
# PART "products" runs Alt+P, the product and facility fields, "facility"
# Alt+B and the facility from the command line, "ftd" the FTD directory;
# none runs all three (ctest runs the parts side by side).
set -uo pipefail
part=${7:-all}
source "$(dirname "$0")/book.sh"
fac=$(summary sample.served_facility)
fac_name=$(summary sample.served_facility.name)
fac_city=$(summary sample.served_facility.city)
fac_state=$(summary sample.served_facility.state)
fac_florists=$(summary sample.served_facility.florists)
other_city=$(summary sample.city.name)
other_state=$(summary sample.city.state)
[ -n "$fac" ] && [ -n "$fac_florists" ] || { echo "the sample book has no served facility"; exit 1; }
edition=$(sed -n 1p "$db/control.qnl")
n=0

start() {  # start OPTIONS...: shopseek in a fresh private server
  n=$((n + 1))
  book_start "florpanel_$n" "Florist Search" -- "$shopseek" "$@"
}
# The search panel's rows: 5 code, 6 city, 7 state, 11 product, 12 its
# count line, 13 facility, 4 wire service.

# Moves the facility list's highlight to the facility (its name in the
# detail box).
highlight_facility() {  # highlight_facility NAME
  local i
  th_wait_text "Select a Facility" 10 || return 1
  # The detail box is drawn after the list's title: all of it once the list
  # waits for a key.
  th_idle
  for i in $(seq 30); do
    th_capture | grep -q "Name       $fac_name" && return 0
    th_send Down
    th_idle
  done
  fail "$1: facility $fac_name not in the list"
  th_capture >&2
  return 1
}

# The florist list after F10: how many lines are marked FAC on its page.
fac_lines() {  # fac_lines NAME
  th_wait_text "Florist Lookup" 10 || { fail "$1: no florist list"; return 1; }
  th_idle
  th_capture | tail -25 | grep -c '^. FAC '
}
# The facility's florists rank ahead of the others of their row: a list
# where the facility applies shows them marked FAC.
expect_fac() {  # expect_fac NAME
  local got
  got=$(fac_lines "$1")
  [ "${got:-0}" -ge 1 ] || { fail "$1: no florist marked FAC"; th_capture >&2; }
}
expect_no_fac() {  # expect_no_fac NAME
  local got
  got=$(fac_lines "$1")
  [ "${got:-0}" -eq 0 ] || { fail "$1: $got florists marked FAC"; th_capture >&2; }
}
# Moves the list's highlight to a florist of the facility and picks it;
# prints its code.
pick_facility_florist() {  # pick_facility_florist NAME
  local i code
  for i in $(seq 15); do
    code=$(th_capture | tail -25 | grep -o 'Code   [0-9][0-9]-[0-9]\{6\}' | head -1 | tr -dc '0-9')
    if [ -n "$code" ] && tr ',' '\n' <<<"$fac_florists" | grep -qx "$code"; then
      th_send Enter
      echo "$code"
      return 0
    fi
    th_send Down
    th_idle
  done
  fail "$1: no florist of the facility in the list"
  th_send Escape
}

# Picks a florist of the facility in the list; the run ends with it written.
finish_with_facility_florist() {  # finish_with_facility_florist NAME
  local picked written
  picked=$(pick_facility_florist "$1")
  book_finish "$1"
  written=$(sed -n 3p "$tmp/result.txt" 2>/dev/null)
  [ -n "$picked" ] && [ "$(tr -dc '0-9' <<<"$written")" = "$picked" ] || fail "$1: wrote '$written', picked '$picked'"
}

products_and_facility_field() {
# --- Alt+P: escape, then a product picked ---------------------------------------------
# Started with a facility number whose facility bears another name: none is
# taken.
start --search_type=FloristByCity "--city=$fac_city" "--state=$fac_state" "--facility_number=$fac" \
  "--facility_name=SOMEWHERE ELSE"
wait_field 13 "" "prefill, another name"
th_send M-p
th_wait_text "Product Browser" 10 || fail "alt+p: no product browser"
th_send Escape
wait_field 11 "Nothing selected" "alt+p escape"
th_send M-p
th_wait_text "Product Browser" 10 || fail "alt+p: no product browser the second time"
th_idle
first=$(row 3 | cut -c10-40 | sed 's/ *$//')
th_send Enter
wait_field 11 "$first" "alt+p pick"
# --- a product text: several products, then none ----------------------------------------
# The input went on where it stopped (the code field): down to the product.
th_send Down Down Down Down Down Down
clear_field
th_send -l "Bouquet"
th_send Tab
th_idle
row 12 | grep -Eq '^ {18}[0-9]+ products match' || { fail "product text: no count line"; th_capture >&2; }
th_send Up
clear_field
th_send -l "NO SUCH THING"
th_send Tab
th_wait_text "No codified products contain NO SUCH THING" 10 || fail "no product: no message"
box_key Enter
wait_field 11 "" "no product: field blanked"
th_idle
[ -z "$(field 12)" ] || fail "no product: the count line stays: $(field 12)"

# --- the facility field: a name typed starts the lookup ------------------------------------
th_send Down
th_send -l "X"
th_send Tab
highlight_facility "field 14" && th_send Enter
wait_field 13 "$fac_name" "field 14"
th_send F10
expect_fac "field 14"
th_wait_text "$fac_city, $fac_state/$fac_name" 5 || fail "field 14: the description does not name the facility"
th_send Escape
th_wait_gone "Florist Lookup" 10
th_idle
# Escape in the facility list: no facility chosen, none shown.
th_send M-b
th_wait_text "Select a Facility" 10 || fail "field 14: no list on alt+b"
th_send Escape
wait_field 13 "" "facility list left"
th_send Escape
book_finish "alt+p and field 14"
}

facility_key_and_prefill() {
# --- Alt+B: the facility, its florists marked FAC, one written ---------------------------
rm -f "$tmp/result.txt"
start --search_type=FloristByCity "--city=$fac_city" "--state=$fac_state" "--output_filename=$tmp/result.txt"
th_send M-b
th_wait_text "Select a Facility in $fac_city, $fac_state" 10 || fail "alt+b: no facility list of the city"
highlight_facility "alt+b" && th_send Enter
wait_field 13 "$fac_name" "alt+b"
# The same facility left in the panel while another city is searched: the
# clerk sees it there, and it joins the search (FAC florists, the heading
# names it).
th_send Down
clear_field
th_send -l "$other_city"
th_send Tab
clear_field
th_send -l "$other_state"
th_send F10
expect_fac "facility of another city"
th_wait_text "$other_city, $other_state/$fac_name" 5 ||
  fail "facility of another city: the description does not name the facility"
th_send Escape
th_wait_gone "Florist Lookup" 10
th_idle
th_send Down
clear_field
th_send -l "$fac_city"
th_send Tab
clear_field
th_send -l "$fac_state"
th_send F10
expect_fac "alt+b"
finish_with_facility_florist "alt+b"

# --- the facility from the command line ----------------------------------------------------
rm -f "$tmp/result.txt"
start --search_type=FloristByCity "--city=$fac_city" "--state=$fac_state" "--facility_number=$fac" \
  "--facility_name=THE $fac_name OF $fac_city" "--output_filename=$tmp/result.txt"
wait_field 13 "$fac_name" "prefill"
# Passing through the field unchanged does not open the lookup again.
th_send Down Down Down Down Down Down Down Tab
th_idle
th_capture | grep -q "Select a Facility" && fail "prefill: the lookup ran again"
th_send F10
expect_fac "prefill"
finish_with_facility_florist "prefill"
}

ftd_directory() {
# --- the FTD directory: the wire-service field and the facility lookup ----------------------
# control.ftd alone: switching to FTD finds no FTD files and ends the run
# with the ISAM report, status 1, the terminal given back.
{ echo "FTD TEST EDITION"; sed -n 2,3p "$db/control.qnl"; } >"$db/control.ftd"
rm -f "$tmp/result.txt"
start --search_type=FloristByCity "--city=$fac_city" "--state=$fac_state" "--output_filename=$tmp/result.txt"
wait_field 4 "Quarnelle" "no ftd files"
th_send Up
th_send -l "F"
th_send Tab
th_wait_text "Opening city and florist files" 10 || fail "no ftd files: no report"
book_finish "no ftd files" 1
grep -q '^Error: ' "$tmp/result.txt" 2>/dev/null || fail "no ftd files: no error in the result file"
# No program builds the FTD directory; the own directory's files under the
# FTD names stand in, with an edition title of their own.
for f in flordat floridx citydat cityidx zip_dat zip_idx products categories variants occasions; do
  cp "$db/$f.qnl" "$db/$f.ftd"
done
rm -f "$tmp/result.txt"
start --search_type=FloristByCity --wireserv=F "--city=$fac_city" "--state=$fac_state" \
  "--output_filename=$tmp/result.txt"
wait_field 4 "FTD" "ftd"
# The title is drawn apart from the wire-service field (another group):
# both once the program waits for a key.
th_idle
[ "$(row 0 | sed 's/^ *//; s/ *$//')" = "FTD TEST EDITION" ] || fail "ftd: title $(row 0)"
th_send Up
th_send -l "Q"
th_send Tab
wait_field 4 "Quarnelle" "ftd to q"
# The title is the edition's once the switch is done and the program waits
# for a key.
th_idle
[ "$(row 0 | sed 's/^ *//; s/ *$//')" = "$edition" ] || fail "ftd to q: title $(row 0)"
th_send Up
th_send -l "f"
th_send Tab
wait_field 4 "FTD" "q to ftd"
th_idle
[ "$(row 0 | sed 's/^ *//; s/ *$//')" = "FTD TEST EDITION" ] || fail "q to ftd: title $(row 0)"
# Alt+B on FTD lists the facilities of the own directory's city.
th_send M-b
th_wait_text "Select a Facility in $fac_city, $fac_state" 10 || fail "ftd alt+b: no facility list of the city"
highlight_facility "ftd alt+b" && th_send Enter
wait_field 13 "$fac_name" "ftd alt+b"
# Searching FTD: its own list, the facility is the own directory's only.
th_send F10
expect_no_fac "ftd search"
th_wait_text "Florist Lookup     FTD TEST EDITION" 5 || fail "ftd search: not the FTD list"
th_send Escape
th_wait_gone "Florist Lookup" 10
th_idle
th_send Up
th_send -l "Q"
th_send Tab
wait_field 4 "Quarnelle" "back to q"
th_send F10
expect_fac "back to q"
th_send Escape
th_wait_gone "Florist Lookup" 10
th_idle
th_send Up
th_send -l "F"
th_send Tab
wait_field 4 "FTD" "ftd again"
th_send F10
th_wait_text "Florist Lookup     FTD TEST EDITION" 10 || fail "ftd again: not the FTD list"
th_send Enter
book_finish "ftd"
[ "$(sed -n 2p "$tmp/result.txt" 2>/dev/null)" = F ] || fail "ftd: result wire service $(sed -n 2p "$tmp/result.txt")"

}

case "$part" in
  products) products_and_facility_field ;;
  facility) facility_key_and_prefill ;;
  ftd) ftd_directory ;;
  *) products_and_facility_field; facility_key_and_prefill; ftd_directory ;;
esac
book_done "florist search panel end to end ($part)"
