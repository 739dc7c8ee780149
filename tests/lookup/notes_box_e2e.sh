#!/usr/bin/env bash
# More lines than the notes box has rows, in a real terminal: a florist
# without notes gets eight lines typed, another thirteen lines pasted, each
# saved with F10. The seven rows of the box keep the first seven lines; the
# Enter at the end of the last row is refused and the text after it goes on
# that row until it is full, never over the rows above. Reopened, the box
# shows them; the notes file holds the same text.
#   notes_box_e2e.sh DIRMILL SHOPSEEK GENRELEASE MKNOTES PANELP_CNF DIR_SCR ISAMCHECK TERM
set -uo pipefail
isamcheck=$(realpath "$7")
term=$8
source "$(dirname "$0")/book.sh"
codes=$(cut -c5-13 "$tmp/rel/2026ndj/dav/shopmaster.txt" | sort -u | head -2)
[ "$(wc -l <<<"$codes")" = 2 ] || { fail "fewer than two florists in the sample"; book_done "notes box"; }
n=0

line() { printf 'Line %02d of the notes' "$1"; }
# The notes box's seven rows (screen rows 8 to 14, columns 10 to 69).
# Cut by characters: the list behind the box draws lines, several bytes a
# cell in a UTF-8 locale.
box_rows() {
  th_tmux capture-pane -p -t th |
    python3 -c 'import sys; [print(l[10:70].rstrip()) for l in sys.stdin.buffer.read().decode("utf-8", "replace").split("\n")[8:15]]'
}

notes_open() {  # notes_open CODE: a code search, the florist's notes open
  n=$((n + 1))
  book_start "notesbox_$n" "Florist Search" -- env "TERM=$term" LC_ALL=C.UTF-8 "$shopseek" \
    --search_type=FloristByZip || return 1
  book_notes_open "$1"
}

# The text of LINES lines typed line by line, or pasted in one go.
enter_lines() {  # enter_lines typed|pasted LINES
  local i text=""
  for i in $(seq 1 "$2"); do
    if [ "$1" = typed ]; then
      th_send -l "$(line "$i")"
      [ "$i" = "$2" ] || th_send Enter
    else
      text+="$(line "$i")"$'\n'
    fi
  done
  if [ "$1" = pasted ]; then
    # paste-buffer sends each newline as the Enter key's CR.
    th_tmux set-buffer "${text%$'\n'}"
    th_tmux paste-buffer -t th
  fi
  th_idle
}

# What the box holds after LINES lines: the first seven, with the rest of
# the text run on in the last row as far as it reaches.
expected_rows() {  # expected_rows LINES
  local i last=""
  for i in 1 2 3 4 5 6; do line "$i"; echo; done
  for i in $(seq 7 "$1"); do last+=$(line "$i"); done
  echo "${last:0:60}"
}

check_note() {  # check_note CODE HOW LINES
  local code=$1 how=$2 lines=$3 want got
  want=$(expected_rows "$lines")
  notes_open "$code" || return
  enter_lines "$how" "$lines"
  got=$(box_rows)
  [ "$got" = "$want" ] || { fail "$lines lines $how: the box reads"; echo "$got" >&2; }
  th_send F10
  th_wait_gone "Notes shared by every user" 10 || { fail "$lines lines $how: the editor stays"; th_capture >&2; }
  th_idle
  # Reopened: the note as saved.
  th_send n
  th_wait_text "Notes shared by every user" 10 || { fail "$lines lines $how: no editor again"; return; }
  th_idle
  got=$(box_rows)
  [ "$got" = "$want" ] || { fail "$lines lines $how: reopened, the box reads"; echo "$got" >&2; }
  th_send Escape
  th_wait_gone "Notes shared by every user" 10 || fail "$lines lines $how: the editor stays"
  th_idle
  th_send Escape
  th_wait_text "Florist Search" 10 || fail "$lines lines $how: list not left"
  th_idle
  th_send Escape
  book_finish "$lines lines $how"
  # The record: flags 4 (has text), then the rows joined with CR.
  local text
  text=$(sed 's/$/\\x0D/' <<<"$want" | tr -d '\n')
  text=${text%\\x0D}
  "$isamcheck" --dump "$db/fnotdat.pos" >"$tmp/dump.txt" 2>&1 || { fail "isamcheck --dump"; cat "$tmp/dump.txt" >&2; }
  grep -qF -- "\\x04\\x00$text\\x00" "$tmp/dump.txt" ||
    { fail "$lines lines $how: the record is not the text shown"; grep '^record ' "$tmp/dump.txt" >&2; }
}

check_note "$(sed -n 1p <<<"$codes")" typed 8
check_note "$(sed -n 2p <<<"$codes")" pasted 13
"$isamcheck" --quiet "$db/fnotdat.pos" >"$tmp/check.txt" 2>&1 || { fail "isamcheck"; cat "$tmp/check.txt" >&2; }
[ "$(grep -c '^record ' "$tmp/dump.txt")" = 2 ] || fail "not two notes records"
book_done "notes box in $term"
