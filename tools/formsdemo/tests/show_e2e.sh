#!/usr/bin/env bash
# formsdemo show in a real terminal: Ctrl+P dumps the screen through
# $PRINTSCREEN; the dump must equal the golden one (money in its display
# form, the card number masked, frames as line codes, a Latin-1 byte as
# itself); any key then ends with status 0 and the line settings as found.
# A damaged screen file ends with status 1 and its message left in the
# terminal.
#   show_e2e.sh FORMSDEMO PANELP_CNF DEMO_SCR GOLDEN [--update]
set -euo pipefail
golden=$4
source "$(dirname "$0")/common.sh" "$1" "$2" "$3"

th_start show "$work" -- env PRINTSCREEN="cat > $work/dump" "$formsdemo" show --screen "$screen"
th_wait_text "Press any key to end." || fail "the show panel did not show"
# The fields, the frame and the prompt go out in one refresh, in the order
# curses chooses: all of them once the program waits for a key.
th_idle || fail "formsdemo show never waited for a key"
screen_text=$(th_capture)
grep -q '\$1,234,567.50' <<<"$screen_text" || fail "no money in display form on the screen"
grep -q 'Visa XXXX XXXX 1111' <<<"$screen_text" || fail "the card number is not masked"
# The box's frame comes out as line-drawing characters (Unicode lines, or
# the alternate-character-set letters in a non-UTF-8 locale).
grep -Eq "(┌|lq)(─|q)+ formsdemo show" <<<"$screen_text" || fail "no frame with its title"
dump "$work/shown"
th_send Space
th_wait_exit 10 || fail "formsdemo show did not end after a key"
[ "$TH_STATUS" = 0 ] || fail "status $TH_STATUS"
th_stty_same || fail "stty -g changed"
th_stop

# A damaged screen file: the loader's message is written after the screen
# is closed, so it stays in the terminal; status 1.
head -c 100 "$screen.scr" >"$work/damaged.scr"
th_start show "$work" -- "$formsdemo" show --screen "$work/damaged"
th_wait_exit 10 || fail "formsdemo show did not end on a damaged screen file"
[ "$TH_STATUS" = 1 ] || fail "status $TH_STATUS on a damaged screen file"
th_stty_same || fail "stty -g changed (damaged screen file)"
th_capture | grep -qF "Screen file $work/damaged read errors." || {
  th_capture >&2
  fail "the damaged screen file's message is not in the terminal"
}
th_stop

if [ "${5:-}" = "--update" ]; then
  cp "$work/shown" "$golden"
  echo "golden dump written to $golden"
  exit 0
fi
cmp -s "$work/shown" "$golden" || {
  diff <(tr '\001-\006' '+++++|' <"$golden" | tr -d '\r') <(tr '\001-\006' '+++++|' <"$work/shown" | tr -d '\r') >&2 || true
  fail "the dump differs from $golden"
}
echo "formsdemo show: all good"
