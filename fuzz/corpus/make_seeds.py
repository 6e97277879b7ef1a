#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets from the real files of the tree (the
phone root skeleton) and from records laid out here with struct, as the tests' python
fixtures lay them out. Run from anywhere; it rewrites fuzz/corpus/<target>/<seed>.
A target may also keep seeds that no script makes: this one only writes its own."""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TREE = os.path.dirname(os.path.dirname(HERE))
SKEL = os.path.join(TREE, 'sim', 'skel')


def skel(path):
    with open(os.path.join(SKEL, path), 'rb') as f:
        return f.read()


def seed(target, name, data):
    d = os.path.join(HERE, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), 'wb') as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def masters():
    d = os.path.join(SKEL, 'etc', 'trace')
    return {n: skel(os.path.join('etc', 'trace', n)) for n in sorted(os.listdir(d))}


# The manufacturing record, as the fabx tests lay it out.
FABX = '>H6xHH6s20sH2x40s21sB52x6i128s1024s1024s'


def fabx_record(valid=0xA5A5, hi=0x12, low=0x3456, mac=bytes.fromhex('0011223344AB'), model=b'MDL-7960',
                feat=0x1F, load=b'P00308000400', serial=b'FCH0842AB12', ver=7, ph=15400, pl=-6300, pn=1,
                fw=2, pkl=20, ckl=24, pk=b'plat\x00\x7f\x09key-012345678', ck=b'common-key-24-bytes-ok!!'):
    return struct.pack(FABX, valid, hi, low, mac, model, feat, load, serial, ver, ph, pl, pn, fw, pkl, ckl,
                       bytes(range(128)), pk, ck)


PLATFORM_FILE = (
    '# sparrow line\n'
    'PLATFORM   sparrow\n'
    'MODEL_NO   CP-7970G\n'
    'DEF_LOADS  TERM70.8-0-2SR1-1S\n'
    'PWR_HIGH 0x3c00\r\n'
    'PWR_LOW -200\n'
    'PWR_NEG 0\n'
    'FLASH_WIDTH 1\n'
    'FEATURE_BITS 0x00F0\n')


def ipc(kind, fields):
    m = bytearray(2048)
    struct.pack_into('>ii', m, 0, kind, 0)
    for at, value in fields:
        if isinstance(value, int):
            struct.pack_into('>i', m, at, value)
        else:
            b = value.encode() + b'\0'
            m[at:at + len(b)] = b
    return bytes(m)


def dsp_images():
    """DSP images as the loader's tests lay them out (dsp/tests/dspimage.py)."""
    sys.path.insert(0, os.path.join(TREE, 'dsp', 'tests'))
    import dspimage as d
    small = [d.section(0x0080, d.pattern(1, 0x40)), d.section(0x1000, size=0x100, flags=d.BSS),
             d.section(0x2000, d.pattern(2, 0x538)[:8]), d.section(0x7000, d.pattern(3, 300)),
             d.section(0xFF00, d.pattern(4, 0x100))]
    seed('fuzz_dspimage', 'as-stored', d.container(d.coff(small, 0x80)))
    seed('fuzz_dspimage', 'swapped', d.container(d.coff(small, 0x80, swap=True), level=1))
    seed('fuzz_dspimage', 'coff', d.coff(small, 0x80))
    seed('fuzz_dspimage', 'coff-swapped', d.coff(small[:2], 0x10000, swap=True))


def main():
    dsp_images()
    for name in ('passwd', 'group'):
        seed('fuzz_accounts', name, skel(os.path.join('etc', name)))

    seed('fuzz_fabxinfo', 'record', fabx_record())
    seed('fuzz_fabxinfo', 'short', fabx_record()[:0x68])
    seed('fuzz_fabxinfo', 'keys-removed', fabx_record(load=b'\xff' * 40, ph=-1, pl=-1, pn=-1, fw=-1, pkl=-1,
                                                      ckl=-1, pk=b'\xff' * 1024, ck=b'\xff' * 1024))
    seed('fuzz_fabxinfo', 'long-key', fabx_record(pkl=5000, pk=b'K' * 1024, model=b'M' * 20, serial=b'S' * 21))

    seed('fuzz_fabxplat', 'sparrow.def', PLATFORM_FILE)
    seed('fuzz_fabxplat', 'bad-width.def', 'PLATFORM x\nFLASH_WIDTH 3\n')
    seed('fuzz_fabxplat', 'unknown.def', 'PWR_HIGH 5\nCOLOR blue\n')

    seed('fuzz_fabxkeys', 'keys.def', 'IMG_KEY_PLAT /k/short\nIMG_KEY_COMM\t/k/full   # common key\n')
    seed('fuzz_fabxkeys', 'big.def', 'PLATFORM p\nIMG_KEY_PLAT /k/big\nIMG_KEY_COMM /k/empty\n')
    seed('fuzz_fabxkeys', 'missing.def', 'IMG_KEY_PLAT /k/none\n')
    seed('fuzz_fabxkeys', 'relative.def', 'IMG_KEY_COMM k/short\nIMG_KEY_PLAT /k\n')

    seed('fuzz_inetdconf', 'sim.conf', skel(os.path.join('etc', 'inetd', 'sim.conf')))
    seed('fuzz_inetdconf', 'lists.conf', 'dns_addr 10.0.0.1 10.0.0.2 10.0.0.3 10.0.0.4 10.0.0.5 10.0.0.6 '
         '10.0.0.7 10.0.0.8\ntftp_alt 1.2.3.4 5.6.7.8\ngw_backup 1.1.1.1\nhost a.example 10.0.0.1 10.0.0.2\n')

    seed('fuzz_inetdmsg', 'dhcpinfo', struct.pack('>iii32s', 4242, 5, 4242, b'dhcp_get_msg_que4242') + bytes(468))
    seed('fuzz_inetdmsg', 'dnsbyname', struct.pack('>iii256s4s', 4242, 7, 0, b'a.example', b'') + bytes(240))
    seed('fuzz_inetdmsg', 'dnsbyaddr', struct.pack('>iii256s4s', 4242, 9, 0, b'', bytes([10, 0, 0, 1])) + bytes(240))
    seed('fuzz_inetdmsg', 'portcfg', struct.pack('>iiii32s', 4242, 19, 6, 0, b'pcd_rsp_que4242') + bytes(464))
    seed('fuzz_inetdmsg', 'dyntftp', struct.pack('>iii8s', 4242, 0x44, 4242, b''))
    seed('fuzz_inetdmsg', 'tftp-report', struct.pack('>iii', 77, 6, 3) + bytes(500))

    seed('fuzz_ipcmsg', 'command', ipc(1, [(8, 'show dhcp stats'), (0x37C, 3), (0x380, 'a'), (0x380 + 48, 'b'),
                                           (0x380 + 96, 'c d'), (0x6E0, 1)]))
    seed('fuzz_ipcmsg', 'output', ipc(2, [(8, 'hello\n')]))
    seed('fuzz_ipcmsg', 'reload', ipc(3, [(8, 'changed')]))
    seed('fuzz_ipcmsg', 'register', ipc(4, [(8, 'show widget'), (0x37A, 'Show the widget'),
                                            (0x3B1, 'Syntax: show widget'), (0x7E1, '/usr/tmp/widgetd')]))
    seed('fuzz_ipcmsg', 'deregister', ipc(5, [(8, 'show widget')]))

    for i, text in enumerate(('4294967295', '0x1F', '037', '-1', '  +42', '4294967296', '0xFFFFFFFFF')):
        seed('fuzz_num', 'n%d' % i, bytes([i % 3]) + text.encode())

    ps = ('ZEL process status\n'
          '  pid tty stat       time command\n'
          ' 6477 ??  S       0:00.00 sh -c zeltraced\n'
          ' 6478 ??  S       0:00.00 /bin/zeltraced\n'
          ' 6490 ??  R       0:00.00 /bin/ps -ax\n').splitlines(True)
    for i, row in enumerate(ps):
        seed('fuzz_psrow', 'row%d' % i, row)
        seed('fuzz_tarnelps', 'row%d' % i, row)
    seed('fuzz_tarnelps', 'listing', ''.join(ps) + ' 7001 ??  S       0:00.00 /bin/tarnel\n')

    user = ('# saved Thu Jan  1 00:00:00 1970\n\n'
            '# This file created and modified by movrik\n'
            '# Modify manually at your own risk...\n\n'
            'tracemask 0x00000010\npersistentlevel LOG_NONE\nbaseseverity LOG_DEBUG\n')
    for name, text in masters().items():
        stem = name.replace('.master.trc', '')
        for target in ('fuzz_tarnelmaster', 'fuzz_trcmaster', 'fuzz_trcload'):
            seed(target, stem, text)
    seed('fuzz_trcload', 'user', user)
    long_line = '5 TRLONG ' + 'd' * 4200 + '\n6 TRSHORT after a long line\n'
    for target in ('fuzz_tarnelmaster', 'fuzz_trcmaster'):
        seed(target, 'long-line', 'baseseverity LOG_ERR\n' + long_line)
        seed(target, 'commas', 'baseseverity LOG_ERR\n3,TRX,text after the comma\n0x1b TRTOP top bit\n')

    seed('fuzz_tarnelapps', 'demo_apps', skel(os.path.join('etc', 'tarnel', 'demo_apps')))
    seed('fuzz_tarnelapps', 'two', '# handlers\n/etc/tarnel/widgetd.cmds|/usr/tmp/widgetd\n'
         '/usr/local/b.cmds | /usr/tmp/b\n|\nonly-one-field\n/usr/local/none.cmds|/usr/tmp/n\n')
    seed('fuzz_tarnelcmds', 'widgetd.cmds', skel(os.path.join('etc', 'tarnel', 'widgetd.cmds')))
    seed('fuzz_tarnelcmds', 'fields', 'show|widget|status|Show the widget|Syntax: show widget status|ws\n'
         ' |clear|all stats|Clear|Syntax: clear all stats| \n#comment\nshow|x\n')

    for i, line in enumerate(('debug dhcp packet msgs', 'no debug all', 'sh ver', '?', 'help commands',
                              'alias x "show version"', 'show "a b" c', 'debug "unclosed', 'wid st ?',
                              'h ' + 'x' * 60)):
        seed('fuzz_tarnelline', 'l%d' % i, line)

    seed('fuzz_loginkeys', 'login.keys', skel(os.path.join('etc', 'login.keys')))
    seed('fuzz_loginkeys', 'reordered', 'base ABCDEFGHIJKLMNOP\r\n\tpivot  M\r\n# x\nrow2 ' + 'Q' * 52 +
         '\nrow1 ' + 'Z' * 52 + '\nrow0 ' + 'A' * 52 + '\n')
    seed('fuzz_loginkeys', 'twice', 'row0 ' + 'B' * 52 + '\nrow0 ' + 'C' * 51 + '\npivot\n')

    for i, operand in enumerate(('1230', '1230.45', '199912312359.59', '6801010000', '02311200', '1360',
                                 '12.34.56', '.30', '12a4', '999912312359')):
        seed('fuzz_dateop', 'op%d' % i, operand)

    # The TFTP client daemon's request record, as its tests lay it out.
    quor = '>IIIII16s255s255s2x'
    seed('fuzz_quorlincmd', 'request', struct.pack(quor, 1, 1, 0, 0, 1, b'', b'phone.cnf.xml', b'/tmp/phone.cnf.xml'))
    seed('fuzz_quorlincmd', 'server', struct.pack(quor, 2, 1, 0, 1, 0, b'', b'', b''))
    seed('fuzz_quorlincmd', 'no-room', struct.pack(quor, 1, 1, 0, 0, 2, b'', b'n' * 247, b'/tmp/n'))
    seed('fuzz_quorlincmd', 'unterminated', struct.pack(quor, 1, 1, 0, 0, 0, b'S' * 16, b's' * 255, b'd' * 255))
    seed('fuzz_quorlincmd', 'short', struct.pack(quor, 1, 0, 0, 0, 0, b'', b'a.cnf', b'')[:44])

    memq_seeds()


def memq_seeds():
    """memq's reports over the kernel answers they ask for, in order, as the memq
    tests lay them out: a selector, an address, a size, an entry number, then each
    answer with its 2-byte length."""
    sys.path.insert(0, os.path.join(TREE, 'sim', 'kmem'))
    import zelkmem as k

    def inp(report, answers, addr=0, size=0, index=0):
        out = struct.pack('>BIiB', report, addr, size, index)
        for a in answers:
            a = a if isinstance(a, bytes) else a.encode()
            out += struct.pack('>H', len(a)) + a
        return out

    lo = k.entrylo
    proc = k.proc_mem(0x80F00000, [0x80A00030, 0x80A00060])
    pgdir = k.page_dir({1: (lo(0x80F01000, dirty=True), 0), 2: (0x40, 0), 0x1F: (0, lo(0x80F02000, glob=True))})
    big = (0x6000, lo(0x81230000, dirty=True), lo(0x81234000))
    pt1 = k.pt_page({0: big, 1: big, 4: (0, 0, lo(0x84001000, dirty=True, glob=True, cache=2))})
    pt2 = k.pt_page({0x80: (0x1FE000, lo(0x80800000), 1)})
    page = k.words_page(0xA0000000, 4)
    regions = [k.region(0x80AB0000, 'text', 0x6400, 0x1000, 0x3000, 7, 11),
               k.region(0x13, 12, 0xFFFFF801, 0x4000, 0x8800, 33, 250)]
    t = 'fuzz_memqkdata'
    seed(t, 'tlb', inp(0, [k.tlb([(0x400005, 0x48DE, 0x11580, 0x1FE000), (0x7FFFE0A1, 0x3FFFC7, 0x2002, 0x2000)])]))
    seed(t, 'regions', inp(1, [k.region_list([0x80010100, 0x80010200], a=1, b=1)] + regions))
    seed(t, 'stat', inp(2, [proc, k.pregion(0x80010100, 0x400000, 0x16), regions[0],
                            k.pregion(0x80010200, 0x7FFF8000, 0xFFD9), regions[1]]))
    seed(t, 'walk', inp(3, [proc, pgdir, pt1, pt2]))
    seed(t, 'setpg', inp(4, [proc, pgdir, pt1, pt2], index=5))
    seed(t, 'dumpv', inp(5, [page, page, page], addr=0x2001FF8, size=0x1010))
    seed(t, 'dumpp', inp(6, [proc, pgdir, pt1, pt2, page], addr=0x400010, size=0x7FFFFFFF))
    seed(t, 'cmpp', inp(7, [page, page, page, page[:-4] + b'abcd'], addr=0x2001FF0, size=0x2000))
    seed(t, 'cmph', inp(8, [proc, pgdir, pt1, pt2, page, page], addr=0x400000, size=0x10))
    ram = k.rammgr(dict([(off, (off << 4) | 3) for off in range(0, 0xFC, 4)] + [(0x30, 0x82000000)]))
    for n, name in ((9, 'mem'), (10, 'heap'), (11, 'abrk')):
        seed(t, name, inp(n, [ram]))
    seed(t, 'mem-short', inp(9, [ram[:0x40]]))
    table = k.heap_callers([(0x80061010, 3, 0x120), (0x80061200, 7, 0x4500), (0x80061300, 11, 0x6789A)])
    seed(t, 'heap2', inp(12, [table]))
    seed(t, 'names', inp(13, ['.text 0x80061000 0x400 obj/k.o\n  f 80061000\n  g 80061200\n'
                               '  ' + 'z' * 130 + ' h 80061100\n.rdata 80061400\n', table]))


if __name__ == '__main__':
    sys.exit(main())
