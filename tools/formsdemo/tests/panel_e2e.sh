#!/usr/bin/env bash
# formsdemo panel in a real terminal: the order form filled by keystrokes,
# a message box that leaves the bottom rows as they were, a card number
# masked when its field is left, the F5 list, F10 and "Save changes?", the
# values in FILE, status 0 and the line settings as found.
#   panel_e2e.sh FORMSDEMO PANELP_CNF DEMO_SCR
set -euo pipefail
source "$(dirname "$0")/common.sh" "$@"

# Rows 21 to 24 of a dump.
bottom() { sed -n '22,25p' "$1"; }
type_text() { th_send -l "$1"; }

th_start panel "$work" -- env PRINTSCREEN="cat > $work/dump" "$formsdemo" panel --out "$work/out" --screen "$screen"
th_wait_text "formsdemo panel" || fail "the order form did not show"
th_wait_text "F10 finish" || fail "no hint line"
dump "$work/dump.1"

# The name may not be left blank: the callback's message box, then the rows
# under it as they were.
for i in $(seq 20); do th_send DC; done
th_send Tab
th_wait_text "The name may not be blank" || fail "no message box for a blank name"
# The bell brings the box up before it drops the keys typed ahead of it:
# the Enter goes once the box waits for it.
th_idle || fail "the message box never waited for a key"
th_send Enter
th_wait_gone "The name may not be blank" || fail "the message box stays"
dump "$work/dump.2"
[ "$(bottom "$work/dump.1")" = "$(bottom "$work/dump.2")" ] || {
  diff <(bottom "$work/dump.1") <(bottom "$work/dump.2") >&2 || true
  fail "rows 21 to 24 changed by the message box"
}
type_text "Rosa Florals"
th_send Tab

# The card number is shown masked once its field is left.
type_text "4111111111111111"
th_send Tab
th_wait_text "XXXXXXXX1111" || fail "the card number is not masked"
th_capture | grep -q "4111111111111111" && fail "the card number shows in clear"
type_text "1228"
th_send Tab
th_wait_text "12/28" || fail "the expiry is not written back as 12/28"
type_text "1225"
th_send Tab
th_wait_text "12/25/" || fail "the delivery date is not completed"
type_text "12345"
th_send Tab
type_text "2125551234"
th_send Tab
type_text "pay 4111111111111111 now"
th_send Tab
th_wait_text "pay 4XXXXXXXXXXX1111 now" || fail "a card number in free text is not masked"

# F5: the florist list; paging, then a line picked by its digit.
th_send F5
th_wait_text "Florist 01" || fail "the florist list did not open"
th_send NPage
th_wait_text "Florist 18" || fail "Page Down did not page"
th_send 3
th_poll 5 grep -qs "^PICK=" "$work/out" || true
pick=$(sed -n 's/^PICK=//p' "$work/out")
[ -n "$pick" ] || fail "no PICK line after the list"
th_wait_text "Florist $(printf %02d "$pick")" || fail "the picked florist is not shown"

# F10: the question, then the values.
th_send F10
th_wait_text "Save changes?" || fail "no Save changes? question"
th_send y
th_send Enter
th_wait_exit 10 || fail "formsdemo panel did not end"
[ "$TH_STATUS" = 0 ] || fail "status $TH_STATUS"
th_stty_same || fail "stty -g changed"
for want in "NAME=Rosa Florals" "CARD_NUMBER=VisaXXXXXXXX1111" "EXPIRY_MMYY=12/28" "ZIP_CODE=12345" \
  "CARD_MESSAGE=pay 4XXXXXXXXXXX1111 now"; do
  grep -qxF "$want" "$work/out" || { cat "$work/out" >&2; fail "no line $want in FILE"; }
done
grep -q "4111111111111111" "$work/out" && fail "a card number in clear in FILE"
echo "formsdemo panel: all good"
