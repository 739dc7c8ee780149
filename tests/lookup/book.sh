# The lookup's screens on the sample book: sourced by the tmux end-to-end
# scripts, whose arguments start the same way:
#   SCRIPT DIRMILL SHOPSEEK GENRELEASE MKNOTES PANELP_CNF DIR_SCR [MORE...]
# ($shopseek is set from them; BOOK_* set before sourcing win).
#   BOOK_GENRELEASE_ARGS, book_amend_release
#                         optional, as for sample_book.sh
#   BOOK_SECOND_CITY      optional: the sample zip gets a second city of
#                         that name before dirmill builds the book (the
#                         zip's city as listed is left in $tmp/zip_city.txt)
# Gives what sample_book.sh gives ($tmp $db summary fail book_done), with the
# book's notes files, the screen file and panelp.cnf in $db, and:
#   book_start NAME WAIT -- COMMAND [ARGS...]
#                         run COMMAND in $db in a fresh private server, wait
#                         for the text WAIT and then for COMMAND to wait for
#                         a key (a failure when either never comes)
#   book_finish NAME [STATUS]
#                         wait for the end: the status (default 0) and the
#                         line settings as found
#   book_keep T / book_use T
#                         two terminals at once: the harness keeps one
#                         server's names, so each terminal's are put aside
#                         while the other is driven
#   book_notes_open CODE  on the search panel: a search by the florist's code,
#                         then the florist's notes box open (a failure when
#                         either never shows)
#   box_key KEYS...       keys to a message box once it waits for them:
#                         its bell brings it up before it drops the keys
#                         typed ahead of it, and a key sent in between
#                         would go with them
#   help_line / help_has TEXT / wait_in TEXT WHAT
#                         the help line (row 24), which names the input the
#                         cursor is in; whether it holds TEXT; a bounded
#                         wait for it to (a failure naming WHAT when not)
#   row N / field N / wait_field N TEXT NAME / clear_field
#                         the screen's row N (0-based), the search panel's
#                         input on it, a bounded wait for that input to read
#                         TEXT, and erasing the field from the cursor on
shopseek=$(realpath "$2")
BOOK_DIRMILL=${BOOK_DIRMILL:-$(realpath "$1")} BOOK_GENRELEASE=${BOOK_GENRELEASE:-$3}
BOOK_MKNOTES=${BOOK_MKNOTES:-$(realpath "$4")} BOOK_PANELP=${BOOK_PANELP:-$(realpath "$5")}
BOOK_DIR_SCR=${BOOK_DIR_SCR:-$(realpath "$6")}
# shellcheck source=/dev/null
source "$(dirname "${BASH_SOURCE[0]}")/../tmux/harness.sh"
th_require_tmux

if [ -n "${BOOK_SECOND_CITY:-}" ]; then
  book_amend_release() {
    python3 "$(dirname "${BASH_SOURCE[0]}")/add_zip_city.py" "$1" \
      "$(sed -n 's/^sample.zip=//p' "$tmp/summary.txt")" "$BOOK_SECOND_CITY" "$tmp/zip_city.txt" || exit 1
  }
fi
# shellcheck source=sample_book.sh
source "$(dirname "${BASH_SOURCE[0]}")/sample_book.sh"
declare -A book_terminals
book_stop_all() {
  local t
  for t in "${!book_terminals[@]}"; do book_use "$t"; th_stop; done
  th_stop
  rm -rf "$tmp"
}
trap book_stop_all EXIT
"$BOOK_MKNOTES" "$db" >/dev/null || { echo "mknotes failed"; exit 1; }
cp "$BOOK_PANELP" "$db/panelp.cnf"
cp "$BOOK_DIR_SCR" "$db/dir_scr.scr"

book_keep() { book_terminals[$1]="$TH_NAME $TH_WORK"; TH_NAME="" TH_WORK=""; }
book_use() { read -r TH_NAME TH_WORK <<<"${book_terminals[$1]}"; }

book_start() {  # book_start NAME WAIT -- COMMAND [ARGS...]
  local name=$1 wait=$2
  shift 2
  [ "$1" = "--" ] && shift
  th_stop 2>/dev/null
  th_start "$name" "$db" -- "$@"
  th_wait_text "$wait" 10 || { fail "$name: never showed $wait"; return 1; }
  # The panel is painted before its input starts reading keys.
  th_idle || fail "$name: never waited for a key"
}

book_finish() {  # book_finish NAME [STATUS]
  th_wait_exit 10 || { fail "$1: did not end"; return 1; }
  [ "$TH_STATUS" = "${2:-0}" ] || fail "$1: status $TH_STATUS, expected ${2:-0}"
  th_stty_same || fail "$1: line settings changed"
}

book_notes_open() {  # book_notes_open CODE
  th_send "$1" F10
  th_wait_text "Flstcd=$1" 10 || { fail "$1: no code search"; return 1; }
  th_idle
  th_send n
  th_wait_text "Notes shared by every user" 10 || { fail "$1: no notes editor"; th_capture >&2; return 1; }
  th_idle
}

box_key() { th_idle && th_send "$@"; }

row() { th_row "$1" && printf '%s\n' "$TH_ROW"; }
# The input on row N from column 19, its trailing blanks cut, in TH_FIELD.
field_text() { th_row "$1" && th_columns 19; }
field() { field_text "$1" && printf '%s\n' "$TH_FIELD"; }
field_is() { field_text "$1" && [ "$TH_FIELD" = "$2" ]; }
wait_field() {  # wait_field ROW TEXT NAME
  th_poll 10 field_is "$1" "$2" && return 0
  fail "$3: row $1 reads '$(field "$1")', expected '$2'"
  th_capture >&2
  return 1
}
clear_field() { th_send S-PPage; }

# The help line (row 24) names the input the cursor is in.
help_line() { th_pane_row 24 && printf '%s\n' "$TH_ROW"; }
help_has() { th_pane_row_has 24 "$1"; }
wait_in() {  # wait_in HELP-TEXT WHAT
  th_poll 10 help_has "$1" && return 0
  fail "$2: the cursor is not in the field of '$1' (help line: $(help_line))"
  return 1
}
