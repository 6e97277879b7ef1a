#!/usr/bin/env bash
# Unpacks the test peers whose installation would start a system service (chrony)
# into .peers/<package>/ of the repository, with apt-get download and dpkg-deb -x:
# nothing is installed, nothing is started. The tests and benchmarks run them from there.
set -euo pipefail
cd "$(dirname "$0")/.."
dest=.peers

unpack() {  # package, a file the unpacked tree must hold
  local pkg=$1 probe=$2
  [ -x "$dest/$pkg/$probe" ] && return 0
  local work
  work=$(mktemp -d)
  # The download runs as the unprivileged apt user where it can.
  chmod 777 "$work"
  if ! (cd "$work" && apt-get download -qq "$pkg" >/dev/null 2>&1); then
    apt-get -o DPkg::Lock::Timeout=900 update -qq
    (cd "$work" && apt-get download -qq "$pkg" >/dev/null)
  fi
  rm -rf "$dest/$pkg.tmp"
  mkdir -p "$dest/$pkg.tmp"
  dpkg-deb -x "$work"/"$pkg"_*.deb "$dest/$pkg.tmp"
  rm -rf "$work" "$dest/$pkg"
  mv "$dest/$pkg.tmp" "$dest/$pkg"
  echo "peers: unpacked $pkg into $dest/$pkg"
}

unpack chrony usr/sbin/chronyd
