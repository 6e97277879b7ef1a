// The text of the crashed program's executable: a ZEL image through the shared image
// header reader, or an ELF32 big-endian executable whose first executable LOAD segment
// holds it. Either way the text is taken to start at the program's load address.
#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include "plat/be.h"
#include "unwind.h"
#include "zel/exechdr.h"

namespace ozk {
namespace {

constexpr size_t kElfHdrSize = 52;
constexpr size_t kElfPhdrSize = 32;
constexpr uint32_t PT_LOAD = 1;
constexpr uint32_t PF_X = 1;

bool readExact(int fd, uint8_t* buf, size_t n, uint64_t at) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, buf + got, n - got, static_cast<off_t>(at + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

bool zelText(int fd, bool debug, uint64_t* offset, uint64_t* size) {
  zel::t_execHdr hdr;
  if (zel::readExecHdr(fd, &hdr) != zel::ExecRead::Ok) return false;
  if (debug) std::printf("\texecutable is ZEL format...\n");
  zel::ExecText text;
  if (zel::findExecText(fd, hdr, &text) != zel::ExecRead::Ok) return false;
  *offset = text.offset;
  *size = text.size;
  return true;
}

bool elfText(int fd, bool debug, uint64_t* offset, uint64_t* size) {
  uint8_t h[kElfHdrSize];
  if (!readExact(fd, h, sizeof h, 0)) return false;
  if (h[0] != 0x7F || h[1] != 'E' || h[2] != 'L' || h[3] != 'F') return false;
  if (h[4] != 1 || h[5] != 2 || h[6] != 1) return false;  // 32-bit, big-endian, version 1
  if (plat::getBe16(h + 16) != 2) return false;           // an executable
  if (debug) std::printf("\texecutable is ELF format...\n");
  uint32_t phoff = plat::getBe32(h + 28);
  uint16_t phnum = plat::getBe16(h + 44);
  for (uint32_t i = 0; i < phnum; ++i) {
    uint8_t ph[kElfPhdrSize];
    if (!readExact(fd, ph, sizeof ph, phoff + uint64_t{kElfPhdrSize} * i)) return false;
    if (plat::getBe32(ph) != PT_LOAD) return false;
    if (plat::getBe32(ph + 24) & PF_X) {
      *offset = plat::getBe32(ph + 4);
      *size = plat::getBe32(ph + 16);
      return true;
    }
  }
  return false;
}

}  // namespace

bool findProgramText(int fd, bool debug, uint64_t* offset, uint64_t* size) {
  return zelText(fd, debug, offset, size) || elfText(fd, debug, offset, size);
}

}  // namespace ozk
