// The security daemon's datagrams: the request and reply headers and the bodies of
// every request type, each record with one big-endian codec.
//
// Offsets count from the start of the datagram: a request body follows the 16-byte
// SecReqHdr, a reply body the 84-byte SecRepHdr. Words are 32-bit big-endian; texts
// are NUL-padded byte fields that a sender may fill to the last byte, so decoded texts
// carry one byte more than their field and always end in a NUL.
//
// A decoder returns false, and leaves its output alone, when fewer bytes than the
// record's size are given. An encoder writes the record's own fields and leaves every
// other byte of the buffer as it was (requests and replies are built in cleared buffers).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace secd {

// The daemon's socket, and the client sockets it answers to.
inline constexpr char SEC_SRVR_SOCK[] = "/tmp/secSrvrSock";
inline constexpr char SEC_CLNT_SOCK[] = "/tmp/secClnt";  // + "_" + application name

constexpr size_t kSecReqHdrSize = 16;
constexpr size_t kSecRepHdrSize = 84;
constexpr size_t kSecMsgMax = 512;       // the largest datagram either side sends or takes
constexpr size_t kErrTextSize = 64;

// Request types (the header's req_type).
enum SecReqType : int {
  SEC_REQ_UNKNOWN = 0,
  SEC_REQ_SET_MODE = 1,
  SEC_REQ_CTL_UPDATE = 2,
  SEC_REQ_CTL_DELETE = 3,
  SEC_REQ_LOOKUP_SRVR = 4,
  SEC_REQ_VERIFY_FILE = 5,
  SEC_REQ_CTL_INFO = 6,
  SEC_REQ_CERT_INFO = 7,
  SEC_REQ_ADD_ENTITY = 8,
  SEC_REQ_DEL_ENTITY = 9,
  SEC_REQ_CTL_ITEM = 10,
  SEC_REQ_MORQ_CLEAR = 11,
  SEC_REQ_MORQ_SET = 12,
  SEC_REQ_MORQ_GET = 13,
  SEC_REQ_MORQ_START = 14,
  SEC_REQ_MORQ_CANCEL = 15,
  SEC_REQ_MORQ_STATUS = 16,
  SEC_REQ_RAND_BYTES = 17,
  SEC_REQ_SEC_FILE_OP = 18,
  SEC_REQ_TYPES = 19,
};

// Reply statuses, and the result values the bodies carry (one numbering).
enum SecReqStatus : int {
  REQ_OK = 0,
  REQ_FAILED = 1,
  REQ_WAITING = 2,
  REQ_ABORTED = 3,
  UPD_FAILED_NO_CTL = 4,
  UPD_FAILED = 5,
  UPD_OK_INITIAL = 6,
  UPD_OK = 7,
  UPD_UPDATED = 8,
  SECURE = 9,
  NONSECURE = 10,
  NOT_FOUND = 11,
  VFY_SUCCESS = 12,
  VFY_FAILED = 13,
  VFY_DECR_SUCCESS = 14,
  FILE_NOT_ENCR = 15,
  PKEY_MISMATCH = 16,
  DECR_FAILED = 17,
};

// Server types of a lookup.
enum SecSrvrType : int { SRVR_TFTP = 1, SRVR_QMR = 2, SRVR_KOBA = 3, SRVR_MORQ = 4 };

// Sizes of the records, header included.
constexpr size_t kSecWordReqSize = 20;
constexpr size_t kSecCTLupdRepSize = 88;
constexpr size_t kSecLkupSrvrReqSize = 84;
constexpr size_t kSecLkupSrvrRepSize = 156;
constexpr size_t kSecVfyFileReqSize = 276;
constexpr size_t kSecVfyFileRepSize = 344;
constexpr size_t kSecCTLItemRepSize = 196;
constexpr size_t kSecCTLInfoRepSize = 312;
constexpr size_t kSecCertInfoRepSize = 332;
constexpr size_t kSecAddEntityReqSize = 256;
constexpr size_t kSecDelEntityReqSize = 40;
constexpr size_t kSecMorqSetReqSize = 112;
constexpr size_t kSecMorqGetRepSize = 184;
constexpr size_t kSecMorqStartReqSize = 88;
constexpr size_t kSecMorqStatusRepSize = 112;
constexpr size_t kSecRandRepSize = 344;

constexpr size_t kSrvrNameSize = 64;
constexpr size_t kVfyPathSize = 128;
constexpr size_t kCtlIpSize = 32;
constexpr size_t kCtlDnsSize = 64;
constexpr size_t kEntityIpSize = 20;
constexpr size_t kEntityDnsSize = 64;
constexpr size_t kCertFileSize = 128;
constexpr size_t kCertHashSize = 16;
constexpr size_t kMorqIpSize = 20;
constexpr size_t kMorqDnsSize = 64;
constexpr size_t kHashSize = 20;
constexpr size_t kCtlSignerSize = 80;
constexpr size_t kCtlIssuerSize = 64;
constexpr size_t kCertNameSize = 80;  // subject and issuer of a certificate
constexpr size_t kSerialSize = 32;

// ---- headers ----

struct SecReqHdr {
  uint8_t req_type = 0;
  uint32_t req_id = 0;
  uint32_t clnt_pid = 0;
  uint32_t max_second = 0;
};
void encodeSecReqHdr(uint8_t* msg, const SecReqHdr& h);
bool decodeSecReqHdr(const uint8_t* msg, size_t len, SecReqHdr* out);

struct SecRepHdr {
  uint8_t req_type = 0;
  uint32_t req_id = 0;
  uint8_t status = 0;
  uint32_t errcode = 0;
  uint32_t err_subcode = 0;
  char errtext[kErrTextSize + 1] = {};
};
void encodeSecRepHdr(uint8_t* msg, const SecRepHdr& h);
bool decodeSecRepHdr(const uint8_t* msg, size_t len, SecRepHdr* out);

// ---- the bodies the operations send and read ----

// The requests whose body is one word at +16: SET_MODE (mode), CERT_INFO (certType),
// CTL_ITEM (index), MORQ_GET (index), RAND_BYTES (len).
struct SecWordReq {
  int32_t word = 0;
};
void encodeSecWordReq(uint8_t* msg, const SecWordReq& r);
bool decodeSecWordReq(const uint8_t* msg, size_t len, SecWordReq* out);

struct SecLkupSrvrReq {
  int32_t srvr_type = 0;
  char srvr_name[kSrvrNameSize + 1] = {};
};
void encodeSecLkupSrvrReq(uint8_t* msg, const SecLkupSrvrReq& r);
bool decodeSecLkupSrvrReq(const uint8_t* msg, size_t len, SecLkupSrvrReq* out);

struct SecVfyFileReq {
  char path[kVfyPathSize + 1] = {};
  char name[kVfyPathSize + 1] = {};
  int32_t is_encr = 0;
};
void encodeSecVfyFileReq(uint8_t* msg, const SecVfyFileReq& r);
bool decodeSecVfyFileReq(const uint8_t* msg, size_t len, SecVfyFileReq* out);

struct SecCTLupdRep {
  int32_t upd_result = 0;
};
void encodeSecCTLupdRep(uint8_t* msg, const SecCTLupdRep& r);
bool decodeSecCTLupdRep(const uint8_t* msg, size_t len, SecCTLupdRep* out);

struct SecLkupSrvrRep {
  int32_t srvr_type = 0;
  char srvr_name[kSrvrNameSize + 1] = {};
  int32_t lkup_result = 0;
};
void encodeSecLkupSrvrRep(uint8_t* msg, const SecLkupSrvrRep& r);
bool decodeSecLkupSrvrRep(const uint8_t* msg, size_t len, SecLkupSrvrRep* out);

struct SecVfyFileRep {
  char path[kVfyPathSize + 1] = {};
  char name[kVfyPathSize + 1] = {};
  int32_t vfy_result = 0;
};
void encodeSecVfyFileRep(uint8_t* msg, const SecVfyFileRep& r);
bool decodeSecVfyFileRep(const uint8_t* msg, size_t len, SecVfyFileRep* out);

// One item of the trust list, 112 bytes on the wire (the body of a CTL_ITEM reply).
struct CTLItem {
  int32_t index = 0;
  int32_t hasItem = 0;
  int32_t itemRole = 0;  // 0 VEDL, 1 QMR, 2 QMR-TFTP, 3 TFTP, 4 MORQ
  char ipAddr[kCtlIpSize + 1] = {};
  char dnsName[kCtlDnsSize + 1] = {};
  int32_t hasCert = 0;
};
struct SecCTLItemRep {
  CTLItem item;
};
void encodeSecCTLItemRep(uint8_t* msg, const SecCTLItemRep& r);
bool decodeSecCTLItemRep(const uint8_t* msg, size_t len, SecCTLItemRep* out);

// ---- the bodies only the dumps read ----

struct SecAddEntityReq {
  int32_t type = 0;  // 1 KOBA, 2 HTTPS_ROOT, 3 HTTPS_SRVR, 4 HTTPS_CLNT
  char ipAddr[kEntityIpSize + 1] = {};
  char dnsName[kEntityDnsSize + 1] = {};
  char certFile[kCertFileSize + 1] = {};
  int32_t hasCertHash = 0;
  std::array<uint8_t, kCertHashSize> certHash = {};
  int32_t persist = 0;
};
bool decodeSecAddEntityReq(const uint8_t* msg, size_t len, SecAddEntityReq* out);

struct SecDelEntityReq {
  int32_t type = 0;
  char ipAddr[kEntityIpSize + 1] = {};
};
bool decodeSecDelEntityReq(const uint8_t* msg, size_t len, SecDelEntityReq* out);

struct MorqInfo {
  char ip[kMorqIpSize + 1] = {};
  char dns[kMorqDnsSize + 1] = {};
  int32_t port = 0;
  int32_t priority = 0;
  int32_t valid = 0;
};
struct SecMorqSetReq {
  MorqInfo info;
};
bool decodeSecMorqSetReq(const uint8_t* msg, size_t len, SecMorqSetReq* out);

struct SecMorqGetRep {
  int32_t index = 0;
  MorqInfo info;
};
bool decodeSecMorqGetRep(const uint8_t* msg, size_t len, SecMorqGetRep* out);

// The authentication string that follows at +24 is never decoded: no reader shows it.
struct SecMorqStartReq {
  int32_t mode = 0;    // 1 AUTH_DEFAULT, 2 AUTH_LSC_PRECED, 3 AUTH_MIC_PRECED
  int32_t reason = 0;  // 1 MANUAL, 2 AUTO, 3 PKEY_MISMATCH, 4 DECR_FAILURE
};
bool decodeSecMorqStartReq(const uint8_t* msg, size_t len, SecMorqStartReq* out);

struct MorqStatus {
  char ip[kMorqIpSize + 1] = {};
  int32_t status = 0;
  int32_t reason = 0;
};
struct SecMorqStatusRep {
  MorqStatus st;
};
bool decodeSecMorqStatusRep(const uint8_t* msg, size_t len, SecMorqStatusRep* out);

// The random bytes that follow at +88 are never decoded: no reader shows them.
struct SecRandRep {
  int32_t len = 0;
};
bool decodeSecRandRep(const uint8_t* msg, size_t len, SecRandRep* out);

struct CTLInfo {
  int32_t hasCTL = 0;
  int32_t isValid = 0;
  int32_t entries = 0;
  std::array<uint8_t, kHashSize> hash = {};
  int32_t hashLen = 0;
  std::array<uint8_t, kCtlSignerSize> signer = {};
  int32_t signerLen = 0;
  std::array<uint8_t, kCtlIssuerSize> issuer = {};
  int32_t issuerLen = 0;
  std::array<uint8_t, kSerialSize> serial = {};
  int32_t serialLen = 0;
  uint32_t timestamp = 0;
};
struct SecCTLInfoRep {
  CTLInfo info;
};
bool decodeSecCTLInfoRep(const uint8_t* msg, size_t len, SecCTLInfoRep* out);

struct CertInfo {
  int32_t certType = 0;  // 0 MIC, 1 LSC
  int32_t hasCert = 0;
  int32_t isValid = 0;
  std::array<uint8_t, kHashSize> hash = {};
  int32_t hashLen = 0;
  std::array<uint8_t, kCertNameSize> subject = {};
  int32_t subjectLen = 0;
  std::array<uint8_t, kCertNameSize> issuer = {};
  int32_t issuerLen = 0;
  std::array<uint8_t, kSerialSize> serial = {};
  int32_t serialLen = 0;
  uint32_t notBefore = 0;
  uint32_t notAfter = 0;
};
struct SecCertInfoRep {
  CertInfo info;
};
bool decodeSecCertInfoRep(const uint8_t* msg, size_t len, SecCertInfoRep* out);

// ---- the request id ----

// req_id of a process id and a sequence number: the low 16 bits of the pid above
// the low 14 bits of the sequence number.
constexpr uint32_t secReqId(int64_t pid, uint32_t seq) {
  return (static_cast<uint32_t>(pid & 0xFFFF) << 14) + (seq & 0x3FFF);
}
constexpr uint32_t secReqIdPid(uint32_t id) { return (id >> 14) & 0xFFFF; }
constexpr uint32_t secReqIdSeq(uint32_t id) { return id & 0x3FFF; }

}  // namespace secd
