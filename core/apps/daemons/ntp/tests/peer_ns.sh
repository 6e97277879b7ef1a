#!/usr/bin/env bash
# peer_ns.sh LOG COMMAND [ARG...]: runs an NTP server COMMAND in a network namespace of
# its own, joined to the caller's by a veth pair that carries only loopback-range
# addresses: 127.0.0.1 on the server's side, 127.0.0.2 on the caller's. The caller runs
# in a private namespace of its own (the daemon under test binds port 123 on every
# address, so it cannot share one with its server); the script refuses to touch the
# host's. Prints "ready" once the pair is up and runs until killed; the server's output
# goes to LOG.
set -euo pipefail
log=$1
shift
if [ "$(readlink /proc/self/ns/net)" = "$(readlink /proc/1/ns/net)" ]; then
  echo "peer_ns: refusing to run in the host's network namespace" >&2
  exit 2
fi

# The server's side: waits for its end of the pair, then serves.
unshare -n -- bash -c '
  while ! ip link show ntpb >/dev/null 2>&1; do sleep 0.02; done
  sysctl -qw net.ipv4.conf.all.route_localnet=1 net.ipv4.conf.ntpb.route_localnet=1
  ip addr add 127.0.0.1/32 peer 127.0.0.2/32 dev ntpb
  ip link set ntpb up
  exec "$@"' peer "$@" >"$log" 2>&1 &
peer=$!
trap 'kill $peer 2>/dev/null; wait $peer 2>/dev/null; exit 0' EXIT TERM INT

# The server's end goes into its namespace only once it has one of its own.
while [ "$(readlink /proc/$peer/ns/net 2>/dev/null)" = "$(readlink /proc/self/ns/net)" ]; do sleep 0.01; done
sysctl -qw net.ipv4.conf.all.route_localnet=1
ip link add ntpa type veth peer name ntpb netns "$peer"
sysctl -qw net.ipv4.conf.ntpa.route_localnet=1
ip addr add 127.0.0.2/32 peer 127.0.0.1/32 dev ntpa
ip link set ntpa up
echo ready
wait $peer
