# Shared by formsdemo's tmux tests: sourced with the script's own arguments,
# after `set -euo pipefail`.
#   source common.sh FORMSDEMO PANELP_CNF [DEMO_SCR]
# Gives:
#   $formsdemo            the program; PPCONFIG exported
#   $screen               the screen file's name without .scr (when given)
#   $work                 a scratch directory, removed at exit with the server
#   fail TEXT             report and end the test
#   dump FILE             Ctrl+P, then the finished dump moved to FILE (the
#                         program runs with PRINTSCREEN="cat > $work/dump")
formsdemo=$(realpath "$1")
export PPCONFIG
PPCONFIG=$(realpath "$2")
if [ $# -ge 3 ]; then
  screen=$(realpath "$3")
  screen=${screen%.scr}
fi
# shellcheck source=../../../tests/tmux/harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../../tests/tmux/harness.sh"
th_require_tmux

work=$(mktemp -d)
trap 'th_stop; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

dump() {
  rm -f "$work/dump"
  th_send C-p
  th_wait_dump "$work/dump" || fail "Ctrl+P wrote no dump"
  mv "$work/dump" "$1"
}
