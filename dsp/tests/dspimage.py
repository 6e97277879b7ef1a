#!/usr/bin/env python3
"""DSP images laid out with struct and zlib, sharing nothing with the loader: a TI
COFF version 2 object (little-endian headers, data words in either order), the
container around its zlib stream (type byte 8, the stream, a 16-bit checksum), and
what a load of it leaves in the DSP's memories and in the board's event log.

    dspimage.py sample FILE     writes the demo's sample image (checksum included)
    dspimage.py bench FILE      writes an image that fills the DSP's memories, its words
                                drawn like code from a small set (for the benchmark)
"""
import struct
import sys
import zlib

FILE_HEADER = '<HHIIIHHH'    # version, sections, time, symbols at, symbols, opt size, flags, target
OPT_HEADER = '<HHIIIIII'     # magic, version, text, data, bss sizes, entry, text start, data start
SECTION_HEADER = '<8sIIIIIIIIIHH'  # name, paddr, vaddr, words, raw data at, reloc at, lines at,
                                   # relocs, lines, flags, reserved, memory page
SWAP = 0x100
TEXT, DATA, BSS = 0x20, 0x40, 0x80

SKIP_LIST = [(0x2000, 0x538), (0x3C00, 0x90), (0x1D00, 0x90), (0x1E00, 0x90), (0x1F00, 0x90), (0x1D90, 0x8),
             (0x2580, 0x180), (0x2700, 0x180), (0x1DA0, 0x1A), (0x1DC0, 0x1A), (0x1F00, 0xA6), (0x3000, 0xA6),
             (0x3100, 0xA6), (0x33A1, 0x14), (0x2F14, 0xA6), (0x3BB0, 0x1A)]
FILL = 0xDEAD
INTERNAL_WORDS, EXTERNAL_WORDS = 0x7000, 0x10000
BOUNCE, CHUNK = 0x3100, 256


def pattern(seed, n):
    """n words of their own for each seed, none of them 0xDEAD."""
    out, x = [], (seed * 2654435761 + 12345) & 0xFFFFFFFF
    for _ in range(n):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        w = (x >> 8) & 0xFFFF
        out.append(w if w != FILL else 0x1234)
    return out


def section(paddr, words=None, size=None, flags=TEXT, name=b'.text', raw=None):
    """A section: its words (data in the image), or only a size (no data, raw 0)."""
    if words is None:
        words = []
        size = 0 if size is None else size
        raw = 0 if raw is None else raw
    return {'paddr': paddr, 'words': list(words), 'size': len(words) if size is None else size,
            'flags': flags, 'name': name, 'raw': raw}


def coff(sections, entry, swap=False, opt_size=28, opt_size_field=None, version=0xC2, target=0x98):
    """The COFF2 bytes. opt_size is the optional header as laid out, opt_size_field
    what the file header says of it (default the same)."""
    flags = 0x0007 | (SWAP if swap else 0)
    field = opt_size if opt_size_field is None else opt_size_field
    head = struct.pack(FILE_HEADER, version, len(sections), 0x5F3759DF, 0, 0, field, flags, target)
    opt = struct.pack(OPT_HEADER, 0x0108, 0x0190, 0x100, 0x40, 0x20, entry, 0x80, 0x1000)
    opt = (opt + bytes(max(0, opt_size - len(opt))))[:opt_size]
    at = len(head) + len(opt) + struct.calcsize(SECTION_HEADER) * len(sections)
    headers, data = b'', b''
    order = '<' if swap else '>'
    for s in sections:
        body = struct.pack(order + '%dH' % len(s['words']), *s['words'])
        raw = s['raw']
        if raw is None:
            raw = at + len(data) if body else 0
            data += body
        headers += struct.pack(SECTION_HEADER, s['name'], s['paddr'], s['paddr'], s['size'], raw, 0, 0, 0, 0,
                               s['flags'], 0, 0)
    return head + opt + headers + data


def checksum(data):
    """The one's-complement sum of big-endian words, an odd last byte as a high byte."""
    if len(data) % 2:
        data += b'\0'
    total = sum(struct.unpack('>%dH' % (len(data) // 2), data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return total


def container(image, cksum=True, kind=8, level=9, stream=None):
    """Type byte, zlib stream, and two bytes that make the sum of all bytes 0xFFFF
    (or 0x0000 when cksum is False, so a checksum check refuses it)."""
    body = bytes([kind]) + (zlib.compress(image, level) if stream is None else stream)
    if not cksum:
        out = body + b'\0\0'
        if checksum(out) == 0xFFFF:
            out = body + b'\0\1'
        return out
    need = (~checksum(body + b'\0\0')) & 0xFFFF
    # The two bytes fall on a word boundary or straddle one (the first as a low byte).
    tail = struct.pack('>H', need) if len(body) % 2 == 0 else struct.pack('<H', need)
    out = body + tail
    assert checksum(out) == 0xFFFF
    return out


def model(sections, entry, base=0x3F00):
    """What loading the image leaves: (int.mem bytes, ext.mem bytes, event lines after
    the board set-up), as the loader's two passes and the DSP program's mailbox make it."""
    internal = [FILL] * INTERNAL_WORDS
    external = [FILL] * EXTERNAL_WORDS
    events = []
    for s in sections:
        a, n = s['paddr'], s['size']
        if a > 0x6FFF or a == 0x7C or (s['flags'] & 0xFFFF) == BSS or (a, n) in SKIP_LIST:
            continue
        internal[a:a + n] = s['words']
    internal[0x7F] = entry
    events.append('start %04x' % entry)
    internal[0x3F7F] = base
    for s in sections:
        if s['paddr'] <= 0x6FFF:
            continue
        words = s['words']
        for i in range(0, s['size'], CHUNK):
            chunk = words[i:i + CHUNK]
            internal[BOUNCE:BOUNCE + len(chunk)] = chunk
            internal[base + 6] = s['paddr'] + i
            internal[base + 7] = len(chunk)
            internal[base + 8] = 1
            external[s['paddr'] + i:s['paddr'] + i + len(chunk)] = chunk
            events.append('chunk %04x %d' % (s['paddr'] + i, len(chunk)))
    internal[base + 9] = 1
    events.append('end')
    assert len(internal) == INTERNAL_WORDS and len(external) == EXTERNAL_WORDS
    return (struct.pack('>%dH' % INTERNAL_WORDS, *internal), struct.pack('>%dH' % EXTERNAL_WORDS, *external),
            events)


INIT_DSP_EVENTS = ['reg 120 40000401', 'reg 124 ffff0f10', 'reg abc 00000000', 'reg ab8 00000200',
                   'reg ac4 00000000', 'reg ac4 00000200']


def sample_sections():
    """A small DSP program: vectors and code in internal memory, initialised data, a
    stack (uninitialised), a buffer the program keeps for itself (skip list), and two
    external areas, one larger than the bounce buffer."""
    return [
        section(0x0080, pattern(1, 0x80), name=b'.vectors'),
        section(0x0100, pattern(2, 0x600), name=b'.text'),
        section(0x1000, pattern(3, 0x200), flags=DATA, name=b'.data'),
        section(0x1800, size=0x400, flags=BSS, name=b'.stack'),
        section(0x2000, pattern(4, 0x538), flags=DATA, name=b'.dspbuf'),
        section(0x8000, pattern(5, 600), name=b'.exttext'),
        section(0xC000, pattern(6, 0x180), flags=DATA, name=b'.exttab'),
    ]


SAMPLE_ENTRY = 0x0100


def code(seed, n):
    """n words that compress about as DSP code does (to about half): runs of eight
    words, every other run a copy of an earlier one, the rest drawn from 64 opcodes
    with every fourth word a 10-bit operand."""
    ops, fresh, picks = pattern(seed, 64), pattern(seed + 1000, n), pattern(seed + 2000, n)
    out = []
    for i in range(0, n, 8):
        if out and picks[i] % 2:
            at = picks[i + 1 if i + 1 < n else i] % len(out)
            run = (out[at:] + out)[:8]
        else:
            run = [fresh[k] & 0x03FF if k % 4 == 3 else ops[picks[k] % 64] for k in range(i, min(i + 8, n))]
        out += run[:min(8, n - i)]
    return out


def bench_sections():
    """Internal memory from 0x0080 (but the skip list's buffers) and external memory
    from 0x7000 to the end, in sections of a few thousand words."""
    out, seed = [], 10
    for start, end in ((0x0080, 0x2000), (0x2538, 0x3000), (0x30A6, 0x7000), (0x7000, 0x10000)):
        for a in range(start, end, 0x1000):
            n = min(0x1000, end - a)
            out.append(section(a, code(seed, n)))
            seed += 1
    return out


def main(argv):
    if len(argv) == 3 and argv[1] == 'sample':
        with open(argv[2], 'wb') as f:
            f.write(container(coff(sample_sections(), SAMPLE_ENTRY, swap=True)))
        return 0
    if len(argv) == 3 and argv[1] == 'bench':
        with open(argv[2], 'wb') as f:
            f.write(container(coff(bench_sections(), SAMPLE_ENTRY, swap=True), level=6))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
