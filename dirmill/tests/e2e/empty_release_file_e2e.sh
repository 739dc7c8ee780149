#!/usr/bin/env bash
# dirmill over a built directory with one required release file holding no
# records (emptied, or only blank lines): the build ends with status 1 and a
# message naming the file, and every file of the published directory keeps
# its bytes.
#
#   empty_release_file_e2e.sh DIRMILL GENRELEASE
set -u
dirmill=$(realpath "$1") genrelease=$(realpath "$2")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

python3 "$genrelease" --root "$tmp/rel" >/dev/null || { echo "genrelease failed"; exit 1; }
mkdir "$tmp/out"
(cd "$tmp/out" && "$dirmill" -f "$tmp/rel/dirmill.params" </dev/null >/dev/null 2>"$tmp/build.err") ||
  { echo "the first build failed: $(cat "$tmp/build.err")"; exit 1; }
published() { (cd "$tmp/out" && find . -maxdepth 1 -type f ! -name dirmill.build.lock | sort | xargs sha256sum); }
published >"$tmp/before.sums"

# file inside the book folder|content (printf format)
while IFS='|' read -r file content; do
  [ -z "$file" ] && continue
  rm -rf "$tmp/broken" && cp -r "$tmp/rel" "$tmp/broken"
  path=$tmp/broken/2026ndj/$file
  # shellcheck disable=SC2059
  printf "$content" >"$path"
  (cd "$tmp/out" && "$dirmill" -d "$tmp/broken" -q ndj -y 2026 </dev/null >/dev/null 2>"$tmp/run.err")
  status=$?
  name="$file ($content)"
  [ "$status" -eq 1 ] || fail "$name: status $status, expected 1"
  grep -qxF "The release file $path holds no records" "$tmp/run.err" ||
    { fail "$name: no message naming the file"; cat "$tmp/run.err" >&2; }
  published | cmp -s - "$tmp/before.sums" || fail "$name: the published directory changed"
done <<EOF2
dav/citymaster.txt|
dav/shopmaster.txt|
dav/facilitymaster.txt|
dav/directoryweight.txt|
dav/directorymaster.txt|
dirfull/ndj-us-zipinfo.txt|
dirfull/ndj-cd-zipinfo.txt|
dav/shopmaster.txt|\n\n
dav/directorymaster.txt|\r\n\r\n
dirfull/ndj-us-zipinfo.txt|   \n
EOF2

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "dirmill with an empty release file: all passed"
