#!/usr/bin/env bash
# A bracketed paste is text, in a real terminal of the TERM given in a UTF-8
# locale: each paste sent as one tmux paste-buffer -p, then the same text
# without -p, where it is typed key by key and acts as it always has (the
# search runs, the florist is picked, the note is saved, the run ends). The
# result file, the note (isamcheck --dump), the screen and the bells the
# program sent (pipe-pane) are read back.
# - fields: on the search panel a pasted line break moves to the next field
#   and no further than the last; F10, Escape and the other keys in a paste
#   do nothing, so a paste never searches, picks, saves a note or ends the
#   run; 5 KB pasted into a field rings once.
# - boxes: a paste on the florist list, on a message box or on a question
#   does nothing but ring once; the clerk's key after it acts.
# - checks: a pasted line break leaves a field as the Enter typed does,
#   through the field's check: the delivery day, the product, the minimum,
#   the wire service, a place with three more fields, a zip in the city
#   field and a state over its F1 box, each pasted in one run and typed a
#   line at a time in another, end the same (the fields shown, the list's
#   heading and its florists closed on the day, the messages and bells of
#   the refusals, the result file); a paste a check refuses ends there, and
#   the clerk's next key is read.
# - last: a line break pasted in the last field of a panel (the search
#   panel's facility, the product filter's highest price) or in the product
#   code prompt runs the checks the Enter typed runs (the facility list
#   opens) and ends the paste there, with one bell: the rest is dropped,
#   never joined to the field, and the input goes on until the clerk's own
#   Enter, after which each ends as typed.
# - late: an end mark whose rest comes more than the paste's cut-off after
#   its ESC is no text; an end mark cut off after ESC [ or ESC [ 2 0, and
#   then digits typed that only begin its rest (2019, 1234): the digits are
#   the clerk's, in the code field and in the notes box.
# - notes: a paste into the notes box keeps its blank lines and the row an
#   Escape in it stood before; the box stays open until the clerk's F10 or
#   Escape saves what it shows; the clerk's Enter on an empty row still
#   closes it.
#   paste_text_e2e.sh DIRMILL SHOPSEEK GENRELEASE MKNOTES PANELP_CNF DIR_SCR ISAMCHECK TERM fields|boxes|checks|last|late|notes
set -uo pipefail
isamcheck=$(realpath "$7")
term=$8
part=$9
source "$(dirname "$0")/book.sh"
source "$(dirname "$0")/notes_box.sh"
result=$tmp/result.txt
editor="Notes shared by every user"
zip=$(summary sample.zip)
city=$(summary sample.city.name)
state=$(summary sample.city.state)
code=$(summary sample.florist)
code=${code:0:2}-${code:2}   # as the list shows it
place=("--postcd=$zip" "--city=$city" "--state=$state")
# The search panel's inputs by screen row, and the help line each shows
# while the cursor is in it.
code_row=5 city_row=6 state_row=7 zip_row=8 minimum_row=9 product_row=11
city_help="The delivery city, or a zip or postal code"
day_help="N M T W R F S: Sunday to Saturday"
facility_help="A hospital, funeral home or other facility"

# search WHAT [OPTIONS...]: the search panel up, no result file yet.
search() {
  local what=$1
  shift
  rm -f "$result"
  notes_start "$what" "Florist Search" --search_type=FloristByZip "--output_filename=$result" "$@"
}
# send_paste FLAG TEXT: TEXT as one paste, bracketed with -p (tmux sends its
# line feeds as CR).
send_paste() {
  th_tmux set-buffer -- "$2"
  if [ -n "$1" ]; then th_tmux paste-buffer "$1" -t th; else th_tmux paste-buffer -t th; fi
  th_idle
}
# bells_are WHAT N: the program has sent N bells in all.
bells_at_least() { [ "$(bells)" -ge "$1" ]; }
bells_are() {
  th_poll 10 bells_at_least "$2"
  [ "$(bells)" = "$2" ] || fail "$1: $(bells) bells, not $2"
}
# on_panel WHAT HELP: the search panel up, no list over it, the cursor in
# the field whose help line is HELP.
on_panel() {
  th_shows "Florist Search" && th_hides "Florist Lookup" || { fail "$1: the panel is not up alone"; th_capture >&2; }
  th_shows "$2" || { fail "$1: the cursor is not in the field of '$2'"; th_capture >&2; }
}
# picked WHAT: the run ended by itself with a florist written.
picked() {
  book_finish "$1"
  [ "$(wc -l <"$result" 2>/dev/null)" = 15 ] || fail "$1: no florist written"
}
notes_saved() { "$isamcheck" --dump "$db/fnotdat.pos" | grep -c '^record '; }

# --- the notes box -------------------------------------------------------------
# notes_open WHAT: a code search, the florist's notes box open and empty.
notes_open() { search "$1" && book_notes_open "$code"; }
# box_stays WHAT TEXT: the box is open and shows TEXT.
box_stays() {
  local shown
  th_shows "$editor" || { fail "$1: the notes box closed"; th_capture >&2; return; }
  shown=$(box_text 8)
  [ "$shown" = "$2" ] || fail "$1: the box shows '${shown//$'\r'/\\r}', not '${2//$'\r'/\\r}'"
}
# saved WHAT TEXT: the box closed, the list under it, and the note saved is
# TEXT; the run then left.
saved() {
  local got
  th_wait_gone "$editor" 10 || fail "$1: the notes box stayed"
  th_shows "Flstcd=" || fail "$1: the list is gone"
  leave "$1" 2
  got=$(saved_text fnotdat.pos 14) || { fail "$1: the notes file: $got"; return; }
  [ "$got" = "$2" ] || fail "$1: the note saved is '${got//$'\r'/\\r}', not '${2//$'\r'/\\r}'"
}

if [ "$part" = fields ]; then
  for flag in -p ""; do
    how="pasted ${flag:-without -p}"

    what="$term, F10 and Enter $how into the code field"
    if search "$what" "${place[@]}"; then
      send_paste "$flag" $'\e[21~\r'
      if [ "$flag" = -p ]; then
        on_panel "$what" "$city_help"
        bells_are "$what" 1
        leave "$what" 1
      else
        picked "$what"
      fi
    fi

    what="$term, the place, F10 and Enter $how into the city field"
    if search "$what"; then
      th_send Down
      th_idle
      send_paste "$flag" "$city"$'\r'"$state"$'\r'"$zip"$'\r\e[21~\r'
      if [ "$flag" = -p ]; then
        on_panel "$what" "$day_help"
        wait_field "$city_row" "$city" "$what: the city"
        wait_field "$state_row" "$state" "$what: the state"
        wait_field "$zip_row" "$zip" "$what: the zip"
        bells_are "$what" 1
        leave "$what" 1
      else
        picked "$what"
      fi
    fi

    what="$term, 45, F10 and Enter $how into the minimum"
    if search "$what" "${place[@]}"; then
      th_send Down Down Down Down
      th_idle
      send_paste "$flag" $'45\e[21~\r'
      if [ "$flag" = -p ]; then
        on_panel "$what" "$day_help"
        field_text "$minimum_row"
        [[ $TH_FIELD == *45* ]] || fail "$what: the minimum reads '$TH_FIELD'"
        bells_are "$what" 1
        leave "$what" 1
      else
        picked "$what"
      fi
    fi

    what="$term, ROSE, F10 and Enter $how into the product"
    if search "$what" "${place[@]}"; then
      th_send Down Down Down Down Down Down
      th_idle
      send_paste "$flag" $'ROSE\e[21~\r'
      if [ "$flag" = -p ]; then
        on_panel "$what" "$facility_help"
        wait_field "$product_row" ROSE "$what: the product"
        bells_are "$what" 1
        leave "$what" 1
      else
        picked "$what"
      fi
    fi

    what="$term, a code, F10, n, a note and F10 $how into the code field"
    if search "$what"; then
      send_paste "$flag" "$code"$'\e[21~nPASTED NOTE\e[21~'
      if [ "$flag" = -p ]; then
        on_panel "$what" "A florist code"
        th_hides "$editor" || fail "$what: the notes box opened"
        wait_field "$code_row" "${code}NPASTED NOTE" "$what: the code field"
        bells_are "$what" 1
        leave "$what" 1
        [ "$(notes_saved)" = 0 ] || fail "$what: a note was saved"
      else
        th_wait_gone "$editor" 10 || fail "$what: the notes box stayed"
        th_shows "Flstcd=" || fail "$what: the code search's list is not up"
        leave "$what" 2
        got=$(saved_text fnotdat.pos 14) || fail "$what: the notes file: $got"
        [ "$got" = "PASTED NOTE" ] || fail "$what: the note saved is '$got'"
      fi
    fi

    what="$term, Hello ESC World $how into the code field"
    if search "$what"; then
      send_paste "$flag" $'Hello\eWorld'
      if [ "$flag" = -p ]; then
        on_panel "$what" "A florist code"
        wait_field "$code_row" HELLOWORLD "$what: the code field"
        bells_are "$what" 1
        leave "$what" 1
      else
        # Typed in one write, ESC and W are Alt+W, which the panel does
        # nothing with, and the rest is typed.
        on_panel "$what" "A florist code"
        wait_field "$code_row" HELLOORLD "$what: the code field"
        bells_are "$what" 0
        leave "$what" 1
      fi
    fi

    what="$term, 5 KB of digits $how into the code field"
    if search "$what"; then
      digits=$(python3 -c 'print("1234567890" * 500, end="")')
      send_paste "$flag" "$digits"
      wait_field "$code_row" "${digits:0:30}" "$what: the code field"
      if [ "$flag" = -p ]; then
        bells_are "$what" 1
      else
        # A bell for each digit refused, as for keys typed.
        th_poll 10 bells_at_least 4000 || fail "$what: $(bells) bells, not one a digit refused"
      fi
      leave "$what" 1
    fi
  done
  book_done "pasted into the search panel's fields in $term"
  exit 0
fi

if [ "$part" = boxes ]; then
  for flag in -p ""; do
    how="pasted ${flag:-without -p}"

    what="$term, Enter $how on the florist list"
    if search "$what" "${place[@]}"; then
      th_send F10
      th_wait_text "Florist Lookup" 10 || fail "$what: no florist list"
      th_idle
      send_paste "$flag" $'\rn'
      if [ "$flag" = -p ]; then
        th_shows "Florist Lookup" || fail "$what: the list is gone"
        th_hides "$editor" || fail "$what: the notes box opened"
        bells_are "$what" 1
        leave "$what" 2
      else
        picked "$what"
      fi
    fi

    what="$term, Enter and a state $how on a message box"
    if search "$what" "--postcd=$zip"; then
      th_send F10
      th_wait_text "You must enter a valid state" 10 || fail "$what: no message"
      th_idle
      rang=$(bells)
      send_paste "$flag" $'\r'"$state"
      if [ "$flag" = -p ]; then
        th_shows "You must enter a valid state" || fail "$what: the message is gone"
        bells_are "$what" $((rang + 1))
        th_send Enter
        th_wait_gone "You must enter a valid state" 10 || fail "$what: the message stayed after Enter"
        wait_field "$state_row" "" "$what: the state"
      else
        # Enter closes it, and the keys typed after it go with it.
        th_wait_gone "You must enter a valid state" 10 || fail "$what: the message stayed"
        wait_field "$state_row" "" "$what: the state"
      fi
      leave "$what" 1
    fi

    what="$term, Y and Enter $how on a question"
    see=$(summary notes.see) target=$(summary notes.see.target) see_state=$(summary notes.state)
    if search "$what" "--city=$see" "--state=$see_state"; then
      th_send F10
      th_wait_text "Search $target, $see_state Y/N ?" 10 || fail "$what: no question"
      th_idle
      rang=$(bells)
      send_paste "$flag" $'Y\r'
      if [ "$flag" = -p ]; then
        th_shows "Search $target, $see_state Y/N ?" || fail "$what: the question is gone"
        th_hides "Florist Lookup" || fail "$what: the question was answered"
        bells_are "$what" $((rang + 1))
        th_send N Enter
        th_wait_text "No florists found." 10 || fail "$what: the clerk's answer not taken"
        th_idle
        th_send Enter
        leave "$what" 1
      else
        th_wait_text "Florist Lookup" 10 || fail "$what: the question not answered"
        th_wait_text "$target" 10 || fail "$what: not the named city's florists"
        leave "$what" 2
      fi
    fi
  done
  book_done "pasted on the boxes in $term"
  exit 0
fi

if [ "$part" = checks ]; then
  # One run a way, pasted and typed, through every step; what each step
  # shows is noted, and the two runs' notes must be the same.
  # The FTD directory beside the own one, for the wire-service field.
  { echo "FTD TEST EDITION"; sed -n 2,3p "$db/control.qnl"; } >"$db/control.ftd"
  for f in flordat floridx citydat cityidx zip_dat zip_idx products categories variants occasions; do
    cp "$db/$f.qnl" "$db/$f.ftd"
  done
  # A city whose florists fit the list's page: PROVIDENCE's six, three of
  # them closed on Sunday.
  list_city=$(summary sample.served_facility.city) list_state=$(summary sample.served_facility.state)
  day_row=10 message="Press <ENTER> to continue"
  # enter HOW TEXT: TEXT, lines each ended by a CR, at the cursor: as one
  # bracketed paste, or typed a line at a time by a clerk who stops at a
  # message the program shows.
  enter() {
    local text=$2 line
    if [ "$1" = pasted ]; then
      th_tmux set-buffer -- "$text"
      th_tmux paste-buffer -p -t th
      th_idle
      return
    fi
    while [ -n "$text" ]; do
      line=${text%%$'\r'*} text=${text#*$'\r'}
      [ -z "$line" ] || th_send -l -- "$line"
      th_send Enter
      th_idle
      th_shows "$message" && return
    done
  }
  # note WHAT TEXT: a line of what the run showed.
  note() { printf '%s: %s\n' "$1" "$2" >>"$seen"; }
  # The fields of the panel's rows.
  note_fields() {  # note_fields WHAT ROW...
    local what=$1 r
    shift
    for r in "$@"; do note "$what" "row $r '$(field "$r")'"; done
  }
  # F10 then the list: its heading, its rows in order (the rotation draws
  # them in any order), and the X of the florists closed on the day drawn
  # in the warning colour (red); back to the panel.
  note_list() {  # note_list WHAT
    th_send F10
    th_wait_text "Florist Lookup" 10 || { fail "$1: no florist list"; return 1; }
    th_idle
    note "$1" "heading '$(row 1 | sed 's/ *$//')'"
    note "$1" "rows $(for r in 4 5 6 7 8 9; do row "$r"; done | sort | tr -s ' ' | tr '\n' '|')"
    note "$1" "closed $(th_tmux capture-pane -e -p -t th | grep -o $'\e''\[[0-9;]*41mX' | wc -l)"
    th_send Escape
    th_wait_gone "Florist Lookup" 10 || fail "$1: the list stayed"
    th_idle
  }
  # held WHAT TEXT: a check refused and told why; the bells since BELLS; the
  # clerk's Enter is read and the cursor is back in the field.
  held() {  # held WHAT TEXT BELLS
    th_wait_text "$2" 10 || fail "$1: no message '$2'"
    # The bell brings the message up; the box's prompt shows once it waits.
    th_wait_text "$message" 10 || fail "$1: no box waiting for the clerk"
    th_poll 10 bells_at_least $(($3 + 1)) || fail "$1: no bell"
    note "$1" "message '$2', $(($(bells) - $3)) bells"
    th_send Enter
    th_wait_gone "$2" 10 || fail "$1: the clerk's Enter not read"
    th_idle
  }
  for how in pasted typed; do
    seen=$tmp/seen.$how
    : >"$seen"
    what="$term, the search panel's checks $how"
    rm -f "$result"
    notes_start "$what" "Florist Search" --search_type=FloristByCity "--city=$list_city" "--state=$list_state" \
      "--output_filename=$result" || continue
    # The delivery day's first letter is its day: the field shows it, and
    # the list heads with it and marks the florists closed on it.
    for day in sunday thursday n; do
      th_send Down Down Down Down Down
      th_idle
      enter "$how" "$day"$'\r'
      on_panel "$what, $day" "A product code"
      note_fields "$day" "$day_row"
      note_list "$day"
    done
    # A letter of no day: refused, and the rest of the paste not typed.
    th_send Down Down Down Down Down
    th_idle
    rang=$(bells)
    enter "$how" $'X\rROSES\r'
    held "X" "Refused." "$rang"
    note_fields "X" "$day_row" "$product_row"
    clear_field
    # A product text that names no product: refused, the field blanked; the
    # search has no product.
    th_send Down
    th_idle
    rang=$(bells)
    enter "$how" $'ZZZROSES\r'
    held "ZZZROSES" "No codified products contain ZZZROSES" "$rang"
    note_fields "ZZZROSES" "$product_row"
    note_list "ZZZROSES"
    # A negative minimum: refused.
    th_send Down Down Down Down
    th_idle
    rang=$(bells)
    enter "$how" $'-45\r'
    held "-45" "Refused." "$rang"
    clear_field
    # From the code field, the place and then three fields: the minimum
    # refuses -5, and the rest goes nowhere.
    th_send Up Up Up Up
    th_idle
    rang=$(bells)
    enter "$how" $'\r'"$city"$'\r'"$state"$'\r'"$zip"$'\r-5\rX\rzzzz\r'
    held "place" "Refused." "$rang"
    note_fields "place" "$city_row" "$state_row" "$zip_row" "$day_row" "$product_row"
    clear_field
    # A zip in the city field fills the city, state and zip, and the input
    # goes on at the minimum.
    th_send Up Up Up
    th_idle
    enter "$how" "$zip"$'\r45\r'
    on_panel "$what, a zip in the city field" "$day_help"
    note_fields "zip" "$city_row" "$state_row" "$zip_row" "$minimum_row"
    # Over the state field's F1 box: the box goes, the state is taken.
    th_send Up Up Up F1
    th_wait_text "States, Territories & Provinces" 10 || fail "$what: no list of states"
    th_idle
    enter "$how" "$state"$'\r'
    th_hides "States, Territories & Provinces" || fail "$what: the list of states stayed"
    on_panel "$what, over the F1 box" "The delivery zip or postal code"
    note_fields "F1" "$state_row"
    # The wire service: F switches to the FTD files, whose florist is written.
    th_send Up Up Up Up
    th_idle
    enter "$how" $'F\r\r'"$city"$'\r'"$state"$'\r'"$zip"$'\r'
    note_fields "F" 4
    th_send F10
    th_wait_text "Florist Lookup     FTD TEST EDITION" 10 || fail "$what: not the FTD list"
    th_idle
    th_send Enter
    book_finish "$what"
    note "F" "result's wire service '$(sed -n 2p "$result" 2>/dev/null)'"
  done
  diff -u "$tmp/seen.typed" "$tmp/seen.pasted" >&2 || fail "$term: pasted and typed ended differently"
  # What the typed keys show, as the checks make it.
  want=("sunday: row $day_row 'S Saturday'" "sunday: heading ' $list_city, $list_state/Sat'"
    "thursday: row $day_row 'T Tuesday'" "n: heading ' $list_city, $list_state/Sun'" "X: message 'Refused.', 1 bells"
    "place: message 'Refused.', 1 bells" "F1: row $state_row '$state'"
    "ZZZROSES: heading ' $list_city, $list_state'" "place: row $day_row ''" "place: row $product_row ''"
    "zip: row $state_row '$state'" "zip: row $zip_row '$zip'" "zip: row $minimum_row '\$45.00'"
    "F: row 4 'FTD'" "F: result's wire service 'F'")
  for w in "${want[@]}"; do grep -qxF "$w" "$tmp/seen.typed" || fail "$term: the typed run did not show: $w"; done
  grep -q '^n: closed [1-9]' "$tmp/seen.typed" || fail "$term: no florist marked closed on Sunday"
  grep -qxF "zip: row $city_row '$zip'" "$tmp/seen.typed" && fail "$term: the zip stayed in the city field"
  book_done "the search panel's checks, pasted and typed, in $term"
  exit 0
fi

if [ "$part" = last ]; then
  # A line of text, a line break and more: pasted as one paste, or typed
  # the clerk's way (the first line, Enter). The rest of a paste never
  # reaches the field.
  give() {  # give HOW LINE REST
    if [ "$1" = pasted ]; then
      send_paste -p "$2"$'\r'"$3"
    else
      th_send -l -- "$2"
      th_send Enter
      th_idle
    fi
  }
  # The screen's rows 0 to 20 as the clerk sees them.
  screen_rows() { th_screen visible && head -21 <<<"$TH_SCREEN"; }
  fac_city=$(summary sample.served_facility.city) fac_state=$(summary sample.served_facility.state)
  facility_row=13 code_row=19 price_row=11
  declare -A chosen shown
  for how in pasted typed; do
    what="$term, MERCY, a line break and HOSP $how into the facility field"
    if search "$what" "--city=$fac_city" "--state=$fac_state"; then
      th_send Down Down Down Down Down Down Down
      th_idle
      give "$how" MERCY HOSP
      if th_wait_text "Select a Facility" 10; then
        th_idle
        [ "$how" = typed ] || bells_are "$what" 1
        th_send Enter
        th_wait_gone "Select a Facility" 10 || fail "$what: the facility list stayed"
        th_idle
        # The paste ended in the field, the typed Enter ended the input.
        [ "$how" = typed ] || on_panel "$what" "$facility_help"
        chosen[$how]=$(field "$facility_row")
      else
        fail "$what: no facility list; the field reads '$(field "$facility_row")'"
      fi
      leave "$what" 1
    fi

    # The product search's code prompt: 0001, a line break and 0011.
    what="$term, 0001, a line break and 0011 $how at the product code prompt"
    if notes_start "$what" "Product code (blank for all):" --search_type=Product "--output_filename=$result"; then
      give "$how" 0001 0011
      if [ "$how" = pasted ]; then
        th_row "$code_row" && th_columns 33 8
        [ "$TH_FIELD" = 0001 ] || fail "$what: the prompt reads '$TH_FIELD'"
        bells_are "$what" 1
        th_send Enter
        th_idle
      fi
      th_wait_text "Filter  0001" 10 || fail "$what: no products of the code listed"
      th_idle
      shown[code$how]=$(screen_rows)
      # The highest price of the filter dialog, the last of its fields: 25,
      # a line break and 99.
      th_send F3
      th_wait_text "Filter the products" 10 || fail "$what: no filter dialog"
      th_send Down Down Down Down Down Down
      th_idle
      give "$how" 25 99
      if [ "$how" = pasted ]; then
        th_shows "Filter the products" || fail "$what: the paste closed the filter dialog"
        th_row "$price_row" && th_columns 41 10
        [[ $TH_FIELD != *99* ]] || fail "$what: the highest price reads '$TH_FIELD'"
        bells_are "$what" 2
        th_send Enter
        th_idle
      fi
      th_wait_gone "Filter the products" 10 || fail "$what: the filter dialog stayed"
      th_idle
      shown[filter$how]=$(screen_rows)
      leave "$what" 1
    fi
  done
  [ -n "${chosen[typed]-}" ] && [ "${chosen[pasted]-}" = "${chosen[typed]}" ] ||
    fail "$term: the facility pasted '${chosen[pasted]-}', typed '${chosen[typed]-}'"
  for step in code filter; do
    [ -n "${shown[${step}typed]-}" ] && [ "${shown[${step}pasted]-}" = "${shown[${step}typed]}" ] || {
      fail "$term: the $step pasted and typed end on other screens"
      diff <(echo "${shown[${step}typed]-}") <(echo "${shown[${step}pasted]-}") >&2
    }
  done
  book_done "line breaks pasted in the last field in $term"
  exit 0
fi

if [ "$part" = late ]; then
  # past_cut_off: the program, which shows the paste's text and then waits
  # on the rest of its end mark, has waited longer than the paste's cut-off
  # (PA_PASTE_CUT_OFF_MS, a second): it has slept longer than that in one
  # sleep, so that wait is over and it waits for the next key.
  past_cut_off() { th_idle_past 1.5; }
  # ABC pasted, its end mark's ESC, and the rest of the mark past the
  # paste's cut-off, then a D typed.
  what="$term, an end mark's rest late into the code field"
  if search "$what"; then
    send_paste "" $'\e[200~ABC\e'
    wait_field "$code_row" ABC "$what: the paste"
    past_cut_off
    send_paste "" "[201~D"
    wait_field "$code_row" ABCD "$what: the code field"
    leave "$what" 1
  fi
  # abc pasted, its end mark cut off after ESC [ or ESC [ 2 0, then digits
  # typed past the cut-off that begin as the mark's rest does.
  for cut in "[ 2019" "[20 1234"; do
    mark=${cut% *} typed=${cut#* }
    what="$term, $typed typed after an end mark cut off after ESC $mark, in the code field"
    if search "$what"; then
      send_paste "" $'\e[200~abc\e'"$mark"
      wait_field "$code_row" ABC "$what: the paste"
      past_cut_off
      th_send -l -- "$typed"
      wait_field "$code_row" "ABC$typed" "$what: the code field"
      leave "$what" 1
    fi
  done
  what="$term, 2019 typed after an end mark cut off after ESC [, in the notes box"
  if notes_open "$what"; then
    send_paste "" $'\e[200~abc\e['
    box_stays "$what: the paste" abc
    past_cut_off
    th_send -l -- 2019
    th_idle
    box_stays "$what" abc2019
    th_send F10
    saved "$what" abc2019
  fi
  book_done "a late end mark in $term"
  exit 0
fi

paragraphs=$'Deliver to the back door.\n\nCall Ann first.\n\nRing twice.'
for flag in -p ""; do
  how="pasted ${flag:-without -p}"

  what="$term, Note B, ESC and Enter $how into the notes box"
  if notes_open "$what"; then
    send_paste "$flag" $'Note B\e\r'
    if [ "$flag" = -p ]; then
      box_stays "$what" "Note B"
      bells_are "$what" 1
      th_send F10
    fi
    saved "$what" "Note B"
  fi

  what="$term, three paragraphs $how into the notes box"
  if notes_open "$what"; then
    send_paste "$flag" "$paragraphs"
    if [ "$flag" = -p ]; then
      box_stays "$what" "${paragraphs//$'\n'/$'\r'}"
      bells_are "$what" 0
      th_send Escape
      saved "$what" "${paragraphs//$'\n'/$'\r'}"
    else
      # The blank line typed closes the box.
      saved "$what" "Deliver to the back door."
    fi
  fi

  what="$term, a line $how into the notes box, then Enter typed on the empty row"
  if notes_open "$what"; then
    send_paste "$flag" $'Deliver to the back door.\n'
    box_stays "$what" "Deliver to the back door."
    th_send Enter
    saved "$what" "Deliver to the back door."
  fi
done
book_done "pasted into the notes box in $term"
