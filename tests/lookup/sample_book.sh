# The sample book built by the real dirmill in a scratch directory: sourced
# by the lookup's end-to-end scripts after their arguments are read (the
# tmux scripts through book.sh).
#
#   BOOK_DIRMILL BOOK_GENRELEASE
#                         set before sourcing (paths)
#   BOOK_GENRELEASE_ARGS  optional: more options of the sample generator, a
#                         text split at blanks or an array (for an option
#                         value with blanks)
#   book_amend_release    when defined before sourcing: called with the
#                         release's root before dirmill builds the book
# Gives:
#   $tmp $db              a scratch directory (removed at exit), and in it the
#                         sample book built by the real dirmill (its output in
#                         $tmp/dirmill.out)
#   summary KEY           a value of the generator's summary (sample.zip ...)
#   fail TEXT             note a failure (book_done counts them)
#   book_done TITLE       exit 1 when anything failed, else say TITLE passed
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

if [[ "$(declare -p BOOK_GENRELEASE_ARGS 2>/dev/null)" == "declare -a"* ]]; then
  book_genrelease_args=("${BOOK_GENRELEASE_ARGS[@]}")
else
  read -ra book_genrelease_args <<<"${BOOK_GENRELEASE_ARGS:-}"
fi
python3 "$BOOK_GENRELEASE" --root "$tmp/rel" --summary "$tmp/summary.txt" "${book_genrelease_args[@]}" >/dev/null ||
  { echo "genrelease failed"; exit 1; }
summary() { sed -n "s/^$1=//p" "$tmp/summary.txt"; }
# A script may change the release before dirmill reads it.
if declare -F book_amend_release >/dev/null; then book_amend_release "$tmp/rel"; fi
db=$tmp/db
mkdir "$db"
(cd "$db" && "$BOOK_DIRMILL" -f "$tmp/rel/dirmill.params" </dev/null >"$tmp/dirmill.out" 2>"$tmp/dirmill.err") ||
  { echo "dirmill failed"; cat "$tmp/dirmill.err"; exit 1; }

book_done() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures failures"
    exit 1
  fi
  echo "$1: all passed"
}
