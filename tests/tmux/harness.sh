# A program in a real terminal: a private tmux server per test.
#
# Source this file, then:
#   th_start NAME [DIR] -- COMMAND [ARGS...]
#                         start a private server (tmux -L NAME), 80 x 25
#                         (or $TH_COLS x $TH_ROWS), terminal tmux-256color,
#                         running COMMAND in DIR; a single word after -- is
#                         shell text ("prog </dev/null")
#   th_send KEYS...       tmux send-keys to the pane (a Escape M-x F10 ...)
#   th_wait_text TEXT [SECONDS]
#                         poll the pane until TEXT shows (default 10 s);
#                         status 1 on timeout
#   th_wait_gone TEXT [SECONDS]
#                         poll the pane until TEXT no longer shows (default
#                         10 s); status 1 on timeout
#   th_capture            the pane's text now, history included; line
#                         drawing as the alternate character set's letters
#                         (x a vertical line, q a horizontal one, l k m j
#                         the corners, ...) in every locale
#   th_poll SECONDS COMMAND [ARGS...]
#                         run COMMAND until it succeeds; status 1 when it
#                         still fails after SECONDS
#   th_wait_dump FILE [SECONDS]
#                         poll until FILE holds a whole print-screen dump
#                         (Ctrl+P with PRINTSCREEN="cat > FILE": the dump
#                         ends with a form feed); status 1 on timeout
#   th_wait_exit [SECONDS]
#                         wait for COMMAND to end; sets TH_STATUS to its exit
#                         status; status 1 on timeout
#   th_idle [SECONDS]     wait until COMMAND has read every key sent and
#                         waits for the next one (th_waits_for_key says how
#                         that is seen); status 1 on timeout
#   th_idle_past QUIET [SECONDS]
#                         as th_idle, once COMMAND has slept QUIET seconds
#                         in one sleep: a wait of its own shorter than that
#                         (for the rest of a key's bytes) is over
#   th_stty_same          status 0 when `stty -g` after COMMAND equals before
#   th_pid                COMMAND's process id (printed; status 1 when it
#                         is not known yet)
#   th_kill SIGNAL        send SIGNAL (TERM, INT, HUP, ...) to COMMAND itself
#   th_hang_up            end the server as a closed terminal window does:
#                         the pane's terminal goes away under COMMAND (no
#                         status is recorded then: the wrapper goes with it)
#   th_wait_gone_pid PID [SECONDS]
#                         poll until process PID has ended; status 1 on
#                         timeout
#   th_stop               kill this test's own server (also done at exit)
#
# A key's bytes some milliseconds apart, as over a slow link, with the
# window resized between them:
#   th_start NAME [DIR] -- python3 "$TH_DIR/slow_link.py" LINK COMMAND...
#                         COMMAND on a terminal of its own behind the pane,
#                         steered through the FIFO LINK (slow_link.py says
#                         how); TH_LINK=LINK before th_link
#   th_link STEPS...      one line of steps to the link (1b5b pause=4 resize
#                         pause=4 42), and a bounded wait until it is
#                         carried out; TH_LINK_TOOK: the milliseconds it
#                         took from its first step to its last
#
# The terminal after COMMAND, for a program that may die without its own
# ending (a crash):
#   TH_READ_AFTER=1 th_start ...
#                         once COMMAND has ended (its status and line
#                         settings recorded as above), the pane runs a next
#                         program that reads the terminal as COMMAND left it
#   th_given_back         the terminal as COMMAND found it: the line
#                         settings (stty -g) as before, the alternate screen
#                         left, the cursor shown, the keypad in its normal
#                         mode, and a paste sent as a bracketed one
#                         (paste-buffer -p) read by the next program as the
#                         plain text it is; status 1, saying what differs,
#                         otherwise
#
# The waits poll every $TH_POLL seconds (a benchmark sets it); by default
# every 0.05 s, and every 0.25 s once a wait has gone on for a second or two.
# A bound of SECONDS below $TH_MIN_WAIT (default 60) is raised to it: a bound
# only ends a test that has failed already, and a busy machine must not end
# one that has not.
#
# Nothing waits without a bound and only the server started here is killed,
# by th_stop or, should the test die without it, by a watcher once the test
# process is gone.
# Without tmux, th_require_tmux ends the test with status 77 and a message
# (ctest counts it as skipped when the test sets SKIP_RETURN_CODE 77).

TH_NAME=""
TH_WORK=""
TH_STATUS=""
TH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

th_require_tmux() {
  if ! command -v tmux >/dev/null 2>&1; then
    echo "SKIPPED: tmux is not installed (scripts/install-deps.sh installs it)"
    exit 77
  fi
}

th_tmux() { tmux -L "$TH_NAME" "$@"; }

th_start() {
  th_require_tmux
  TH_NAME="$1-$$-$RANDOM"
  shift
  local dir="$PWD"
  if [ "$1" != "--" ]; then dir="$1"; shift; fi
  [ "$1" = "--" ] && shift
  TH_WORK=$(mktemp -d "${TMPDIR:-/tmp}/th.XXXXXX")
  # The caller's own exit trap (which should call th_stop) stays.
  [ -n "$(trap -p EXIT)" ] || trap th_stop EXIT
  {
    echo "set -g default-terminal tmux-256color"
    echo "set -g remain-on-exit on"
    echo "set -g status off"
    echo "set -g escape-time 0"
  } >"$TH_WORK/tmux.conf"
  mkfifo "$TH_WORK/pause"
  # The pane runs a wrapper that notes the line settings before and after the
  # command and its exit status.
  local quoted script
  if [ $# -eq 1 ]; then quoted="$1"; else quoted=$(printf '%q ' "$@"); fi
  # (Read into the shell and written by it: a test starts many programs,
  # and each process started counts on a busy machine.)
  IFS= read -r -d '' script <<RUN || true
for ((i = 0; i < 1200; i++)); do
  [ -e "$TH_WORK/go" ] && break
  read -r -t 0.05 _ <>"$TH_WORK/pause" || true
done
cd $(printf '%q' "$dir") || exit 99
stty -g >"$TH_WORK/stty.before"
echo \$\$ >"$TH_WORK/shell.pid"
$quoted
status=\$?
stty -g >"$TH_WORK/stty.after"
RUN
  printf '%s' "$script" >"$TH_WORK/run.sh"
  if [ -n "${TH_READ_AFTER:-}" ]; then
    echo "stty -a >\"$TH_WORK/stty.after.all\"" >>"$TH_WORK/run.sh"
    echo "echo \$status >\"$TH_WORK/status\"" >>"$TH_WORK/run.sh"
    echo "python3 $(printf '%q' "$TH_DIR/read_input.py") $(printf '%q' "$TH_WORK/read") TH_END" >>"$TH_WORK/run.sh"
  else
    echo "echo \$status >\"$TH_WORK/status\"" >>"$TH_WORK/run.sh"
  fi
  # The server's socket, which it leaves behind, is named as it starts.
  th_tmux -f "$TH_WORK/tmux.conf" new-session -d -P -F '#{socket_path}' \
    -x "${TH_COLS:-80}" -y "${TH_ROWS:-25}" -s th "TERM=tmux-256color bash $TH_WORK/run.sh" \
    >"$TH_WORK/socket" || return 1
  local socket=""
  read -r socket <"$TH_WORK/socket" || true
  # A watcher ends this server once the test is gone, however it ended: a
  # test killed by a timeout runs no exit trap, and the pane's remain-on-exit
  # would keep the server alive. The watcher leaves the test's process
  # group and tree (setsid -f), as the server itself does: a test runner's
  # timeout kills the test with its group and descendants, and would take a
  # watcher of the test's own tree with it, leaving the server behind.
  # A server the test ended itself has its socket removed: the watcher then
  # has nothing to do.
  setsid -f bash -c 'tail --pid="$1" -f /dev/null
    [ -z "$3" ] || [ -S "$3" ] || exit 0
    tmux -L "$2" kill-server 2>/dev/null
    rm -f "$3"' \
    th-watch "$$" "$TH_NAME" "$socket" </dev/null >/dev/null 2>&1
  # The command starts once the pane has its size, so that none of its
  # output is lost to a resize.
  th_tmux resize-window -t th -x "${TH_COLS:-80}" -y "${TH_ROWS:-25}" 2>/dev/null || true
  : >"$TH_WORK/go"
}

th_send() { th_tmux send-keys -t th "$@"; }

# The FIFO is opened for reading and writing, which never waits, whether
# or not the link reads it.
th_link_lines() { TH_LINK_DONE=0; [ -f "$TH_LINK.done" ] && TH_LINK_DONE=$(wc -l <"$TH_LINK.done"); return 0; }
th_link_reached() { th_link_lines && [ "$TH_LINK_DONE" -ge "$1" ]; }
th_link() {
  local fd want line
  th_poll 10 test -p "$TH_LINK" || { echo "the slow link never made $TH_LINK" >&2; return 1; }
  th_link_lines
  want=$((TH_LINK_DONE + 1))
  exec {fd}<>"$TH_LINK"
  echo "$*" >&"$fd"
  exec {fd}>&-
  th_poll 10 th_link_reached "$want" || { echo "the slow link never carried out: $*" >&2; return 1; }
  line=$(sed -n "${want}p" "$TH_LINK.done")
  TH_LINK_TOOK=${line#* }
}

# The pane and its history (a line can scroll away as the pane starts).
# ncurses draws lines with the alternate character set, whose cells tmux
# gives back as their letters, or in a UTF-8 locale it may send the Unicode
# symbols: they read as the letters, so that a test finds and cuts a row the
# same way in every locale.
# th_screen leaves that text in TH_SCREEN, its last line ending in a newline
# like every other. The waits read it many times a second: it costs one tmux
# client (writing a file of the test's folder) and no other process, and the
# symbols are replaced byte by byte (the C locale), only when there are any.
# th_screen visible: the visible rows alone, without the history.
th_screen() {
  local from=(-S -)
  [ "${1:-}" = visible ] && from=()
  [ -n "$TH_WORK" ] && th_tmux capture-pane -p "${from[@]}" -t th >"$TH_WORK/screen" || return 1
  IFS= read -r -d '' TH_SCREEN <"$TH_WORK/screen"
  th_lines_as_letters
}
th_lines_as_letters() {
  local LC_ALL=C
  [[ $TH_SCREEN == *$'\xe2'* ]] || return 0
  local s=$TH_SCREEN
  s=${s//┌/l} s=${s//┐/k} s=${s//└/m} s=${s//┘/j} s=${s//─/q} s=${s//│/x}
  s=${s//▒/a} s=${s//↑/-} s=${s//↓/.} s=${s//←/,} s=${s//→/+} s=${s//█/0}
  TH_SCREEN=$s
}
th_capture() { th_screen && printf '%s' "$TH_SCREEN"; }

# th_pane: the visible rows as tmux gives them (no history, the symbols as
# the program sent them), row 0 first, in the array TH_PANE; th_pane_row N:
# row N of them in TH_ROW.
th_pane() {
  [ -n "$TH_WORK" ] && th_tmux capture-pane -p -t th >"$TH_WORK/pane" || return 1
  mapfile -t TH_PANE <"$TH_WORK/pane"
}
th_pane_row() { th_pane && TH_ROW=${TH_PANE[$1]-}; }
# th_pane_row_has N TEXT: visible row N holds TEXT.
th_pane_row_has() {
  th_pane_row "$1" || return 1
  local LC_ALL=C
  [[ $TH_ROW == *"$2"* ]]
}

# th_columns FROM [COUNT]: TH_ROW's bytes from column FROM (1-based; COUNT
# of them, else to the end), trailing blanks cut, in TH_FIELD.
th_columns() {
  local LC_ALL=C
  if [ -n "${2:-}" ]; then TH_FIELD=${TH_ROW:$1-1:$2}; else TH_FIELD=${TH_ROW:$1-1}; fi
  TH_FIELD=${TH_FIELD%"${TH_FIELD##*[! ]}"}
}

# th_row N: the screen's row N (0-based, of the last 25 lines) in TH_ROW.
th_row() {
  local -a lines
  th_screen || return 1
  mapfile -t lines <<<"${TH_SCREEN%$'\n'}"
  local first=$((${#lines[@]} > 25 ? ${#lines[@]} - 25 : 0))
  TH_ROW=${lines[first + $1]-}
}

# th_sleep SECONDS: a pause that starts no process: a read with a time limit
# on a FIFO of the test's own folder, which nothing ever writes (sleep(1)
# before th_start).
th_sleep() {
  if [ -p "$TH_WORK/pause" ]; then
    read -r -t "$1" _ <>"$TH_WORK/pause" || true
  else
    sleep "$1"
  fi
}

# The bound a wait of SECONDS gets, in TH_BOUND and printed.
th_bound() {
  TH_BOUND=${1%.*}
  [ "${TH_BOUND:-0}" -ge "${TH_MIN_WAIT:-60}" ] || TH_BOUND=${TH_MIN_WAIT:-60}
  echo "$TH_BOUND"
}

# A wait that goes on past a second or two is a program that is slow to
# come, on a busy machine as a rule: it is polled four times a second, so
# that the polls' own process starts leave it the processor.
th_poll() {
  th_bound "$1" >/dev/null
  local end=$((SECONDS + TH_BOUND)) soon=$((SECONDS + 1))
  shift
  until "$@"; do
    [ $SECONDS -lt $end ] || return 1
    if [ -z "${TH_POLL:-}" ] && [ $SECONDS -gt $soon ]; then
      th_sleep 0.25
    else
      th_sleep "${TH_POLL:-0.05}"
    fi
  done
}

th_shows() {
  th_screen 2>/dev/null || return 1
  local LC_ALL=C
  [[ $TH_SCREEN == *"$1"* ]]
}
th_hides() { ! th_shows "$1"; }

th_wait_text() {
  th_poll "${2:-10}" th_shows "$1" && return 0
  echo "timed out after $(th_bound "${2:-10}")s waiting for: $1" >&2
  th_capture >&2 || true
  return 1
}

th_wait_gone() {
  th_poll "${2:-10}" th_hides "$1" && return 0
  echo "timed out after $(th_bound "${2:-10}")s: still on the screen: $1" >&2
  return 1
}

# A dump is whole once its last byte is the form feed.
th_dump_whole() { [ -s "$1" ] && [ "$(tail -c 1 "$1" | od -An -tx1 | tr -d ' ')" = 0c ]; }

th_wait_dump() {
  th_poll "${2:-10}" th_dump_whole "$1" && return 0
  echo "timed out after $(th_bound "${2:-10}")s waiting for the screen dump $1" >&2
  return 1
}

th_wait_exit() {
  if th_poll "${1:-10}" test -s "$TH_WORK/status"; then
    TH_STATUS=$(cat "$TH_WORK/status")
    return 0
  fi
  echo "timed out after $(th_bound "${1:-10}")s waiting for the program to end" >&2
  th_capture >&2 || true
  return 1
}

# Each thread of process $1 and of its descendants, with its context switch
# counts, in TH_LOOK; status 1 when one of them is not asleep. (No process
# is started: th_idle looks many times a second.)
th_look() {
  local todo=("$1") p t line lines state vol nvol kids
  TH_LOOK=""
  while [ ${#todo[@]} -gt 0 ]; do
    p=${todo[0]}
    todo=("${todo[@]:1}")
    for t in /proc/"$p"/task/*; do
      state="" vol="" nvol=""
      # Read whole: a line by line read seeks back after each line, and
      # the kernel makes the file anew at every seek.
      lines=()
      mapfile -t lines 2>/dev/null <"$t/status"
      for line in "${lines[@]}"; do
        case $line in
          State:*) state=${line#State:} state=${state#"${state%%[! $'\t']*}"} state=${state%% *} ;;
          voluntary_ctxt_switches:*) vol=${line##*[ $'\t']} ;;
          nonvoluntary_ctxt_switches:*) nvol=${line##*[ $'\t']} ;;
        esac
      done
      case $state in
        "" | Z | X) continue ;;  # gone
        S) ;;
        *) return 1 ;;
      esac
      TH_LOOK+="${t#/proc/} $vol $nvol"$'\n'
      kids=()
      read -ra kids 2>/dev/null <"$t/children"
      todo+=("${kids[@]}")
    done
  done
  return 0
}

# The programs in the pane wait for a key: every thread asleep, and still in
# the same sleep a tenth of a second later (or $2 seconds). A key unread
# would wake a program that waits on the terminal; a program that has just
# read an Escape waits a moment for the rest of a key sequence, and that
# wait ends within the tenth.
th_waits_for_key() {
  local before
  th_look "$1" || return 1
  before=$TH_LOOK
  th_sleep "${2:-0.1}"
  th_look "$1" || return 1
  [ "$before" = "$TH_LOOK" ]
}

# The pane's shell is asked for through the server: that round trip also
# sees that the keys sent before it have been written to the terminal. A
# second one after the wait: the server has taken in what the program drew
# before it went to wait, and a capture shows it.
th_idle() { th_idle_past 0.1 "${1:-10}"; }
th_idle_past() {
  local pid
  pid=$(th_tmux display -p -t th '#{pane_pid}') || return 1
  th_poll "${2:-10}" th_waits_for_key "$pid" "$1" && th_tmux display -p -t th '' >/dev/null && return 0
  echo "timed out after $(th_bound "${2:-10}")s waiting for the program to wait for a key" >&2
  th_capture >&2 || true
  return 1
}

th_stty_same() {
  [ -s "$TH_WORK/stty.before" ] && cmp -s "$TH_WORK/stty.before" "$TH_WORK/stty.after"
}

# The paste's text and the line typed after it are read back as the line
# discipline hands them over: as two lines with the line settings as found
# (a carriage return read as a line feed), as bytes in raw mode.
th_given_back() {
  local modes got=0 read
  if ! th_stty_same; then
    echo "the line settings not given back: $(tr '\n' ' ' <"$TH_WORK/stty.after.all" 2>/dev/null)" >&2
    got=1
  fi
  # tmux's own record of the modes the pane's programs set.
  modes=$(th_tmux display -p -t th '#{alternate_on} #{cursor_flag} #{keypad_cursor_flag} #{keypad_flag}')
  if [ "$modes" != "0 1 0 0" ]; then
    echo "the screen's modes not given back (alternate screen, cursor shown, cursor keys, keypad): $modes" >&2
    got=1
  fi
  if ! th_poll 10 test -e "$TH_WORK/read.ready"; then
    echo "the next program never read the terminal" >&2
    return 1
  fi
  th_tmux set-buffer -- $'PASTED\n'
  th_tmux paste-buffer -p -t th
  th_send -l TH_END
  th_send Enter
  if ! th_poll 10 test -e "$TH_WORK/read"; then
    echo "the next program read no line" >&2
    return 1
  fi
  read=$(cat -v "$TH_WORK/read")
  if [ "$read" != $'PASTED\nTH_END' ]; then
    echo "the next program read a paste as: $read" >&2
    got=1
  fi
  return $got
}

# COMMAND is the one child of the pane's wrapper shell while it runs.
th_pid() {
  [ -s "$TH_WORK/shell.pid" ] && pgrep -P "$(cat "$TH_WORK/shell.pid")"
}

th_kill() {
  local pid
  pid=$(th_pid) || { echo "no process id for the command yet" >&2; return 1; }
  kill -s "$1" "$pid"
}

# The server ended and its socket removed (th_stop, th_hang_up).
th_end_server() {
  local socket=""
  read -r socket 2>/dev/null <"$TH_WORK/socket" || true
  th_tmux kill-server 2>/dev/null || true
  [ -n "$socket" ] && [ -S "$socket" ] && rm -f "$socket"
  return 0
}

th_hang_up() { th_end_server; }

th_ended() { ! kill -0 "$1" 2>/dev/null; }

th_wait_gone_pid() {
  th_poll "${2:-10}" th_ended "$1" && return 0
  echo "timed out after $(th_bound "${2:-10}")s: process $1 still runs" >&2
  return 1
}

th_stop() {
  if [ -n "$TH_NAME" ]; then
    th_end_server
    TH_NAME=""
  fi
  if [ -n "$TH_WORK" ]; then
    rm -rf "$TH_WORK"
    TH_WORK=""
  fi
}
