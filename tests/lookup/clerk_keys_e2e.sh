#!/usr/bin/env bash
# The clerk's keys on the search panel in a real terminal, on the sample
# book, in the TERM given (tmux-256color or xterm-256color), the bytes sent
# raw as terminals send them:
# - End and Home in each of their encodings (CSI 4~ and 1~, 8~ and 7~, CSI
#   F and H, SS3 F and H, with Ctrl) keep the text to edit, whatever the
#   terminal description names; Delete and Insert as CSI 3~ and 2~; a
#   sequence that names no key changes nothing and ends nothing;
# - accented letters typed in a UTF-8 locale reach the fields as Latin-1
#   (an upper-case field gives the capital), one outside Latin-1 is
#   dropped, one whose two bytes come in two reads is one letter (a resize
#   between them too), a first byte whose rest never comes is dropped
#   whole; in a Latin-1 locale likewise from its own bytes;
# - Alt+P then x or Down, Alt+B then Down, each sent in one write, open the
#   product browser and the facility list as typed slowly, and the run goes
#   on; Escape then Enter or Tab in one write are both keys, on a message
#   box and after a field's F1 box;
# - a minimum the field cannot read, or a negative one, holds the clerk in
#   the field with a message saying what the field takes, on Down, Up and
#   F10 alike; a letter typed there is refused with the same message;
# - the delivery day shows, once left, the letter and the weekday the
#   search will use (only the first letter counts); a letter of no day is
#   refused;
# - F10 checks what the command line gave as leaving its field would (a
#   negative minimum refused, a zip given as the city filled in as the
#   place it names), and no field the clerk never entered (the minimum
#   stays blank);
# - status 0 and the line settings as found after every run.
#   clerk_keys_e2e.sh DIRMILL SHOPSEEK GENRELEASE MKNOTES PANELP_CNF DIR_SCR TERM
set -uo pipefail
term=${7:-tmux-256color}
source "$(dirname "$0")/book.sh"
zip=$(summary sample.zip)
city=$(summary sample.city.name)
state=$(summary sample.city.state)
[ -n "$zip" ] && [ -n "$city" ] && [ -n "$state" ] || { echo "the book has no sample city"; exit 1; }
n=0

start() {  # start [ENV...] -- : shopseek on the search panel, prefilled
  n=$((n + 1))
  book_start "clerkkeys_$n" "Florist Search" -- env "TERM=$term" LANG=C.UTF-8 LC_ALL=C.UTF-8 "$@" \
    "$shopseek" --search_type=FloristByZip "--postcd=$zip" "--state=$state" "--city=$city"
}
start_with() {  # start_with OPTIONS...: shopseek on the search panel, given those options
  n=$((n + 1))
  book_start "clerkkeys_$n" "Florist Search" -- env "TERM=$term" LANG=C.UTF-8 LC_ALL=C.UTF-8 \
    "$shopseek" --search_type=FloristByZip "$@"
}
raw() { th_send -l -- "$1"; }
still_running() {  # still_running WHAT
  [ ! -s "$TH_WORK/status" ] || fail "$1: the run ended (status $(cat "$TH_WORK/status"))"
}

# --- Home, End, Delete, Insert as terminals send them -------------------------------
start
th_send Down
wait_in "The delivery city" "$term city"
encodings=(
  $'\e[4~|\e[1~|CSI 4~ and 1~'
  $'\e[8~|\e[7~|CSI 8~ and 7~'
  $'\e[F|\e[H|CSI F and H'
  $'\eOF|\eOH|SS3 F and H'
  $'\e[1;5F|\e[1;5H|Ctrl+End and Ctrl+Home'
)
for e in "${encodings[@]}"; do
  IFS='|' read -r end home what <<<"$e"
  what="$term $what"
  was=$(field 6)
  raw "$end"
  raw X
  wait_field 6 "${was}X" "$what: End then X" || th_capture >&2
  raw "$home"
  raw Z
  wait_field 6 "Z${was:1}X" "$what: Home then Z" || th_capture >&2
  still_running "$what"
  # Up and Down: a new edit of the city, the cursor at its start.
  th_send Up Down
  wait_in "The delivery city" "$what: back in the city"
done
was=$(field 6)
raw $'\e[3~'
wait_field 6 "${was:1}" "$term Delete as CSI 3~"
raw $'\e[2~'
wait_field 6 " ${was:1}" "$term Insert as CSI 2~"
# Sequences that name no key: nothing happens, the run goes on.
th_send Up Down
wait_in "The delivery city" "$term unknown sequences: back in the city"
was=$(field 6)
for s in $'\e[99~' $'\e[42;7~' $'\eOa'; do raw "$s"; done
raw $'\e[4~'
raw Q
wait_field 6 "${was}Q" "$term after unknown sequences, End then Q" || th_capture >&2
still_running "$term unknown sequences"
th_shows "Florist Search" || fail "$term unknown sequences: the panel is gone"
# A lone Escape still ends the run.
th_send Escape
book_finish "$term Home and End"

# --- accented letters in a UTF-8 locale ---------------------------------------------
start
wait_in "or a part of the shop's name" "$term code"
raw "québec ÿ"
wait_field 5 "QUÉBEC ÿ" "$term code field (upper case) after québec ÿ" || th_capture >&2
th_send Down
wait_in "The delivery city" "$term city (UTF-8)"
# The euro sign has no Latin-1 byte: dropped with the bell.
raw "Café€x"
wait_field 6 "Caféx" "$term city field after Café€x" || th_capture >&2
# A new edit of the city, emptied, and Montr typed.
city_again() {  # city_again WHAT
  th_send Up Down
  wait_in "The delivery city" "$1: back in the city"
  clear_field
  wait_field 6 "" "$1: the city emptied"
  raw Montr
}
now_us() { echo "${EPOCHREALTIME//[!0-9]/}"; }
# An e acute in two reads (a slow link): its first byte, then, once the
# program waits for the rest, the rest: one letter in the field. The rest
# is waited for a second (the paste's cut-off) after the program read the
# first, and again after a resize meanwhile, which must come within the
# first wait: where the machine took most of a second to resize the window
# or to send the rest, the try tells nothing and is made again.
#   two_reads WHAT [between]: with `between`, the window is resized once
#   the program waits for the rest, and the rest sent after that.
two_reads() {
  local what=$1 between=${2:-} try sent took resized=0
  for try in 1 2 3 4 5 6; do
    city_again "$what"
    sent=$(now_us)
    th_send -H c3
    th_idle
    if [ -n "$between" ]; then
      th_tmux resize-window -t th -x $((81 + try)) -y 25
      resized=$(($(now_us) - sent))
      sent=$(now_us)
    fi
    th_send -H a9
    th_tmux display -p -t th '' >/dev/null
    took=$(($(now_us) - sent))
    raw al
    th_idle
    field_is 6 "Montréal" && break
    if { [ "$took" -lt 800000 ] && [ "$resized" -lt 800000 ]; } || [ "$try" = 6 ]; then
      fail "$what: the city reads '$(field 6)' (the rest sent $((took / 1000)) ms after the wait for it began${between:+, the resize $((resized / 1000)) ms after the first byte})"
      break
    fi
  done
  [ -z "$between" ] || th_tmux resize-window -t th -x 80 -y 25
}
two_reads "$term e acute in two reads"
# The window resized meanwhile: the screen painted again, the letter whole.
two_reads "$term e acute parted by a resize" resize
# A first byte whose rest never comes: dropped whole once the program is
# past its wait for the rest (it has slept longer than that in one sleep),
# and the key typed after it is the next letter, no byte in between.
what="$term a first byte whose rest never comes"
city_again "$what"
th_send -H c3
th_idle_past 1.5
raw x
wait_field 6 "Montrx" "$what" || th_capture >&2
still_running "$what"
th_send Escape
book_finish "$term UTF-8 letters"

# --- Alt+P and Alt+B with keys behind them, in one write ----------------------------
# Typed ahead while the program is busy, or joined by a slow link: Alt+P then
# x or Down opens the product browser, Alt+B then Down the facilities of the
# city, as the same keys typed slowly do; the run goes on, and Escape leaves
# the box and then the run.
# keys sent at once|what opens
for b in "M-p x|Product Browser" "M-p Down|Product Browser" "M-b Down|Select a Facility in $city, $state"; do
  IFS='|' read -r keys opens <<<"$b"
  read -ra send <<<"$keys"
  what="$term $keys in one write"
  start
  th_send "${send[@]}"
  th_idle
  still_running "$what"
  th_wait_text "$opens" 10 || { fail "$what: never showed $opens"; th_capture >&2; }
  th_send Escape
  th_wait_gone "$opens" 10 || fail "$what: Escape did not leave $opens"
  wait_in "or a part of the shop's name" "$what: back on the panel"
  th_send Escape
  book_finish "$what"
done

# --- Escape and a key with no Alt form, in one write -------------------------------
# Only letters and digits have an Alt form: Escape and Enter, Tab or any
# other key in one write is Escape, then that key, as typed slowly. On the
# message box that waits for Enter, Escape does nothing and Enter closes it.
invalid_state="Invalid state or province abbreviation"
what="$term Escape Enter in one write on a message box"
start_with --state=ZZ
th_send F10
th_wait_text "$invalid_state" 10 || { fail "$what: no message for the state ZZ"; th_capture >&2; }
th_idle
th_send Escape Enter
th_idle
still_running "$what"
th_wait_gone "$invalid_state" 10 || fail "$what: the message box still waits"
wait_in "F1 lists the states and provinces" "$what: held in the state"
th_send Escape
book_finish "$what"
# A field's F1 box: Escape closes it, and the keys after it do their own
# work in the field (Enter and Tab move on to the city, a space or a sign is
# typed).
# keys sent at once after F1|where the cursor is then|the code field then
for b in "Escape Enter|The delivery city|" "Escape Tab|The delivery city|" \
  "Escape Space x|or a part of the shop's name| X" "Escape . x|or a part of the shop's name|.X"; do
  IFS='|' read -r keys cursor code <<<"$b"
  read -ra send <<<"$keys"
  what="$term F1, then $keys in one write"
  start
  wait_in "or a part of the shop's name" "$what: in the code"
  th_send F1
  th_wait_text "ROSE lists every shop" 10 || { fail "$what: no help box"; th_capture >&2; }
  th_idle
  th_send "${send[@]}"
  th_wait_gone "ROSE lists every shop" 10 || fail "$what: the help box stayed"
  wait_in "$cursor" "$what: the cursor"
  wait_field 5 "$code" "$what: the code field"
  still_running "$what"
  th_send Escape
  book_finish "$what"
done

# --- a key's bytes parted by a resize, over a slow link ---------------------------
# ESC [ or ESC O, the window resized, then B, 4 ms apart (within the
# library's wait for the rest of a key): Down, the cursor goes to the city
# and the run goes on, where ESC was read alone (the run ended) and then B.
# The link says how long the bytes took: where the machine stretched the
# pauses toward that wait (50 ms), the try tells nothing and is made again.
TH_LINK=$tmp/link
for sent in "1b5b|ESC [" "1b4f|ESC O"; do
  IFS='|' read -r bytes name <<<"$sent"
  what="$term $name, a resize, B"
  for try in 1 2 3 4 5 6; do
    rm -f "$TH_LINK" "$TH_LINK.done"
    n=$((n + 1))
    TH_COLS=81 book_start "clerkkeys_$n" "Florist Search" -- env "TERM=$term" LANG=C.UTF-8 LC_ALL=C.UTF-8 \
      python3 "$TH_DIR/slow_link.py" "$TH_LINK" \
      "$shopseek" --search_type=FloristByZip "--postcd=$zip" "--state=$state" "--city=$city"
    wait_in "or a part of the shop's name" "$what: in the code"
    th_link "$bytes" pause=4 resize pause=4 42 || { fail "$what: the slow link"; break; }
    th_idle
    if [ ! -s "$TH_WORK/status" ] && help_has "The delivery city"; then break; fi
    if [ "$TH_LINK_TOOK" -lt 30 ] || [ "$try" = 6 ]; then
      if [ -s "$TH_WORK/status" ]; then
        fail "$what: the run ended, status $(cat "$TH_WORK/status") (the bytes took $TH_LINK_TOOK ms)"
      else
        fail "$what: the cursor is not in the city (help line: $(help_line); the bytes took $TH_LINK_TOOK ms)"
      fi
      break
    fi
    [ -s "$TH_WORK/status" ] || th_send Escape
    book_finish "$what, try $try"
  done
  [ -s "$TH_WORK/status" ] || th_send Escape
  book_finish "$what"
done

# --- F10, y and Enter in one write: the question waits for its answer -----------
# A city nobody serves whose note names another: F10 searches and asks
# "Search CITY, ST Y/N ?". The y and Enter sent with F10 were typed before
# the question showed: they answer nothing, and it waits. The key typed once
# it shows answers it: n says no florists were found, y lists the named
# city's florists; either way the panel comes back and no result is written.
see=$(summary notes.see) target=$(summary notes.see.target) see_state=$(summary notes.state)
question="Search $target, $see_state Y/N ?"
# answer|what shows then|the key that leaves it
for answer in "n|No florists found.|Enter" "y|Florist Lookup|Escape"; do
  IFS='|' read -r key shows leave <<<"$answer"
  what="$term F10 y Enter in one write, then $key on the question"
  rm -f "$tmp/result.txt"
  start_with "--city=$see" "--state=$see_state" "--output_filename=$tmp/result.txt"
  th_send F10 y Enter
  th_wait_text "$question" 10 || { fail "$what: no question"; th_stop; continue; }
  th_idle
  if th_hides "$question" || th_shows "Florist Lookup"; then
    fail "$what: the question was answered before it showed"
    th_capture >&2
    th_stop
    continue
  fi
  th_send "$key" Enter
  th_wait_text "$shows" 10 || { fail "$what: $key typed once it showed did not answer it"; th_stop; continue; }
  th_idle
  th_send "$leave"
  wait_in "or a part of the shop's name" "$what: back on the panel"
  th_send Escape
  book_finish "$what"
  [ ! -e "$tmp/result.txt" ] || fail "$what: a result was written"
done

# --- accented letters in a Latin-1 locale ----------------------------------------
# A Latin-1 locale of our own (the machine need not have one installed),
# and a Latin-1 terminal between tmux (UTF-8) and shopseek.
mkdir -p "$tmp/locale"
localedef -i fr_CA -f ISO-8859-1 "$tmp/locale/fr_CA.ISO-8859-1" 2>"$tmp/localedef.err" ||
  [ -d "$tmp/locale/fr_CA.ISO-8859-1" ] || { cat "$tmp/localedef.err" >&2; fail "localedef failed"; }
n=$((n + 1))
book_start "clerkkeys_$n" "Florist Search" -- env "TERM=$term" LOCPATH="$tmp/locale" LC_ALL=fr_CA.ISO-8859-1 \
  python3 "$(dirname "$0")/latin1_terminal.py" \
  "$shopseek" --search_type=FloristByZip "--postcd=$zip" "--state=$state" "--city=$city"
wait_in "or a part of the shop's name" "$term code (Latin-1)"
raw "québec"
wait_field 5 "QUÉBEC" "$term Latin-1 code field after québec" || th_capture >&2
th_send Down
wait_in "The delivery city" "$term city (Latin-1)"
raw "Café"
wait_field 6 "Café" "$term Latin-1 city field after Café" || th_capture >&2
th_send Escape
book_finish "$term Latin-1 letters"

# --- a minimum the field cannot read ------------------------------------------------
takes="The order's total, delivery included, in dollars: 45.00."
start
th_send Down Down Down Down
wait_in "The lowest order total" "$term minimum"
for typed in 15123-4567 1234567.89 -5; do
  raw "$typed"
  wait_field 9 "$typed" "$term minimum typed $typed"
  for key in Down Up F10; do
    th_send "$key"
    th_wait_text "Refused. $takes" 10 || { fail "$term $typed, $key: no message"; th_capture >&2; }
    box_key Enter
    th_wait_gone "Refused." 10 || fail "$term $typed, $key: the message stayed"
    wait_in "The lowest order total" "$term $typed, $key: held in the minimum"
    # A negative amount reads, it shows in the field's own form.
    field_is 9 "$typed" || field_is 9 "${typed/-/-\$}.00" || fail "$term $typed, $key: the minimum reads '$(field 9)'"
  done
  # The cursor is back at the start of the field held: erase it all.
  clear_field
  wait_field 9 "" "$term minimum cleared"
done
# A letter: refused as it is typed, the field left as it was.
raw a
th_wait_text "Refused. $takes" 10 || { fail "$term minimum typed a: no message"; th_capture >&2; }
box_key Enter
th_wait_gone "Refused." 10 || fail "$term minimum typed a: the message stayed"
wait_in "The lowest order total" "$term a letter refused: held in the minimum"
field_is 9 "" || fail "$term minimum typed a: the minimum reads '$(field 9)'"
raw 25
th_send Down
wait_in "N M T W R F S" "$term a minimum of 25 lets the clerk on"
th_send Escape
book_finish "$term minimum"

# --- the delivery day: what the search will use --------------------------------------
day_takes="The day's letter: N M T W R F S, Sunday to Saturday."
start
th_send Down Down Down Down Down
wait_in "N M T W R F S" "$term day"
# typed|the field once left
for d in "Thursday|T Tuesday" "r|R Thursday" "Sat|S Saturday"; do
  IFS='|' read -r typed shown <<<"$d"
  raw "$typed"
  th_send Down
  wait_in "Alt+P lists products" "$term day $typed: left"
  wait_field 10 "$shown" "$term day typed $typed"
  th_send Up
  wait_in "N M T W R F S" "$term day $typed: back"
done
raw Xmas
th_send Down
th_wait_text "Refused. $day_takes" 10 || { fail "$term day Xmas: no message"; th_capture >&2; }
box_key Enter
th_wait_gone "Refused." 10 || fail "$term day Xmas: the message stayed"
wait_in "N M T W R F S" "$term day Xmas: held in the day"
th_send Escape
book_finish "$term day"

# --- F10: what the command line gave, and what the clerk never entered -------------
# The place given: F10 searches at once, and the minimum stays blank.
start
th_send F10
th_wait_text "Florist Lookup" 10 || fail "$term F10 on the place given: no florist list"
th_idle
th_send Escape
wait_in "or a part of the shop's name" "$term F10 on the place given: back on the panel"
field_is 9 "" || fail "$term F10 on the place given: the minimum never entered reads '$(field 9)'"
th_send Escape
book_finish "$term F10 on the place given"
# A negative minimum given: refused as leaving the field would.
start_with "--postcd=$zip" "--state=$state" "--city=$city" --minimum=-45
th_send F10
th_wait_text "Refused. $takes" 10 || { fail "$term --minimum=-45, F10: no message"; th_capture >&2; }
box_key Enter
wait_in "The lowest order total" "$term --minimum=-45, F10: held in the minimum"
th_hides "Florist Lookup" || fail "$term --minimum=-45, F10: searched"
th_send Escape
book_finish "$term --minimum=-45"
# A zip given as the city: the city, state and zip it names, then the search.
start_with "--city=$zip"
th_send F10
th_wait_text "Florist Lookup" 10 || fail "$term --city=$zip, F10: no florist list"
th_idle
th_send Escape
wait_in "or a part of the shop's name" "$term --city=$zip, F10: back on the panel"
wait_field 8 "$zip" "$term --city=$zip, F10: the zip"
wait_field 7 "$state" "$term --city=$zip, F10: the state"
placed=$(field 6)
[ -n "$placed" ] && [ "$placed" != "$zip" ] || fail "$term --city=$zip, F10: the city reads '$placed'"
th_send Escape
book_finish "$term --city=$zip"

book_done "clerk's keys in $term"
