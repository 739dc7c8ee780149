#!/usr/bin/env bash
# The florist file cut short in place under a running search, once the
# lookup reads it through a map: the next search ends with the lookup's
# Error: line, status 1 and the terminal as found, never a crash.
#   directory_cut_e2e.sh DIRMILL SHOPSEEK GENRELEASE MKNOTES PANELP_CNF DIR_SCR
set -uo pipefail
source "$(dirname "$0")/book.sh"
zip=$(summary sample.zip)
city=$(summary sample.city.name)
state=$(summary sample.city.state)

book_start cut "Florist Search" -- "$shopseek" --search_type=FloristByZip "--postcd=$zip" "--city=$city" \
  "--state=$state" "--output_filename=$tmp/result.txt"
pid=$(th_pid) || { fail "no process id"; book_done "directory cut"; }
florist_file=$db/flordat.qnl
mapped() { grep -qF "$florist_file" "/proc/$pid/maps"; }
# Each search reads the florists the zip lists; the file is mapped after a
# number of reads. The list shown means the search has read them all.
searches=0
until mapped; do
  searches=$((searches + 1))
  [ "$searches" -le 40 ] || { fail "the florist file never mapped"; break; }
  th_send F10
  th_wait_text "Florist Lookup" 10 || { fail "search $searches: no florist list"; break; }
  th_send Escape
  th_wait_gone "Florist Lookup" 10 || { fail "search $searches: the list stayed"; break; }
done
# Cut as a program rewriting the file in place would leave it: the header
# area kept, every record gone.
truncate -s 512 "$florist_file"
th_send F10
book_finish "cut short" 1
grep -q '^Error: ' "$tmp/result.txt" 2>/dev/null || fail "cut short: result file: $(cat "$tmp/result.txt" 2>&1)"
[ -s "$db/cterror.log" ] || fail "cut short: no cterror.log entry"
book_done "directory cut"
