/*
 * Holds Python source that packs a sample binary record, big-endian and unpadded, from keyword
 * defaults a script can override.
 */
#include "records.h"

namespace kit {

// The format adds up to 2356 bytes. resb4 must stay 128 bytes long, or its slice assignment at
// 0xB4 shifts pk and ck.
const char* const kFabxInfoPy = R"PY(
import struct, sys
F = '>H6xHH6s20sH2x40s21sB52x6i128s1024s1024s'
def rec(valid=0xA5A5, hi=0x12, low=0x3456, mac=bytes.fromhex('0011223344AB'), model=b'MDL-7960',
        feat=0x1F, load=b'P00308000400', serial=b'FCH0842AB12', ver=7, ph=15400, pl=-6300, pn=1,
        fw=2, pkl=20, ckl=24, pk=b'plat\x00\x7f\x09key-012345678', ck=b'common-key-24-bytes-ok!!',
        resb4=bytes(range(128))):
    b = bytearray(struct.pack(F, valid, hi, low, mac, model, feat, load, serial, ver, ph, pl, pn,
                              fw, pkl, ckl, b'', pk, ck))
    b[0x02:0x08] = b'\x01\x02\x03\x04\x05\x06'
    b[0x28:0x2A] = b'\xBE\xEF'
    b[0x68:0x9C] = bytes(range(0x40, 0x40 + 52))
    b[0xB4:0x134] = resb4
    return b
def out(b): sys.stdout.buffer.write(bytes(b))
)PY";

}  // namespace kit
