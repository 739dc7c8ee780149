#!/usr/bin/env bash
# The place given on the command line reads as the same place typed into
# the search panel, in a real terminal, on the sample book, in the TERM
# given (tmux-256color or xterm-256color), in a UTF-8 locale. For each row,
# typed by the clerk and given as --city and --state, the panel shows alike
# (the state in capitals, as its field takes it), F10 gives the same (the
# same florists, or the same refusal) and leaves the same place on the
# panel; status 0 and the line settings as found after each run. The rows:
# the sample city and its state in small letters; a city with an accent
# (the sample florist's, renamed MONTRÉAL before the book is built); a
# state with one (é, shown as É and refused as no state). The facility
# lookup takes the place given alike and lists the city's facilities.
#   given_place_e2e.sh DIRMILL SHOPSEEK GENRELEASE MKNOTES PANELP_CNF DIR_SCR TERM
set -uo pipefail
term=${7:-tmux-256color}
book_amend_release() {
  python3 "$(dirname "$0")/rename_city.py" "$1" "$(summary sample.florist.city)" MONTRÉAL || exit 1
}
source "$(dirname "$0")/book.sh"
city=$(summary sample.city.name)
state=$(summary sample.city.state)
florist_state=$(summary sample.florist.state)
[ -n "$city" ] && [ -n "$state" ] && [ -n "$florist_state" ] || { echo "the book has no sample city"; exit 1; }
small_city=${city,,}
small_state=${state,,}
[ "$small_state" != "$state" ] || { echo "the sample state $state has no capitals to lose"; exit 1; }
n=0

start() {  # start OPTIONS...: shopseek on the search panel, given those options
  n=$((n + 1))
  book_start "givenplace_$n" "Florist Search" -- env "TERM=$term" LANG=C.UTF-8 LC_ALL=C.UTF-8 \
    "$shopseek" --search_type=FloristByCity "$@"
}
# The state as it shows, then F10, into $tmp/search.LABEL: the florist
# list's search line and its florists (in their order of the day: the
# rotation draws it anew each run), or the refusal; back on the panel, the
# city as the search took it.
search() {  # search LABEL STATE-SHOWN F10-SHOWS
  local what="$term $1" out=$tmp/search.$1
  wait_field 7 "$2" "$what: the state"
  th_send F10
  if th_wait_text "$3" 10; then
    th_idle
    if [ "$3" = "Florist Lookup" ]; then
      row 1 >"$out"
      # The list's rows inside its frame (x, the frame's side) that hold a florist.
      th_capture | tail -25 | awk '/^x/ && substr($0, 2, length($0) - 2) ~ /[^ ]/' | sort >>"$out"
      [ "$(wc -l <"$out")" -gt 1 ] || fail "$what: no florist listed: $(cat "$out")"
      th_send Escape
      wait_in "or a part of the shop's name" "$what: back on the panel"
    else
      th_capture | tail -25 | grep -F "$3" >"$out"
      th_send Enter
      th_wait_gone "$3" 10 || fail "$what: the refusal stayed"
    fi
    wait_field 7 "$2" "$what: the state searched"
    echo "city field: $(field 6)" >>"$out"
  else
    fail "$what: F10 never showed $3"
    th_capture >&2
  fi
  th_send Escape
  book_finish "$what"
}

# city|state, typed and given|the state as it shows|what F10 shows
rows=(
  "$small_city|$small_state|$state|Florist Lookup"
  "montréal|${florist_state,,}|$florist_state|Florist Lookup"
  "montréal|é|É|Invalid state or province abbreviation"
)
for i in "${!rows[@]}"; do
  IFS='|' read -r c s shown shows <<<"${rows[i]}"
  # Typed: the city, then the state.
  start
  wait_in "or a part of the shop's name" "$term typed $c, $s: the code"
  th_send Down
  wait_in "The delivery city" "$term typed $c, $s: the city"
  th_send -l -- "$c"
  th_send Down
  wait_in "Two letters" "$term typed $c, $s: the state"
  th_send -l -- "$s"
  search "typed$i" "$shown" "$shows"
  # Given on the command line, as the clerk typed them.
  start "--city=$c" "--state=$s"
  search "given$i" "$shown" "$shows"
  cmp -s "$tmp/search.typed$i" "$tmp/search.given$i" ||
    fail "$term: F10 on $c, $s given is not F10 on the same typed: $(diff "$tmp/search.typed$i" "$tmp/search.given$i")"
done

# The facility lookup searches the place given for its facilities as the
# same place typed: the state in small letters finds the city.
n=$((n + 1))
book_start "givenplace_$n" "Select a Facility in" -- env "TERM=$term" LANG=C.UTF-8 LC_ALL=C.UTF-8 \
  "$shopseek" --search_type=Facility "--city=$small_city" "--state=$small_state" --output_filename=facility.txt ||
  { [ -f "$db/facility.txt" ] && echo "the facility lookup wrote: $(cat "$db/facility.txt")" >&2; }
th_send Escape
book_finish "$term facility lookup"

book_done "the place given as typed in $term"
