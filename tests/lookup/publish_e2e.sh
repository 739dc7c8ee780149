#!/usr/bin/env bash
# Publishing a new directory under readers, between real processes: shopseek
# lookups looping while dirmill rebuilds two states of a book in turn get the
# old or the new answer every time; dirmill killed at any point leaves a
# directory that answers from one build or refuses with an error line, and
# the next build succeeds, and a publish undone from a refused directory
# leaves it refused however it is cut off; an index paired with another
# build's data file gives an error, never another florist; the notes files
# are never touched.
#
#   publish_e2e.sh DIRMILL SHOPSEEK GENRELEASE ISAMCHECK
set -u
dirmill=$(realpath "$1") shopseek=$(realpath "$2") genrelease=$(realpath "$3") isamcheck=$(realpath "$4")
tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# State A: the release alone. State B: the release and its deltas (a florist
# added, one changed, one deleted, cities and zips changed).
python3 "$genrelease" --root "$tmp/rel" --integration-deltas --summary "$tmp/summary.txt" >/dev/null ||
  { echo "genrelease failed"; exit 1; }
repo=$tmp/rel/2026ndj/deltas
mkdir "$tmp/deltas.B"
mv "$repo"/* "$tmp/deltas.B/"
state() { # state A|B: the repository as that state's build reads it
  rm -f "$repo"/*
  [ "$1" = B ] && cp "$tmp/deltas.B"/* "$repo/"
  return 0
}
build() { # build DIR [env...]: one dirmill run in DIR
  local dir=$1
  shift
  (cd "$dir" && env "$@" "$dirmill" -f "$tmp/rel/dirmill.params" </dev/null >/dev/null 2>>"$tmp/dirmill.err")
}
lookup() { # lookup DIR CODE RESULT: shopseek's status
  (cd "$1" && "$shopseek" --search_type=FloristByFlstcd "--flstcd=$2" "--output_filename=$3" </dev/null \
    >/dev/null 2>&1)
}

# The florists the deltas add, change, delete and keep, and a few more
# (records move between the two builds).
codes="$(sed -n 's/^idelta.florist.\(added\|changed\|deleted\|kept\)=//p' "$tmp/summary.txt") \
$(cut -c5-13 "$tmp/rel/2026ndj/dav/shopmaster.txt" | tr -d '-' | sort -u | sed -n '1p;10p;20p;30p;40p')"

# The answers of each state, from directories built apart.
mkdir -p "$tmp/A" "$tmp/B" "$tmp/answers"
for s in A B; do
  state $s
  build "$tmp/$s" || { echo "build of state $s failed"; cat "$tmp/dirmill.err"; exit 1; }
  for c in $codes; do
    lookup "$tmp/$s" "$c" "$tmp/answers/$s.$c" || fail "state $s: lookup of $c failed"
  done
done
changed=$(sed -n 's/^idelta.florist.changed=//p' "$tmp/summary.txt")
# The florists whose answers tell the two builds apart.
telling=$(sed -n 's/^idelta.florist.\(added\|changed\|deleted\)=//p' "$tmp/summary.txt")
cmp -s "$tmp/answers/A.$changed" "$tmp/answers/B.$changed" && fail "the two states answer alike: the test would show nothing"

# answered_from DIR: A, B or refused when every lookup answers from that one
# build (or every one is refused with the error line); anything else names
# the first code that does not.
answered_from() {
  local dir=$1 from="" got c s
  for c in $codes; do
    lookup "$dir" "$c" "$tmp/probe"
    s=$?
    if [ $s -eq 1 ] && grep -q '^Error: The directory was left half replaced' "$tmp/probe"; then
      got=refused
    elif [ $s -eq 0 ] && cmp -s "$tmp/probe" "$tmp/answers/A.$c"; then
      got=A
    elif [ $s -eq 0 ] && cmp -s "$tmp/probe" "$tmp/answers/B.$c"; then
      got=B
    else
      echo "mixed at $c (status $s: $(head -c 80 "$tmp/probe"))"
      return
    fi
    # A florist the other state answers alike does not tell the builds apart.
    if [ "$got" != refused ] && cmp -s "$tmp/answers/A.$c" "$tmp/answers/B.$c"; then continue; fi
    [ -z "$from" ] && from=$got
    [ "$from" = "$got" ] || { echo "mixed at $c ($from, then $got)"; return; }
  done
  echo "${from:-A}"
}

live=$tmp/live
mkdir "$live"
state A
build "$live" || fail "first build"
printf 'florist notes\n' >"$live/fnotdat.pos"
printf 'facility notes\n' >"$live/hnotdat.hsp"
notes_before=$(cd "$live" && stat -c '%i %s %Y' fnotdat.pos hnotdat.hsp && sha256sum fnotdat.pos hnotdat.hsp)

# --- readers looping while the directory is rebuilt in turn ------------------------
reader() { # reader N: loops over the codes until told to stop; ready after the first round
  local n=$1 c s count=0
  until [ -e "$tmp/stop" ]; do
    for c in $codes; do
      lookup "$live" "$c" "$tmp/reader$n"
      s=$?
      count=$((count + 1))
      if [ $s -ne 0 ] || ! { cmp -s "$tmp/reader$n" "$tmp/answers/A.$c" || cmp -s "$tmp/reader$n" "$tmp/answers/B.$c"; }; then
        echo "reader $n, code $c: status $s: $(head -c 80 "$tmp/reader$n")" >>"$tmp/bad"
      fi
    done
    touch "$tmp/ready$n"
  done
  echo "$count" >"$tmp/count$n"
}
for n in 1 2; do
  reader $n &
  pids+=($!)
done
# The builds start once both readers have looked every code up once, so that
# they are reading all through the builds, however busy the machine.
for n in 1 2; do
  until [ -e "$tmp/ready$n" ]; do
    kill -0 "${pids[$((n - 1))]}" 2>/dev/null || { fail "reader $n ended before its first round"; break; }
    sleep 0.1
  done
done
# The first rename is held a moment, so that readers meet publishes half done.
for s in B A B; do
  state $s
  build "$live" DIRMILL_TEST_RENAME_PAUSE_MS=300 || fail "rebuild to state $s under readers"
done
touch "$tmp/stop"
wait "${pids[@]}"
pids=()
[ -s "$tmp/bad" ] && { fail "readers got answers of neither build:"; head -5 "$tmp/bad" >&2; }
total=$(cat "$tmp"/count* | awk "{ t += \$1 } END { print t + 0 }")
[ "$total" -gt 10 ] || fail "readers made only $total lookups"
[ "$(answered_from "$live")" = B ] || fail "after the rebuilds: $(answered_from "$live")"

# --- dirmill killed at every stage of a build ----------------------------------------
# dirmill kills itself at the point named (its own test aids), as a crash
# there would end it: at:POINT before the publish, self:N right after its
# N-th publishing rename (0: the record written, before the first).
# undo: a publish into a refused directory (a build cut off after three
# renames, whose staging folder is gone since) fails at its fourth rename
# (cityidx.qnl, EIO from strace), puts the files back and is killed (strace)
# before the record that refuses readers again is in place: at the sync of
# its fourth record (the first refuses readers at the start, the second
# goes forward, the third back); then a run is killed as soon as it has
# carried out what it found, before it builds.
# cut_off HOW: a build cut off as HOW says; false when one ran whole.
cut_off() {
  case $1 in
    at:*) state B && ! build "$live" "DIRMILL_TEST_KILL_AT=${1#at:}" 2>/dev/null ;;
    self:*) state B && ! build "$live" "DIRMILL_TEST_KILL_AFTER_RENAMES=${1#self:}" 2>/dev/null ;;
    undo)
      cut_off self:3 || return 1
      rm -rf "$live/dirmill.build"
      state A
      (cd "$live" && env "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" strace -f -qq -o /dev/null \
        -P cityidx.qnl -P "$live/dirmill.publish.tmp" -e trace=renameat,fsync \
        -e inject=renameat:error=EIO:when=1 -e inject=fsync:signal=SIGKILL:when=4 \
        "$dirmill" -f "$tmp/rel/dirmill.params" </dev/null >/dev/null 2>>"$tmp/dirmill.err") 2>/dev/null
      [ $? = 137 ] || return 1
      [ "$(answered_from "$live")" = refused ] || { echo "the failed publish let readers in" >&2; return 1; }
      cut_off at:staging ;;
  esac
}
# name|how to cut the build off|what the directory answers from afterwards
while IFS='|' read -r name how expect; do
  [ -z "$name" ] && continue
  [ "$how" = undo ] && ! command -v strace >/dev/null && continue
  (cd "$tmp/A" && cp -- *.qnl us-cdifcatm.txt "$live/") || fail "$name: restoring state A"
  cut_off "$how" || fail "$name: the build was not cut off"
  got=$(answered_from "$live")
  [ "$got" = "$expect" ] || fail "$name: answers from $got, expected $expect"
  state B
  build "$live" || fail "$name: the next build failed: $(tail -2 "$tmp/dirmill.err")"
  got=$(codes=$telling answered_from "$live")
  [ "$got" = B ] || fail "$name: after the next build: $got"
  [ -e "$live/dirmill.publish" ] && fail "$name: the publish record stays"
  for f in flordat citydat zip_dat fac_dat; do
    "$isamcheck" --quiet --keys "$live/$f.qnl" >/dev/null 2>&1 || fail "$name: isamcheck --keys $f.qnl after the next build"
  done
done <<'EOF'
start of the build|at:staging|A
middle of the build|at:side-files|A
end of the build, record written|self:0|refused
right after the first rename|self:1|refused
half the files moved|self:8|refused
a publish into a refused directory, killed once its files are back|undo|refused
EOF

notes_after=$(cd "$live" && stat -c '%i %s %Y' fnotdat.pos hnotdat.hsp && sha256sum fnotdat.pos hnotdat.hsp)
[ "$notes_before" = "$notes_after" ] || fail "a build touched the notes files"

# --- an index paired with another build's data file --------------------------------------
mixed=$tmp/mixed
mkdir "$mixed"
cp "$tmp/A/flordat.qnl" "$mixed/"
cp "$tmp/B/floridx.qnl" "$mixed/"
errors=0
for c in $codes; do
  lookup "$mixed" "$c" "$tmp/probe"
  s=$?
  if [ $s -eq 1 ] && grep -q '^Error: ' "$tmp/probe"; then
    errors=$((errors + 1))
  elif [ $s -eq 0 ] && { cmp -s "$tmp/probe" "$tmp/answers/A.$c" ||
    [ "$(cat "$tmp/probe")" = "Error: Florist $c was not found." ]; }; then
    :
  else
    fail "mixed pair, code $c: status $s: $(head -c 120 "$tmp/probe")"
  fi
done
[ "$errors" -gt 0 ] || fail "mixed pair: no lookup met the error"

# --- a folder sync that fails once every file is in place ------------------------------
# The directory is published: dirmill says so in a warning and ends with
# success, and the lookups read the new build. The syncs of the working
# folder fail from the second on (the first puts the publish record on disk,
# before any rename).
if command -v strace >/dev/null; then
  unsynced=$tmp/unsynced
  mkdir "$unsynced"
  state A
  (cd "$unsynced" && env "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" strace -f -qq -o /dev/null \
    -P "$unsynced" -e trace=fsync -e inject=fsync:error=EIO:when=2+ \
    "$dirmill" -f "$tmp/rel/dirmill.params" </dev/null >/dev/null 2>"$tmp/unsynced.err")
  s=$?
  [ $s -eq 0 ] || fail "unsynced publish: status $s: $(cat "$tmp/unsynced.err")"
  grep -q "^Warning: the new directory is published.*unable to sync $unsynced: " "$tmp/unsynced.err" ||
    fail "unsynced publish: no warning: $(cat "$tmp/unsynced.err")"
  [ -e "$unsynced/dirmill.publish" ] && fail "unsynced publish: the publish record stays"
  for c in $codes; do
    lookup "$unsynced" "$c" "$tmp/probe"
    cmp -s "$tmp/probe" "$tmp/answers/A.$c" || fail "unsynced publish, code $c: $(head -c 120 "$tmp/probe")"
  done
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "publish end to end: all checks passed"
