#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need.
# Idempotent: apt is skipped when every package is already present.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git
  libxml2-dev libxml2-utils libcurl4-openssl-dev uuid-dev
  libboost-regex-dev libboost-iostreams-dev libncurses-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  libsqlite3-dev sqlite3
  tmux procps python3 openssl ca-certificates time strace
  # setsid: the screen tests' watcher leaves the test's process group;
  # setpriv, unshare and mount: the tests of other users and of the
  # accounts files of a test's own.
  util-linux mount
  # setfacl: the tests of a folder whose ACL lets another user write.
  acl
  # The terminal tests make a Latin-1 locale with localedef and record
  # what a program sends with script(1).
  locales bsdutils
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
