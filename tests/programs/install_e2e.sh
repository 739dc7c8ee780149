#!/usr/bin/env bash
# A directory built by hand from a release, as a newcomer does it: the
# programs installed with `cmake --install` into a prefix of their own, a
# release built by the installed dirmill in a fresh folder, the notes files
# made, and the installed shopseek run there without copying anything in:
# a florist looked up by its code, and the screen started in a terminal with
# the screen file and panelp.cnf found in the install's data folder. The
# programs of the build folder, which have no data folder, say in that same
# folder which file is missing, where they looked and where it comes from.
#
#   install_e2e.sh CMAKE BUILD_DIR SOURCE_DIR
set -u
cmake=$1 build=$(realpath "$2") source=$(realpath "$3")

tmp=$(mktemp -d)
tmp=$(cd "$tmp" && pwd -P)
# shellcheck source=../tmux/harness.sh
source "$source/tests/tmux/harness.sh"
trap 'th_stop; rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
end_if_failed() {
  [ "$failures" -eq 0 ] && return
  echo "$failures failures"
  exit 1
}

# --- the install --------------------------------------------------------------------
prefix=$tmp/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 ||
  { cat "$tmp/install.log"; echo "cmake --install failed"; exit 1; }
data=$prefix/share/florist_directory
for program in dirmill shopseek feedpull mknotes dirinfo isamcheck; do
  [ -x "$prefix/bin/$program" ] || fail "install: no $prefix/bin/$program"
done
cmp -s "$data/panelp.cnf" "$source/forms/panelp.cnf" || fail "install: $data/panelp.cnf is not forms/panelp.cnf"
cmp -s "$data/dir_scr.scr" "$build/shopseek/dir_scr.scr" || fail "install: $data/dir_scr.scr is not the build's"
end_if_failed

# --- a directory from the release, by the installed programs -------------------------
python3 "$source/tools/genrelease/genrelease.py" --root "$tmp/release" --summary "$tmp/summary.txt" >/dev/null ||
  { echo "genrelease failed"; exit 1; }
summary() { sed -n "s/^$1=//p" "$tmp/summary.txt"; }
year=$(sed -n 1p "$tmp/release/dirmill.params") book=$(sed -n 2p "$tmp/release/dirmill.params")
shop=$tmp/shop
mkdir "$shop"
cd "$shop" || exit 1
"$prefix/bin/dirmill" -d ../release -q "$book" -y "$year" </dev/null >"$tmp/dirmill.out" 2>&1 ||
  { cat "$tmp/dirmill.out"; echo "the installed dirmill failed"; exit 1; }
"$prefix/bin/mknotes" . >/dev/null || fail "the installed mknotes failed"
"$prefix/bin/dirinfo" . >"$tmp/dirinfo.out" || fail "the installed dirinfo failed"
grep -Eq "^florists +$(summary florists)\$" "$tmp/dirinfo.out" || fail "dirinfo: $(cat "$tmp/dirinfo.out")"

# A florist by its code, from the command line.
florist=$(summary sample.florist)
"$prefix/bin/shopseek" --search_type=FloristByFlstcd "--flstcd=$florist" --output_filename=result.txt </dev/null ||
  fail "code lookup: status $?"
[ "$(sed -n 3p result.txt | tr -d -)" = "$florist" ] || fail "code lookup: result $(head -4 result.txt)"

# --- the build's shopseek in the same folder: which file is missing, and where ----------
# No panelp.cnf: the engine's report, then the line that says what to do.
th_start no-panelp "$shop" -- "$build/shopseek/shopseek" --search_type=Facility --output_filename=nocnf.txt
th_wait_exit 20 || fail "no panelp.cnf: the run did not end"
[ "$TH_STATUS" = 1 ] || fail "no panelp.cnf: status $TH_STATUS"
th_wait_text "initialisation failed" 5 || fail "no panelp.cnf: no report"
# The pane is 80 columns wide: the start of the line.
th_wait_text "panelp.cnf not found in $shop" 5 || fail "no panelp.cnf: the report does not name the file"
th_stop
# With the engine's settings named, no screen file: the result file says it.
th_start no-screen-file "$shop" -- env "PPCONFIG=$data/panelp.cnf" "$build/shopseek/shopseek" \
  --search_type=Facility --output_filename=noscr.txt
th_wait_exit 20 || fail "no screen file: the run did not end"
[ "$TH_STATUS" = 1 ] || fail "no screen file: status $TH_STATUS"
th_stop
[ "$(cat noscr.txt)" = "Error: Screen file dir_scr not found: no dir_scr.scr in $shop (copy $build/shopseek/dir_scr.scr there)" ] ||
  fail "no screen file: $(cat noscr.txt)"

# --- the installed shopseek's screen: both files from the data folder ----------------
th_start installed "$shop" -- "$prefix/bin/shopseek" --search_type=Facility --output_filename=pick.txt
th_wait_text "Select a Facility" 20 || fail "installed: no facility list"
th_send Down Down Enter
th_wait_exit 20 || fail "installed: the run did not end"
[ "$TH_STATUS" = 0 ] || fail "installed: status $TH_STATUS"
th_stty_same || fail "installed: line settings changed"
th_stop
[ "$(wc -l <pick.txt)" -eq 11 ] || fail "installed: the facility picked: $(cat pick.txt)"
# A file named by PPCONFIG is the one wanted: the installed one does not
# stand in for it.
th_start ppconfig "$shop" -- env PPCONFIG=missing.cnf "$prefix/bin/shopseek" --search_type=Facility
th_wait_exit 20 || fail "PPCONFIG missing: the run did not end"
[ "$TH_STATUS" = 1 ] || fail "PPCONFIG missing: status $TH_STATUS"
th_wait_text "PPCONFIG names missing.cnf" 5 || fail "PPCONFIG missing: the report does not name it"
th_stop
for file in dir_scr.scr panelp.cnf; do
  [ -e "$shop/$file" ] && fail "$file appeared in the folder"
done

end_if_failed
echo "install: all passed"
