#!/usr/bin/env python3
"""A TFTP server of the tests' own for what stock servers never send.

scripted_server.py SCENARIO [ARG...] listens on 127.0.0.1:69 (inside the test's own
network namespace), prints "ready", then one line per packet it receives ("rrq NAME
MODE", "ack N", "error CODE TEXT", "other HEX") and serves the scenario from a fresh
port as RFC 1350 servers do. It ends when the scenario is over or after a minute.

Scenarios:
  error CODE       answers the request with ERROR CODE "scripted error"
  errtext          answers with ERROR 1 whose text fills the datagram, unterminated
  silent           never answers; ends after 6 seconds without a request
  duplicate        block 1, then block 1 again after its ACK, block 2 after the next ACK 1
  short            255 full blocks, then a DATA datagram of 3 bytes
  long             a DATA datagram with 600 data bytes
  foreign          DATA from 127.0.0.2 first, then the real file from the server
  stall            lets the first request go unanswered, answers the second with a
                   full block 1, then falls silent (ends after 6 seconds of silence)
"""
import socket
import struct
import sys
import time

TIMEOUT = 60


def block_data(n, size=512):
    return bytes((n * 7 + k) % 251 for k in range(size))


def log(text):
    print(text, flush=True)


def describe(pkt):
    if len(pkt) >= 2:
        op = struct.unpack(">H", pkt[:2])[0]
        if op == 1:
            parts = pkt[2:].split(b"\0")
            return "rrq %s %s" % (parts[0].decode("latin-1"), parts[1].decode("latin-1"))
        if op == 4 and len(pkt) == 4:
            return "ack %d" % struct.unpack(">H", pkt[2:4])[0]
        if op == 5 and len(pkt) >= 5:
            code = struct.unpack(">H", pkt[2:4])[0]
            return "error %d %s" % (code, pkt[4:].split(b"\0")[0].decode("latin-1"))
    return "other " + pkt.hex()


def data(n, payload):
    return struct.pack(">HH", 3, n) + payload


def expect(sock, want, deadline):
    """Logs packets until one described as want arrives; False on time-out."""
    while time.time() < deadline:
        sock.settimeout(max(0.01, deadline - time.time()))
        try:
            pkt, _ = sock.recvfrom(2048)
        except socket.timeout:
            return False
        what = describe(pkt)
        log(what)
        if what == want:
            return True
    return False


def main():
    scenario = sys.argv[1]
    listen = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    listen.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listen.bind(("127.0.0.1", 69))
    log("ready")
    deadline = time.time() + TIMEOUT

    if scenario == "silent":
        while time.time() < deadline:
            listen.settimeout(6)
            try:
                pkt, _ = listen.recvfrom(2048)
            except socket.timeout:
                break
            log(describe(pkt))
        return

    pkt, client = listen.recvfrom(2048)
    log(describe(pkt))
    tid = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    tid.bind(("127.0.0.1", 0))
    quiet = 0.5  # seconds of silence that end the record

    if scenario == "error":
        code = int(sys.argv[2])
        tid.sendto(struct.pack(">HH", 5, code) + b"scripted error\0", client)
    elif scenario == "errtext":
        tid.sendto(struct.pack(">HH", 5, 1) + b"E" * 512, client)
    elif scenario == "duplicate":
        tid.sendto(data(1, block_data(1)), client)
        expect(tid, "ack 1", deadline)
        tid.sendto(data(1, block_data(1)), client)
        expect(tid, "ack 1", deadline)
        tid.sendto(data(2, block_data(2, 100)), client)
        expect(tid, "ack 2", deadline)
    elif scenario == "short":
        for n in range(1, 256):
            tid.sendto(data(n, block_data(n)), client)
            if not expect(tid, "ack %d" % n, deadline):
                return
        tid.sendto(b"\x00\x03\x01", client)
        expect(tid, "error 0 Checksum err", deadline)
    elif scenario == "long":
        tid.sendto(data(1, bytes(600)), client)
        expect(tid, "error 0 Data block exceeds 512", deadline)
    elif scenario == "stall":
        listen.settimeout(10)
        pkt, client = listen.recvfrom(2048)
        log(describe(pkt))
        tid.sendto(data(1, block_data(1)), client)
        quiet = 6  # the client's retransmissions come 4 seconds apart
    elif scenario == "foreign":
        other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        other.bind(("127.0.0.2", 0))
        other.sendto(data(1, b"not from the server"), client)
        time.sleep(0.3)
        tid.sendto(data(1, block_data(1, 300)), client)
        expect(tid, "ack 1", deadline)
    # Whatever the client still sends is part of the record.
    tid.settimeout(quiet)
    try:
        while True:
            pkt, _ = tid.recvfrom(2048)
            log(describe(pkt))
    except socket.timeout:
        pass


if __name__ == "__main__":
    main()
