#!/usr/bin/env bash
# The florist list in a real terminal whose window changes size, in the TERM
# given (tmux-256color or xterm-256color) and a UTF-8 locale, on the sample
# book: with no key pressed, 80x25 -> 60x20 -> 40x12 -> 80x25 shows the
# window-too-small message at 60x20 and 40x12 and then the list exactly as
# a fresh drawing of it (every row; the attributes too in tmux-256color, see
# screen below); the same with the
# F1 box over the list; Ctrl+L repaints after something else wrote over the
# screen; a lookup started in a 40x12 window says so and shows the search
# panel once the window is 80x25; SIGTERM while the window is too small ends
# the run with status 1, the line settings as found and the error line.
#   window_e2e.sh DIRMILL SHOPSEEK GENRELEASE MKNOTES PANELP_CNF DIR_SCR TERM
set -uo pipefail
term=${7:-tmux-256color}
source "$(dirname "$0")/book.sh"
zip=$(summary sample.zip)
city=$(summary sample.city.name)
state=$(summary sample.city.state)
result=$tmp/result.txt
n=0

lookup() {  # lookup WAIT [ARGS...]: the lookup in a fresh server, showing WAIT
  local wait=$1
  shift
  n=$((n + 1))
  book_start "window_${term}_$n" "$wait" -- env "TERM=$term" LANG=C.UTF-8 LC_ALL=C.UTF-8 \
    "$shopseek" --search_type=FloristByZip "--output_filename=$result" "$@"
}
# The visible screen (no history), with its attributes in tmux-256color.
# xterm-256color's description has back-colour erase: ncurses may then send
# a run of blanks as an erase, whose cells keep the default foreground where
# written blanks have the attribute's, and which it chooses depends on what
# the terminal showed before; the screen looks the same.
screen() {
  if [ "$term" = tmux-256color ]; then
    th_tmux capture-pane -p -e -t th
  else
    th_tmux capture-pane -p -t th
  fi
}
# The visible text as one line, blanks squeezed: a message the window wraps
# reads whole.
words_text() {  # in TH_WORDS
  th_pane || return 1
  local IFS=' ' LC_ALL=C
  TH_WORDS="${TH_PANE[*]}"
  while [[ $TH_WORDS == *"  "* ]]; do TH_WORDS=${TH_WORDS//  / }; done
}
screen_words() { words_text && printf '%s' "$TH_WORDS"; }
says() { words_text && [[ $TH_WORDS == *"$1"* ]]; }
shows() { [ "$(screen)" = "$1" ]; }
resize() { th_tmux resize-window -t th -x "$1" -y "$2"; }
small_text() { echo "The window is $1x$2; the lookup needs at least 80x25"; }

# Resized to COLS x ROWS with no key: the message, fitted to the window.
expect_small() {  # expect_small COLS ROWS WHAT
  resize "$1" "$2"
  th_poll 10 says "$(small_text "$1" "$2")" && return 0
  fail "$3: no message at $1x$2"
  th_capture >&2
  return 1
}
# Back to 80x25 with no key: exactly the screen drawn before.
expect_same() {  # expect_same SCREEN WHAT
  th_poll 10 shows "$1" && return 0
  fail "$2: the screen is not the one drawn before"
  diff <(echo "$1") <(screen) | cat -v >&2
  return 1
}

th_require_tmux
# --- the florist list through 60x20, 40x12 and back to 80x25 ------------------------
lookup "Florist Search" "--postcd=$zip" "--city=$city" "--state=$state"
th_tmux set-option -w -t th window-size manual
th_send F10
th_wait_text "Florist Lookup" 10 || { fail "$term: no florist list"; exit 1; }
th_idle
drawn=$(screen)
# The list's frame: its right side is the last column of each of its rows.
[ "$(th_capture | tail -25 | sed -n '5,10p' | cut -c80 | tr -d '\n')" = xxxxxx ] ||
  { fail "$term: no right border on the list's rows"; th_capture >&2; }
expect_small 60 20 "$term list"
expect_small 40 12 "$term list"
resize 80 25
expect_same "$drawn" "$term list after 60x20 and 40x12"

# --- with F1's box over the list -----------------------------------------------------
th_send F1
th_wait_text "Keys of the florist list" 10 || fail "$term: no F1 box"
th_idle
boxed=$(screen)
expect_small 40 12 "$term F1 box"
resize 80 25
expect_same "$boxed" "$term list with the F1 box after 40x12"
# Keys still reach the list: the next one closes the box, as before.
th_send Down
th_wait_gone "Keys of the florist list" 10 || fail "$term: the F1 box stayed after a key"
th_idle
drawn=$(screen)

# --- Ctrl+L after another program wrote over the screen -------------------------------
tty=$(th_tmux display -p -t th '#{pane_tty}')
printf '\033[5;5Hgarbage over the list\033[25;1H' >"$tty"
th_wait_text "garbage over the list" 10 || fail "$term: the garbling write did not show"
th_send C-l
expect_same "$drawn" "$term list after Ctrl+L"

# --- too small, keys ignored, then a stop request -------------------------------------
expect_small 40 12 "$term stop"
th_send Down Escape Escape
th_idle
says "$(small_text 40 12)" || fail "$term: keys in the small window changed the screen"
th_kill TERM
book_finish "$term SIGTERM in the small window" 1
[ "$(cat "$result" 2>/dev/null)" = "Error: Stopped by signal SIGTERM" ] ||
  fail "$term: result file holds: $(cat "$result" 2>/dev/null)"

# --- a window too small from the start -------------------------------------------------
TH_COLS=40 TH_ROWS=12 lookup "$(small_text 40 12 | cut -c1-20)" "--postcd=$zip"
th_poll 10 says "$(small_text 40 12)" || { fail "$term start: no message at 40x12"; th_capture >&2; }
th_tmux set-option -w -t th window-size manual
resize 80 25
th_wait_text "Florist Search" 10 || fail "$term start: no search panel at 80x25"
th_idle
th_send Escape
book_finish "$term started small"

book_done "window $term"
