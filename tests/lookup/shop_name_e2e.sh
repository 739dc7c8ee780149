#!/usr/bin/env bash
# The clerk's shop-name search for a name with accented letters, in a real
# terminal of the TERM given (tmux-256color or xterm-256color) in a UTF-8
# locale: the sample florist is "Café Élan Florist" (Latin-1 in the
# release, as the wire service ships it), and each spelling a clerk may
# type into the code field lists it; a spelling of another name does not.
# Status 0 and the line settings as found after every run.
#   shop_name_e2e.sh DIRMILL SHOPSEEK GENRELEASE MKNOTES PANELP_CNF DIR_SCR TERM
set -uo pipefail
term=${7:-tmux-256color}
name="Café Élan Florist"
BOOK_GENRELEASE_ARGS=(--florist-name "$name")
source "$(dirname "$0")/book.sh"
[ "$(summary sample.florist.names)" = "$name" ] || { echo "the book's sample florist is not $name"; exit 1; }

# typed|the code field once typed (an upper-case field)|listed
spellings=(
  "Café|CAFÉ|yes"
  "CAFÉ|CAFÉ|yes"
  "café|CAFÉ|yes"
  "CAF.|CAF.|yes"
  "ÉLAN|ÉLAN|yes"
  "élan flor*|ÉLAN FLOR*|yes"
  "CAFE|CAFE|no"
)
n=0
for s in "${spellings[@]}"; do
  IFS='|' read -r typed shown listed <<<"$s"
  what="$term, $typed"
  n=$((n + 1))
  book_start "shopname_$n" "Florist Search" -- env "TERM=$term" LANG=C.UTF-8 LC_ALL=C.UTF-8 \
    "$shopseek" --search_type=FloristByZip || continue
  th_send -l "$typed"
  wait_field 5 "$shown" "$what: the code field" || th_capture >&2
  th_send F10
  th_wait_text "Shop Name contains: $shown" 10 || { fail "$what: no list"; th_capture >&2; }
  # The list is drawn whole before the program waits for a key.
  th_idle || fail "$what: the list never waited for a key"
  if [ "$listed" = yes ]; then
    th_shows "$name" || { fail "$what: $name is not listed"; th_capture >&2; }
  else
    th_shows "$name" && { fail "$what: $name is listed"; th_capture >&2; }
  fi
  th_send Escape
  th_wait_gone "Shop Name contains" 10 || fail "$what: the list stayed"
  th_idle
  th_send Escape
  book_finish "$what"
done

book_done "accented shop names in $term"
