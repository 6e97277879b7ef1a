#!/usr/bin/env python3
"""An ICMP echo responder of the tests' own, for replies the kernel never sends.

echo_responder.py MODE answers the echo requests sent to 127.0.0.1 (inside the test's
own network namespace, whose kernel is told to ignore them) over a raw socket,
prints "ready", then "request SEQ" for each request it sees. Modes:
  twice     two replies to every request, 0.1 and 0.2 seconds after it
  bad       a reply whose data pattern is broken
  short     a reply cut to half its length
  drop2     no reply to the second request (sequence 1)
  only1     a reply to the first request only
  stranger  a reply carrying another identifier than the request's
It ends after a minute, or when its standard input closes.
"""
import select
import socket
import struct
import sys
import time


def checksum(msg):
    if len(msg) % 2:
        msg += b"\0"
    s = sum(struct.unpack(">%dH" % (len(msg) // 2), msg))
    s = (s >> 16) + (s & 0xFFFF)
    s += s >> 16
    return ~s & 0xFFFF


def reply(request, data=None, ident=None):
    own, seq = struct.unpack(">HH", request[4:8])
    ident = own if ident is None else ident
    body = request[8:] if data is None else data
    msg = struct.pack(">BBHHH", 0, 0, 0, ident, seq) + body
    return msg[:2] + struct.pack(">H", checksum(msg)) + msg[4:]


def main():
    mode = sys.argv[1]
    sock = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP)
    print("ready", flush=True)
    deadline = time.time() + 60
    later = []  # (when, message, to) not yet sent
    while time.time() < deadline:
        now = time.time()
        for item in [x for x in later if x[0] <= now]:
            sock.sendto(item[1], item[2])
            later.remove(item)
        wait = min([x[0] for x in later], default=now + 1.0) - now
        ready, _, _ = select.select([sock, sys.stdin], [], [], max(0.0, wait))
        if sys.stdin in ready and not sys.stdin.readline():
            return
        if sock not in ready:
            continue
        dgram, addr = sock.recvfrom(65535)
        ihl = (dgram[0] & 0x0F) * 4
        icmp = dgram[ihl:]
        if len(icmp) < 8 or icmp[0] != 8:
            continue
        seq = struct.unpack(">H", icmp[6:8])[0]
        print("request %d" % seq, flush=True)
        to = (addr[0], 0)
        if mode == "twice":
            later.append((time.time() + 0.1, reply(icmp), to))
            later.append((time.time() + 0.2, reply(icmp), to))
        elif mode == "bad":
            data = bytearray(icmp[8:])
            data[len(data) // 2] ^= 0xFF
            sock.sendto(reply(icmp, bytes(data)), to)
        elif mode == "short":
            sock.sendto(reply(icmp, icmp[8:8 + (len(icmp) - 8) // 2]), to)
        elif mode == "drop2":
            if seq != 1:
                sock.sendto(reply(icmp), to)
        elif mode == "only1":
            if seq == 0:
                sock.sendto(reply(icmp), to)
        elif mode == "stranger":
            own = struct.unpack(">H", icmp[4:6])[0]
            sock.sendto(reply(icmp, ident=own ^ 0xFFFF), to)


if __name__ == "__main__":
    main()
