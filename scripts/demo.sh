#!/usr/bin/env bash
# make demo: a phone root in /tmp with the stand-in daemons running, a manufacturing
# record written by fabx, and the debug shell tarnel opened in it. Everything is taken
# down again when the shell ends.
set -euo pipefail
build=${1:-build}
bin=$(cd "$build/bin" && pwd)

root=$(mktemp -d /tmp/zXXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  ZEL_ROOT=$root "$bin/zelq" clean >/dev/null 2>&1 || true
  rm -rf "$root"
}
trap cleanup EXIT
"$bin/zelroot" "$root"
export ZEL_ROOT=$root
export PATH="$root/bin:$root/sbin:$PATH"

# The manufacturing record, as fabx writes it over an erased one ("show inventory"),
# and a little in the flash file system ("show diskspace usage"). fabx prints its
# readback on the console, which is still a plain file here. Only root may write the
# record; for anyone else it stays erased.
head -c 2356 /dev/zero >"$root/zel/fabxinfo"
"$root/bin/fabx" -M KD-160 -s FCH2026ZX42 -i 3 >/dev/null || true
mkdir -p "$root/flash0/cfg" "$root/flash0/log"
# A DSP image in the flash, for the DSP loader on its simulated board (brenvik-sim).
if [ -x "$bin/brenvik-sim" ]; then
  python3 "$(dirname "$0")/../dsp/tests/dspimage.py" sample "$root/flash/work.out"
fi
cp "$root/etc/inetd/"*.conf "$root/flash0/cfg/"
: >"$root/dev/tty0"

# The console is the terminal the demo runs in.
if [ -t 1 ]; then ln -sf /dev/tty "$root/dev/tty0"; fi

# Stand-ins for the daemons outside the system, when they are built.
for d in inetd secd init; do
  if [ -x "$root/bin/$d" ]; then
    (cd "$root" && exec "$root/bin/$d" >"$root/var/log/$d.out" 2>&1) &
    pids+=($!)
  fi
done
# A traced process under the name dhcp, which reloads its trace values when movrik
# signals it ("reload" lines in var/log/dhcp.out). It is fed what a running dhcp
# traces, a packet and a lease-timer line every few seconds, in categories that its
# master file keeps off: "debug dhcp packet msgs" makes the packet lines appear in
# var/log/trace.log, "no debug dhcp packet msgs" stops them again.
if [ -x "$root/bin/zeltraced" ]; then
  ln -sf zeltraced "$root/bin/dhcp"
  mkfifo "$root/tmp/dhcp.in"
  (cd "$root" && exec "$root/bin/dhcp" <"$root/tmp/dhcp.in" >"$root/var/log/dhcp.out" 2>&1) &
  pids+=($!)
  (
    exec 3>"$root/tmp/dhcp.in"
    n=0
    while :; do
      n=$((n + 1))
      echo "log 0x00000010 packet $n received from 10.20.0.2 (DHCPACK)" >&3
      echo "log 0x00000001 lease timer checked ($n)" >&3
      sleep 3
    done
  ) 2>/dev/null &
  pids+=($!)
fi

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
Trace output: $root/var/log/trace.log   (in another terminal: tail -f it, then switch
  a category on in the shell: debug dhcp packet msgs; no debug dhcp packet msgs stops it)
MSG
if [ -x "$root/bin/zelhandler" ]; then
  echo "Debug shell: widget spin fast, widget status and widget reload are served by the example handler."
fi
if [ -f "$root/flash/work.out" ]; then
  echo "DSP loader: from a host shell in the root, brenvik-sim initDsp brenvik loads /flash/work.out into a simulated DSP."
fi

cd "$root"
if [ -x "$root/bin/tarnel" ]; then
  cat <<MSG
The debug shell tarnel. Try:  help commands   debug dhcp packet msgs   show inventory
  show process   no debug all   exit     (user trace files land in $root/usr/local/trace)
MSG
  "$root/bin/tarnel" || true
else
  cat <<MSG
The debug shell is not built yet; this is a plain shell inside the phone root.
Try:  zeltraced is a traced stand-in; see README.md for the programs.
Leave with "exit".
MSG
  PS1='phone$ ' bash --norc -i || true
fi
