#!/usr/bin/env bash
# Every program of ours answers --help and -h with its usage on standard
# output (a line that starts with "Usage" or "usage"; the lookup's own text
# opens with "Shopseek Usage:") and its status, run in an empty folder that
# it leaves empty: a program that took --help for a folder, a file or the
# start of a build would leave something there.
#
#   help_e2e.sh NAME=PATH...   every program built, by name (a .py is run by
#                              python3); each must have a row below
set -u

# name          status  the line of the usage text (extended regex)
table=(
  "dirmill       0       ^Usage: dirmill "
  "feedpull      0       ^Usage: feedpull "
  "isamcheck     0       ^usage: isamcheck "
  "mknotes       0       ^usage: mknotes "
  "dirinfo       0       ^usage: dirinfo "
  "scrc          0       ^usage: scrc "
  "scrdump       0       ^usage: scrdump "
  "formsdemo     0       ^usage:"
  "genrelease    0       ^usage: genrelease"
  "soap_standin  0       ^usage: soap_standin"
  "pos_file      0       ^usage: pos_file"
  # The point-of-sale program starts the lookup: a run that shows the usage
  # has looked nothing up, and says so as a failed run does (the error line,
  # status 1).
  "shopseek      1       ^Shopseek Usage:"
)

declare -A path
for arg in "$@"; do path[${arg%%=*}]=${arg#*=}; done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

declare -A listed
for row in "${table[@]}"; do
  read -r name status pattern <<<"$row"
  listed[$name]=1
  program=${path[$name]:-}
  [ -n "$program" ] || { fail "$name: no program given for this row"; continue; }
  run=("$program")
  [ "${program%.py}" != "$program" ] && run=(python3 "$program")
  for option in --help -h; do
    work=$tmp/$name$option
    mkdir "$work"
    (cd "$work" && "${run[@]}" "$option" </dev/null >"$tmp/out" 2>"$tmp/err")
    got=$?
    [ "$got" = "$status" ] || fail "$name $option: status $got, expected $status; stderr: $(head -3 "$tmp/err")"
    grep -Eq "$pattern" "$tmp/out" || fail "$name $option: no line '$pattern' on standard output: $(head -3 "$tmp/out")"
    [ -z "$(ls -A "$work")" ] || fail "$name $option: left $(ls -A "$work" | tr '\n' ' ')in the working folder"
  done
done
for name in "${!path[@]}"; do
  [ -n "${listed[$name]:-}" ] || fail "$name: a program without a row in the table"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "help: all passed"
