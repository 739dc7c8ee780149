# The notes box in a real terminal: sourced after book.sh by the scripts
# that type or paste into it (TERM in $term, isamcheck in $isamcheck).
#   notes_start NAME WAIT ARGS...
#                         shopseek on the book with no notes yet, in the
#                         TERM given and a UTF-8 locale; its output to the
#                         pane kept in $tmp/out.$n ($n counts the starts)
#   bells                 the bells in that output, all of it that the
#                         pane's server has taken in
#   box_text FIRST-ROW    the text the box shows (see below)
#   saved_text FILE OFFSET
#                         the text of the one note in a notes file
#   leave WHAT ESCAPES    the run left with that many Escapes ends with
#                         status 0 and writes no result file ($result)
n=0
notes_start() {  # notes_start NAME WAIT ARGS...
  local name=$1 wait=$2
  shift 2
  n=$((n + 1))
  rm -f "$db"/fnot*.pos "$db"/hnot*.hsp
  "$BOOK_MKNOTES" "$db" >/dev/null || { fail "$name: mknotes failed"; return 1; }
  book_start "notes_$n" "$wait" -- env "TERM=$term" LANG=C.UTF-8 LC_ALL=C.UTF-8 "$shopseek" "$@" || return 1
  : >"$tmp/out.$n"
  th_tmux pipe-pane -t th "echo \$\$ >'$tmp/out.$n.pid' && exec cat >>'$tmp/out.$n'"
}
# The pipe's cat has written all it was given: it sleeps, waiting for more,
# or it has ended.
piped() {
  local pid state=
  read -r pid 2>/dev/null <"$tmp/out.$n.pid" || return 1
  read -r _ _ state _ 2>/dev/null <"/proc/$pid/stat"
  [ "$state" = S ] || [ -z "$state" ] || [ "$state" = Z ]
}
# The server writes what it read from the pane into the pipe on its next
# turn: once two more requests have been answered, that is done, and the
# output reaches the file once the cat sleeps again.
bells() {
  th_tmux display -p -t th '' >/dev/null && th_tmux display -p -t th '' >/dev/null
  th_poll 10 piped || echo "the pane's output never came through its pipe" >&2
  tr -cd '\a' <"$tmp/out.$n" | wc -c
}

# The box's seven rows (florist: screen rows 8 to 14; facility: 6 to 12;
# columns 10 to 69) without trailing blanks, the empty rows at the end
# dropped, joined with CR as the note keeps them: the text the box shows.
# Cut by characters: the list behind the box draws lines, several bytes a
# cell in a UTF-8 locale.
box_text() {  # box_text FIRST-ROW
  th_tmux capture-pane -p -t th | python3 -c '
import sys
first = int(sys.argv[1])
rows = sys.stdin.buffer.read().decode("utf-8", "replace").split("\n")[first:first + 7]
rows = [r[10:70].rstrip() for r in rows]
while rows and not rows[-1]:
    rows.pop()
sys.stdout.write("\r".join(rows).encode("latin-1", "replace").decode("latin-1"))' "$1"
}

# The text of the one note in a notes file, as its record holds it (the
# florist record's text starts at byte 14, the facility's at 11).
saved_text() {  # saved_text FILE OFFSET
  "$isamcheck" --dump "$db/$1" | python3 -c '
import re, sys
records = [l for l in sys.stdin.read().split("\n") if l.startswith("record ")]
if len(records) != 1:
    sys.exit("%d records" % len(records))
data = records[0].split(" data=", 1)[1]
raw = re.sub(r"\\x([0-9a-fA-F]{2})", lambda m: chr(int(m.group(1), 16)), data.replace("\\\\", "\\x5c"))
sys.stdout.write(raw[int(sys.argv[1]):].rstrip("\0"))' "$2"
}

leave() {  # leave WHAT ESCAPES
  local i
  for i in $(seq "$2"); do
    th_idle
    th_send Escape
  done
  book_finish "$1"
  [ ! -e "$result" ] || fail "$1: a result was written: $(tr '\n' '|' <"$result" | head -c 300)"
}
