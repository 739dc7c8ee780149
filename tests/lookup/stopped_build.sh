# dirmill stopped at one of its test points: sourced by the tests that
# change the directory's folder at that very moment (after other_user.sh,
# which gives $tmp, poll and fail; with $dirmill and $bound set).
#
# build_stopped_in FOLDER LABEL POINT ACTION...: dirmill run in FOLDER
# (umask 002) with the arguments in the array dirmill_args, stopped at its
# test point POINT (DIRMILL_TEST_STOP_AT) while the command ACTION... runs,
# then let go on; its status in $status, its standard error in $tmp/err.
build_stopped_in() {
  local folder=$1 label=$2 point=$3 pid
  shift 3
  (cd "$folder" && umask 002 && DIRMILL_TEST_STOP_AT=$point exec "$dirmill" "${dirmill_args[@]}" \
    </dev/null >/dev/null 2>"$tmp/err") &
  pid=$!
  # The state of the process: T stopped; Z or "" ended (the shell may have
  # reaped it already).
  state() { cut -d' ' -f3 "/proc/$pid/stat" 2>/dev/null; }
  ended() { [ "$(state)" = Z ] || [ -z "$(state)" ]; }
  poll "$bound" eval '[ "$(state)" = T ] || ended'
  if [ "$(state)" = T ]; then
    "$@"
  else
    fail "$label: dirmill did not stop at its test point $point"
  fi
  # (Ended, it may have been reaped, and its number be another's by now.)
  ended || kill -CONT "$pid" 2>/dev/null
  poll "$bound" ended || { fail "$label: dirmill did not end"; kill -KILL "$pid"; }
  wait "$pid"
  status=$?
}
