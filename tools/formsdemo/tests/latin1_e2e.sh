#!/usr/bin/env bash
# formsdemo show in real terminals and locales: the Latin-1 text of its data
# ("Caf\xe9 de l'\xc9toile") shows as its characters in a UTF-8 locale, in
# tmux-256color and xterm-256color alike, goes out as the Latin-1 bytes
# themselves in a Latin-1 locale, and as '?' in the C locale, whose character
# set has no such letters; frames stay line drawing; the screen dump keeps
# the Latin-1 bytes in every locale; status 0 and the line settings as found
# after each run.
#   latin1_e2e.sh FORMSDEMO PANELP_CNF DEMO_SCR
set -euo pipefail
source "$(dirname "$0")/common.sh" "$@"

frame_re="(┌|lq)(─|q)+ formsdemo show"
latin1="Caf"$'\xe9'" de l'"$'\xc9'"toile"

# show LOCALE TERM TEXT: the panel in that locale and terminal shows TEXT.
show() {
  local locale=$1 term=$2 text=$3
  th_start latin1 "$work" -- env LC_ALL="$locale" TERM="$term" PRINTSCREEN="cat > $work/dump" \
    "$formsdemo" show --screen "$screen"
  th_wait_text "Press any key to end." || fail "$locale $term: the show panel did not show"
  # The fields, the frame and the prompt go out in one refresh, in the
  # order curses chooses: all of them once the program waits for a key.
  th_idle || fail "$locale $term: formsdemo show never waited for a key"
  local shown
  shown=$(th_capture)
  grep -qF -- "$text" <<<"$shown" || {
    grep -F "Latin-1 text" -A1 <<<"$shown" >&2 || true
    fail "$locale $term: no \"$text\" on the screen"
  }
  grep -Eq "$frame_re" <<<"$shown" || fail "$locale $term: no frame with its title"
  dump "$work/shown"
  LC_ALL=C grep -qF -- "$latin1" "$work/shown" || fail "$locale $term: the dump does not hold the Latin-1 bytes"
  th_send Space
  th_wait_exit 10 || fail "$locale $term: formsdemo show did not end after a key"
  [ "$TH_STATUS" = 0 ] || fail "$locale $term: status $TH_STATUS"
  th_stty_same || fail "$locale $term: stty -g changed"
  th_stop
}

for term in tmux-256color xterm-256color; do
  show C.UTF-8 "$term" "Café de l'Étoile"
done
show C tmux-256color "Caf? de l'?toile"

# A Latin-1 locale of our own (the machine need not have one installed):
# tmux reads what a pane writes as UTF-8, so the bytes the program sends are
# recorded by script(1) between the program and the pane.
mkdir -p "$work/locale"
localedef -i fr_CA -f ISO-8859-1 "$work/locale/fr_CA.ISO-8859-1" 2>"$work/localedef.err" ||
  [ -d "$work/locale/fr_CA.ISO-8859-1" ] || { cat "$work/localedef.err" >&2; fail "localedef failed"; }
th_start latin1 "$work" -- env LOCPATH="$work/locale" LC_ALL=fr_CA.ISO-8859-1 TERM=tmux-256color \
  script -q -e -c "$(printf '%q ' "$formsdemo" show --screen "$screen")" "$work/sent"
th_wait_text "Press any key to end." || fail "Latin-1 locale: the show panel did not show"
th_send Space
th_wait_exit 10 || fail "Latin-1 locale: formsdemo show did not end after a key"
[ "$TH_STATUS" = 0 ] || fail "Latin-1 locale: status $TH_STATUS"
th_stty_same || fail "Latin-1 locale: stty -g changed"
LC_ALL=C grep -qF -- "$latin1" "$work/sent" || fail "Latin-1 locale: the Latin-1 bytes were not sent as they are"
LC_ALL=C grep -qF -- "Caf"$'\xc3' "$work/sent" && fail "Latin-1 locale: UTF-8 sent to a Latin-1 terminal"
th_stop
echo "formsdemo show in Latin-1 and UTF-8: all good"
