#!/usr/bin/env python3
"""A small NTP server of the tests' own, for what chrony never sends: on 127.0.0.1:123
it answers every client request as a synchronised stratum-2 server on the host's clock,
and first sends, as asked by its argument:
  short  a 20-byte and an empty datagram before each reply;
  burst  each reply three times at once (the two copies are duplicates)."""
import socket
import struct
import sys
import time

NTP_UNIX = 2208988800


def stamp(t):
    t += NTP_UNIX
    return (int(t) << 32) | int((t - int(t)) * 2**32)


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else ""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 123))
    print("serving", mode, flush=True)
    while True:
        data, peer = s.recvfrom(512)
        t2 = stamp(time.time())
        if len(data) < 48 or data[0] & 7 != 3:
            continue
        org = data[40:48]
        copies = 1
        if mode == "short":
            s.sendto(b"\x1c" * 20, peer)
            s.sendto(b"", peer)
        elif mode == "burst":
            copies = 3
        reply = struct.pack(">BBBbiII", 0x1C, 2, data[2], -20, 0x100, 0x200, 0x0A000001)
        reply += struct.pack(">Q", stamp(time.time() - 30)) + org + struct.pack(">QQ", t2, stamp(time.time()))
        for _ in range(copies):
            s.sendto(reply, peer)
        print("answered", peer[0], peer[1], flush=True)


main()
