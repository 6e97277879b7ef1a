/*
 * Converts request and reply records to and from their datagram form, with fields at fixed byte
 * offsets and integers in big-endian order. Bodies share the buffer with the header, from byte 16
 * in a request and byte 84 in a reply, so the two can be written in either order. Encoders check
 * no size and need a buffer that holds the full record. Decoders compare the length with the
 * record's size before reading, and return false with the output untouched when it is too short;
 * extra bytes at the end are ignored.
 */
#include "secd/secd_msg.h"

#include <cstring>

#include "plat/be.h"

namespace secd {
namespace {

using plat::getBe32;
using plat::getBe32s;
using plat::getText;
using plat::putBe32;
using plat::putText;

// The cast keeps the bit pattern: -1 goes out as FF FF FF FF and getBe32s reads it back as -1.
void putWord(uint8_t* p, int32_t v) { putBe32(p, static_cast<uint32_t>(v)); }

template <size_t N>
void getBytes(std::array<uint8_t, N>& dst, const uint8_t* p) {
  // Copies the whole field, whatever its length word says. N comes from the destination, so
  // resizing an array in a record also changes how many wire bytes are read.
  std::memcpy(dst.data(), p, N);
}

// Offsets count from the start of the item: the address takes bytes 12 to 43, the name 44 to 107,
// and the last word ends at 112. decodeCTLItem has to mirror any change.
void encodeCTLItem(uint8_t* p, const CTLItem& c) {
  putWord(p + 0, c.index);
  putWord(p + 4, c.hasItem);
  putWord(p + 8, c.itemRole);
  putText(p + 12, kCtlIpSize, c.ipAddr);
  putText(p + 44, kCtlDnsSize, c.dnsName);
  putWord(p + 108, c.hasCert);
}

CTLItem decodeCTLItem(const uint8_t* p) {
  CTLItem c;
  c.index = getBe32s(p + 0);
  c.hasItem = getBe32s(p + 4);
  c.itemRole = getBe32s(p + 8);
  getText(c.ipAddr, p + 12, kCtlIpSize);
  getText(c.dnsName, p + 44, kCtlDnsSize);
  c.hasCert = getBe32s(p + 108);
  return c;
}

// A 96-byte block used at two places: at 16 in the set request, and at 88 in the get reply, behind
// the index.
MorqInfo decodeMorqInfo(const uint8_t* p) {
  MorqInfo m;
  getText(m.ip, p + 0, kMorqIpSize);
  getText(m.dns, p + 20, kMorqDnsSize);
  m.port = getBe32s(p + 84);
  m.priority = getBe32s(p + 88);
  m.valid = getBe32s(p + 92);
  return m;
}

}  // namespace

// ---- headers ----

void encodeSecReqHdr(uint8_t* m, const SecReqHdr& h) {
  m[0] = h.req_type;
  // The padding is cleared so that no old bytes of the buffer go out; the decoder does not look at
  // it.
  m[1] = m[2] = m[3] = 0;
  putBe32(m + 4, h.req_id);
  putBe32(m + 8, h.clnt_pid);
  putBe32(m + 12, h.max_second);
}

bool decodeSecReqHdr(const uint8_t* m, size_t len, SecReqHdr* out) {
  if (len < kSecReqHdrSize) return false;
  out->req_type = m[0];
  out->req_id = getBe32(m + 4);
  out->clnt_pid = getBe32(m + 8);
  out->max_second = getBe32(m + 12);
  return true;
}

void encodeSecRepHdr(uint8_t* m, const SecRepHdr& h) {
  m[0] = h.req_type;
  m[1] = m[2] = m[3] = 0;
  putBe32(m + 4, h.req_id);
  m[8] = h.status;
  m[9] = m[10] = m[11] = 0;
  putBe32(m + 12, h.errcode);
  putBe32(m + 16, h.err_subcode);
  // The text field runs from 20 up to 84, where the reply bodies begin.
  putText(m + 20, kErrTextSize, h.errtext);
}

bool decodeSecRepHdr(const uint8_t* m, size_t len, SecRepHdr* out) {
  if (len < kSecRepHdrSize) return false;
  out->req_type = m[0];
  out->req_id = getBe32(m + 4);
  out->status = m[8];
  out->errcode = getBe32(m + 12);
  out->err_subcode = getBe32(m + 16);
  getText(out->errtext, m + 20, kErrTextSize);
  return true;
}

// ---- bodies of the operations ----

void encodeSecWordReq(uint8_t* m, const SecWordReq& r) { putWord(m + 16, r.word); }

// One layout serves every request with a single word: mode, certificate type, item index, MORQ
// index or byte count. The type in the header tells which.
bool decodeSecWordReq(const uint8_t* m, size_t len, SecWordReq* out) {
  if (len < kSecWordReqSize) return false;
  out->word = getBe32s(m + 16);
  return true;
}

void encodeSecLkupSrvrReq(uint8_t* m, const SecLkupSrvrReq& r) {
  putWord(m + 16, r.srvr_type);
  putText(m + 20, kSrvrNameSize, r.srvr_name);
}

bool decodeSecLkupSrvrReq(const uint8_t* m, size_t len, SecLkupSrvrReq* out) {
  if (len < kSecLkupSrvrReqSize) return false;
  out->srvr_type = getBe32s(m + 16);
  getText(out->srvr_name, m + 20, kSrvrNameSize);
  return true;
}

void encodeSecVfyFileReq(uint8_t* m, const SecVfyFileReq& r) {
  // Path and name each take 128 bytes, which puts the flag at 16 + 128 + 128 = 272. The reply has
  // the same order from 84, with the verdict at 340.
  putText(m + 16, kVfyPathSize, r.path);
  putText(m + 144, kVfyPathSize, r.name);
  putWord(m + 272, r.is_encr);
}

bool decodeSecVfyFileReq(const uint8_t* m, size_t len, SecVfyFileReq* out) {
  if (len < kSecVfyFileReqSize) return false;
  getText(out->path, m + 16, kVfyPathSize);
  getText(out->name, m + 144, kVfyPathSize);
  out->is_encr = getBe32s(m + 272);
  return true;
}

void encodeSecCTLupdRep(uint8_t* m, const SecCTLupdRep& r) { putWord(m + 84, r.upd_result); }

bool decodeSecCTLupdRep(const uint8_t* m, size_t len, SecCTLupdRep* out) {
  if (len < kSecCTLupdRepSize) return false;
  out->upd_result = getBe32s(m + 84);
  return true;
}

void encodeSecLkupSrvrRep(uint8_t* m, const SecLkupSrvrRep& r) {
  putWord(m + 84, r.srvr_type);
  putText(m + 88, kSrvrNameSize, r.srvr_name);
  putWord(m + 152, r.lkup_result);
}

bool decodeSecLkupSrvrRep(const uint8_t* m, size_t len, SecLkupSrvrRep* out) {
  if (len < kSecLkupSrvrRepSize) return false;
  out->srvr_type = getBe32s(m + 84);
  getText(out->srvr_name, m + 88, kSrvrNameSize);
  out->lkup_result = getBe32s(m + 152);
  return true;
}

void encodeSecVfyFileRep(uint8_t* m, const SecVfyFileRep& r) {
  putText(m + 84, kVfyPathSize, r.path);
  putText(m + 212, kVfyPathSize, r.name);
  putWord(m + 340, r.vfy_result);
}

bool decodeSecVfyFileRep(const uint8_t* m, size_t len, SecVfyFileRep* out) {
  if (len < kSecVfyFileRepSize) return false;
  getText(out->path, m + 84, kVfyPathSize);
  getText(out->name, m + 212, kVfyPathSize);
  out->vfy_result = getBe32s(m + 340);
  return true;
}

void encodeSecCTLItemRep(uint8_t* m, const SecCTLItemRep& r) { encodeCTLItem(m + 84, r.item); }

bool decodeSecCTLItemRep(const uint8_t* m, size_t len, SecCTLItemRep* out) {
  if (len < kSecCTLItemRepSize) return false;
  out->item = decodeCTLItem(m + 84);
  return true;
}

// ---- bodies only the dumps read ----

bool decodeSecAddEntityReq(const uint8_t* m, size_t len, SecAddEntityReq* out) {
  if (len < kSecAddEntityReqSize) return false;
  out->type = getBe32s(m + 16);
  getText(out->ipAddr, m + 20, kEntityIpSize);
  getText(out->dnsName, m + 40, kEntityDnsSize);
  getText(out->certFile, m + 104, kCertFileSize);
  out->hasCertHash = getBe32s(m + 232);
  // Copied even when hasCertHash is 0, so a reader must test the flag before using the hash.
  getBytes(out->certHash, m + 236);
  out->persist = getBe32s(m + 252);
  return true;
}

bool decodeSecDelEntityReq(const uint8_t* m, size_t len, SecDelEntityReq* out) {
  if (len < kSecDelEntityReqSize) return false;
  out->type = getBe32s(m + 16);
  getText(out->ipAddr, m + 20, kEntityIpSize);
  return true;
}

bool decodeSecMorqSetReq(const uint8_t* m, size_t len, SecMorqSetReq* out) {
  if (len < kSecMorqSetReqSize) return false;
  out->info = decodeMorqInfo(m + 16);
  return true;
}

bool decodeSecMorqGetRep(const uint8_t* m, size_t len, SecMorqGetRep* out) {
  if (len < kSecMorqGetRepSize) return false;
  out->index = getBe32s(m + 84);
  out->info = decodeMorqInfo(m + 88);
  return true;
}

// Stops at the reason word. The authentication string from byte 24 on is left in the datagram and
// never enters the record.
bool decodeSecMorqStartReq(const uint8_t* m, size_t len, SecMorqStartReq* out) {
  if (len < kSecMorqStartReqSize) return false;
  out->mode = getBe32s(m + 16);
  out->reason = getBe32s(m + 20);
  return true;
}

bool decodeSecMorqStatusRep(const uint8_t* m, size_t len, SecMorqStatusRep* out) {
  if (len < kSecMorqStatusRepSize) return false;
  getText(out->st.ip, m + 84, kMorqIpSize);
  out->st.status = getBe32s(m + 104);
  out->st.reason = getBe32s(m + 108);
  return true;
}

// Takes the length alone, as received; the random bytes from 88 on are not copied.
bool decodeSecRandRep(const uint8_t* m, size_t len, SecRandRep* out) {
  if (len < kSecRandRepSize) return false;
  out->len = getBe32s(m + 84);
  return true;
}

bool decodeSecCTLInfoRep(const uint8_t* m, size_t len, SecCTLInfoRep* out) {
  if (len < kSecCTLInfoRepSize) return false;
  // Offsets below count from the body, so the timestamp at 224 is byte 308 of the datagram. Length
  // words are stored unchecked and may exceed their arrays; a reader must bound them first, as
  // lenAndValue does.
  const uint8_t* p = m + 84;
  CTLInfo& c = out->info;
  c.hasCTL = getBe32s(p + 0);
  c.isValid = getBe32s(p + 4);
  c.entries = getBe32s(p + 8);
  getBytes(c.hash, p + 12);
  c.hashLen = getBe32s(p + 32);
  getBytes(c.signer, p + 36);
  c.signerLen = getBe32s(p + 116);
  getBytes(c.issuer, p + 120);
  c.issuerLen = getBe32s(p + 184);
  getBytes(c.serial, p + 188);
  c.serialLen = getBe32s(p + 220);
  c.timestamp = getBe32(p + 224);
  return true;
}

bool decodeSecCertInfoRep(const uint8_t* m, size_t len, SecCertInfoRep* out) {
  if (len < kSecCertInfoRepSize) return false;
  const uint8_t* p = m + 84;
  CertInfo& c = out->info;
  c.certType = getBe32s(p + 0);
  c.hasCert = getBe32s(p + 4);
  c.isValid = getBe32s(p + 8);
  getBytes(c.hash, p + 12);
  c.hashLen = getBe32s(p + 32);
  getBytes(c.subject, p + 36);
  c.subjectLen = getBe32s(p + 116);
  // Up to here the offsets match the CTL info body, with the subject in the signer's place. The
  // issuer is 16 bytes wider, so the serial sits at 204 and not at 188.
  getBytes(c.issuer, p + 120);
  c.issuerLen = getBe32s(p + 200);
  getBytes(c.serial, p + 204);
  c.serialLen = getBe32s(p + 236);
  c.notBefore = getBe32(p + 240);
  c.notAfter = getBe32(p + 244);
  return true;
}

}  // namespace secd
