# A race held open with strace: sourced by the tests of files planted in
# shared folders (after other_user.sh, which gives $tmp and fail).
#
# held_call DIR SYSCALL[:exit] ACTION COMMAND...: runs COMMAND in DIR under
# strace, its first SYSCALL held at its entry (or, with :exit, once it is
# done and before COMMAND goes on); once COMMAND waits there, runs the
# shell function ACTION, then lets COMMAND go on. When ACTION ended after
# the hold, it is all tried again with a longer hold (the folder is the
# caller's to put back between tries: ACTION_setup, when defined, runs
# before each). COMMAND's status is in $held_status, its standard output
# and error in $tmp/held.out and $tmp/held.err; $held is "yes" when ACTION
# came inside the hold. held_call_ready says whether strace and the system
# call's number (from the C headers, through cpp) can be had.
syscall_number() { printf '#include <sys/syscall.h>\nSYS_%s\n' "$1" | cpp -P 2>/dev/null | tail -1; }
held_call_ready() {
  command -v strace >/dev/null && [[ $(syscall_number "$1") =~ ^[0-9]+$ ]]
}
held_call() {
  local dir=$1 syscall=${2%:exit} action=$3 point=delay_enter number hold tracer seeker _
  [ "$2" = "$syscall" ] || point=delay_exit
  shift 3
  number=$(syscall_number "$syscall")
  # in_call PID: the process waits in the held call.
  in_call() { [ "$(cut -d' ' -f1 "/proc/$1/syscall" 2>/dev/null)" = "$number" ]; }
  held=
  for hold in 2 10 30; do
    declare -F "${action}_setup" >/dev/null && "${action}_setup"
    (cd "$dir" && exec env "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" strace -f -qq -o /dev/null \
      -e trace="$syscall" -e inject="$syscall":"$point"="${hold}000000":when=1 "$@" \
      </dev/null >"$tmp/held.out" 2>"$tmp/held.err") &
    tracer=$!
    seeker=
    for _ in $(seq 1 1200); do
      seeker=$(pgrep -P "$tracer") && in_call "$seeker" && break
      kill -0 "$tracer" 2>/dev/null || break
      sleep 0.05
    done
    if [ -n "$seeker" ] && in_call "$seeker"; then
      "$action"
      in_call "$seeker" && held=yes
    fi
    wait "$tracer"
    held_status=$?
    [ -n "$held" ] && return 0
  done
  fail "$action: never came while $syscall was held"
}
