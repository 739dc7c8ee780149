#!/usr/bin/env bash
# The real lookup killed in the middle of a notes save, in a real terminal:
# a florist note rewritten to a longer text (its record moves) and a
# facility note added, each save run under strace, which kills shopseek
# before one of its writes: the journal's first write, the first write over
# the notes files, the last one. Then a new session shows the note as it was
# before the save or after it, edits it without an ISAM error and ends with
# status 0; isamcheck --keys finds the files sound, with one record, and no
# journal is left.
#   notes_kill_e2e.sh DIRMILL SHOPSEEK GENRELEASE MKNOTES PANELP_CNF DIR_SCR ISAMCHECK
set -uo pipefail
command -v strace >/dev/null || { echo "SKIPPED: strace is not installed"; exit 77; }
# The sanitizers' leak check cannot run under ptrace and would end every
# traced run with status 1 (a build without them ignores this).
traced=(env "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" strace -f -qq)
isamcheck=$(realpath "$7")
source "$(dirname "$0")/book.sh"
echo "the book built in $SECONDS s"
code=$(cut -c5-13 "$tmp/rel/2026ndj/dav/shopmaster.txt" | sort | head -1)
[ -n "$code" ] || { fail "no florist code in the sample"; book_done "notes kill"; }
runs=0

# Each kind: how a session opens the note's editor, saves and leaves.
florist_open() {
  th_wait_text "Florist Search" 10 || { fail "$1: no search panel"; return 1; }
  th_idle
  book_notes_open "$code"
}
declare -A save_key=([florist]=F10 [facility]=Escape)
florist_save() {
  th_send C-u "$2" "${save_key[florist]}"
  th_wait_gone "Notes shared by every user" 10 || { fail "$1: the editor stays"; return 1; }
}
florist_leave() {
  th_send Escape
  th_wait_text "Florist Search" 10 || fail "$1: list not left"
  th_idle
  th_send Escape
}
facility_open() {
  th_wait_text "Select a Facility" 10 || { fail "$1: no facility list"; return 1; }
  th_idle
  th_send n
  th_wait_text "Notes shared by every user" 10 || { fail "$1: no notes editor"; return 1; }
  th_idle
}
facility_save() {
  th_send C-u "$2" "${save_key[facility]}"
  th_wait_gone "Notes shared by every user" 10 || { fail "$1: the editor stays"; return 1; }
}
facility_leave() {
  th_wait_text "NOTE*" 10 || fail "$1: no note mark"
  th_send Escape
}
args_florist=(--search_type=FloristByZip)
args_facility=(--search_type=Facility)

# session KIND NAME TEXT [PROGRAM...]: a session that saves TEXT as the
# note, under PROGRAM (strace) when given; sets TH_STATUS.
session() {
  local kind=$1 name=$2 text=$3 args
  shift 3
  runs=$((runs + 1))
  args="args_$kind[@]"
  th_stop 2>/dev/null
  th_start "notekill_$runs" "$db" -- "$@" "$shopseek" "${!args}" "--output_filename=$tmp/result.txt"
  if [[ "$*" == *inject=* ]]; then
    # Killed in the save: nothing to wait for on the screen.
    "${kind}_open" "$name" && th_send C-u "$text" "${save_key[$kind]}"
  else
    "${kind}_open" "$name" && "${kind}_save" "$name" "$text" && "${kind}_leave" "$name"
  fi
  th_wait_exit 20 || { fail "$name: did not end"; TH_STATUS=none; }
}

# The editor as a new session opens it holds the text before the save or
# after it (an empty editor when there was no note before).
editor_shows() {  # NAME BEFORE AFTER
  local shown
  shown=$(th_capture)
  grep -qF -- "$3" <<<"$shown" && return 0
  [ -z "$2" ] || grep -qF -- "$2" <<<"$shown" && return 0
  fail "$1: the note is neither the text before nor after the save"
  th_capture >&2
}

kill_at() {  # KIND DATA N WHAT BEFORE AFTER
  local kind=$1 data=$2 n=$3 what=$4 before=$5 after=$6 name="$1 killed before $4 (write $3)" args out
  cp "$tmp/saved/"* "$db/"
  session "$kind" "$name" "$after" "${traced[@]}" -o /dev/null -e trace=pwrite64 -e inject=pwrite64:signal=KILL:when="$n"
  [ "$TH_STATUS" = 137 ] || { fail "$name: status $TH_STATUS, not killed"; return; }
  if [ "$what" != "the journal's first write" ]; then
    ls "$db" | grep -q jnl || fail "$name: no journal left by the killed save"
  fi
  # A new session: the note as before or after, edited, status 0.
  runs=$((runs + 1))
  args="args_$kind[@]"
  th_stop 2>/dev/null
  th_start "notekill_$runs" "$db" -- "$shopseek" "${!args}" "--output_filename=$tmp/result.txt"
  "${kind}_open" "$name, next session" || { th_capture >&2; return; }
  editor_shows "$name" "$before" "$after"
  "${kind}_save" "$name, next session" "edited after the kill" && "${kind}_leave" "$name, next session"
  book_finish "$name, next session" 0
  th_capture | grep -qi 'isam' && { fail "$name: an ISAM report"; th_capture >&2; }
  out=$("$isamcheck" --quiet --keys "$db/$data" 2>&1) || fail "$name: isamcheck --keys: $out"
  [ "$("$isamcheck" --dump "$db/$data" | grep -c '^record ')" = 1 ] || fail "$name: not one record"
  ! ls "$db" | grep -q jnl || fail "$name: a journal is left"
  "$isamcheck" --dump "$db/$data" | grep -q 'edited after the kill' || fail "$name: the edit is not in the file"
  echo "$name: checked"
}

# kind | data file | the note before the save ("" none) | the text saved
long="a longer florist note that moves"
rows=(
  "florist|fnotdat.pos|base text|$long"
  "facility|hnotdat.hsp||a facility note added"
)
mkdir -p "$tmp/saved"
for row in "${rows[@]}"; do
  IFS='|' read -r kind data before after <<<"$row"
  if [ -n "$before" ]; then
    session "$kind" "$kind setup" "$before"
    [ "$TH_STATUS" = 0 ] || fail "$kind setup: status $TH_STATUS"
  fi
  stem=${data:0:1}not
  rm -f "$tmp/saved/"*
  cp "$db/$stem"* "$tmp/saved/"
  # The whole save once, its writes numbered: where to kill.
  session "$kind" "$kind traced" "$after" "${traced[@]}" -y -o "$tmp/trace" -e trace=pwrite64
  [ "$TH_STATUS" = 0 ] || { fail "$kind traced: status $TH_STATUS"; continue; }
  grep -n 'pwrite64(' "$tmp/trace" >"$tmp/writes"
  first_journal=$(grep "${stem}jnl" "$tmp/writes" | head -1 | cut -d: -f1)
  first_over=$(grep -v "${stem}jnl" "$tmp/writes" | grep "/$stem" |
    awk -F: -v j="${first_journal:-0}" '$1 > j {print $1; exit}')
  last=$(grep -v "${stem}jnl" "$tmp/writes" | grep "/$stem" | tail -1 | cut -d: -f1)
  [ -n "$first_journal" ] && [ -n "$first_over" ] && [ -n "$last" ] ||
    { fail "$kind: the save's writes were not found"; cat "$tmp/writes" >&2; continue; }
  kill_at "$kind" "$data" "$first_journal" "the journal's first write" "$before" "$after"
  kill_at "$kind" "$data" "$first_over" "the first write over the files" "$before" "$after"
  kill_at "$kind" "$data" "$last" "the last write" "$before" "$after"
done
book_done "notes saves killed in a real terminal"
