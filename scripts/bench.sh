#!/usr/bin/env bash
# make bench: runs every benchmark of the build; each prints its ratio against its peer.
set -euo pipefail
build=${1:-build}
found=0
for b in "$build"/bench/*; do
  [ -x "$b" ] && [ -f "$b" ] || continue
  found=1
  echo "== $(basename "$b")"
  "$b"
done
[ $found -eq 1 ] || echo "no benchmarks built"
