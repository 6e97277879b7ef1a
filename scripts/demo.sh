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

# The debug shell's example command handler, with the plug-in files naming it.
if [ -x "$root/bin/zelhandler" ]; then
  cp "$root/etc/tarnel/demo_apps" "$root/usr/local/tarnel_apps"
  (cd "$root" && exec "$root/bin/zelhandler" -c "widget status|Show the widget's status|Syntax: widget status" \
    /usr/tmp/widgetd </dev/null >"$root/var/log/zelhandler.out" 2>&1) &
  pids+=($!)
  for _ in $(seq 50); do [ -S "$root/usr/tmp/widgetd" ] && break; sleep 0.05; done
fi

cat <<MSG
Phone root: $root   (ZEL_ROOT is set; the phone's programs are in $root/bin)
Trace output: $root/var/log/trace.log
MSG
if [ -x "$root/bin/zelhandler" ]; then
  echo "Debug shell: widget spin fast, widget status and widget reload are served by the example handler."
fi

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
