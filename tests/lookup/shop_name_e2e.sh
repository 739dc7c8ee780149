#!/usr/bin/env bash
# The clerk's shop-name search for names with accented letters, in a real
# terminal of the TERM given (tmux-256color or xterm-256color) in a UTF-8
# locale: the sample florist is "Café Élan Florist" (Latin-1 in the
# release, as the wire service ships it), and each spelling a clerk may
# type into the code field lists it; a spelling of another name does not.
# A '*' after an accented letter stands for any text there as after any
# other letter: it does not repeat the letter (which would list every name
# holding the letters before it). Status 0 and the line settings as found
# after every run.
#   shop_name_e2e.sh DIRMILL SHOPSEEK GENRELEASE MKNOTES PANELP_CNF DIR_SCR TERM
set -uo pipefail
term=${7:-tmux-256color}
name="Café Élan Florist"
# Beside it, names that hold the letters before an accented one.
BOOK_GENRELEASE_ARGS=(--florist-name "$name")
for other in "Niño Ñandú" "Straße" "L'Haÿ" "Strathmore Florist" "Anniston Florist" "Enchanted Touch Florist"; do
  BOOK_GENRELEASE_ARGS+=(--florist-name "$other")
done
source "$(dirname "$0")/book.sh"
[ "$(summary sample.florist.names)" = "$name" ] || { echo "the book's sample florist is not $name"; exit 1; }

# typed|the code field once typed (an upper-case field)|a name listed|a name not listed
spellings=(
  "Café|CAFÉ|$name|"
  "CAFÉ|CAFÉ|$name|"
  "café|CAFÉ|$name|"
  "CAF.|CAF.|$name|"
  "ÉLAN|ÉLAN|$name|"
  "élan flor*|ÉLAN FLOR*|$name|"
  "CAFE|CAFE||$name"
  "straß*|STRAß*|Straße|Strathmore Florist"
  "niñ*|NIÑ*|Niño Ñandú|Anniston Florist"
  "haÿ*|HAÿ*|L'Haÿ|Enchanted Touch Florist"
)
n=0
for s in "${spellings[@]}"; do
  IFS='|' read -r typed shown listed unlisted <<<"$s"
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
  if [ -n "$listed" ] && ! th_shows "$listed"; then
    fail "$what: $listed is not listed"
    th_capture >&2
  fi
  if [ -n "$unlisted" ] && th_shows "$unlisted"; then
    fail "$what: $unlisted is listed"
    th_capture >&2
  fi
  th_send Escape
  th_wait_gone "Shop Name contains" 10 || fail "$what: the list stayed"
  th_idle
  th_send Escape
  book_finish "$what"
done

book_done "accented shop names in $term"
