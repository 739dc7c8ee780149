# The lookup's screens on the sample book: sourced by the tmux end-to-end
# scripts after their arguments are read.
#
#   BOOK_DIRMILL BOOK_GENRELEASE BOOK_MKNOTES BOOK_PANELP BOOK_DIR_SCR
#                         set before sourcing (paths)
#   book_amend_release    when defined before sourcing: called with the
#                         release's root before dirmill builds the book
#   BOOK_GENRELEASE_ARGS  optional: more options of the sample generator
# Gives:
#   $tmp $db              a scratch directory, and in it the sample book built
#                         by the real dirmill with its notes files, the screen
#                         file and panelp.cnf
#   summary KEY           a value of the generator's summary (sample.zip ...)
#   fail TEXT             note a failure (book_done counts them)
#   book_start NAME WAIT -- COMMAND [ARGS...]
#                         run COMMAND in $db in a fresh private server and
#                         wait for the text WAIT (a failure when it never shows)
#   book_finish NAME [STATUS]
#                         wait for the end: the status (default 0) and the
#                         line settings as found
#   book_keep T / book_use T
#                         two terminals at once: the harness keeps one
#                         server's names, so each terminal's are put aside
#                         while the other is driven
#   book_done TITLE       exit 1 when anything failed, else say TITLE passed
# shellcheck source=/dev/null
source "$(dirname "${BASH_SOURCE[0]}")/../tmux/harness.sh"
th_require_tmux

tmp=$(mktemp -d)
failures=0
declare -A book_terminals
book_stop_all() {
  local t
  for t in "${!book_terminals[@]}"; do book_use "$t"; th_stop; done
  th_stop
  rm -rf "$tmp"
}
trap book_stop_all EXIT
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# shellcheck disable=SC2086
python3 "$BOOK_GENRELEASE" --root "$tmp/rel" --summary "$tmp/summary.txt" ${BOOK_GENRELEASE_ARGS:-} >/dev/null || { echo "genrelease failed"; exit 1; }
summary() { sed -n "s/^$1=//p" "$tmp/summary.txt"; }
# A script may change the release before dirmill reads it.
if declare -F book_amend_release >/dev/null; then book_amend_release "$tmp/rel"; fi
db=$tmp/db
mkdir "$db"
(cd "$db" && "$BOOK_DIRMILL" -f "$tmp/rel/dirmill.params" </dev/null >/dev/null 2>"$tmp/dirmill.err") ||
  { echo "dirmill failed"; cat "$tmp/dirmill.err"; exit 1; }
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
  sleep 0.5
}

book_finish() {  # book_finish NAME [STATUS]
  th_wait_exit 10 || { fail "$1: did not end"; return 1; }
  [ "$TH_STATUS" = "${2:-0}" ] || fail "$1: status $TH_STATUS, expected ${2:-0}"
  th_stty_same || fail "$1: line settings changed"
}

book_done() {
  [ "$failures" -eq 0 ] || exit 1
  echo "$1: all passed"
}
