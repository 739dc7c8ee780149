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

# An option a program does not know is no name to act on: the usage on the
# standard error stream and the program's usage status, the working folder
# left empty. (The lookup and the download program report an unknown option
# and go on, as the point-of-sale program that starts them expects.)
# name|status|the usage line on standard error (extended regex)|arguments
while IFS='|' read -r name status pattern args; do
  [ -z "$name" ] && continue
  program=${path[$name]:-}
  [ -n "$program" ] || continue
  run=("$program")
  [ "${program%.py}" != "$program" ] && run=(python3 "$program")
  work=$(mktemp -d "$tmp/$name-unknown.XXXXXX")
  # shellcheck disable=SC2086
  (cd "$work" && "${run[@]}" $args </dev/null >"$tmp/out" 2>"$tmp/err")
  got=$?
  [ "$got" = "$status" ] || fail "$name $args: status $got, expected $status; stderr: $(head -3 "$tmp/err")"
  grep -Eq "$pattern" "$tmp/err" || fail "$name $args: no line '$pattern' on standard error: $(head -3 "$tmp/err")"
  [ -z "$(ls -A "$work")" ] || fail "$name $args: left $(ls -A "$work" | tr '\n' ' ')in the working folder"
done <<'EOF'
dirmill|1|^Options -d -q and -y are required|--bogus
isamcheck|2|^usage: isamcheck |--bogus
mknotes|2|^usage: mknotes |--bogus
mknotes|2|^usage: mknotes |--bogus .
dirinfo|2|^usage: dirinfo |--bogus
dirinfo|2|^usage: dirinfo |. -x
scrc|2|^usage: scrc |--bogus in.txt out.scr
scrdump|2|^usage: scrdump |--bogus
formsdemo|2|^usage:|--bogus
formsdemo|2|^usage:|show --bogus
formsdemo|2|^usage:|edit --out out.txt --bogus
formsdemo|2|^usage:|panel --screen
genrelease|2|^usage: genrelease|--bogus
soap_standin|2|^usage: soap_standin|--bogus
pos_file|2|^usage: pos_file|--bogus
EOF

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "help: all passed"
