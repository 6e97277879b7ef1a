#!/usr/bin/env bash
# make demo: boots one simulated phone and puts its console in this terminal.
#
#   scripts/demo.sh [BUILD]      BUILD: the build folder (default build)
#
# The phone is a phone root in /tmp/zXXXXXX with the root's configurations from
# scripts/demo/root, inside a network namespace of its own (lo, and a link to its NTP
# server's namespace: ports 69 and 123 and ICMP are the demo's and nothing leaves the
# machine), without the right to set the host's clock. In it run the stand-ins for what lies outside the system, the
# phone's daemons and the servers they talk to; login asks for the account on the
# console and starts the phone's sh. When the console session ends, and as well on
# Ctrl-C, a hang-up or a failure half way, every process of the namespace is stopped,
# the root's queues are removed and the root goes; the namespace goes with its last
# process. Demos started at once are independent phones: each has its own root and
# its own namespace.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
src=$(dirname "$here")
build=${1:-build}

die() {
  echo "demo: $*" >&2
  exit 1
}

# ---- Outside the namespace: check, then enter one of its own ---------------------

if [ "${2:-}" != --inside ]; then
  [ "$(id -u)" -eq 0 ] || die "run it as root: the phone's network is a namespace of its own (unshare -n)"
  for tool in unshare setpriv ip python3 setsid; do
    command -v "$tool" >/dev/null || die "$tool is missing (make demo installs what it needs)"
  done
  [ -x "$build/bin/zelroot" ] || die "$build/bin has no programs: run make build first"
  build=$(cd "$build" && pwd)
  # The same process goes on inside: a new network namespace, and a bounding set
  # without CAP_SYS_TIME, so nothing it starts can ever set the host's clock.
  exec unshare --net -- setpriv --bounding-set=-sys_time -- bash "$0" "$build" --inside
fi

bin=$build/bin
for p in zelroot zelq zelpasswd login sh; do
  [ -x "$bin/$p" ] || die "$bin/$p is missing: run make build first"
done

root=
pids=()
# The terminal's settings, put back at the end whatever state a killed program left.
terminal=$(stty -g 2>/dev/null || true)

# Every process of this namespace but the script itself: the daemons, the servers and
# whatever the phone's shell left running.
namespace_processes() {
  others=()
  local d p
  for d in /proc/[0-9]*; do
    p=${d#/proc/}
    [ "$p" = $$ ] && continue
    [ /proc/$p/ns/net -ef /proc/$$/ns/net ] 2>/dev/null && others+=("$p")
  done
  return 0
}

teardown() {
  local status=$?
  trap '' INT TERM HUP QUIT
  set +e
  [ -n "$terminal" ] && stty "$terminal" 2>/dev/null
  # The servers beside the phone's namespace first: they are not in it.
  [ ${#pids[@]} -gt 0 ] && kill -TERM "${pids[@]}" 2>/dev/null
  namespace_processes
  [ ${#others[@]} -gt 0 ] && kill -TERM "${others[@]}" 2>/dev/null
  for _ in $(seq 50); do
    namespace_processes
    [ ${#others[@]} -eq 0 ] && break
    sleep 0.02
  done
  # Children not reaped yet keep their pids, so killing a tracked one hits no stranger.
  [ ${#pids[@]} -gt 0 ] && kill -KILL "${pids[@]}" 2>/dev/null
  while namespace_processes && [ ${#others[@]} -gt 0 ]; do
    kill -KILL "${others[@]}" 2>/dev/null
    sleep 0.01
  done
  wait 2>/dev/null
  if [ -n "$root" ]; then
    env -i ZEL_ROOT="$root" "$bin/zelq" clean >/dev/null 2>&1
    rm -rf "$root"
  fi
  printf "\ndemo: the phone is down%s\n" "${root:+ ($root removed)}"
  exit $status
}
trap teardown EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# A failure half way tells what failed and shows the end of its log before it all goes.
fail() {  # why, log file
  echo "demo: $1" >&2
  [ -n "${2:-}" ] && [ -f "$2" ] && tail -n 5 "$2" | sed 's/^/  /' >&2
  exit 1
}

root=$(mktemp -d /tmp/zXXXXXX)

# What every phone process gets: the phone's environment, nothing of the host's.
phone_env=(ZEL_ROOT="$root" PATH=/bin:/sbin TZ=UTC TERM="${TERM:-vt100}")
# The sanitizers' settings pass, and the NTP daemon's tick scale, with which a test makes
# it poll faster.
for v in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS TSAN_OPTIONS ZEL_NTP_TICK_SCALE; do
  [ -n "${!v:-}" ] && phone_env+=("$v=${!v}")
done

# ---- The phone root ------------------------------------------------------------

"$bin/zelroot" "$root" || fail "zelroot could not lay out $root"
cp -R "$here/demo/root/." "$root/"

# root's password, a new one for every demo: its field made from the root's login keys.
password=$(tr -dc a-z </dev/urandom | head -c 6 || true)
field=$(printf '%s\n' "$password" | env -i "${phone_env[@]}" "$bin/zelpasswd" 0) ||
  fail "zelpasswd could not make root's password field"
sed -i "s/^root:[^:]*:/root:$field:/" "$root/etc/passwd"

# The manufacturing record, as fabx writes it over an erased one ("show inventory"),
# and a little in the flash file system ("show diskspace usage"). fabx prints its
# readback on the console, which is a plain file until the terminal takes its place.
head -c 2356 /dev/zero >"$root/zel/fabxinfo"
if [ -x "$bin/fabx" ]; then
  env -i "${phone_env[@]}" "$bin/fabx" -M KD-160 -s FCH2026ZX42 -i 3 >/dev/null ||
    fail "fabx could not write the manufacturing record" "$root/dev/tty0"
fi
mkdir -p "$root/flash0/cfg" "$root/flash0/log"
cp "$root/etc/inetd/"*.conf "$root/flash0/cfg/"

# A DSP image in the flash, for the DSP loader on its simulated board.
if [ -x "$bin/brenvik-sim" ]; then
  python3 "$src/dsp/tests/dspimage.py" sample "$root/flash/work.out" >/dev/null || fail "no sample DSP image"
fi

# A sample crash for ozk: a program, its map and a core of each layout.
if [ -x "$bin/ozk" ]; then
  python3 "$src/sim/corefile/zelcore.py" sample "$root" >/dev/null || fail "no sample core"
fi

# Kernel data for memq: one process (pid 12) with its regions, page tables and pages,
# the TLB, the RAM manager, the kernel heap by caller and the kernel's map file.
if [ -x "$bin/memq" ]; then
  python3 "$src/sim/kmem/zelkmem.py" sample "$root" >/dev/null || fail "no kernel data for memq"
fi

# The console is the terminal the demo runs in.
if [ -t 0 ] && { : </dev/tty; } 2>/dev/null; then ln -sf /dev/tty "$root/dev/tty0"; fi

# ---- The network and what runs on it --------------------------------------------

# in.tftpd will not serve 127.0.0.1 while that is the only address.
ip link set lo up && ip addr add 127.0.0.2/8 dev lo || fail "lo cannot come up in the demo's namespace"

# start NAME PROGRAM ARGS...: runs a program detached from the console (Ctrl-C at the
# console is the phone shell's), in the root, output in /var/log/NAME.out.
start() {
  local name=$1
  shift
  (cd "$root" && exec setsid env -i "${phone_env[@]}" "$@" </dev/null >"$root/var/log/$name.out" 2>&1) &
  pids+=($!)
  started+=("$name")
}
started=()

# ready NAME: waits for the "ready" line a stand-in prints once it serves.
ready() {
  local name=$1 pid=${pids[-1]} out=$root/var/log/$1.out
  for _ in $(seq 250); do
    grep -q '^ready' "$out" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || fail "$name ended at start" "$out"
    sleep 0.02
  done
  fail "$name did not get ready" "$out"
}

# bound PROTO PORT: whether this namespace has a socket bound to 127.0.0.1:PORT.
bound() {
  local hex
  hex=$(printf ' 0100007F:%04X ' "$2")
  grep -q "$hex" "/proc/net/$1"
}

# The servers the phone talks to, each started with a configuration of the demo's own
# and never as a service: their packages are unpacked under build-peers/ (make deps).
peers=$src/build-peers
serve() {  # name, proto, port, program and arguments
  local name=$1 proto=$2 port=$3
  shift 3
  if [ ! -x "$1" ]; then
    echo "demo: no $name (${1#"$src"/} is missing: make deps unpacks it)" >&2
    return 0
  fi
  (exec setsid env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@" </dev/null >"$root/var/log/$name.out" 2>&1) &
  pids+=($!)
  for _ in $(seq 250); do
    if bound "$proto" "$port"; then
      started+=("$name")
      return 0
    fi
    kill -0 "${pids[-1]}" 2>/dev/null || fail "$name ended at start" "$root/var/log/$name.out"
    sleep 0.02
  done
  fail "$name did not bind 127.0.0.1:$port" "$root/var/log/$name.out"
}

# Debian's tftpd-hpa, chrooted to the demo's files, as nobody.
tftpboot=$root/host/tftpboot
mkdir -p "$tftpboot"
cp "$here/demo/tftpboot/"* "$tftpboot/"
chmod 755 "$tftpboot"
chmod 644 "$tftpboot/"*
serve tftpd-hpa udp 69 "$peers/tftpd-hpa/usr/sbin/in.tftpd" -L -a 127.0.0.1:69 -u nobody -s "$tftpboot"

# Debian's chrony, serving its own clock and never setting it (-x), for the phone's ntp.
# ntp binds port 123 on every address, so its server cannot share its namespace: chrony
# runs in one beside the phone's, joined to it by a veth pair that carries loopback-range
# addresses only, 127.0.0.3 chrony's end and 127.0.0.4 the phone's. The pair goes with
# chrony's namespace.
chronyd=$peers/chrony/usr/sbin/chronyd
if [ -x "$bin/ntp" ] && [ -x "$chronyd" ]; then
  printf '%s\n' "port 123" "bindaddress 127.0.0.3" "local stratum 8" "allow 127.0.0.0/8" \
    "cmdport 0" "bindcmdaddress /" "pidfile $root/host/chronyd.pid" >"$root/host/chrony.conf"
  setsid unshare --net -- bash -c '
    while ! ip link show ntpb >/dev/null 2>&1; do sleep 0.01; done
    sysctl -qw net.ipv4.conf.all.route_localnet=1 net.ipv4.conf.ntpb.route_localnet=1
    ip addr add 127.0.0.3/32 peer 127.0.0.4/32 dev ntpb
    ip link set ntpb up
    exec env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"' chrony \
    "$chronyd" -x -d -u root -f "$root/host/chrony.conf" </dev/null >"$root/var/log/chronyd.out" 2>&1 &
  chrony=$!
  pids+=($chrony)
  for _ in $(seq 250); do
    [ /proc/$chrony/ns/net -ef /proc/$$/ns/net ] 2>/dev/null || break
    sleep 0.01
  done
  sysctl -qw net.ipv4.conf.all.route_localnet=1 &&
    ip link add ntpa type veth peer name ntpb netns "$chrony" &&
    sysctl -qw net.ipv4.conf.ntpa.route_localnet=1 &&
    ip addr add 127.0.0.4/32 dev ntpa &&
    ip link set ntpa up &&
    ip route add 127.0.0.3/32 dev ntpa src 127.0.0.4 table local ||
    fail "no link to chrony's namespace"
  for _ in $(seq 250); do
    grep -q ' 0300007F:007B ' "/proc/$chrony/net/udp" 2>/dev/null && break
    kill -0 "$chrony" 2>/dev/null || fail "chronyd ended at start" "$root/var/log/chronyd.out"
    sleep 0.02
  done
  grep -q ' 0300007F:007B ' "/proc/$chrony/net/udp" || fail "chronyd did not bind 127.0.0.3:123" "$root/var/log/chronyd.out"
  started+=("chronyd")
elif [ -x "$bin/ntp" ]; then
  echo "demo: no chronyd (${chronyd#"$src"/} is missing: make deps unpacks it)" >&2
fi

# Stand-ins for the daemons outside the system.
for d in inetd secd init; do
  if [ -x "$bin/$d" ]; then
    start "$d" "$root/bin/$d"
    ready "$d"
  fi
done

# A traced process under the name dhcp, which reloads its trace values when movrik
# signals it. It is fed what a running dhcp traces, a packet and a lease-timer line
# every few seconds, in categories that its master file keeps off: "debug dhcp packet
# msgs" in tarnel makes the packet lines appear in /var/log/trace.log.
if [ -x "$bin/zeltraced" ]; then
  ln -sf zeltraced "$root/bin/dhcp"
  mkfifo "$root/tmp/dhcp.in"
  (cd "$root" && exec setsid env -i "${phone_env[@]}" "$root/bin/dhcp" <"$root/tmp/dhcp.in" \
    >"$root/var/log/dhcp.out" 2>&1) &
  pids+=($!)
  started+=(dhcp)
  setsid bash -c '
    exec 3>"$1"
    n=0
    while :; do
      n=$((n + 1))
      echo "log 0x00000010 packet $n received from 127.0.0.1 (DHCPACK)" >&3
      echo "log 0x00000001 lease timer checked ($n)" >&3
      sleep 3
    done' feeder "$root/tmp/dhcp.in" </dev/null >/dev/null 2>&1 &
  ready dhcp
fi

# listening NAME SOCKET: waits until the program just started has its socket (a phone path).
listening() {
  local name=$1 pid=${pids[-1]} out=$root/var/log/$1.out
  for _ in $(seq 250); do
    [ -S "$root$2" ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "$name ended at start" "$out"
    sleep 0.02
  done
  fail "$name did not listen on $2" "$out"
}

# The debug shell's example command handler, with the plug-in files naming it.
if [ -x "$bin/zelhandler" ]; then
  cp "$root/etc/tarnel/demo_apps" "$root/usr/local/tarnel_apps"
  start zelhandler "$root/bin/zelhandler" \
    -c "widget status|Show the widget's status|Syntax: widget status" /usr/tmp/widgetd
  listening zelhandler /usr/tmp/widgetd
fi

# The phone's daemons. The TFTP client daemon fetches from the server the DHCP
# information names (the demo's tftpd-hpa), asking secd whether it is secure.
if [ -x "$bin/quorlin" ]; then
  start quorlin "$root/bin/quorlin"
  listening quorlin /usr/tmp/quorlinSock
fi
# The NTP daemon keeps the phone's clock, which starts 40 s ahead of the host's: once it
# has heard chrony often enough it steps the clock, then slews it (host/clock.log).
if [ -x "$bin/ntp" ]; then
  ahead=$(date -u -d "@$(($(date +%s) + 40))" +%Y%m%d%H%M.%S)
  env -i "${phone_env[@]}" "$bin/date" "$ahead" >/dev/null || fail "date could not set the phone's clock"
  start ntp "$root/bin/ntp"
  listening ntp /usr/tmp/ntpcmd
fi

# ---- The console ----------------------------------------------------------------

# What to try, for the programs this build has, a few to a line.
tries=()
try() {  # program, what to type
  [ -x "$bin/$1" ] && tries+=("$2")
  return 0
}
try id "id"
try date "date"
try ping "ping 127.0.0.1 -c 1"
try tftp "tftp -s 127.0.0.1 welcome.txt /tmp"
try quorlin "quorreq -e 1 welcome.txt /tmp/signed.txt"
try tarnel "tarnel (show inventory, widget status, exit)"
try movrik "movrik -l"
try fabx "fabx -r"
try ozk "ozk -m /tmp/sampled.map /tmp/sampled.core"
try memq "memq -mem"
try brenvik-sim "brenvik-sim initDsp brenvik"
try init "load 127.0.0.1 images.loads"
lines=() line=
for t in "${tries[@]}"; do
  if [ -n "$line" ] && [ $((${#line} + ${#t})) -gt 72 ]; then
    lines+=("$line")
    line=
  fi
  line="${line:+$line   }$t"
done
lines+=("$line")

echo
echo "Phone up: root $root, a network namespace of its own (lo, 127.0.0.1)"
echo "Running: ${started[*]}"
echo "Log in as root, password $password. Then try:"
printf '  %s\n' "${lines[@]}"
if [ -x "$bin/ntp" ]; then
  echo "The phone's clock starts 40 s ahead: ntp steps it to chronyd's time within a minute (date)."
fi
echo "Trace output lands in $root/var/log/trace.log. exit ends the demo."
echo

# The console belongs to the phone from here: Ctrl-C and Ctrl-\ are its programs',
# and the demo goes down when login or the shell it started ends, or when the demo is
# told to end (the wait for the console wakes on a signal, a foreground child would not).
trap '' INT QUIT
(cd "$root" && exec env -i "${phone_env[@]}" "$root/bin/login") <&0 &
wait $! || true
