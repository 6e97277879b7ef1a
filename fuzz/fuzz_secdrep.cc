// Datagrams from the security daemon as the request client reads them: the reply
// header and every body decoder, and the request and reply dumps over any bytes. Every
// decoded text ends within its field, and a decoder never takes fewer bytes than its
// record.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "secd/secd_common.h"
#include "secd/secd_msg.h"

namespace {

template <size_t N>
void terminated(const char (&text)[N]) {
  if (strnlen(text, N) == N) std::abort();
}

// A decoder must refuse anything shorter than its record, and take anything as long.
template <typename Rec>
void decodes(bool (*decode)(const uint8_t*, size_t, Rec*), size_t recordSize, const uint8_t* m, size_t len,
             void (*check)(const Rec&)) {
  Rec r;
  bool ok = decode(m, len, &r);
  if (ok != (len >= recordSize)) std::abort();
  if (ok && check) check(r);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The dumps write to standard output: keep it out of the fuzzer's way.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace secd;
  // What a receive leaves: the bytes that came, zero up to the buffer's end.
  uint8_t m[kSecMsgMax] = {};
  size_t len = size < sizeof m ? size : sizeof m;
  std::memcpy(m, data, len);

  decodes<SecRepHdr>(decodeSecRepHdr, kSecRepHdrSize, m, len, [](const SecRepHdr& h) { terminated(h.errtext); });
  decodes<SecCTLupdRep>(decodeSecCTLupdRep, kSecCTLupdRepSize, m, len, nullptr);
  decodes<SecLkupSrvrRep>(decodeSecLkupSrvrRep, kSecLkupSrvrRepSize, m, len,
                          [](const SecLkupSrvrRep& r) { terminated(r.srvr_name); });
  decodes<SecVfyFileRep>(decodeSecVfyFileRep, kSecVfyFileRepSize, m, len, [](const SecVfyFileRep& r) {
    terminated(r.path);
    terminated(r.name);
  });
  decodes<SecCTLItemRep>(decodeSecCTLItemRep, kSecCTLItemRepSize, m, len, [](const SecCTLItemRep& r) {
    terminated(r.item.ipAddr);
    terminated(r.item.dnsName);
  });
  decodes<SecMorqGetRep>(decodeSecMorqGetRep, kSecMorqGetRepSize, m, len, [](const SecMorqGetRep& r) {
    terminated(r.info.ip);
    terminated(r.info.dns);
  });
  decodes<SecMorqStatusRep>(decodeSecMorqStatusRep, kSecMorqStatusRepSize, m, len,
                            [](const SecMorqStatusRep& r) { terminated(r.st.ip); });
  decodes<SecCTLInfoRep>(decodeSecCTLInfoRep, kSecCTLInfoRepSize, m, len, nullptr);
  decodes<SecCertInfoRep>(decodeSecCertInfoRep, kSecCertInfoRepSize, m, len, nullptr);
  decodes<SecRandRep>(decodeSecRandRep, kSecRandRepSize, m, len, nullptr);

  printSecRep(m, static_cast<int>(len), 1);
  printSecReq(m, static_cast<int>(len), 1);
  return 0;
}
