#!/usr/bin/env bash
# formsdemo edit in a real terminal: fields filled by keystrokes give the
# expected NAME=VALUE file and status 0; F1 opens the help box and the next
# key closes it; F4 then letters pick a value; escape in the pick list
# restores the screen exactly (Ctrl+P dumps before and after); the panel's
# callback keeps the cursor in a refused field; End stops after a field's
# text, also in a field without data, and a second End leaves it; a print
# command that cannot run leaves nothing on the form; escape on the panel
# writes nothing; the line settings are as found after each run.
#   edit_e2e.sh FORMSDEMO PANELP_CNF DEMO_SCR
set -euo pipefail
source "$(dirname "$0")/common.sh" "$@"

wait_gone() { th_wait_gone "$1" || fail "still on the screen: $1"; }

# --- filled in and finished with F10 ------------------------------------------
th_start edit "$work" -- env PRINTSCREEN="cat > $work/dump" "$formsdemo" edit --out "$work/out" --screen "$screen"
th_wait_text "F10 finish" || fail "the edit panel did not show"
th_wait_text "The shop's name" || fail "no help line for the first field"

# F1: the help box; the next key (Right, which changes nothing) closes it.
th_send F1
th_wait_text "Any text, up to 30 characters" || fail "F1 showed no help box"
th_send Right
wait_gone "Any text, up to 30 characters"
th_send Enter                               # Name kept

th_wait_text "area code and number" || fail "the cursor did not reach Phone"
th_send 5 5 5 1 2 3 4 5 6 7 Enter           # the mask fills in the rest
th_send a b c Enter                         # Password
th_send y Enter                             # Gift wrap: Yes

# Colour: F4 opens the list; escape must leave the screen as it was.
th_wait_text "Blank or + for the next colour" || fail "the cursor did not reach Colour"
dump "$work/before"
th_send F4
th_wait_text "ESC=Cancel" || fail "F4 showed no pick list"
th_send Escape
wait_gone "ESC=Cancel"
dump "$work/after"
cmp -s "$work/before" "$work/after" || {
  diff <(tr -d '\r' <"$work/before") <(tr -d '\r' <"$work/after") >&2 || true
  fail "escape in the pick list did not restore the screen"
}
# F4 again: b makes Blue current, b again picks it and leaves the field.
th_send F4
th_wait_text "ESC=Cancel" || fail "F4 showed no pick list the second time"
th_send b b
wait_gone "ESC=Cancel"

th_wait_text "Two digits, then two capital letters" || fail "the cursor did not reach Code"
th_send Enter Enter                         # Code, Amount kept
th_wait_text "Month and day" || fail "the cursor did not reach the date"
th_send S-End                               # to the last field, Quantity
th_wait_text "How many: 1 to 99" || fail "Shift+End did not reach Quantity"
th_send 0 Enter                             # refused by the panel's callback
th_send 5 Up                                # accepted; Up goes to Occasion
th_wait_text "press F4 for the list" || fail "the cursor did not reach Occasion"
th_send F4
th_wait_text "Anniversary" || fail "F4 showed no occasions"
th_send w w
wait_gone "Anniversary"
th_wait_text "How many: 1 to 99" || fail "the pick did not move on to Quantity"
th_send F10
th_wait_exit 10 || fail "formsdemo edit did not end after F10"
[ "$TH_STATUS" = 0 ] || fail "status $TH_STATUS after F10"
th_stty_same || fail "stty -g changed"

cat >"$work/expected" <<'OUT'
NAME=Quarnelle Flowers
PHONE=(555) 123-4567
PASSWORD=***
GIFT_WRAP=Yes
COLOUR=Blue
CODE=12AB
AMOUNT=$0.00
DELIVERY_DATE=12/25
CARD_NUMBER=
NOTES=
OCCASION=Wedding
QUANTITY=5
OUT
diff "$work/expected" "$work/out" >&2 || fail "the output file differs"
th_stop

# --- End stops after the text; a print command that cannot run says nothing --
rm -f "$work/out"
th_start edit "$work" -- env PRINTSCREEN=/nonexistent/lpr "$formsdemo" edit --out "$work/out" --screen "$screen"
th_wait_text "The shop's name" || fail "the edit panel did not show (End)"
th_send End X                               # after "Quarnelle Flowers"
th_wait_text "Quarnelle FlowersX" || fail "End did not stop after the text"
th_send C-p
th_send End                                 # at the text's end: leaves
th_wait_text "area code and number" || fail "End at the text's end did not leave the field"
th_capture | grep -q "not found" && fail "the print command's error is on the form"
th_send Enter                               # Phone kept
th_wait_text "A password: shown as stars" || fail "the cursor did not reach Password"
th_send a b c Left Left Left End d Enter    # a field without data
th_wait_text "Y or N" || fail "the cursor did not reach Gift wrap"
th_send F10
th_wait_exit 10 || fail "formsdemo edit did not end after F10 (End)"
[ "$TH_STATUS" = 0 ] || fail "status $TH_STATUS after F10 (End)"
th_stty_same || fail "stty -g changed (End)"
grep -qx "NAME=Quarnelle FlowersX" "$work/out" || fail "End: the name is not Quarnelle FlowersX"
grep -qx "PASSWORD=\*\*\*\*" "$work/out" || fail "End: the password is not the four characters typed"
th_stop

# --- left with escape: status 0, nothing written ---------------------------------
rm -f "$work/out"
th_start edit "$work" -- "$formsdemo" edit --out "$work/out" --screen "$screen"
th_wait_text "F10 finish" || fail "the edit panel did not show (second run)"
th_send x Escape
th_wait_exit 10 || fail "formsdemo edit did not end after escape"
[ "$TH_STATUS" = 0 ] || fail "status $TH_STATUS after escape"
[ ! -e "$work/out" ] || fail "escape wrote the output file"
th_stty_same || fail "stty -g changed (escape)"
echo "formsdemo edit: all good"
