# poll SECONDS COMMAND...: until COMMAND succeeds, at most SECONDS.
poll() {
  local seconds=$1 _
  shift
  for _ in $(seq 1 "$((seconds * 20))"); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}
