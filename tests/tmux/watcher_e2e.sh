#!/usr/bin/env bash
# A screen test killed with its whole process group (as a test runner's
# timeout kills it) leaves no tmux server behind: the harness's watcher
# outlives the test and ends the server.
set -uo pipefail
harness=$(realpath "$(dirname "$0")/harness.sh")
source "$harness"
th_require_tmux
command -v setsid >/dev/null || { echo "SKIPPED: setsid is not installed"; exit 77; }
tmp=$(mktemp -d "${TMPDIR:-/tmp}/th_watcher.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
# The test to be killed: a server running a long command, then a wait.
cat >"$tmp/killed.sh" <<SCRIPT
source $(printf '%q' "$harness")
th_start watched -- sleep 600
echo "\$TH_NAME" >$(printf '%q' "$tmp/name")
exec sleep 600
SCRIPT
# (Its own folder in this test's: killed, it removes nothing itself.)
TMPDIR=$tmp setsid bash "$tmp/killed.sh" </dev/null >/dev/null 2>&1 &
victim=$!
th_poll 60 test -s "$tmp/name" || { echo "FAIL: the killed test never started its server"; kill -9 -- "-$victim"; exit 1; }
name=$(cat "$tmp/name")
tmux -L "$name" has-session 2>/dev/null || { echo "FAIL: no server $name"; kill -9 -- "-$victim"; exit 1; }
kill -9 -- "-$victim"
if ! th_poll 60 bash -c '! tmux -L "$1" has-session 2>/dev/null' _ "$name"; then
  echo "FAIL: server $name still running after its test was killed with its group"
  tmux -L "$name" kill-server 2>/dev/null
  exit 1
fi
echo "the server went with its killed test"
