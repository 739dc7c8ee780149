#!/usr/bin/env bash
# formsdemo show in a real terminal: Ctrl+P dumps the screen through
# $PRINTSCREEN; the dump must equal the golden one (money in its display
# form, the card number masked, frames as line codes, a Latin-1 byte as
# itself); any key then ends with status 0 and the line settings as found.
#   show_e2e.sh FORMSDEMO PANELP_CNF DEMO_SCR GOLDEN [--update]
set -euo pipefail
formsdemo=$(realpath "$1")
export PPCONFIG=$(realpath "$2")
screen=$(realpath "$3")
screen=${screen%.scr}
golden=$4
source "$(dirname "$0")/../../../tests/tmux/harness.sh"
th_require_tmux

work=$(mktemp -d)
trap 'th_stop; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

th_start show "$work" -- env PRINTSCREEN="cat > $work/dump" "$formsdemo" show --screen "$screen"
th_wait_text "Press any key to end." || fail "the show panel did not show"
screen_text=$(th_capture)
grep -q '\$1,234,567.50' <<<"$screen_text" || fail "no money in display form on the screen"
grep -q 'Visa XXXX XXXX 1111' <<<"$screen_text" || fail "the card number is not masked"
# The box's frame comes out as line-drawing characters (Unicode lines, or
# the alternate-character-set letters in a non-UTF-8 locale).
grep -Eq "(┌|lq)(─|q)+ formsdemo show" <<<"$screen_text" || fail "no frame with its title"
th_send C-p
# The dump ends with a form feed once the print command has finished.
for ((i = 0; i < 200; i++)); do
  [ -s "$work/dump" ] && [ "$(tail -c 1 "$work/dump" | od -An -tx1 | tr -d ' ')" = 0c ] && break
  sleep 0.05
done
[ -s "$work/dump" ] || fail "Ctrl+P wrote no dump"
th_send Space
th_wait_exit 10 || fail "formsdemo show did not end after a key"
[ "$TH_STATUS" = 0 ] || fail "status $TH_STATUS"
th_stty_same || fail "stty -g changed"

if [ "${5:-}" = "--update" ]; then
  cp "$work/dump" "$golden"
  echo "golden dump written to $golden"
  exit 0
fi
cmp -s "$work/dump" "$golden" || {
  diff <(tr '\001-\006' '+++++|' <"$golden" | tr -d '\r') <(tr '\001-\006' '+++++|' <"$work/dump" | tr -d '\r') >&2 || true
  fail "the dump differs from $golden"
}
echo "formsdemo show: all good"
