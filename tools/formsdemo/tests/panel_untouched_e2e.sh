#!/usr/bin/env bash
# formsdemo panel finished as the clerk found it, in a real terminal of the
# TERM given: a florist picked with F5, every field left as the panel opened
# it (the card number and its expiry blank), then F10. The fields the clerk
# never entered are no check's: "Save changes?" is asked, the values are
# written as they stand, status 0.
#   panel_untouched_e2e.sh FORMSDEMO PANELP_CNF DEMO_SCR TERM
set -euo pipefail
term=$4
source "$(dirname "$0")/common.sh" "$@"

th_start untouched "$work" -- env "TERM=$term" "$formsdemo" panel --out "$work/out" --screen "$screen"
th_wait_text "F10 finish" || fail "$term: the order form did not show"
th_idle || fail "$term: the order form never waited for a key"
th_send F5
th_wait_text "Florist 01" || fail "$term: the florist list did not open"
th_send 3
th_poll 10 grep -qs "^PICK=" "$work/out" || fail "$term: no PICK line after the list"
pick=$(sed -n 's/^PICK=//p' "$work/out")
th_wait_text "Florist $(printf %02d "$pick")" || fail "$term: the picked florist is not shown"
th_idle || fail "$term: the panel never waited for a key after the pick"
th_send F10
th_wait_text "Save changes?" || { th_capture >&2; fail "$term: no Save changes? question"; }
th_send y Enter
th_wait_exit 10 || fail "$term: formsdemo panel did not end"
[ "$TH_STATUS" = 0 ] || fail "$term: status $TH_STATUS"
th_stty_same || fail "$term: stty -g changed"
want="PICK=$pick
NAME=Quarnelle Flowers
CARD_NUMBER=
EXPIRY_MMYY=
DELIVERY_DATE=
ZIP_CODE=
TELEPHONE=
CARD_MESSAGE="
[ "$(cat "$work/out")" = "$want" ] || { cat "$work/out" >&2; fail "$term: FILE is not the panel as it opened"; }
echo "formsdemo panel untouched in $term: all good"
