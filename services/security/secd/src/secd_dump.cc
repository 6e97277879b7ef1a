// Request and reply dumps and the protocol's name tables. Every line goes out through
// rawPrint with a fixed format: bytes of a datagram are only ever arguments, and texts
// come out of the decoders bounded by their fields.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "secd/secd_common.h"
#include "secd/secd_msg.h"

namespace secd {
namespace {

// Rows are indexed by the request type itself, so their order must follow the SEC_REQ_ values. The
// row count comes from this list and not from SEC_REQ_TYPES: a new type needs a row here as well
// as in kPrinters, or secReq_typeStr would read past the end for it.
const char* const SecReqTypeStr[] = {
    "UNKNOWN",     "SET_MODE",  "CTL_UPDATE",  "CTL_DELETE", "LOOKUP_SRVR", "VERIFY_FILE", "CTL_INFO",
    "CERT_INFO",   "ADD_ENTITY", "DEL_ENTITY", "CTL_ITEM",   "MORQ_CLEAR",  "MORQ_SET",    "MORQ_GET",
    "MORQ_START",  "MORQ_CANCEL", "MORQ_STATUS", "RAND_BYTES", "SEC_FILE_OP"};
// One table serves the reply status and the update, lookup and verify results. Rows 0 and 7 both
// read OK, and rows 1 and 5 both read FAILED, so a name alone does not identify the code; the
// dumps print the number beside it.
const char* const SecStatusStr[] = {
    "OK",         "FAILED",        "WAITING",   "ABORTED", "FAILED_NO_CTL", "FAILED",
    "OK_INITIAL", "OK",            "UPDATED",   "SECURE",  "NONSECURE",     "NOT_FOUND",
    "VFY_SUCCESS", "VFY_FAILED",   "VFY_DECR_SUCCESS", "FILE_NOT_ENCR", "PKEY_MISMATCH", "DECR_FAILED"};
const char* const MorqStatusStr[] = {
    "NONE",       "STARTED",  "CONNECTING", "CONN_FAILED", "CONNECTED", "AUTH",    "AUTH_FAILED",
    "KEYGEN",     "KEYGEN_FAILED", "PROCESSING", "RETRY_WAIT", "CANCELLED", "ABORTED", "TIMEOUT",
    "FAILED",     "SUCCESS",  "LSC_INSTALLED", "LSC_UPDATED", "LSC_DELETED"};

// Tables without a note start at 0. The base is not stored with the table, so each nameOf call has
// to pass the right one: with base 0 instead of 1, server type 1 would print as QMR rather than
// TFTP.
const char* const kModeNames[] = {"NONE", "AUTH", "ENCR"};
const char* const kSrvrTypeNames[] = {"TFTP", "QMR", "KOBA", "MORQ"};           // from 1
const char* const kCertTypeNames[] = {"MIC", "LSC"};
const char* const kEntityTypeNames[] = {"KOBA", "HTTPS_ROOT", "HTTPS_SRVR", "HTTPS_CLNT"};  // from 1
const char* const kAuthModeNames[] = {"AUTH_DEFAULT", "AUTH_LSC_PRECED", "AUTH_MIC_PRECED"};  // from 1
const char* const kInitReasonNames[] = {"MANUAL", "AUTO", "PKEY_MISMATCH", "DECR_FAILURE"};  // from 1
const char* const kRoleNames[] = {"VEDL", "QMR", "QMR-TFTP", "TFTP", "MORQ"};

// The name of value in a table whose first row stands for base, else the fallback.
template <size_t N>
const char* nameOf(const char* const (&table)[N], int64_t value, int64_t base, const char* fallback) {
  // The 64-bit types keep value - base from overflowing for any 32-bit word off the wire. With
  // base 1 and the four rows of kSrvrTypeNames, 1 gives row 0 (TFTP), 4 gives row 3 (MORQ), and 0
  // and 5 give the fallback.
  return value >= base && value - base < static_cast<int64_t>(N) ? table[value - base] : fallback;
}

// Only 1 counts as yes. A flag of 2 prints NO, but the callers put the raw number in front, so the
// odd value still shows.
const char* yesNo(int32_t v) { return v == 1 ? "YES" : "NO"; }
// Reads the first character, so text must be a terminated string and not null.
const char* orNA(const char* text, const char* na = "n/a") { return text[0] ? text : na; }

// A length line and the value's bytes, dumped only when the length fits the field.
template <size_t N>
void lenAndValue(const char* lenLabel, const char* valLine, const char* naLine, int32_t len,
                 const std::array<uint8_t, N>& value) {
  rawPrint("%s%d\n", lenLabel, len);
  // The sign is tested before the cast, since a negative length would turn into a huge size_t.
  // With N of 20, lengths 1 to 20 dump that many bytes, while 0, -1 and 21 print the n/a line. The
  // length line above shows the number as received either way.
  if (len > 0 && static_cast<size_t>(len) <= N) {
    rawPrint("%s", valLine);
    secRawPrintBuf(value.data(), len);
  } else {
    rawPrint("%s", naLine);
  }
}
void hashLines(int32_t len, const std::array<uint8_t, kHashSize>& v) {
  lenAndValue("   hash len   : ", "   hash val   : \n", "   hash val   : n/a\n", len, v);
}
void serialLines(int32_t len, const std::array<uint8_t, kSerialSize>& v) {
  lenAndValue("   serial len : ", "   serail val : \n", "   serial val : n/a\n", len, v);
}
// A template because the issuer's width differs: the wire layout gives it 64 bytes in a CTL info
// reply and 80 in a certificate info reply.
template <size_t N>
void issuerLines(int32_t len, const std::array<uint8_t, N>& v) {
  lenAndValue("   issuer len : ", "   issuer val : \n", "   issuer val : n/a\n", len, v);
}

void srvrLines(const char* name, int32_t type) {
  rawPrint("   srvr name     : %s\n", name);
  rawPrint("   srvr type     : %d (%s)\n", type, nameOf(kSrvrTypeNames, type, 1, "unknown"));
}
void fileLines(const char* path, const char* name) {
  rawPrint("   file path     : %s\n", path);
  rawPrint("   expected name : %s\n", name);
}
void entityTypeLine(int32_t type) {
  rawPrint("   type       : %d (%s)\n", type, nameOf(kEntityTypeNames, type, 1, "unknown"));
}
// Shared by the set request and the get reply. The valid word is left out here; the get reply
// prints it itself, ahead of these lines.
void morqLines(const MorqInfo& m) {
  rawPrint("   ip       : %s\n", orNA(m.ip));
  rawPrint("   dns      : %s\n", orNA(m.dns));
  rawPrint("   port     : %d\n", m.port);
  rawPrint("   priority : %d\n", m.priority);
}

// ---- request bodies ----

void printSecModeReq(const uint8_t* m, size_t len) {
  // The body printers share this shape: they take the whole datagram, because the decoders count
  // offsets from its first byte, and they print nothing when it is too short for the record. The
  // header lines then stand alone.
  SecWordReq r;
  if (!decodeSecWordReq(m, len, &r)) return;
  rawPrint("  SEC MODE REQ:\n");
  rawPrint("   requested mode : %d (%s)\n", r.word, nameOf(kModeNames, r.word, 0, "unknown"));
}

void printLkupSrvrReq(const uint8_t* m, size_t len) {
  SecLkupSrvrReq r;
  if (!decodeSecLkupSrvrReq(m, len, &r)) return;
  rawPrint("  LOOKUP REQ:\n");
  srvrLines(r.srvr_name, r.srvr_type);
}

void printVfyFileReq(const uint8_t* m, size_t len) {
  SecVfyFileReq r;
  if (!decodeSecVfyFileReq(m, len, &r)) return;
  rawPrint("  VERIFY REQ:\n");
  fileLines(r.path, r.name);
  rawPrint("   expect encr   : %s\n", r.is_encr == 1 ? "yes" : "don't know");
}

void printCertInfoReq(const uint8_t* m, size_t len) {
  SecWordReq r;
  if (!decodeSecWordReq(m, len, &r)) return;
  rawPrint("  CERT INFO REQ:\n");
  rawPrint("   cert type : %d (%s)\n", r.word, nameOf(kCertTypeNames, r.word, 0, "unknown"));
}

void printAddEntityReq(const uint8_t* m, size_t len) {
  SecAddEntityReq r;
  if (!decodeSecAddEntityReq(m, len, &r)) return;
  rawPrint("  ADD ENTITY REQ:\n");
  entityTypeLine(r.type);
  rawPrint("   ipAddr     : %s\n", orNA(r.ipAddr));
  rawPrint("   dnsName    : %s\n", orNA(r.dnsName));
  rawPrint("   certFile   : %s\n", orNA(r.certFile));
  rawPrint("   certHash   : %s\n", r.hasCertHash != 0 ? "" : "n/a");
  // The hash field has its place in the request whether or not a hash was sent, so its bytes are
  // dumped only when the flag is exactly 1.
  if (r.hasCertHash == 1) secRawPrintBuf(r.certHash.data(), static_cast<int>(r.certHash.size()));
  rawPrint("   persist    : %s\n", r.persist == 1 ? "yes" : "no");
}

void printDelEntityReq(const uint8_t* m, size_t len) {
  SecDelEntityReq r;
  if (!decodeSecDelEntityReq(m, len, &r)) return;
  rawPrint("  DEL ENITYT REQ:\n");
  entityTypeLine(r.type);
  // An empty address is not shown as missing here: it reads as a request to delete all.
  rawPrint("   ipAddr     : %s\n", orNA(r.ipAddr, "(delete all)"));
}

void printCtlItemReq(const uint8_t* m, size_t len) {
  SecWordReq r;
  if (!decodeSecWordReq(m, len, &r)) return;
  rawPrint("  CTL ITEM REQ:\n");
  rawPrint("   item index : %d\n", r.word);
}

void printMorqSetReq(const uint8_t* m, size_t len) {
  SecMorqSetReq r;
  if (!decodeSecMorqSetReq(m, len, &r)) return;
  rawPrint("  MORQ SET REQ:\n");
  morqLines(r.info);
}

void printMorqGetReq(const uint8_t* m, size_t len) {
  SecWordReq r;
  if (!decodeSecWordReq(m, len, &r)) return;
  rawPrint("  MORQ GET REQ:\n");
  rawPrint("   index   : %d\n", r.word);
}

void printMorqStartReq(const uint8_t* m, size_t len) {
  SecMorqStartReq r;
  if (!decodeSecMorqStartReq(m, len, &r)) return;
  rawPrint("  MORQ START REQ:\n");
  rawPrint("   auth mode   : %d (%s)\n", r.mode, nameOf(kAuthModeNames, r.mode, 1, "UNKNOWN"));
  rawPrint("   init reason : %d (%s)\n", r.reason, nameOf(kInitReasonNames, r.reason, 1, "UNKNOWN"));
  // The decoded record holds the mode and the reason only, so the string cannot leak from this
  // printer. The hex dump covers the same bytes separately, in printSecReq.
  rawPrint("   (to avoid exposure, auth string is not printed)\n");
}

void printRandReq(const uint8_t* m, size_t len) {
  SecWordReq r;
  if (!decodeSecWordReq(m, len, &r)) return;
  rawPrint("  GET RAND BYTES REQ:\n");
  rawPrint("   num bytes : %d\n", r.word);
}

// ---- reply bodies ----

void printCtlUpdateRep(const uint8_t* m, size_t len) {
  SecCTLupdRep r;
  if (!decodeSecCTLupdRep(m, len, &r)) return;
  rawPrint("  CTL UPDATE REP:\n");
  // secReq_statusStr would name any row of the shared table, so the value is first held to the
  // update results. Without this, a stray code could print as a verify verdict.
  bool known = r.upd_result >= UPD_FAILED_NO_CTL && r.upd_result <= UPD_UPDATED;
  rawPrint("   update result  : %d (%s)\n", r.upd_result, known ? secReq_statusStr(r.upd_result) : "unknown");
}

void printLkupSrvrRep(const uint8_t* m, size_t len) {
  SecLkupSrvrRep r;
  if (!decodeSecLkupSrvrRep(m, len, &r)) return;
  rawPrint("  LOOKUP REP:\n");
  srvrLines(r.srvr_name, r.srvr_type);
  // The range test relies on the lookup verdicts being one unbroken run of codes from SECURE to
  // NOT_FOUND.
  bool known = r.lkup_result >= SECURE && r.lkup_result <= NOT_FOUND;
  rawPrint("   lookup result : %d (%s)\n", r.lkup_result, known ? secReq_statusStr(r.lkup_result) : "unknown");
}

void printVfyFileRep(const uint8_t* m, size_t len) {
  SecVfyFileRep r;
  if (!decodeSecVfyFileRep(m, len, &r)) return;
  rawPrint("  VERIFY REP:\n");
  fileLines(r.path, r.name);
  // Unlike the update and lookup replies, a code outside this range prints as FAILED and not as
  // unknown; the number beside it keeps the difference visible.
  bool known = r.vfy_result >= VFY_SUCCESS && r.vfy_result <= DECR_FAILED;
  rawPrint("   vfy result    : %d (%s)\n", r.vfy_result, known ? secReq_statusStr(r.vfy_result) : "FAILED");
}

void printCtlInfoRep(const uint8_t* m, size_t len) {
  SecCTLInfoRep r;
  if (!decodeSecCTLInfoRep(m, len, &r)) return;
  const CTLInfo& c = r.info;
  rawPrint("  CTL INFO REP:\n");
  rawPrint("   has CTL    : %d (%s)\n", c.hasCTL, yesNo(c.hasCTL));
  rawPrint("   is valid   : %d (%s)\n", c.isValid, yesNo(c.isValid));
  rawPrint("   entries    : %d\n", c.entries);
  // The hash, signer, issuer and serial each come with a length word that the decoder does not
  // check. These helpers do, so a length larger than its field prints n/a instead of reading past
  // the array.
  hashLines(c.hashLen, c.hash);
  lenAndValue("   signer len : ", "   signer val : \n", "   signer val : n/a\n", c.signerLen, c.signer);
  issuerLines(c.issuerLen, c.issuer);
  serialLines(c.serialLen, c.serial);
  rawPrint("   timestamp  : %u\n", c.timestamp);
}

void printCertInfoRep(const uint8_t* m, size_t len) {
  SecCertInfoRep r;
  if (!decodeSecCertInfoRep(m, len, &r)) return;
  const CertInfo& c = r.info;
  rawPrint("  CERT INFO REP:\n");
  rawPrint("   cert type  : %d (%s)\n", c.certType, nameOf(kCertTypeNames, c.certType, 0, "unknown"));
  rawPrint("   has cert   : %d (%s)\n", c.hasCert, yesNo(c.hasCert));
  rawPrint("   is valid   : %d (%s)\n", c.isValid, yesNo(c.isValid));
  hashLines(c.hashLen, c.hash);
  lenAndValue("   subject len: ", "   subject val: \n", "   subject val: n/a\n", c.subjectLen, c.subject);
  issuerLines(c.issuerLen, c.issuer);
  serialLines(c.serialLen, c.serial);
  // Both times are decoded unsigned and printed with %u, so values from 2147483648 on, reached in
  // January 2038, stay positive.
  rawPrint("   not before : %u (seconds, gmtime)\n", c.notBefore);
  rawPrint("   not after  : %u (seconds, gmtime)\n", c.notAfter);
}

void printCtlItemRep(const uint8_t* m, size_t len) {
  SecCTLItemRep r;
  if (!decodeSecCTLItemRep(m, len, &r)) return;
  const CTLItem& c = r.item;
  rawPrint("  CTL ITEM REP:\n");
  rawPrint("   item index  : %d\n", c.index);
  rawPrint("   has item    : %d (%s)\n", c.hasItem, yesNo(c.hasItem));
  // Roles count from 0, so -1, the value secReq_getCTLItem starts an item with, falls to the
  // fallback text.
  rawPrint("   item type   : %d (%s)\n", c.itemRole, nameOf(kRoleNames, c.itemRole, 0, "unknown/invalid"));
  rawPrint("   ip address  : %s\n", orNA(c.ipAddr, "(n/a)"));
  rawPrint("   dns name    : %s\n", orNA(c.dnsName, "(n/a)"));
  rawPrint("   has cert    : %d (%s)\n", c.hasCert, yesNo(c.hasCert));
}

void printMorqGetRep(const uint8_t* m, size_t len) {
  SecMorqGetRep r;
  if (!decodeSecMorqGetRep(m, len, &r)) return;
  rawPrint("  MORQ GET REP:\n");
  rawPrint("   index    : %d\n", r.index);
  rawPrint("   valid    : %d\n", r.info.valid);
  morqLines(r.info);
}

void printMorqStatusRep(const uint8_t* m, size_t len) {
  SecMorqStatusRep r;
  if (!decodeSecMorqStatusRep(m, len, &r)) return;
  rawPrint("  MORQ STATUS REP:\n");
  rawPrint("   ip      : %s\n", orNA(r.st.ip));
  rawPrint("   status  : %d (%s)\n", r.st.status, secReq_morqStatusStr(r.st.status));
  rawPrint("   reason  : %d (%s)\n", r.st.reason, secReq_morqReasonStr(r.st.reason));
}

void printRandRep(const uint8_t* m, size_t len) {
  SecRandRep r;
  if (!decodeSecRandRep(m, len, &r)) return;
  rawPrint("  GET RAND BYTES REP:\n");
  rawPrint("   num bytes : %d\n", r.len);
  rawPrint("   (to avoid exposure, rand data is not printed)\n");
}

// The body printer of each type; nullptr where the type carries no body the printers know.
using BodyPrinter = void (*)(const uint8_t*, size_t);
// The two sides are looked up apart: printSecReq uses req and printSecRep uses rep, and a null one
// leaves just the header lines.
struct BodyPrinters {
  BodyPrinter req, rep;
};
// Both callers run knownType before indexing, as the type is a raw byte that can be as high as
// 255. Row order matters: a row out of place would read a datagram with another type's layout.
const BodyPrinters kPrinters[SEC_REQ_TYPES] = {
    /* UNKNOWN     */ {nullptr, nullptr},
    /* SET_MODE    */ {printSecModeReq, nullptr},
    /* CTL_UPDATE  */ {nullptr, printCtlUpdateRep},
    /* CTL_DELETE  */ {nullptr, nullptr},
    /* LOOKUP_SRVR */ {printLkupSrvrReq, printLkupSrvrRep},
    /* VERIFY_FILE */ {printVfyFileReq, printVfyFileRep},
    /* CTL_INFO    */ {nullptr, printCtlInfoRep},
    /* CERT_INFO   */ {printCertInfoReq, printCertInfoRep},
    /* ADD_ENTITY  */ {printAddEntityReq, nullptr},
    /* DEL_ENTITY  */ {printDelEntityReq, nullptr},
    /* CTL_ITEM    */ {printCtlItemReq, printCtlItemRep},
    /* MORQ_CLEAR  */ {nullptr, nullptr},
    /* MORQ_SET    */ {printMorqSetReq, nullptr},
    /* MORQ_GET    */ {printMorqGetReq, printMorqGetRep},
    /* MORQ_START  */ {printMorqStartReq, nullptr},
    /* MORQ_CANCEL */ {nullptr, nullptr},
    /* MORQ_STATUS */ {nullptr, printMorqStatusRep},
    /* RAND_BYTES  */ {printRandReq, printRandRep},
    /* SEC_FILE_OP */ {nullptr, nullptr},
};

// Type 0 is refused although it has a row in both tables, so it is reported as unknown like a type
// beyond the end.
bool knownType(int type) { return type > SEC_REQ_UNKNOWN && type < SEC_REQ_TYPES; }

// The hex dump of a datagram, with the bytes of a secret it carries shown as zeros:
// a proxy's authentication string, random bytes handed out.
void dumpBytes(const uint8_t* m, int len, size_t secretFrom, size_t secretTo) {
  // An empty datagram, or one that ends before the secret starts, has nothing to hide. Callers
  // with no secret to mask pass the datagram's own length as secretFrom and so come through here.
  if (len <= 0 || secretFrom >= static_cast<size_t>(len)) {
    secRawPrintBuf(m, len);
    return;
  }
  // The zeros go into a copy, because the datagram belongs to the caller and must not change.
  std::vector<uint8_t> shown(m, m + len);
  // The end is capped at the bytes present, or the fill would run past the vector. For a secret
  // that starts at 24 and is cut off by a 30-byte datagram, bytes 24 to 29 become zero. Bytes
  // after secretTo are shown as they are.
  std::fill(shown.begin() + static_cast<ptrdiff_t>(secretFrom),
            shown.begin() + static_cast<ptrdiff_t>(std::min(secretTo, shown.size())), 0);
  secRawPrintBuf(shown.data(), len);
}

void idLine(uint32_t id) {
  rawPrint("   req-id       : %d (pid:%d/seq:%d) \n", static_cast<int>(id), static_cast<int>(secReqIdPid(id)),
           static_cast<int>(secReqIdSeq(id)));
}

}  // namespace

const char* secReq_typeStr(int req_type) { return knownType(req_type) ? SecReqTypeStr[req_type] : "UNKNOWN"; }

const char* secReq_statusStr(int status) { return nameOf(SecStatusStr, status, 0, "???"); }

const char* secReq_morqStatusStr(int status) { return nameOf(MorqStatusStr, status, 0, "UNKNOWN"); }

// The codes start at -1 and the decoder reads the word as signed: FF FF FF FF on the wire becomes
// -1 and gives END_NA.
const char* secReq_morqReasonStr(int reason) {
  switch (reason) {
    case -1:
      return "END_NA";
    case 0:
      return "END_NO_ACTION";
    case 1:
      return "END_CERT_UPDATE";
    default:
      return "END_UNEXPECTED";
  }
}

// Prints the header, then the body through the type's printer, then the raw bytes if dump is set.
// A null or short datagram is noted between the BEGIN and END lines and is not reported to the
// caller.
void printSecReq(const void* req, int len, int dump) {
  const auto* m = static_cast<const uint8_t*>(req);
  // A negative length becomes 0, which the header decoder rejects; cast directly, it would pass as
  // a huge size.
  size_t n = len > 0 ? static_cast<size_t>(len) : 0;
  SecReqHdr h;
  rawPrint("BEGIN SEC REQ:\n");
  if (m == nullptr || !decodeSecReqHdr(m, n, &h)) {
    rawPrint("   *** null/bad req ***\n");
  } else {
    rawPrint("   req-type     : %d (%s)\n", h.req_type, secReq_typeStr(h.req_type));
    idLine(h.req_id);
    rawPrint("   clnt-pid     : %d \n", static_cast<int>(h.clnt_pid));
    rawPrint("   max-sec      : %d (%s)\n", static_cast<int>(h.max_second), h.max_second ? "timeout" : "no timeout");
    if (!knownType(h.req_type))
      rawPrint("   *** unknown req type *** \n");
    else if (kPrinters[h.req_type].req)
      kPrinters[h.req_type].req(m, n);
  }
  // Stands outside the branch above, so the bytes of a request that failed to decode can still be
  // seen.
  if (dump && m != nullptr) {
    rawPrint("  REQ DUMP (%d b):\n", len);
    // Uses the raw type byte because h is not filled when the header fails to decode. Mode and
    // reason sit at 16 and 20, so the authentication string starts at 24; this number must move
    // with decodeSecMorqStartReq. A request too short for its body printer is still masked.
    bool start = n >= kSecReqHdrSize && m[0] == SEC_REQ_MORQ_START;
    dumpBytes(m, len, start ? 24 : n, kSecMorqStartReqSize);
  }
  rawPrint("END SEC REQ\n");
}

void printSecRep(const void* rep, int len, int dump) {
  const auto* m = static_cast<const uint8_t*>(rep);
  size_t n = len > 0 ? static_cast<size_t>(len) : 0;
  SecRepHdr h;
  rawPrint("BEGIN SEC REP:\n");
  if (m == nullptr || !decodeSecRepHdr(m, n, &h)) {
    rawPrint("   *** null/bad rep ***\n");
  } else {
    rawPrint("   req-type     : %d (%s)\n", h.req_type, secReq_typeStr(h.req_type));
    idLine(h.req_id);
    rawPrint("   status       : %d (%s) \n", h.status, secReq_statusStr(h.status));
    int code = static_cast<int>(h.errcode);
    rawPrint("   errcode      : %d (%s)\n", code, secErr_errStr(code));
    // The sub-code is named together with the main code, since its meaning depends on it:
    // secd_ops.cc records an errno under SYS but values such as BAD_ARG under INTERNAL.
    rawPrint("   sub-errcode  : %d (%s)\n", static_cast<int>(h.err_subcode), secErr_subErrStr(code, h.err_subcode));
    rawPrint("   err-desc     : <%s>\n", h.errtext);
    if (!knownType(h.req_type))
      rawPrint("   *** unknown rep type *** \n");
    else if (kPrinters[h.req_type].rep)
      kPrinters[h.req_type].rep(m, n);
  }
  if (dump && m != nullptr) {
    rawPrint("  REP DUMP (%d b):\n", len);
    // The reply body starts at 84 with a four-byte length, so the random bytes start at 88. A full
    // header is enough for the test, which keeps a cut-off reply masked too.
    bool rand = n >= kSecRepHdrSize && m[0] == SEC_REQ_RAND_BYTES;
    dumpBytes(m, len, rand ? 88 : n, kSecRandRepSize);
  }
  rawPrint("END SEC REP\n");
}

}  // namespace secd
