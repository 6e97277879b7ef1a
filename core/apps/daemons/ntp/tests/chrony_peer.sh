#!/usr/bin/env bash
# chrony_peer.sh CHRONYD DIR: serves chrony's local clock (stratum 8, -x: it never
# touches a clock) on 127.0.0.1 port 123 from a network namespace of its own, joined to
# the caller's namespace by a veth pair: 127.0.0.1 on chrony's side, 127.0.0.2 on the
# caller's. The caller must itself run in a private network namespace; the script
# refuses to touch the host's. It runs until killed; chronyd's output goes to DIR/chronyd.log.
set -euo pipefail
chronyd=$1
dir=$2
if [ "$(readlink /proc/self/ns/net)" = "$(readlink /proc/1/ns/net)" ]; then
  echo "chrony_peer: refusing to run in the host's network namespace" >&2
  exit 2
fi
cat >"$dir/chrony.conf" <<CONF
port 123
bindaddress 127.0.0.1
local stratum 8
allow 127.0.0.0/8
cmdport 0
bindcmdaddress /
pidfile $dir/chronyd.pid
${CHRONY_EXTRA:-}
CONF

# chrony's side: waits for its end of the pair, then serves.
unshare -n -- bash -c '
  while ! ip link show ntpb >/dev/null 2>&1; do sleep 0.02; done
  sysctl -qw net.ipv4.conf.all.route_localnet=1 net.ipv4.conf.ntpb.route_localnet=1
  ip addr add 127.0.0.1/32 peer 127.0.0.2/32 dev ntpb
  ip link set ntpb up
  exec "$0" -x -d -u root -f "$1"' "$chronyd" "$dir/chrony.conf" >"$dir/chronyd.log" 2>&1 &
peer=$!
trap 'kill $peer 2>/dev/null; wait $peer 2>/dev/null' EXIT TERM INT

sysctl -qw net.ipv4.conf.all.route_localnet=1
ip link add ntpa type veth peer name ntpb netns "$peer"
sysctl -qw net.ipv4.conf.ntpa.route_localnet=1
ip addr add 127.0.0.2/32 peer 127.0.0.1/32 dev ntpa
ip link set ntpa up
echo ready
wait $peer
