#!/usr/bin/env python3
"""ZEL core files, executable images and kernel text, laid out byte by byte.

The phone's kernel writes core files and its build tools write executable images; on
the host this module writes them instead, for tests and the demo. It shares nothing
with the programs that read them: every record is packed here with struct, big-endian,
from the layouts the kernel and the image format fix.

As a library:  import zelcore; zelcore.old_core([...]) ...
As a program:  zelcore.py sample ROOT   lays out a sample crash in a phone root
"""
import os
import struct
import sys

# --- Core files ---------------------------------------------------------------------

CORE_MAGIC_OLD = 0x03210147
CORE_MAGIC_NEW = 0x03210149
CORE_CPU_REGS = 0x07210148
CORE_USER_STACK = 0x13210148
CORE_CXT_AREA = 0x17210148
CORE_UA_ENTRY = 0x1b210148
CORE_THD_ENTRY = 0x1f210148
CORE_SYSLOG = 0x23210148
CORE_IGNORED = 0x27210148

CONTEXT_SIZE = 140
CXT_AREA_SIZE = 4096
THD_ENTRY_SIZE = 288
UA_ENTRY_SIZE = 1284

REGS = ['at', 'v0', 'v1', 'a0', 'a1', 'a2', 'a3', 't0', 't1', 't2', 't3', 't4', 't5', 't6',
        't7', 't8', 't9', 's0', 's1', 's2', 's3', 's4', 's5', 's6', 's7', 'gp', 'sp', 'fp',
        'ra']

# Bytes that no reader interprets carry this filler, so a field read from the wrong
# place shows.
FILL = 0xEE


def section(type, data=b'', size=None, word=0x5EC0_0000):
    """A section: its 12-byte descriptor {type, a word, size}, then its data."""
    return struct.pack('>III', type, word, len(data) if size is None else size) + data


def old_core(sections, nsections=None, hdr_size=12, scn_size=12):
    """The older layout: 12-byte header, then the sections."""
    n = len(sections) if nsections is None else nsections
    return struct.pack('>IHHi', CORE_MAGIC_OLD, hdr_size, scn_size, n) + b''.join(sections)


def new_core(sections, version=(5, 2, 1, 7), cause=3, trap=0x1C, time=1600000000,
             pucontext=0x80123118, nsections=None, hdr_size=40, scn_size=12):
    """The newer layout: 40-byte header, then the sections."""
    n = len(sections) if nsections is None else nsections
    return (struct.pack('>IHHi4BIIII', CORE_MAGIC_NEW, hdr_size, scn_size, n, *version, cause,
                        trap, time, pucontext) + bytes([FILL] * 8) + b''.join(sections))


def context(regs=None, sr=0x0000FF01, pc=0, type=3):
    """One saved register set (140 bytes). regs: a dict by register name; the others
    get distinct values 0x0101_0000 + 0x100 * their number."""
    regs = regs or {}
    words = [regs.get(name, 0x01010000 + 0x100 * i) for i, name in enumerate(REGS)]
    return struct.pack('>29I', *words) + struct.pack('>IIIIII', 0xEEEE7474, 0xEEEE7878, sr, pc,
                                                      0xEEEE8484, type)


THREAD = dict(tid=0x1001, uarea=0x80A0B0C0, joined=0x80D0E0F0, exit=17, assigned=21, active=22,
              preempt=52, sleep=56, state=3, sleep_event=4, wake_event=8, title=0x0BADF00D,
              user=(250, 1000), system=(1234, 77), latency=(5, 3), preempted=(7, 11),
              max_latency=(9, 13), max_preempted=(101, 17), name=b'worker_thread')


def thread_entry(**kw):
    """The faulting thread's table entry (288 bytes); unnamed fields take THREAD's."""
    f = dict(THREAD, **kw)
    b = bytearray([FILL] * THD_ENTRY_SIZE)
    for off, key in ((0x00, 'tid'), (0x0C, 'uarea'), (0x10, 'joined'), (0x14, 'exit'),
                     (0x24, 'assigned'), (0x28, 'active'), (0x34, 'preempt'), (0x38, 'sleep'),
                     (0x50, 'state'), (0x54, 'sleep_event'), (0x58, 'wake_event'),
                     (0x78, 'title')):
        struct.pack_into('>I', b, off, f[key] & 0xFFFFFFFF)
    for off, key in ((0x90, 'user'), (0x98, 'system'), (0xA0, 'latency'), (0xA8, 'preempted'),
                     (0xB0, 'max_latency'), (0xB8, 'max_preempted')):
        struct.pack_into('>II', b, off, *f[key])
    b[0xF0:0x120] = f['name'][:48].ljust(48, b'\0')
    return bytes(b)


PROCESS = dict(euid=1004, egid=1008, ruid=1020, rgid=1028, cpu=(1040, 1044), fsize=(1048, 1052),
               mem=(1056, 1060), stack=(1064, 1068), files=(1104, 1108), ppid=12, pid=345,
               gid=6789, version=b'7.3 (2.11)', built=1700000000, flags=0x00C0FFEE, sig=11,
               caught_count=42, pending=0x000000F0, caught=0x0F000000, masked=0x00A00A00,
               title=0x00C0DE00, max_threads=16, state=1, virt=0x00123000, text=0x4000,
               command=b'/usr/local/bin/sampled')


def process_entry(**kw):
    """The faulting process's table entry (1284 bytes); unnamed fields take PROCESS's."""
    f = dict(PROCESS, **kw)
    b = bytearray([FILL] * UA_ENTRY_SIZE)
    for off, key in ((0x04, 'euid'), (0x08, 'egid'), (0x14, 'ruid'), (0x1C, 'rgid'),
                     (0xC0, 'built'), (0xE8, 'flags'), (0xEC, 'sig'), (0xF4, 'caught_count'),
                     (0xFC, 'pending'), (0x100, 'caught'), (0x104, 'masked'), (0x44C, 'title'),
                     (0x460, 'max_threads'), (0x468, 'state'), (0x4BC, 'virt'),
                     (0x4C0, 'text')):
        struct.pack_into('>I', b, off, f[key] & 0xFFFFFFFF)
    for off, key in ((0x28, 'cpu'), (0x30, 'fsize'), (0x38, 'mem'), (0x40, 'stack'),
                     (0x68, 'files')):
        struct.pack_into('>II', b, off, *f[key])
    struct.pack_into('>hhh', b, 0x78, f['ppid'], f['pid'], f['gid'])
    b[0x90:0xC0] = f['version'][:48].ljust(48, b'\0')
    b[0x4C4:0x504] = f['command'][:64].ljust(64, b'\0')
    return bytes(b)


# --- Executable images and code -----------------------------------------------------

def zel_image(text, version=b'1.0 (sample)', sections=None):
    """A ZEL executable image: 64-byte header, section records, then the text.
    sections: (type, size) pairs; by default one text record of the text's size."""
    sections = sections if sections is not None else [(1, len(text))]
    hdr = struct.pack('>I56sI', 0xDEADBEEF, version, len(sections))
    return hdr + b''.join(struct.pack('>III', t, 0x5C5C5C5C, s) for t, s in sections) + text


class Asm:
    """Big-endian MIPS words at an address, for the prologue patterns a stack walk
    looks for."""

    def __init__(self, base):
        self.base = base
        self.words = []
        self.labels = {}

    @property
    def here(self):
        return self.base + 4 * len(self.words)

    def label(self, name):
        self.labels[name] = self.here
        return self.here

    def word(self, w):
        self.words.append(w & 0xFFFFFFFF)
        return self

    def addiu_sp(self, n):          # addiu sp, sp, n
        return self.word(0x27BD0000 | (n & 0xFFFF))

    def sw_ra(self, off):           # sw ra, off(sp)
        return self.word(0xAFBF0000 | (off & 0xFFFF))

    def lw_ra(self, off):           # lw ra, off(sp)
        return self.word(0x8FBF0000 | (off & 0xFFFF))

    def jr_ra(self):
        return self.word(0x03E00008)

    def nop(self):
        return self.word(0)

    def jal(self, target):
        return self.word(0x0C000000 | ((target >> 2) & 0x03FFFFFF))

    def store_zero(self):           # sw zero, 0(zero): the fault
        return self.word(0xAC000000)

    def pad_to(self, addr):
        while self.here < addr:
            self.nop()
        return self

    def bytes(self):
        return b''.join(struct.pack('>I', w) for w in self.words)


def stack_image(sp, size, slots):
    """The top of the 64 KB stack region that holds sp, size bytes long, with the
    given {address: word} slots filled in; every other word is 0xEEEEEEEE."""
    region_end = (sp & ~0xFFFF) + 0x10000
    start = region_end - size
    b = bytearray([FILL] * size)
    for addr, w in slots.items():
        struct.pack_into('>I', b, addr - start, w & 0xFFFFFFFF)
    return bytes(b)


def user_core(exe, pc, ra, sp, slots, size=512, extra=()):
    """An older-layout core of a program that crashed at pc with these ra and sp, its
    stack image holding the slots {address: word}."""
    return old_core([
        section(CORE_CPU_REGS, context({'sp': sp, 'ra': ra}, pc=pc, type=1)),
        section(CORE_UA_ENTRY, process_entry(command=exe.encode())),
        section(CORE_USER_STACK, stack_image(sp, size, slots)),
    ] + list(extra))


def kernel_core(contexts, slots, index=0, area=0x80123000, extra=()):
    """A newer-layout core whose context area holds contexts (type, pc, ra, sp), one
    after the other, and the stack slots {address: word}; index is the at-fault one."""
    b = bytearray([FILL] * CXT_AREA_SIZE)
    for i, (type, pc, ra, sp) in enumerate(contexts):
        b[CONTEXT_SIZE * i:CONTEXT_SIZE * (i + 1)] = context({'sp': sp, 'ra': ra}, pc=pc, type=type)
    for addr, w in slots.items():
        struct.pack_into('>I', b, addr - area, w & 0xFFFFFFFF)
    return new_core([section(CORE_CXT_AREA, bytes(b))] + list(extra),
                    pucontext=area + CONTEXT_SIZE * index)


# --- The sample crash ---------------------------------------------------------------

def frame_function(a, name, frame, ra_off, callee=None):
    """A function with a frame: prologue, an optional call, epilogue. Returns the
    call's return address (or None)."""
    a.label(name)
    a.addiu_sp(-frame).sw_ra(ra_off)
    ret = None
    if callee is not None:
        a.jal(callee).nop()
        ret = a.here
    a.lw_ra(ra_off).addiu_sp(frame).jr_ra().nop()
    return ret


def sample_program(base=0x200000):
    """_start -> main -> worker -> crash, crash a leaf without a frame. Laid out callee
    first so every call's target is known when it is assembled."""
    a = Asm(base)
    a.label('_init')  # the text's first word is never scanned: a stub comes first
    a.nop().jr_ra().nop()
    a.label('crash')
    a.nop()
    fault = a.label('crash_fault')
    a.store_zero().jr_ra().nop()
    ret_worker = frame_function(a, 'worker', 40, 36, a.labels['crash'])
    ret_main = frame_function(a, 'main', 32, 28, a.labels['worker'])
    ret_start = frame_function(a, '_start', 24, 20, a.labels['main'])
    return a, dict(fault=fault, ret_worker=ret_worker, ret_main=ret_main, ret_start=ret_start)


def sample_user_core(exe, sp=0x2FFEFF00):
    a, at = sample_program()
    frames = {sp + 36: at['ret_main'],                # worker's frame at sp
              sp + 40 + 28: at['ret_start'],          # main's above it
              sp + 40 + 32 + 20: 0xCDCDCDCD}          # _start's: the outermost
    core = user_core(exe, at['fault'], at['ret_worker'], sp, frames, extra=[
        section(CORE_THD_ENTRY, thread_entry()),
        section(CORE_SYSLOG, b'sampled: worker started\nsampled: writing through NULL\n',
                size=1)])
    return a, core


KERNEL_BASE = 0x80060120


def sample_kernel_text():
    """Kernel functions past the first 1024 bytes too, so the text is fetched in pages."""
    a = Asm(KERNEL_BASE)
    a.pad_to(KERNEL_BASE + 0x4F8)
    a.label('idle')
    a.jr_ra().nop()
    a.label('panic')
    a.nop()
    at = dict(panic=a.label('panic_here'))
    a.nop().jr_ra().nop()
    at['ret_trap'] = frame_function(a, 'trap', 48, 44, a.labels['panic'])
    a.pad_to(KERNEL_BASE + 0x900)
    at['ret_syscall'] = frame_function(a, 'syscall', 56, 52, a.labels['trap'])
    a.pad_to(KERNEL_BASE + 0xC00)
    return a, at


def sample_kernel_core(exe):
    a, at = sample_kernel_text()
    area = 0x80123000
    sp_kernel = area + 0xC00   # context 1: the kernel thread in syscall
    sp_intr = area + 0x800     # context 2, at fault: the trap taken inside it
    b = bytearray([FILL] * CXT_AREA_SIZE)
    b[0:140] = context({'sp': 0x2FFEFE00, 'ra': 0x200044}, pc=0x200010, type=1)
    b[140:280] = context({'sp': sp_kernel, 'ra': 0xCDCDCDCD}, pc=at['ret_syscall'] - 8, type=3)
    b[280:420] = context({'sp': sp_intr, 'ra': at['ret_trap']}, pc=at['panic'], type=4)
    struct.pack_into('>I', b, sp_kernel - area + 52, 0xCDCDCDCD)
    struct.pack_into('>I', b, sp_intr - area + 44, at['ret_syscall'])
    struct.pack_into('>I', b, sp_intr - area + 48 + 52, 0xCDCDCDCD)
    core = new_core([
        section(CORE_CXT_AREA, bytes(b)),
        section(CORE_THD_ENTRY, thread_entry(name=b'syscall_thread')),
        section(CORE_UA_ENTRY, process_entry(command=exe.encode())),
        section(CORE_IGNORED, size=0),
        section(CORE_SYSLOG, b'kernel: trap 0x1c in panic\n', size=1),
    ], pucontext=area + 280)
    return a, core


def sample_map(a, objfile='obj/sampled.o'):
    lines = ['.text 0x%08x 0x%x %s' % (a.base, 4 * len(a.words), objfile)]
    for name, addr in sorted(a.labels.items(), key=lambda kv: kv[1]):
        if not name.endswith(('_fault', '_here')):
            lines.append('  %s 0x%08x' % (name, addr))
    lines.append('.rdata 0x%08x 0x40' % a.here)
    return '\n'.join(lines) + '\n'


def write(root, path, data, mode=0o644):
    host = os.path.join(root, path.lstrip('/'))
    os.makedirs(os.path.dirname(host), exist_ok=True)
    with open(host, 'wb') as f:
        f.write(data if isinstance(data, bytes) else data.encode())
    os.chmod(host, mode)


def sample(root):
    """A crashed program and a kernel trap in a phone root: the executable, its map,
    a core of each layout in /tmp and the kernel text the viewer fetches."""
    exe = '/usr/local/bin/sampled'
    prog, user = sample_user_core(exe)
    write(root, exe, zel_image(prog.bytes(), b'1.4 (sampled)\n',
                               [(2, 0x40), (3, 0x80), (1, 4 * len(prog.words))]), 0o755)
    write(root, '/tmp/sampled.map', sample_map(prog))
    write(root, '/tmp/sampled.core', user)
    ktext, kernel = sample_kernel_core(exe)
    write(root, '/host/sysctl/4.54.paged', ktext.bytes())
    write(root, '/tmp/zel.core', kernel)


def fuzz_seeds(out):
    """Seed inputs of the core viewer's fuzzer: {program length, map length, program,
    map, core}, the program serving as executable, kernel text and library text."""
    exe = '/usr/local/bin/sampled'
    prog, user = sample_user_core(exe)
    ktext, kernel = sample_kernel_core(exe)
    image = zel_image(prog.bytes(), b'1.4 (sampled)', [(2, 0x40), (1, 4 * len(prog.words))])
    seeds = {
        'user-stack': (image, sample_map(prog), user),
        'user-stack-no-map': (image, '', user),
        # the outermost frame's ra in the image's last word
        'user-stack-top': (image, '', sample_user_core(exe, sp=0x2FFEFFA0)[1]),
        'kernel-contexts': (ktext.bytes(), '', kernel),
        'kernel-contexts-map': (ktext.bytes(), sample_map(ktext, 'kernel/trap.o'), kernel),
        'records': (b'', '', new_core([section(CORE_THD_ENTRY, thread_entry()),
                                       section(CORE_UA_ENTRY, process_entry()),
                                       section(CORE_IGNORED),
                                       section(CORE_SYSLOG, b'trace\n', size=1)])),
    }
    os.makedirs(out, exist_ok=True)
    for name, (program, map_text, core) in seeds.items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(struct.pack('>HH', len(program), len(map_text)) + program +
                    map_text.encode() + core)


if __name__ == '__main__':
    if len(sys.argv) == 3 and sys.argv[1] == 'sample':
        sample(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == 'seeds':
        fuzz_seeds(sys.argv[2])
    else:
        sys.exit('usage: zelcore.py sample ROOT | seeds DIR')
