/*
 * Maps the quorlin command between its struct and a fixed byte layout of five big-endian words and
 * three text fields, with helpers that check text lengths before encoding.
 */
#include "zel/quorlincmd.h"

#include <cstring>

#include "plat/be.h"

namespace zel {
namespace {

// Five 4-byte words come first and fill offsets 0 to 19.
constexpr size_t kServerOff = 20;
constexpr size_t kSrcOff = kServerOff + kQuorServerSize;   // 36
constexpr size_t kDstOff = kSrcOff + kQuorFileSize;        // 291
// The fields end at 291 + 255 = 546; two more bytes, zeroed by the encoder's memset, make 548.
static_assert(kDstOff + kQuorFileSize + 2 == kQuorlinCmdSize);

}  // namespace

t_quorlinCmd decodeQuorlinCmd(const uint8_t* in) {
  t_quorlinCmd c{};
  c.cmd = plat::getBe32(in + 0);
  c.block = plat::getBe32(in + 4);
  c.status = plat::getBe32(in + 8);
  c.serverIndex = plat::getBe32(in + 12);
  c.secure = plat::getBe32(in + 16);
  plat::getText(c.server, in + kServerOff, kQuorServerSize);
  plat::getText(c.srcFile, in + kSrcOff, kQuorFileSize);
  plat::getText(c.dstFile, in + kDstOff, kQuorFileSize);
  return c;
}

void encodeQuorlinCmd(uint8_t* out, const t_quorlinCmd& c) {
  std::memset(out, 0, kQuorlinCmdSize);
  plat::putBe32(out + 0, c.cmd);
  plat::putBe32(out + 4, c.block);
  plat::putBe32(out + 8, c.status);
  plat::putBe32(out + 12, c.serverIndex);
  plat::putBe32(out + 16, c.secure);
  plat::putText(out + kServerOff, kQuorServerSize, c.server);
  plat::putText(out + kSrcOff, kQuorFileSize, c.srcFile);
  plat::putText(out + kDstOff, kQuorFileSize, c.dstFile);
}

bool quorTextFits(const char* text, size_t width) { return ::strnlen(text, width) < width; }

bool quorAppendSuffix(char* srcFile, const char* suffix) {
  size_t have = ::strnlen(srcFile, kQuorFileSize + 1), add = std::strlen(suffix);
  // Needs room for the NUL: 250 + 4 fits in 255 bytes, 251 + 4 does not, and srcFile is then left
  // unchanged.
  if (have + add >= kQuorFileSize) return false;
  std::memcpy(srcFile + have, suffix, add + 1);
  return true;
}

}  // namespace zel
