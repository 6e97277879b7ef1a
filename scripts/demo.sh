#!/usr/bin/env bash
# make demo: a phone root in /tmp with the stand-in daemons running, and the phone's
# interactive shell opened in it. Everything is taken down again when the shell ends.
set -euo pipefail
build=${1:-build}
bin=$(cd "$build/bin" && pwd)

root=$(mktemp -d /tmp/zXXXXXX)
"$bin/zelroot" "$root"
export ZEL_ROOT=$root
export PATH="$root/bin:$root/sbin:$PATH"
# The console is the terminal the demo runs in.
if [ -t 1 ]; then ln -sf /dev/tty "$root/dev/tty0"; fi

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  "$bin/zelq" clean >/dev/null 2>&1 || true
  rm -rf "$root"
}
trap cleanup EXIT

# Stand-ins for the daemons outside the system, when they are built.
for d in inetd; do
  if [ -x "$root/bin/$d" ]; then
    (cd "$root" && exec "$root/bin/$d" >"$root/var/log/$d.out" 2>&1) &
    pids+=($!)
  fi
done

cat <<MSG
Phone root: $root   (ZEL_ROOT is set; the phone's programs are in $root/bin)
Trace output: $root/var/log/trace.log
MSG

cd "$root"
if [ -x "$root/bin/tarnel" ]; then
  "$root/bin/tarnel" || true
else
  cat <<MSG
The debug shell is not built yet; this is a plain shell inside the phone root.
Try:  zeltraced is a traced stand-in; see README.md for the programs.
Leave with "exit".
MSG
  PS1='phone$ ' bash --norc -i || true
fi
