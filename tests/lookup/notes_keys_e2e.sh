#!/usr/bin/env bash
# The notes box keeps exactly what the clerk sees, in a real terminal of the
# TERM given (tmux-256color or xterm-256color) in a UTF-8 locale, each burst
# of keys sent at once as a fast typist or a paste sends it:
# - keys typed after a key that closes the box (Enter on an empty row with
#   only empty rows below, Tab, Shift+Tab, Escape, Up on the first row, Down
#   past the last, End at the end of the text, F10) go with the box: the list
#   below does nothing with them, and the note saved is what the box showed;
#   the florist's and the facility's box alike;
# - Escape on the florist list's F1 box closes the box and leaves the list
#   up;
# - a full box refuses, with the bell, the letter, the line break or the
#   word carried down that would take the note past the 399 characters it
#   keeps: a paste stops there and the box shows what is saved;
# - a character the notes file cannot hold (outside Latin-1) is refused with
#   the bell, one for each, and the rest of the paste is kept.
# Each note is read back from the notes file (isamcheck --dump).
#   notes_keys_e2e.sh DIRMILL SHOPSEEK GENRELEASE MKNOTES PANELP_CNF DIR_SCR ISAMCHECK TERM
set -uo pipefail
isamcheck=$(realpath "$7")
term=$8
source "$(dirname "$0")/book.sh"
mapfile -t codes < <(cut -c5-13 "$tmp/rel/2026ndj/dav/shopmaster.txt" | sort -u)
[ "${#codes[@]}" -ge 12 ] || { fail "fewer than twelve florists in the sample"; book_done "notes keys"; }
editor="Notes shared by every user"
source "$(dirname "$0")/notes_box.sh"

florist_open() {  # florist_open CODE: a code search, the florist's notes open
  notes_start "$1" "Florist Search" --search_type=FloristByZip && book_notes_open "$1"
}
florist_leave() {
  th_send Escape
  th_wait_text "Florist Search" 10 || fail "$1: the list not left"
  th_idle
  th_send Escape
  book_finish "$1"
}
facility_open() {
  notes_start facility "Select a Facility" --search_type=Facility "--output_filename=$tmp/pick.txt" || return 1
  th_send n
  th_wait_text "$editor" 10 || { fail "facility: no notes editor"; return 1; }
  th_idle
}
facility_leave() {
  th_send Escape
  book_finish "$1"
}

# check WHAT KIND WANT: after a box closed (or left full with F10): the box
# is gone, the list under it as it was, the note saved is WANT.
check_saved() {  # check_saved WHAT KIND WANT
  local what=$1 kind=$2 want=$3 file offset got
  if [ "$kind" = florist ]; then file=fnotdat.pos offset=14; else file=hnotdat.hsp offset=11; fi
  th_idle
  th_hides "$editor" || { fail "$what: the notes box is up again"; th_capture >&2; }
  "${kind}_leave" "$what"
  got=$(saved_text "$file" "$offset") || { fail "$what: the notes file: $got"; return; }
  [ "$got" = "$want" ] || fail "$what: the note saved is '${got//$'\r'/\\r}', not '${want//$'\r'/\\r}'"
}

# --- keys after a key that closes the box -------------------------------------------
# name|keys sent at once (tmux key names; text words in single quotes)|the note saved
closing=(
  "Enter on an empty row|'Back door only' Enter Enter 'Call Ann first' F10|Back door only"
  "Enter, then another line|'Back door only' Enter Enter 'Ask for Pat' F10|Back door only"
  "Tab|'Call Ann' Tab 'n first' F10|Call Ann"
  "Shift+Tab|'Call Ann' BTab 'n first' F10|Call Ann"
  # (Escape and a letter sent at once are Alt with the letter: an arrow here.)
  "Escape|'Call Ann' Escape Up 'n first' F10|Call Ann"
  "Up on the first row|'Call Ann' Up 'n first' F10|Call Ann"
  "Down past the last row|'Call Ann' Down Down Down Down Down Down Down 'n first' F10|Call Ann"
  "End at the text's end|'Call Ann' End End 'now' F10|Call Ann"
  "F10|'Call Ann' F10 'n first' F10|Call Ann"
)
i=0
for c in "${closing[@]}"; do
  IFS='|' read -r name keys want <<<"$c"
  what="$term florist notes, $name"
  code=${codes[$i]}
  i=$((i + 1))
  florist_open "$code" || continue
  eval "th_send $keys"
  th_idle
  th_shows "Flstcd=$code" || { fail "$what: the list is gone"; th_capture >&2; }
  check_saved "$what" florist "$want"
done

what="$term facility notes, Enter on an empty row"
if facility_open; then
  th_send 'Back door only' Enter Enter 'Call Ann first' F10
  th_idle
  th_shows "Select a Facility" || { fail "$what: the list is gone"; th_capture >&2; }
  check_saved "$what" facility "Back door only"
fi

# --- Escape on the florist list's F1 box --------------------------------------------
code=${codes[$i]}
i=$((i + 1))
what="$term F1 box, Escape"
if notes_start f1 "Florist Search" --search_type=FloristByZip; then
  th_send "$code" F10
  th_wait_text "Flstcd=$code" 10 || fail "$what: no code search"
  th_idle
  th_send F1
  th_wait_text "Keys of the florist list" 10 || fail "$what: no F1 box"
  th_idle
  th_send Escape
  th_idle
  th_hides "Keys of the florist list" || fail "$what: the box stayed"
  th_shows "Flstcd=$code" || { fail "$what: the list was left too"; th_capture >&2; }
  florist_leave "$what"
fi

# --- a full box ----------------------------------------------------------------------
# 500 letters without a blank: six rows of 60 and 33 on the last, with the
# five CRs between them the 399 characters the note keeps.
letters=$(python3 -c 'import string; print((string.ascii_lowercase * 20)[:500])')
want=$(python3 -c 'import sys; t = sys.argv[1][:393]; print("\r".join(t[i:i + 60] for i in range(0, 393, 60)), end="")' "$letters")
# Some 5,000 characters of sentences: words carried down, the box full.
sentences=$(python3 -c 'print(" ".join("Sentence %d of the note, long enough to wrap." % i for i in range(110)))')

# full WHAT KIND FIRST-ROW TEXT [WANT]: TEXT pasted; the box shows the note
# saved, within 399 characters (and WANT when given), with a bell.
full() {
  local what=$1 kind=$2 first=$3 text=$4 want=${5-} shown
  th_tmux set-buffer -- "$text"
  th_tmux paste-buffer -t th
  th_idle
  shown=$(box_text "$first")
  [ -z "$want" ] || [ "$shown" = "$want" ] || fail "$what: the box shows '${shown//$'\r'/\\r}'"
  [ "${#shown}" -le 399 ] || fail "$what: the box shows ${#shown} characters"
  [ "$(bells)" -ge 1 ] || fail "$what: no bell"
  th_send F10
  check_saved "$what" "$kind" "$shown"
}
code=${codes[$i]}
i=$((i + 1))
florist_open "$code" && full "$term florist notes, 500 letters" florist 8 "$letters" "$want"
code=${codes[$i]}
i=$((i + 1))
florist_open "$code" && full "$term florist notes, 5,000 characters of sentences" florist 8 "$sentences"
facility_open && full "$term facility notes, 500 letters" facility 6 "$letters" "$want"

# --- characters outside Latin-1 --------------------------------------------------------
code=${codes[$i]}
i=$((i + 1))
what="$term florist notes, characters outside Latin-1"
if florist_open "$code"; then
  th_send -l "Price 5€ – “quote” ‘x’ end Ω 🌹 ok"
  th_idle
  shown=$(box_text 8)
  [ "$shown" = "Price 5  quote x end   ok" ] || fail "$what: the box shows '$shown'"
  [ "$(bells)" = 8 ] || fail "$what: $(bells) bells for the 8 characters refused"
  th_send F10
  check_saved "$what" florist "Price 5  quote x end   ok"
fi

book_done "notes keys in $term"
