#!/usr/bin/env bash
# formsdemo panel's "Save changes?" in a real terminal of the TERM given: a
# name typed, then F10, y and Enter in one write. The y and Enter were typed
# before the question showed: they answer nothing, and it waits. The key
# typed once it shows answers it: n ends without the values, y writes them
# (the name as typed over the one the form opened with); status 0 and the
# line settings as found.
#   question_e2e.sh FORMSDEMO PANELP_CNF DEMO_SCR TERM
set -euo pipefail
term=$4
source "$(dirname "$0")/common.sh" "$@"

# answer|the start of the name line FILE holds after it
for answer in "n|" "y|NAME=Rosa"; do
  IFS='|' read -r key saved <<<"$answer"
  what="$term F10 y Enter in one write, then $key"
  rm -f "$work/out"
  th_start question "$work" -- env "TERM=$term" "$formsdemo" panel --out "$work/out" --screen "$screen"
  th_wait_text "F10 finish" || fail "$what: the order form did not show"
  th_idle || fail "$what: the order form never waited for a key"
  th_send -l Rosa
  th_idle || fail "$what: the name never taken"
  th_send F10 y Enter
  th_wait_text "Save changes?" || { th_capture >&2; fail "$what: no Save changes? question"; }
  th_idle || fail "$what: the question never waited for a key"
  th_shows "Save changes?" || fail "$what: the question was answered before it showed"
  [ ! -s "$work/out" ] || { cat "$work/out" >&2; fail "$what: the typed-ahead y saved the values"; }
  [ -z "$(cat "$TH_WORK/status" 2>/dev/null)" ] || fail "$what: the panel ended before the question was answered"
  th_send "$key" Enter
  th_wait_exit 10 || fail "$what: formsdemo panel did not end"
  [ "$TH_STATUS" = 0 ] || fail "$what: status $TH_STATUS"
  th_stty_same || fail "$what: stty -g changed"
  if [ -n "$saved" ]; then
    grep -q "^$saved" "$work/out" || { cat "$work/out" >&2; fail "$what: no line $saved... in FILE"; }
  else
    [ ! -s "$work/out" ] || { cat "$work/out" >&2; fail "$what: values written after n"; }
  fi
  th_stop
done
echo "formsdemo's question in $term: all good"
