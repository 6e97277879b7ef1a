// The TFTP client daemon's request record as any sender may send it: received into a
// cleared buffer of the record's size, decoded, its names checked and given a suffix,
// and sent back. Every text stays within its field, a suffix never overruns, and what
// goes back decodes to what was decoded.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "zel/quorlincmd.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool same(const zel::t_quorlinCmd& a, const zel::t_quorlinCmd& b) {
  return a.cmd == b.cmd && a.block == b.block && a.status == b.status && a.serverIndex == b.serverIndex &&
         a.secure == b.secure && std::strcmp(a.server, b.server) == 0 && std::strcmp(a.srcFile, b.srcFile) == 0 &&
         std::strcmp(a.dstFile, b.dstFile) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t buf[zel::kQuorlinCmdSize] = {};
  std::memcpy(buf, data, size < sizeof buf ? size : sizeof buf);
  zel::t_quorlinCmd c = zel::decodeQuorlinCmd(buf);
  check(std::strlen(c.server) <= zel::kQuorServerSize);
  check(std::strlen(c.srcFile) <= zel::kQuorFileSize);
  check(std::strlen(c.dstFile) <= zel::kQuorFileSize);

  uint8_t out[zel::kQuorlinCmdSize];
  zel::encodeQuorlinCmd(out, c);
  check(same(zel::decodeQuorlinCmd(out), c));

  if (!zel::quorTextFits(c.srcFile, zel::kQuorFileSize) || !zel::quorTextFits(c.dstFile, zel::kQuorFileSize))
    return 0;
  for (const char* suffix : {".sgn", ".enc.sgn"}) {
    zel::t_quorlinCmd s = c;
    size_t before = std::strlen(s.srcFile);
    if (zel::quorAppendSuffix(s.srcFile, suffix)) {
      check(std::strlen(s.srcFile) == before + std::strlen(suffix));
      check(zel::quorTextFits(s.srcFile, zel::kQuorFileSize));
      zel::encodeQuorlinCmd(out, s);
      check(same(zel::decodeQuorlinCmd(out), s));
    } else {
      check(std::strcmp(s.srcFile, c.srcFile) == 0 && before + std::strlen(suffix) >= zel::kQuorFileSize);
    }
  }
  return 0;
}
