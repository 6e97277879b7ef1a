#!/usr/bin/env python3
"""The ZEL kernel's virtual-memory, RAM-manager and heap data, laid out byte by byte.

On the phone memq asks the kernel for these through sysctl; on the host the sysctl
stand-in answers from one file per name under the root's host/sysctl/. This module
writes those files, for tests and the demo. It shares nothing with memq: every answer
is packed here with struct, big-endian, from the layouts the kernel copies out.

As a library:  import zelkmem; zelkmem.put(root, (8, 5, 0x1234), zelkmem.region(...))
As a program:  zelkmem.py sample ROOT   writes a consistent set of kernel data (one
               process, pid 12, with text, data and stack) and its map file
"""
import os
import struct
import sys

# Bytes that the tool does not read carry this filler, so a field read from the wrong
# place shows.
FILL = 0xEE

PAGE = 4096


def name(nums):
    """The file name of a sysctl name: its numbers as the kernel's ints, in decimal,
    joined by '.' (an address of 0x80000000 and above is a negative int)."""
    return '.'.join(str(struct.unpack('>i', struct.pack('>I', n & 0xFFFFFFFF))[0]) for n in nums)


def path(root, nums, suffix=''):
    return os.path.join(root, 'host', 'sysctl', name(nums) + suffix)


def put(root, nums, data):
    p = path(root, nums)
    os.makedirs(os.path.dirname(p), exist_ok=True)
    with open(p, 'wb') as f:
        f.write(data)


def fail(root, nums, errno=5):
    """Makes every call on the name fail with errno."""
    p = path(root, nums, '.fail')
    os.makedirs(os.path.dirname(p), exist_ok=True)
    with open(p, 'w') as f:
        f.write('%d\n' % errno)


def filled(size):
    return bytearray([FILL]) * size


def u32(buf, off, v):
    struct.pack_into('>I', buf, off, v & 0xFFFFFFFF)


def entrylo(phys, valid=True, dirty=False, glob=False, cache=3):
    """An EntryLo naming the physical page at kernel address phys."""
    return ((phys & 0x0FFFF000) >> 6) | (cache << 3) | (dirty << 2) | (valid << 1) | int(glob)


def tlb(entries):
    """entries: (EntryHi, EntryLo0, EntryLo1, PageMask) each."""
    return b''.join(struct.pack('>IIII', *e) for e in entries)


def region_list(ids, a=None, b=None):
    """The kernel's region list: counts A (+0x30) and B (+0x44), the ids from +0x50.
    By default all ids count as A."""
    a = len(ids) if a is None else a
    b = 0 if b is None else b
    buf = filled(0x50 + 4 * len(ids))
    u32(buf, 0x30, a)
    u32(buf, 0x44, b)
    for i, r in enumerate(ids):
        u32(buf, 0x50 + 4 * i, r)
    return bytes(buf)


def proc_mem(page_dir, pregions, count=None):
    """A process's memory record: region count (+0x08), page directory (+0x30), the
    process-region ids from +0x34."""
    buf = filled(0x34 + 4 * len(pregions))
    u32(buf, 0x08, len(pregions) if count is None else count)
    u32(buf, 0x30, page_dir)
    for i, r in enumerate(pregions):
        u32(buf, 0x34 + 4 * i, r)
    return bytes(buf)


def pregion(region_id, vaddr, access):
    buf = filled(48)
    u32(buf, 0x00, region_id)
    u32(buf, 0x04, vaddr)
    struct.pack_into('>H', buf, 0x0C, access & 0xFFFF)
    return bytes(buf)


REGION_TYPES = ['inval', 'text', 'data', 'stack', 'share', 'drvr', 'mmio', 'dbTxt', 'dbDat', 'shLib']


def region(handle, rtype, size, page_size, mapped, pages, refs):
    buf = filled(100)
    if isinstance(rtype, str):
        rtype = REGION_TYPES.index(rtype)
    for off, v in ((0x00, handle), (0x04, rtype), (0x0C, size), (0x10, page_size),
                   (0x14, mapped), (0x34, pages), (0x48, refs)):
        u32(buf, off, v)
    return bytes(buf)


def page_dir(entries):
    """A page directory: {i: (EntryLo0, EntryLo1)}; the unread words carry the filler,
    the empty entries zeros."""
    buf = bytearray(PAGE)
    for i, (lo0, lo1) in entries.items():
        struct.pack_into('>IIII', buf, 16 * i, 0xEEEEEEEE, 0xEEEEEEEE, lo0, lo1)
    return bytes(buf)


def pt_page(entries):
    """A page-table page: {j: (PageMask, EntryLo0, EntryLo1)}."""
    buf = bytearray(PAGE)
    for j, (mask, lo0, lo1) in entries.items():
        struct.pack_into('>IIII', buf, 16 * j, 0xEEEEEEEE, mask, lo0, lo1)
    return bytes(buf)


def words_page(first, step=1):
    """A page of distinct words: first, first + step, ..."""
    return b''.join(struct.pack('>I', (first + step * i) & 0xFFFFFFFF) for i in range(PAGE // 4))


def rammgr(fields):
    """The 252-byte RAM-manager record: {offset: value}; the rest carries the filler."""
    buf = filled(252)
    for off, v in fields.items():
        u32(buf, off, v)
    return bytes(buf)


def heap_callers(rows):
    """The heap-by-caller table: rows of (caller, objects, bytes); the rest zeros."""
    buf = bytearray(0x600)
    for i, (caller, objects, nbytes) in enumerate(rows):
        u32(buf, 4 * i, caller)
        u32(buf, 0x200 + 4 * i, objects)
        u32(buf, 0x400 + 4 * i, nbytes)
    return bytes(buf)


def write(root, phone_path, data):
    host = os.path.join(root, phone_path.lstrip('/'))
    os.makedirs(os.path.dirname(host), exist_ok=True)
    with open(host, 'wb') as f:
        f.write(data if isinstance(data, bytes) else data.encode())


# --- A consistent set ---------------------------------------------------------------

SAMPLE_PID = 12


def sample(root):
    """One process (pid 12) with a text of four pages at 0x200000, a data page pair at
    0x210000, a stack page at 0x20FFF000 and a shared library in 64 KB pages at
    16 MB, mapped through its page tables onto
    physical pages whose contents its virtual pages share; the kernel's regions, a TLB,
    the RAM manager with a 16 MB RAM, the heap by caller and the kernel's map file."""
    pid = SAMPLE_PID
    pgdir = 0x80400000
    pt_low, pt_text, pt_lib, pt_stack = 0x80401000, 0x80402000, 0x80404000, 0x80403000
    # Page directory: entry 0 maps 0..4 MB (its upper half holds the text at 2 MB),
    # entry 4 the shared library at 16 MB, entry 0x83 the stack's 4 MB.
    put(root, (8, 6, pgdir), page_dir({
        0: (entrylo(pt_low, dirty=True), entrylo(pt_text, dirty=True)),
        4: (entrylo(pt_lib, dirty=True), 0),
        0x83: (0, entrylo(pt_stack, dirty=True)),
    }))
    text_phys = [0x80500000, 0x80501000, 0x80502000, 0x80503000]
    data_phys = [0x80510000, 0x80511000]
    stack_phys = 0x80520000
    low_phys = 0x80530000
    lib_phys = [0x80540000, 0x80550000]
    # Lower 2 MB: one page at 0x1000 (the odd half of entry 0).
    put(root, (8, 6, pt_low), pt_page({0: (0, 0, entrylo(low_phys, dirty=True))}))
    text_lo = [entrylo(p) for p in text_phys]
    data_lo = [entrylo(p, dirty=True) for p in data_phys]
    put(root, (8, 6, pt_text), pt_page({
        0: (0, text_lo[0], text_lo[1]),
        1: (0, text_lo[2], text_lo[3]),
        8: (0, data_lo[0], data_lo[1]),
    }))
    # The library is mapped with 64 KB pages: one pair covers 16 entries.
    lib_lo = [entrylo(p, glob=True) for p in lib_phys]
    put(root, (8, 6, pt_lib), pt_page({j: (0x1E000, lib_lo[0], lib_lo[1]) for j in range(16)}))
    put(root, (8, 6, pt_stack), pt_page({0xFF: (0, 0, entrylo(stack_phys, dirty=True))}))
    pages = [
        (0x1000, low_phys, words_page(0x00010000)),
        (0x200000, text_phys[0], words_page(0x3C1C0020, 4)),
        (0x201000, text_phys[1], words_page(0x27BDFFE0, 4)),
        (0x202000, text_phys[2], words_page(0xAFBF001C, 4)),
        (0x203000, text_phys[3], words_page(0x8FBF001C, 4)),
        (0x210000, data_phys[0], words_page(0x00000001)),
        (0x211000, data_phys[1], words_page(0x00001001)),
        (0x20FFF000, stack_phys, words_page(0x7FFF0000, 16)),
    ]
    for vaddr, phys, content in pages:
        put(root, (8, 6, phys), content)
        put(root, (8, 7, pid, vaddr), content)

    # The process's regions and the kernel's.
    regions = {
        0x80611000: region(0x80700100, 'text', 0x4000, 0x4000, 0x4000, 1, 3),
        0x80611064: region(0, 'data', 0x2000, 0x1000, 0x2000, 2, 1),
        0x806110C8: region(0, 'stack', 0x1000, 0x1000, 0x1000, 1, 1),
        0x8061112C: region(0x80700200, 'shLib', 0x30000, 0x1000, 0x12000, 0x12, 9),
        0x80611190: region(0, 'drvr', 0x10000, 0x1000, 0x10000, 0x10, 1),
    }
    for rid, data in regions.items():
        put(root, (8, 5, rid), data)
    put(root, (8, 2), region_list(list(regions), a=4, b=1))
    pregions = [
        (0x80621000, pregion(0x80611000, 0x200000, entrylo(0) & 0x3F)),
        (0x80621030, pregion(0x80611064, 0x210000, (entrylo(0, dirty=True)) & 0x3F)),
        (0x80621060, pregion(0x806110C8, 0x20FFF000, (entrylo(0, dirty=True)) & 0x3F)),
        (0x80621090, pregion(0x8061112C, 0x1000000, (entrylo(0, glob=True)) & 0x3F)),
    ]
    for pid_, data in pregions:
        put(root, (8, 4, pid_), data)
    put(root, (8, 3, pid), proc_mem(pgdir, [p for p, _ in pregions]))

    # The TLB as the kernel left it: the text pair, the data pair, the stack and kernel
    # mappings of the page tables.
    put(root, (8, 1), tlb([
        (0x200000 | pid, text_lo[0], text_lo[1], 0),
        (0x202000 | pid, text_lo[2], text_lo[3], 0),
        (0x210000 | pid, data_lo[0], data_lo[1], 0),
        (0x1000000, lib_lo[0], lib_lo[1], 0x1E000),
        (0x20FFE000 | pid, 0, entrylo(stack_phys, dirty=True), 0),
        (0xC1000000, entrylo(pt_low, dirty=True, glob=True), entrylo(pt_text, dirty=True, glob=True), 0),
        (0xC1107000, 0, entrylo(pt_stack, dirty=True, glob=True), 0),
    ]))

    # 16 MB of RAM: vectors, emulator workspace, DSP memory, kernel text, core apps,
    # kernel data, the managed memory, then the thread kernel stacks at the top.
    put(root, (8, 8), rammgr({
        0x00: 0x00A00000, 0x04: 0x00280000, 0x08: 0x00420000, 0x0C: 0x00360000,
        0x10: 0x80400000, 0x1C: 0x80F80000, 0x20: 0x80020000, 0x24: 0x80060000,
        0x28: 0x80200000, 0x2C: 0x80300000, 0x30: 0x81000000,
        0x34: 64, 0x38: 0x140, 0x3C: 32, 0x40: 0x90, 0x44: 0x2000, 0x48: 16, 0x4C: 0x60,
        0x50: 8, 0x54: 4, 0x58: 2, 0x5C: 0x40, 0x60: 3, 0x64: 1, 0x68: 0x100,
        0x6C: 256, 0x70: 0x100, 0x74: 128, 0x78: 0x800, 0x7C: 0x00031000,
        0x80: 90, 0x84: 0x30, 0x88: 12, 0x8C: 0x48, 0x90: 40, 0x94: 0x24,
        0x98: 4, 0x9C: 0x400, 0xA0: 8, 0xA4: 0x300, 0xA8: 0x00123400,
        0xAC: 17, 0xB0: 5, 0xB4: 2, 0xB8: 0x00040000,
    }))
    put(root, (8, 9), heap_callers([
        (0x80061234, 64, 0x5000), (0x80062010, 512, 0x40000), (0x80063F00, 90, 0x10E0),
        (0x80064800, 3, 0x30000), (0x80070000, 12, 0x360),
    ]))
    write(root, '/tmp/zel.map', ''.join([
        '# the kernel as the linker laid it out\n',
        '.text 0x80060000 0x10100 obj/kernel.o\n',
        '  vm_init 80060000\n',
        '  sock_alloc 80061200\n',
        '  mbuf_grow 80062000\n',
        '  pcb_new 80063000\n',
        '  fs_cache 80064000\n',
        '  tty_open 80065000\n',
        '.rdata 0x80070100 0x800\n',
    ]))


if __name__ == '__main__':
    if len(sys.argv) == 3 and sys.argv[1] == 'sample':
        sample(sys.argv[2])
        print('kernel data for pid %d in %s/host/sysctl' % (SAMPLE_PID, sys.argv[2]))
    else:
        sys.exit('usage: zelkmem.py sample ROOT')
