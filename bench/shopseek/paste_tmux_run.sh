#!/usr/bin/env bash
# A paste as a clerk sees it: shopseek in a terminal emulator, a private
# tmux server 80 x 25, on the busiest zip's place; the time from the paste
# (tmux paste-buffer -p, bracketed where the program turned the mode on) to
# the first capture of the pane that shows the screen as it finally stands,
# and the CPU time shopseek spent from the paste to its wait for the next
# key (/proc/PID/schedstat). A build that does not turn bracketed paste on
# gets the same text unbracketed. PASTE_INTO chooses what is pasted where:
#   notes   (the default) 400 letters into the notes box of the first
#           florist listed, open and empty (the box keeps 393 of them);
#   fields  six fields into the search panel from the city field on: the
#           city, state, zip, a minimum, a day and a product text, each
#           ended by a line break (each field's check runs as it is left).
#
#   bash bench/shopseek/paste_tmux_run.sh [build-dir] [before-build-dir] [rounds]
#                                  (default: build, no before, 7 rounds)
#
# Every run is a fresh server, a fresh shopseek and fresh notes files. With a
# before-build-dir its shopseek and this one's run alternately, round by
# round, on the same directory; medians of the rounds with their range. The
# paste and the captures go through a control-mode client of the server
# (bench/shopseek/tmux_timed.sh), so each figure includes up to one
# capture's time as reaction time. BOOK_SCALE names the generator's scale
# (default busy); TASKSET_CPU (a core or a list, e.g. 6,7) pins the driver,
# the tmux server and what runs in its panes.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/shopseek/tmux_timed.sh "$@"
fail() { echo "$*" >&2; exit 1; }
# The CPU time process PID has run, in nanoseconds.
cpu_ns() { read -r ns _ <"/proc/$1/schedstat" && echo "$ns"; }

# Per target: the text pasted, a text the final screen shows, what is
# pasted into (from the search panel on, with side $1) and the way out of
# the run from where the paste left it.
case ${PASTE_INTO:-notes} in
  notes)
    title="400 letters pasted into the notes box"
    pasted=$(python3 -c 'import string; print((string.ascii_lowercase * 20)[:400])')
    # The box's last row once the paste is drawn: letters 361 to 393.
    shown=${pasted:360:33}
    paste_target() {
      th_send F10
      th_wait_text "Florist Lookup" 60 || fail "$1: no florist list"
      th_idle 60
      th_send n
      th_wait_text "Notes shared by every user" 60 || fail "$1: no notes box"
    }
    leave_run() {
      th_send Escape
      th_wait_gone "Notes shared by every user" 60 || fail "$1: the notes box stayed"
      th_idle 60
      th_send Escape
      th_wait_text "Florist Search" 60 || fail "$1: the list stayed"
      th_idle 60
      th_send Escape
    } ;;
  fields)
    title="6 fields pasted into the search panel"
    # A product text that names several products: the field keeps it.
    shown=Bouquet
    pasted="$city"$'\r'"$state"$'\r'"$zip"$'\r45\rR\r'"$shown"$'\r'
    paste_target() { th_send Down; }
    leave_run() { th_send Escape; } ;;
  *) fail "PASTE_INTO: notes or fields, not $PASTE_INTO" ;;
esac

paste_run() {
  rm -f "$work"/db/fnot*.pos "$work"/db/hnot*.hsp
  "$build/tools/mknotes/mknotes" "$work/db" >/dev/null
  th_start paste_tmux "$work/db" -- "$(printf '%q ' "$(dir_of "$1")/shopseek/shopseek" --search_type=FloristByZip \
    "--postcd=$zip" "--city=$city" "--state=$state" "--output_filename=$work/result.$1")"
  th_wait_text "Florist Search" 60 || fail "$1: no search panel"
  th_idle 60
  paste_target "$1"
  th_idle 60
  th_tmux set-buffer -- "$pasted"
  local pid cpu_before
  pid=$(th_pid) || fail "$1: no process id for shopseek"
  cpu_before=$(cpu_ns "$pid")
  ms=$(time_to_screen "paste-buffer -p -t th" "$shown" "$work/seen")
  echo "$1 paste $ms"
  # time_to_screen has waited for shopseek to wait for a key.
  echo "$1 cpu $(python3 -c 'import sys; print("%.3f" % ((int(sys.argv[2]) - int(sys.argv[1])) / 1e6))' \
    "$cpu_before" "$(cpu_ns "$pid")")"
  leave_run "$1"
  th_wait_exit 60 || fail "$1: shopseek did not end"
  [[ $TH_STATUS == 0 ]] || fail "$1: shopseek status $TH_STATUS"
  th_stop
}

uptime
for ((i = 0; i < rounds; ++i)); do
  for side in "${sides[@]}"; do paste_run "$side"; done
done >"$work/rounds.txt"
uptime

python3 - "$work" "$title" "${sides[@]}" <<'PY'
import sys
sys.path.insert(0, "bench/shopseek")
import rounds
work, title, sides = sys.argv[1], sys.argv[2], sys.argv[3:]
ms = rounds.read(work)
print("%s, in tmux (80 x 25), %d rounds; median [range]" % (title, len(ms[sides[0], "paste"])))
for kind, title in (("paste", "the paste to the screen drawn"), ("cpu", "shopseek's CPU time for it")):
    print(" " + title)
    for side in sides:
        print("  %-7s %s" % (side, rounds.figure(ms[side, kind])))
    if len(sides) == 2:
        print("  after/before, round by round: " + rounds.ratio(ms["after", kind], ms["before", kind]))
PY
