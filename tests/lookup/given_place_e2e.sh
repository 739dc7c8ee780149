#!/usr/bin/env bash
# The place given on the command line reads as the same place typed into
# the search panel, in a real terminal, on the sample book, in the TERM
# given (tmux-256color or xterm-256color): the sample city and its state in
# small letters, typed by the clerk and given as --city and --state, show
# alike on the panel (the state in capitals, as its field takes it), F10
# lists the same florists for both and leaves the same place on the panel;
# status 0 and the line settings as found after each run. The facility
# lookup takes the place given alike and lists the city's facilities.
#   given_place_e2e.sh DIRMILL SHOPSEEK GENRELEASE MKNOTES PANELP_CNF DIR_SCR TERM
set -uo pipefail
term=${7:-tmux-256color}
source "$(dirname "$0")/book.sh"
city=$(summary sample.city.name)
state=$(summary sample.city.state)
[ -n "$city" ] && [ -n "$state" ] || { echo "the book has no sample city"; exit 1; }
small_city=${city,,}
small_state=${state,,}
[ "$small_state" != "$state" ] || { echo "the sample state $state has no capitals to lose"; exit 1; }
n=0

start() {  # start OPTIONS...: shopseek on the search panel, given those options
  n=$((n + 1))
  book_start "givenplace_$n" "Florist Search" -- env "TERM=$term" LANG=C.UTF-8 LC_ALL=C.UTF-8 \
    "$shopseek" --search_type=FloristByCity "$@"
}
# The state as it shows, then F10: the florist list's search line and its
# florists (in their order of the day: the rotation draws it anew each run)
# in $tmp/list.$1, and, back on the panel, the city as the search took it.
search() {  # search LABEL
  local what="$term $1"
  wait_field 7 "$state" "$what: the state"
  th_send F10
  if th_wait_text "Florist Lookup" 10; then
    th_idle
    row 1 >"$tmp/list.$1"
    th_capture | tail -25 | grep '^x [^ ]' | sort >>"$tmp/list.$1"
    [ "$(wc -l <"$tmp/list.$1")" -gt 1 ] || fail "$what: no florist listed: $(cat "$tmp/list.$1")"
    th_send Escape
    wait_in "or a part of the shop's name" "$what: back on the panel"
    wait_field 7 "$state" "$what: the state searched"
    echo "city field: $(field 6)" >>"$tmp/list.$1"
  else
    fail "$what: F10 listed no florists"
    th_capture >&2
  fi
  th_send Escape
  book_finish "$what"
}

# Typed: the city, then the state, in small letters.
start
wait_in "or a part of the shop's name" "$term typed: the code"
th_send Down
wait_in "The delivery city" "$term typed: the city"
th_send -l -- "$small_city"
th_send Down
wait_in "Two letters" "$term typed: the state"
th_send -l -- "$small_state"
search typed

# Given on the command line, as the clerk typed them.
start "--city=$small_city" "--state=$small_state"
search given

# The facility lookup searches the place given for its facilities as the
# same place typed: the state in small letters finds the city.
n=$((n + 1))
book_start "givenplace_$n" "Select a Facility in" -- env "TERM=$term" LANG=C.UTF-8 LC_ALL=C.UTF-8 \
  "$shopseek" --search_type=Facility "--city=$small_city" "--state=$small_state" --output_filename=facility.txt ||
  { [ -f "$db/facility.txt" ] && echo "the facility lookup wrote: $(cat "$db/facility.txt")" >&2; }
th_send Escape
book_finish "$term facility lookup"

cmp -s "$tmp/list.typed" "$tmp/list.given" ||
  fail "$term: the florists listed for the place given are not those for the place typed: $(diff "$tmp/list.typed" "$tmp/list.given")"
book_done "the place given as typed in $term"
