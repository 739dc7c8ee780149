#!/usr/bin/env bash
# formsdemo keys in a real terminal: the codes of typed keys, the frame, the
# line settings left as found; the numeric keypad typing as the main
# keyboard does, and Alt with a letter and the keys behind it sent in one
# write, Escape with a key that has no Alt form in one write, an accented
# letter parted by a resize, a key that starts with ESC parted by a resize
# over a slow link, in both terminals; and the ways a start fails.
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

# end_keys TERM: F10 ends formsdemo keys, status 0, the terminal's modes as
# they were.
end_keys() {
  th_send F10
  th_wait_exit 10 || fail "$1: formsdemo keys did not end after F10"
  [ "$TH_STATUS" = 0 ] || fail "$1: status $TH_STATUS after F10"
  th_stty_same || fail "$1: stty -g changed"
}

# --- the keys ---
th_start keys "$work" -- "$formsdemo" keys --out "$work/keys"
th_wait_text "Keys" || fail "the Keys box did not show"
# The frame's bottom and the hint are drawn after its title: all of it
# once the program waits for a key.
th_idle || fail "the Keys box never waited for a key"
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

# --- the numeric keypad: the same codes as the main keyboard ---
# The engine puts the keypad in its application mode, where each key sends
# ESC O and a letter; xterm's description names those sequences, tmux's
# does not. One send of three keypad keys at the end: they arrive at once.
keypad=(KP0 KP1 KP2 KP3 KP4 KP5 KP6 KP7 KP8 KP9 KP/ KP* KP- KP+ KP. KPEnter)
main=(0 1 2 3 4 5 6 7 8 9 / '*' - + . Enter)
want=$'12288\n12544\n12800\n13056\n13312\n13568\n13824\n14080\n14336\n14592\n12032\n10752\n11520\n11008\n11776\n1'
for term in tmux-256color xterm-256color; do
  rm -f "$work/keys"
  th_start keypad "$work" -- env TERM=$term "$formsdemo" keys --out "$work/keys"
  th_wait_text "Keys" || fail "$term: the Keys box did not show"
  for key in "${keypad[@]}" "${main[@]}"; do send_and_wait "$key"; done
  th_send KP7 KP8 KPEnter
  th_poll 10 lines_reach 35 || fail "$term: three keypad keys sent at once gave $(($(lines) - 32)) codes"
  end_keys "$term"
  got_keypad=$(sed -n 1,16p "$work/keys")
  got_main=$(sed -n 17,32p "$work/keys")
  [ "$got_main" = "$want" ] || fail "$term: main keyboard codes $(echo $got_main)"
  [ "$got_keypad" = "$want" ] || fail "$term: keypad codes $(echo $got_keypad), main keyboard $(echo $want)"
  [ "$(sed -n 33,36p "$work/keys" | tr '\n' ' ')" = "14080 14336 1 25 " ] ||
    fail "$term: three keypad keys at once gave $(sed -n 33,36p "$work/keys" | tr '\n' ' ')"
  th_stop
done

# --- keys in one write: each the key it is ---
# Keys typed ahead while the program is busy, or joined by a slow link,
# come in one write: Alt with a letter is Alt+letter and the keys behind it
# are the keys they are, never one escape with them; an accented letter in
# a UTF-8 locale, F2 and the arrows among them. Each write is read to its
# end (the program waits for a key again) before its codes are compared.
# keys sent at once|their codes
bursts=(
  "M-p x|216 30720"
  "M-p Down|216 7"
  "M-b Down|202 7"
  "M-x F2|224 17"
  "M-x é F2 BSpace a Left Left x Down Enter 0 1 ~ [|224 59648 17 3 24832 4 4 30720 7 1 12288 12544 32256 23296"
  # Only letters and digits have an Alt form: Escape and any other key is
  # Escape, then that key.
  "a Escape Enter z|24832 2 1 31232"
  "Escape Tab z|2 13 31232"
  "Escape Space z|2 8192 31232"
  "Escape . z|2 11776 31232"
  "Escape C-a z|2 256 31232"
  "Escape C-h z|2 3 31232"
  "Escape BSpace z|2 3 31232"
  "Escape C-j z|2 2560 31232"
  "Escape Enter Escape Enter|2 1 2 1"
)
for term in tmux-256color xterm-256color; do
  rm -f "$work/keys"
  th_start burst "$work" -- env TERM=$term LANG=C.UTF-8 LC_ALL=C.UTF-8 "$formsdemo" keys --out "$work/keys"
  th_wait_text "Keys" || fail "$term: the Keys box did not show"
  th_idle
  for b in "${bursts[@]}"; do
    IFS='|' read -r keys want <<<"$b"
    read -ra send <<<"$keys"
    from=$(($(lines) + 1))
    th_send "${send[@]}"
    th_idle
    got=$(sed -n "$from,\$p" "$work/keys" 2>/dev/null | tr '\n' ' ')
    [ "$got" = "$want " ] || fail "$term: $keys in one write gave codes $got, want $want"
  done
  # A window resized while the rest of an accented letter is awaited: the
  # letter whole, then the next key. The rest is waited for a second after
  # the first byte, and again after the resize, which must come within the
  # first wait: where the machine took most of a second to resize the
  # window or to send the rest, the try tells nothing and is made again.
  for try in 1 2 3 4 5 6; do
    from=$(($(lines) + 1))
    th_send 1
    first=${EPOCHREALTIME//[!0-9]/}
    th_send -H c3
    th_idle
    th_tmux resize-window -t th -x $((81 + try)) -y 25
    sent=${EPOCHREALTIME//[!0-9]/}
    th_send -H a9
    th_tmux display -p -t th '' >/dev/null
    took=$((${EPOCHREALTIME//[!0-9]/} - sent))
    th_send A
    th_idle
    got=$(sed -n "$from,\$p" "$work/keys" 2>/dev/null | tr '\n' ' ')
    [ "$got" = "12544 59648 16640 " ] && break
    if { [ "$took" -lt 800000 ] && [ $((sent - first)) -lt 800000 ]; } || [ "$try" = 6 ]; then
      fail "$term: 1, e acute parted by a resize, A gave codes $got (the resize $(((sent - first) / 1000)) ms after the first byte, the rest $((took / 1000)) ms after the resize)"
      break
    fi
  done
  end_keys "$term"
  th_stop
done

# --- a key's bytes parted by a resize, over a slow link ---
# A key's bytes 4 ms apart with the window resized between them, within the
# library's wait for the rest of a key (50 ms): ESC [ or ESC O, a resize, B
# is Down; ESC [ 2, a resize, ~ is Insert; ESC, a resize, x is Alt+X, as
# the same bytes typed without the resize; the 1 typed after each is a key
# of its own. The link says how long the bytes took: where the machine
# stretched the pauses toward that wait, the try tells nothing and is made
# again.
TH_LINK=$work/link
# the link's steps|their codes
parted=(
  "1b5b pause=4 resize pause=4 42|7"
  "1b4f pause=4 resize pause=4 42|7"
  "1b5b32 pause=4 resize pause=4 7e|9"
  "1b pause=4 resize pause=4 78|224"
)
for term in tmux-256color xterm-256color; do
  rm -f "$work/keys" "$TH_LINK" "$TH_LINK.done"
  TH_COLS=81 th_start link "$work" -- env TERM=$term python3 "$TH_DIR/slow_link.py" "$TH_LINK" \
    "$formsdemo" keys --out "$work/keys"
  th_wait_text "Keys" || fail "$term: the Keys box did not show"
  th_idle
  for p in "${parted[@]}"; do
    IFS='|' read -r steps want <<<"$p"
    read -ra step <<<"$steps"
    for try in 1 2 3 4 5 6; do
      from=$(($(lines) + 1))
      th_link "${step[@]}" || fail "$term: the slow link did not carry out $steps"
      send_and_wait 1
      th_idle
      got=$(sed -n "$from,\$p" "$work/keys" 2>/dev/null | tr '\n' ' ')
      [ "$got" = "$want 12544 " ] && break
      if [ "$TH_LINK_TOOK" -lt 30 ] || [ "$try" = 6 ]; then
        fail "$term: $steps gave codes $got, want $want 12544 (the bytes took $TH_LINK_TOOK ms)"
        break
      fi
    done
  done
  end_keys "$term"
  th_stop
done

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
