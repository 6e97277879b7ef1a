/*
 * Packs a load request into a type word followed by requester, server address and a NUL-terminated
 * file name, and unpacks it again.
 */
#include "zel/loadreq.h"

#include <cstring>

#include "plat/be.h"

namespace zel {

size_t encodeLoadReq(const t_loadReq& req, uint8_t out[kLoadReqSize]) {
  // The decoder ends the name at its first NUL, so a name containing one is refused; 0 reports
  // failure.
  if (req.file.size() > kLoadFileMax || req.file.find('\0') != std::string::npos) return 0;
  std::memset(out, 0, kLoadReqSize);
  plat::putBe32(out, req.type);
  plat::putBe32(out + 4, static_cast<uint32_t>(req.requester));
  std::memcpy(out + 8, req.server, 4);
  std::memcpy(out + 12, req.file.data(), req.file.size());
  // The size leaves out the type word: 4 + 4 + name + NUL, so a 5-character name gives 14.
  return req.file.size() + 9;
}

std::optional<t_loadReq> decodeLoadReq(const uint8_t* msg, size_t size) {
  // The text holds requester and server (8 bytes) and at least the name's NUL.
  if (size < 9 || size > kLoadReqSize - 4) return std::nullopt;
  const uint8_t* name = msg + 12;
  size_t room = size - 8;
  const void* nul = std::memchr(name, '\0', room);
  if (nul == nullptr) return std::nullopt;
  t_loadReq r;
  r.type = plat::getBe32(msg);
  r.requester = plat::getBe32s(msg + 4);
  std::memcpy(r.server, msg + 8, 4);
  r.file.assign(reinterpret_cast<const char*>(name), static_cast<const uint8_t*>(nul) - name);
  return r;
}

}  // namespace zel
