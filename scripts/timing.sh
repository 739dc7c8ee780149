# Sourced by the build and test scripts, never run.
# timed <phase> <command...>: runs the command and prints how long the phase
# took (on the error stream, which a quiet command keeps), so that a CI log
# shows where its time goes.
timed() {
  local phase=$1 start status=0
  shift
  start=$(date +%s)
  "$@" || status=$?
  echo "== time: $phase $(( $(date +%s) - start ))s" >&2
  return $status
}
