#!/usr/bin/env bash
# formsdemo keys in a real terminal: the codes of typed keys, the frame, the
# line settings left as found; and the two ways a start fails.
#   keys_e2e.sh FORMSDEMO PANELP_CNF
set -euo pipefail
source "$(dirname "$0")/common.sh" "$@"

# Each key is sent once the previous one has been written, so that no two
# keys reach the engine as one burst.
lines() { [ -f "$work/keys" ] && wc -l <"$work/keys" || echo 0; }
lines_reach() { [ "$(lines)" -ge "$1" ]; }
send_and_wait() {
  local want=$(($(lines) + 1))
  th_send "$1"
  th_poll 10 lines_reach "$want" && return 0
  th_capture >&2
  fail "no code written for key $1"
}

# --- the keys ---
th_start keys "$work" -- "$formsdemo" keys --out "$work/keys"
th_wait_text "Keys" || fail "the Keys box did not show"
screen=$(th_capture)
grep -q "F10 ends" <<<"$screen" || fail "no hint line"
# The frame's corners and lines come out as line-drawing characters.
# tmux shows them as Unicode lines or, in a non-UTF-8 locale, as the
# alternate-character-set letters.
grep -Eq "(┌─|lq) Keys (─|q)" <<<"$screen" || { echo "$screen" >&2; fail "no frame around the box"; }
grep -Eq "(└──|mqq)" <<<"$screen" || fail "no bottom of the frame"
for key in a A Space Escape M-x BTab NPage C-Left F10; do
  send_and_wait "$key"
done
th_wait_exit 10 || fail "formsdemo keys did not end after F10"
[ "$TH_STATUS" = 0 ] || fail "status $TH_STATUS after F10"
th_stty_same || fail "stty -g changed"
want=$'24832\n16640\n8192\n2\n224\n237\n11\n190\n25'
got=$(cat "$work/keys")
[ "$got" = "$want" ] || fail "codes: got $(echo $got) want $(echo $want)"
th_stop

# --- standard input at its end: no terminal, no spinning ---
th_start eof "$work" -- "$formsdemo keys --out $work/eof </dev/null"
th_wait_exit 3 || fail "formsdemo keys </dev/null did not end"
[ "$TH_STATUS" = 1 ] || fail "status $TH_STATUS with </dev/null"
th_wait_text "**** DEZOR Adez AR initialisation failed ****" 3 || fail "no banner for </dev/null"
th_stty_same || fail "stty -g changed after </dev/null"
th_stop

# --- no configuration file: the banner, status 1, the terminal as found ---
mkdir "$work/empty"
th_start nocfg "$work/empty" -- env -u PPCONFIG "$formsdemo" keys --out "$work/nocfg"
th_wait_exit 5 || fail "formsdemo keys without panelp.cnf did not end"
[ "$TH_STATUS" = 1 ] || fail "status $TH_STATUS without panelp.cnf"
th_wait_text "**** DEZOR Adez AR initialisation failed ****" 3 || fail "no banner without panelp.cnf"
th_stty_same || fail "stty -g changed after the failed start"
th_stop

# --- a terminal the library does not know: the failure path, not an exit ---
th_start unknown "$work" -- env TERM=no-such-terminal "$formsdemo" keys --out "$work/unknown"
th_wait_exit 5 || fail "formsdemo keys on an unknown terminal did not end"
[ "$TH_STATUS" = 1 ] || fail "status $TH_STATUS on an unknown terminal"
th_wait_text "**** DEZOR Adez AR initialisation failed ****" 3 || fail "no banner on an unknown terminal"
th_stty_same || fail "stty -g changed after the unknown terminal"
th_stop

echo "formsdemo keys: all good"
