#!/usr/bin/env bash
# Keys typed ahead never act on a screen the clerk has not seen, in a real
# terminal of the TERM given in a UTF-8 locale: each burst sent as one
# send-keys, each paste as one paste-buffer, with -p (a bracketed paste) and
# without. The result file, the note (isamcheck --dump) and the screen are
# read back.
# - zip: a burst or an unbracketed paste that picks a city from the "Select
#   a city for <zip>" list goes no further: no search, no florist written,
#   nothing typed into the panel; a bracketed paste on the list picks
#   nothing and rings once; a key typed once the panel shows acts on it; a
#   bracketed paste into a field is typed into it without its marks.
# - paste: 200 KB of paragraphs pasted into the notes box: unbracketed, the
#   box closes at the first blank line, the first paragraph is saved and the
#   rest of the paste dropped; bracketed, the paste is text, the box keeps
#   what fits, rings once and stays open until the clerk's F10 saves it;
#   either way the list is left as it was and no florist written; a
#   bracketed paste of 390 letters is saved whole, one of 500 kept to 399
#   with one bell (unbracketed, one for each letter refused); a paste mark
#   without its pair neither hangs nor types; the paste mode is off at the
#   end, on a stop signal and around a suspend.
#   typed_ahead_e2e.sh DIRMILL SHOPSEEK GENRELEASE MKNOTES PANELP_CNF DIR_SCR ISAMCHECK TERM zip|paste
set -uo pipefail
isamcheck=$(realpath "$7")
term=$8
part=$9
BOOK_SECOND_CITY="ZZ SECOND TOWN"
source "$(dirname "$0")/book.sh"
source "$(dirname "$0")/notes_box.sh"
result=$tmp/result.txt
editor="Notes shared by every user"

# The search panel's inputs by screen row.
code_row=5 city_row=6 zip_row=8 minimum_row=9 day_row=10

if [ "$part" = zip ]; then
  zip=$(summary sample.zip)
  first_city=$(cat "$tmp/zip_city.txt")
  # cities_listed WHAT: the zip typed into the city field lists its cities.
  cities_listed() {
    rm -f "$result"
    notes_start "$1" "Florist Search" --search_type=FloristByZip "--output_filename=$result" || return 1
    th_send Down
    th_idle
    th_send -l "$zip"
    th_send Enter
    th_wait_text "Select a city for" 10 || { fail "$1: no list of the zip's cities"; th_capture >&2; return 1; }
    th_idle
  }
  # name|burst|the city taken|the minimum field
  bursts=(
    "Enter F10 Enter|Enter F10 Enter|$first_city|"
    "Down Enter 45|Down Enter 4 5|$BOOK_SECOND_CITY|"
  )
  for b in "${bursts[@]}"; do
    IFS='|' read -r name keys city minimum <<<"$b"
    what="$term, $name on the zip's cities"
    cities_listed "$what" || continue
    # shellcheck disable=SC2086
    th_send $keys
    th_idle
    th_hides "Select a city for" || fail "$what: the list stayed"
    th_hides "Florist Lookup" || fail "$what: a search ran"
    wait_field "$city_row" "$city" "$what: the city"
    wait_field "$minimum_row" "$minimum" "$what: the minimum"
    leave "$what" 1
  done

  # Enter and 45 pasted on the list: unbracketed, the paste goes no further
  # than the pick; bracketed, it is no key for the list (one bell).
  for flag in "" -p; do
    what="$term, Enter and 45 pasted ${flag:-without -p} on the zip's cities"
    cities_listed "$what" || continue
    th_tmux set-buffer -- $'\r45'
    # shellcheck disable=SC2086
    th_tmux paste-buffer $flag -t th
    th_idle
    if [ "$flag" = -p ]; then
      th_shows "Select a city for" || fail "$what: the list is gone"
      [ "$(bells)" = 1 ] || fail "$what: $(bells) bells, not one"
      leave "$what" 2
      continue
    fi
    th_hides "Select a city for" || fail "$what: the list stayed"
    wait_field "$city_row" "$first_city" "$what: the city"
    wait_field "$minimum_row" "" "$what: the minimum"
    leave "$what" 1
  done

  what="$term, a key typed once the panel shows"
  if cities_listed "$what"; then
    th_send Enter
    th_idle
    th_send 4 5
    wait_field "$minimum_row" 45 "$what: the minimum"
    leave "$what" 1
  fi

  what="$term, a bracketed paste into the city field"
  rm -f "$result"
  if notes_start "$what" "Florist Search" --search_type=FloristByZip "--output_filename=$result"; then
    th_send Down
    th_idle
    th_tmux set-buffer -- "Bristol"
    th_tmux paste-buffer -p -t th
    th_idle
    wait_field "$city_row" Bristol "$what: the city"
    [ "$(bells)" = 0 ] || fail "$what: $(bells) bells"
    leave "$what" 1
  fi
  book_done "typed ahead on the zip's cities in $term"
  exit 0
fi

mapfile -t codes < <(cut -c5-13 "$tmp/rel/2026ndj/dav/shopmaster.txt" | sort -u)
[ "${#codes[@]}" -ge 8 ] || { fail "fewer than eight florists in the sample"; book_done "typed ahead"; }
i=0
notes_open() {  # notes_open WHAT: a code search, the next florist's notes open
  code=${codes[$i]}
  i=$((i + 1))
  rm -f "$result"
  notes_start "$1" "Florist Search" --search_type=FloristByZip "--output_filename=$result" && book_notes_open "$code"
}
# closed WHAT WANT: the box has closed, the list under it as it was; the run
# left writes nothing and the note saved is WANT.
closed() {  # closed WHAT WANT
  local got
  th_idle
  th_hides "$editor" || { fail "$1: the notes box is up"; th_capture >&2; }
  th_shows "Flstcd=$code" || { fail "$1: the list is gone"; th_capture >&2; }
  th_send Escape
  th_wait_text "Florist Search" 10 || fail "$1: the list not left"
  wait_field "$code_row" "$code" "$1: the code"
  for row in "$city_row" "$zip_row" "$day_row"; do wait_field "$row" "" "$1: row $row"; done
  leave "$1" 1
  got=$(saved_text fnotdat.pos 14) || { fail "$1: the notes file: $got"; return; }
  [ "$got" = "$2" ] || fail "$1: the note saved is '${got//$'\r'/\\r}', not '${2//$'\r'/\\r}'"
}
# The rows of 60 that the box wraps a text without blanks into.
rows_of() { python3 -c 'import sys; t = sys.argv[1]; print("\r".join(t[i:i + 60] for i in range(0, len(t), 60)), end="")' "$1"; }
# The last paste mode the program set in its output: h on, l off.
paste_mode() { grep -ao $'\e\\[?2004[hl]' "$tmp/out.$n" | tail -1 | tail -c 2; }
mode_is() { [ "$(paste_mode)" = "$1" ]; }

# --- 200 KB of paragraphs -----------------------------------------------------------
python3 -c '
import sys
text, n = [], 0
while sum(map(len, text)) < 200 * 1024:
    n += 1
    text.append("Paragraph %d: deliver to the back door, call Ann first, ring twice and wait.\n\n" % n)
open(sys.argv[1], "w").write("".join(text))' "$tmp/paragraphs.txt"
# The box wraps the first paragraph at its last blank within 60 columns.
first="Paragraph 1: deliver to the back door, call Ann first, ring"$'\r'"twice and wait."
# Bracketed, its seven rows keep two paragraphs with their blank lines and
# the first row of the third.
third=${first%%$'\r'*}
kept="$first"$'\r\r'"${first/1:/2:}"$'\r\r'"${third/1:/3:}"
for flag in "" -p; do
  what="$term, 200 KB of paragraphs pasted ${flag:-without -p}"
  notes_open "$what" || continue
  th_tmux load-buffer "$tmp/paragraphs.txt"
  # shellcheck disable=SC2086
  th_tmux paste-buffer $flag -t th
  th_idle
  if [ "$flag" = -p ]; then
    [ "$(bells)" = 1 ] || fail "$what: $(bells) bells, not one"
    shown=$(box_text 8)
    [ "$shown" = "$kept" ] || fail "$what: the box shows '${shown//$'\r'/\\r}'"
    th_send F10
    closed "$what" "$kept"
  else
    closed "$what" "$first"
  fi
done

# --- bracketed pastes of letters ------------------------------------------------------
letters=$(python3 -c 'import string; print((string.ascii_lowercase * 20)[:500])')
declare -A bells_of
for c in "390 -p" "500 -p" "500 plain"; do
  read -r count flag <<<"$c"
  [ "$flag" = -p ] || flag=""
  what="$term, $count letters pasted ${flag:-without -p}"
  notes_open "$what" || continue
  th_tmux set-buffer -- "${letters:0:count}"
  # shellcheck disable=SC2086
  th_tmux paste-buffer $flag -t th
  th_idle
  if [ "$count" = 390 ]; then want=$(rows_of "${letters:0:390}"); else want=$(rows_of "${letters:0:393}"); fi
  shown=$(box_text 8)
  [ "$shown" = "$want" ] || fail "$what: the box shows '${shown//$'\r'/\\r}'"
  bells_of[$count$flag]=$(bells)
  th_send F10
  closed "$what" "$want"
done
[ "${bells_of[390-p]-}" = 0 ] || fail "$term: ${bells_of[390-p]-} bells for 390 letters"
[ "${bells_of[500-p]-}" = 1 ] && [ "${bells_of[500]-0}" -ge 2 ] ||
  fail "$term: ${bells_of[500-p]-} bells for 500 letters bracketed, ${bells_of[500]-} without"

# --- marks without their pair ---------------------------------------------------------
what="$term, an end mark alone, a start mark with no end"
if notes_open "$what"; then
  th_send -l ab
  th_send -H 1b 5b 32 30 31 7e
  th_send -l cd
  th_send -H 1b 5b 32 30 30 7e
  th_send -l ef
  th_idle
  shown=$(box_text 8)
  [ "$shown" = abcdef ] || fail "$what: the box shows '$shown'"
  [ "$(bells)" = 0 ] || fail "$what: $(bells) bells"
  # The paste is taken as cut off once its bytes have stopped that long: the
  # keys after it are the clerk's. The program has slept longer than that
  # in one sleep since it read the last of them.
  th_idle_past 1.5
  th_send F10
  closed "$what" abcdef
fi

# --- the paste mode given back -----------------------------------------------------------
what="$term, a suspend and an end"
if notes_start "$what" "Florist Search" --search_type=FloristByZip "--output_filename=$result"; then
  th_kill TSTP
  th_poll 10 grep -qa $'\e\\[?2004l' "$tmp/out.$n" || fail "$what: the paste mode left on at the suspend"
  th_kill CONT
  th_poll 10 mode_is h || fail "$what: the paste mode not on again"
  th_idle
  th_send Escape
  book_finish "$what"
  th_poll 10 mode_is l || fail "$what: the paste mode left on at the end"
fi
what="$term, a stop signal"
if notes_start "$what" "Florist Search" --search_type=FloristByZip "--output_filename=$result"; then
  th_kill TERM
  book_finish "$what" 1
  th_poll 10 mode_is l || fail "$what: the paste mode left on"
fi

book_done "typed ahead and pasted into the notes box in $term"
