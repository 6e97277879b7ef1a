// The security request client's own diagnostics and helpers: the seven-level print
// layer (standard output or the trace runtime), the last-error record with its name
// tables, hex dumps, the request and reply dumps, the client settings, the socket-mode
// routines and the address utilities.
//
// Everything here is process-wide state for one thread: a secPrintSetup and the
// secPrint that follows it form a pair that nothing may come between.
#pragma once
#include <cstddef>
#include <cstdint>

namespace secd {

// ---- print layer ----

enum SecPrintLevel : int {
  GENR = 1,  // always
  VERB = 2,  // when verbose printing is on
  INFO = 3,  // when info printing is on
  DBUG = 4,  // when debug printing is on
  SYSL = 5,  // always
  WARN = 6,  // always
  EROR = 7,  // always
};

void setProgName(const char* name);
const char* getProgName();
void setPrintLongFmt(int val);
void setPrintDebug(int val);
void setPrintVerbose(int val);
void setPrintInfo(int val);
int getPrintDebug();
int getPrintVerbose();
int getPrintInfo();
void setUseSyslog(int mode);

void secPrintSetup(int level, const char* filename, int line, const char* funcname);
void secPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void rawPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
int myprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void secRawPrintBuf(const void* buf, int bufLen);
void secPrintBuf(const char* label, const void* buf, int bufLen);
void dummySecPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void dummySecPrintBuf(const char* label, const void* buf, int bufLen);

// Reports one line at a level in the name of the function fn, or of the caller.
#define SEC_REPORT_AS(level, fn, ...)                                  \
  do {                                                                 \
    ::secd::secPrintSetup((level), __FILE_NAME__, __LINE__, (fn));     \
    ::secd::secPrint(__VA_ARGS__);                                     \
  } while (0)
#define SEC_REPORT(level, ...) SEC_REPORT_AS(level, __func__, __VA_ARGS__)

// ---- last-error record ----

// Error categories.
enum SecErrCategory : int {
  ERR_NONE = 0,
  INTERNAL = 1,
  SYS = 2,
  CERT = 3,
  SSL_HANDSHAKE = 4,
  SSL_ALERT = 5,
  SSL_LIB = 6,
  CTL = 7,
  VERIFY = 8,
  TFTP = 9,
  MORQ = 10,
  ERR_UNKNOWN = 11,
};

// Sub-errors of INTERNAL that the client itself records.
enum SecInternalErr : uint32_t {
  BAD_ARG = 1,
  RESOURCE_BUSY = 2,
  ERR_INIT = 3,
  BAD_REQ = 4,
  BAD_REP = 5,
  WRONG_REP = 6,
  TIMEOUT = 7,
  ERR_EXIT = 12,
  NO_SERVICE = 13,
};

struct SecErr_t {
  uint32_t err;
  uint32_t subErr;
  const char* errDesc;
};

void clearSecErr();
void setSecErr(int errcode, uint32_t subErr, const char* err_desc);
SecErr_t* secErr_getLast();
const char* secErr_errStr(int errCode);
const char* secErr_subErrStr(int errCode, uint32_t subErrCode);
void secErr_dumpLast(const char* label);

// ---- request and reply dumps ----

const char* secReq_typeStr(int req_type);
const char* secReq_statusStr(int status);
const char* secReq_morqStatusStr(int status);
const char* secReq_morqReasonStr(int reason);
void printSecReq(const void* req, int len, int dump);
void printSecRep(const void* rep, int len, int dump);

// ---- client settings ----

void sec_setAppName(const char* name);
void sec_setDebug(int debug);
void sec_setVerbose(int verbose);
void sec_useSyslog(int syslog);

// ---- socket mode ----

int isBlocking(int sock);
int setBlocking(int sock);
int setNonBlocking(int sock);

// ---- address utilities ----

int isLocalAddr(const char* hostAddr);
int isAddrDotDecimal(const char* addr);
// Static results, overwritten by the next call.
const char* ipFromDns(const char* dns);
const char* dnsFromIp(const char* ip);

}  // namespace secd
