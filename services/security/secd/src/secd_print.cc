// The print layer and the last-error record.
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "plat/proc.h"
#include "plat/trace.h"
#include "secd/secd_common.h"
#include "secd/secd_msg.h"

namespace secd {
namespace {

// Prints the library's log lines and hex dumps, and keeps a record of the last failure with the
// tables that name its codes. A log line takes two calls in a fixed order: secPrintSetup stores
// level, file, line and function in shared variables, or sets PrintLevel to 0 to mute, and
// secPrint then formats from them. secPrint and rawPrint both write into PrintBuf and hand it to
// emit, which chooses syslog or standard output. setSecErr replaces the failure record, and
// secErr_dumpLast prints it through the same layer.
constexpr size_t kProgSize = 64;
constexpr size_t kFmtBufSize = 256;
constexpr size_t kPrintBufSize = 512;
constexpr size_t kLabelSize = 128;

struct Level {
  const char* tag;
  uint32_t priority;
};
// The level itself is the index, so the entries have to stay in the order of the level constants
// from GENR to EROR.
const Level kLevels[] = {
    {"<TYPE ?!>", zel::LOG_NOTICE},  // any level outside 1..7
    {"GENR", zel::LOG_NOTICE},  {"VERB", zel::LOG_DEBUG}, {"INFO", zel::LOG_INFO},
    {"DBUG", zel::LOG_DEBUG},   {"SYSL", zel::LOG_NOTICE}, {"WARN", zel::LOG_WARNING},
    {"EROR", zel::LOG_ERR},
};

// An empty name means none has been set. secPrint then fills in one made from the pid, while
// getProgName hands out the empty text as it is.
char Prog[kProgSize];
int DetailedFmt, PrintVerbose, PrintInfo, PrintDebug, UseSyslog;
int PrintLevel;
// The pointer is kept, not the text, so what secPrintSetup receives has to live until the secPrint
// that follows.
const char* FileName = "";
int LineNum;
const char* FuncName = "";
// The message needs a buffer of its own because secPrint formats it into PrintBuf afterwards, and
// snprintf may not read from its own target. Messages are cut at 255 characters.
char FmtBuf[kFmtBufSize];
char PrintBuf[kPrintBufSize];
char LabelStr[kLabelSize];

int LastErr;
uint32_t LastSubErr;
char LastErrText[kErrTextSize];
SecErr_t LastErrStruct;

// ---- name tables ----

const char* const ErrString[] = {"NONE", "INTERNAL", "SYS", "CERT", "SSL_HANDSHAKE", "SSL_ALERT",
                                 "SSL_LIB", "CTL", "VERIFY", "TFTP", "MORQ", "UNKNOWN_ERR"};
const char* const InternalErrString[] = {
    "NONE",        "BAD_ARG",    "RESOURCE_BUSY", "ERR_INIT",    "BAD_REQ",     "BAD_REP",
    "WRONG_REP",   "TIMEOUT",    "TOO_SMALL",     "TOO_BIG",     "BAD_ADDR",    "UNSUPPORTED",
    "ERR_EXIT",    "NO_SERVICE", "NOT_ALLOWED",   "NO_RESOURCE", "UNKNOWN_ERR"};
const char* const CtlErrString[] = {
    "NONE",        "NOT_FOUND",         "RESOURCE_BUSY", "TIMESTAMP_MISMATCH", "CORRUPT",
    "NO_MEMORY",   "HASH_FAILED",       "INVALID_ARG",   "BAD_SIGNER",         "BAD_TIMESTAMP",
    "VALIDATION_FAILED", "UPDATE_FAILED", "FILE_TOO_SMALL", "SOCK_ERR",        "FILE_UPDATE_ERR",
    "VERIFY_ERR",  "FILE_IO_ERR",       "PATH_TOO_LONG", "PARSE_ERR",          "NAME_TOO_LONG",
    "UNKNOWN_ERR"};
const char* const VerifyErrString[] = {
    "NONE",           "NO_CTL",          "CTL_BUSY",          "RESOURCE_BUSY",     "INVALID_PARAM",
    "BUFFER_TOO_SMALL", "FILE_NOT_FOUND", "FILE_IO_ERR",      "FILE_TOO_SMALL",    "FILE_FMT_ERR",
    "FILE_DATA_ERR",  "BAD_SIGNER",      "BAD_DGST_ALG",      "BAD_SIGN_ALG",      "BAD_MOD_LEN",
    "SIGNATURE_FAILED", "TIMESTAMP_FAILED", "BAD_FILENAME",   "MISC_ERR",          "SIGNER_NOT_IN_CTL",
    "BAD_ENC_ALG",    "BAD_ENC_PADLEN",  "BAD_ENC_KEY_USAGE", "BAD_ENC_KEY_SIZE",  "BAD_ENC_KEY_SOURCE",
    "BAD_ENC_KEY",    "BAD_ENC_IV",      "BAD_CONTENT_HASH",  "PUBKEY_MISMATCH",   "DECR_FAILURE",
    "UNKNOWN_ERR"};
const char* const CertErrString[] = {
    "NONE",          "NO_CLNT_CERT",   "BAD_CLNT_CERT_PKEY", "NO_SRVR_CERT",     "CHAIN_TOO_LONG",
    "NO_CTL",        "NOT_IN_CTL",     "BAD_SRVR_CERT",      "NO_PRIVILEGE",     "UNKNOWN_CERT",
    "PUBKEY_FAILED", "SIGNATURE_FAILED", "HASHCHECK_FAILED", "VERIFY_FAILED",    "UNKNOWN_ERR"};
const char* const MorqErrString[] = {
    "NONE",          "NO_CTL",     "NOT_IN_CTL", "NO_MORQ_CERT", "BAD_AUTH_MODE", "BAD_AUTH_STR",
    "RESOURCE_BUSY", "TABLE_FULL", "NO_MEMORY",  "NO_MORQ",      "BAD_INIT_REASON", "UNKNOWN_ERR"};

// Alert codes have gaps, such as 0, 10, 20, so this table is searched by code where the others are
// indexed.
struct Alert {
  uint32_t code;
  const char* name;
};
// TLS alert descriptions.
const Alert kAlerts[] = {
    {0, "CLOSE_NOTIFY"},        {10, "UNEXPECTED_MSG"},     {20, "BAD_MAC"},
    {21, "DECRYPTION_FAILED"},  {22, "RECORD_OVERFLOW"},    {30, "DECOMPRESS_FAIL"},
    {40, "HANDSHAKE_FAIL"},     {41, "NO_CERT"},            {42, "BAD_CERT"},
    {43, "UNSUPPORTED_CERT"},   {44, "REVOKED_CERT"},       {45, "EXPIRED_CERT"},
    {46, "UNKNOWN_CERT"},       {47, "ILLEGAL_PARAM"},      {48, "UNKNOWN_CA"},
    {49, "ACCESS_DENIED"},      {50, "DECODE_ERROR"},       {51, "DECRYPT_ERROR"},
    {60, "EXPORT_RESTRICTION"}, {70, "PROTOCOL_VERSION"},   {71, "INSUFFICIENT_SECURITY"},
    {80, "INTERNAL_ERROR"},     {90, "USER_CANCELED"},      {100, "NO_RENEGOTIATION"},
};
constexpr uint32_t kLibErrFloor = 200;  // sub-errors from here on are packed library codes

// The table's size is deduced, so an added name extends the range by itself. MorqErrString has 12
// entries: index 11 gives UNKNOWN_ERR and 12 gives INVALID_ERR. A negative code arrives as a huge
// unsigned number and is refused too.
template <size_t N>
const char* fromTable(const char* const (&table)[N], uint32_t index) {
  return index < N ? table[index] : "INVALID_ERR";
}

void ensureProg() {
  if (Prog[0] == '\0') std::snprintf(Prog, sizeof Prog, "pid_%d", static_cast<int>(plat::getpid()));
}

// One finished text to where the layer writes: the trace runtime or standard output.
void emit(uint32_t priority, const char* text) {
  // The text goes in as an argument, never as the format, because it may contain percent signs.
  if (UseSyslog) {
    zel::syslog(priority, "%s", text);
    return;
  }
  std::fputs(text, stdout);
  std::fflush(stdout);
}

// The parameter is unsigned because the ctype functions are undefined for negative values other
// than EOF. A tab counts as printable and reaches the dump unchanged.
bool printable(unsigned char c) { return std::isalnum(c) || std::ispunct(c) || c == ' ' || c == '\t'; }

}  // namespace

// ---- settings ----

void setProgName(const char* name) {
  if (name == nullptr) return;
  // The name is also the client socket's: cut short, two programs would share one path
  // and each set-up remove the other's socket. A name that does not fit is refused.
  if (std::strlen(name) >= sizeof Prog) {
    secPrintSetup(EROR, __FILE_NAME__, __LINE__, __func__);
    secPrint("prog name of %zu characters refused (max %zu)", std::strlen(name), sizeof Prog - 1);
    return;
  }
  std::snprintf(Prog, sizeof Prog, "%s", name);
}
const char* getProgName() { return Prog; }
void setPrintLongFmt(int val) { DetailedFmt = val > 0; }
void setPrintDebug(int val) { PrintDebug = val > 0; }
void setPrintVerbose(int val) { PrintVerbose = val > 0; }
void setPrintInfo(int val) { PrintInfo = val > 0; }
int getPrintDebug() { return PrintDebug; }
int getPrintVerbose() { return PrintVerbose; }
int getPrintInfo() { return PrintInfo; }
void setUseSyslog(int mode) { UseSyslog = mode == 1; }

// ---- printing ----

void secPrintSetup(int level, const char* filename, int line, const char* funcname) {
  // Just these three levels have a switch; WARN and EROR, for example, always pass. The 0 stays in
  // force until the next setup, so it mutes a following secPrintBuf as well.
  if ((level == VERB && !PrintVerbose) || (level == INFO && !PrintInfo) || (level == DBUG && !PrintDebug)) {
    PrintLevel = 0;
    return;
  }
  PrintLevel = level;
  FileName = filename ? filename : "";
  LineNum = line;
  FuncName = funcname ? funcname : "";
}

void secPrint(const char* format, ...) {
  if (PrintLevel == 0 || format == nullptr) return;
  // An out-of-range level such as 9 is still printed, with entry 0 supplying its priority.
  const Level& lv = PrintLevel >= GENR && PrintLevel <= EROR ? kLevels[PrintLevel] : kLevels[0];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(FmtBuf, sizeof FmtBuf, format, ap);
  va_end(ap);
  ensureProg();
  bool loud = PrintLevel == WARN || PrintLevel == EROR;
  // Syslog lines leave out the program name, and short lines carry the tag only for WARN and EROR.
  // For program app, function f and message x, a short WARN on standard output reads "app:WARN:f:
  // x", and an INFO reads "app:f: x".
  if (DetailedFmt && UseSyslog)
    std::snprintf(PrintBuf, sizeof PrintBuf, "%s:%s[%d]:%s: %s\n", lv.tag, FileName, LineNum, FuncName, FmtBuf);
  else if (DetailedFmt)
    std::snprintf(PrintBuf, sizeof PrintBuf, "%s:%s:%s[%d]:%s: %s\n", Prog, lv.tag, FileName, LineNum, FuncName,
                  FmtBuf);
  else if (UseSyslog && loud)
    std::snprintf(PrintBuf, sizeof PrintBuf, "%s:%s: %s\n", lv.tag, FuncName, FmtBuf);
  else if (UseSyslog)
    std::snprintf(PrintBuf, sizeof PrintBuf, "%s: %s\n", FuncName, FmtBuf);
  else if (loud)
    std::snprintf(PrintBuf, sizeof PrintBuf, "%s:%s:%s: %s\n", Prog, lv.tag, FuncName, FmtBuf);
  else
    std::snprintf(PrintBuf, sizeof PrintBuf, "%s:%s: %s\n", Prog, FuncName, FmtBuf);
  emit(lv.priority, PrintBuf);
}

void rawPrint(const char* format, ...) {
  if (format == nullptr) return;
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(PrintBuf, sizeof PrintBuf, format, ap);
  va_end(ap);
  emit(zel::LOG_NOTICE, PrintBuf);
}

// The result is 0 on every path, not the number of characters as with printf. The program name is
// put in front on standard output only.
int myprintf(const char* format, ...) {
  if (format == nullptr) return 0;
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(PrintBuf, sizeof PrintBuf, format, ap);
  va_end(ap);
  if (UseSyslog) {
    zel::syslog(zel::LOG_NOTICE, "%s", PrintBuf);
  } else {
    std::printf("%s:%s", getProgName(), PrintBuf);
    std::fflush(stdout);
  }
  return 0;
}

// Each pass prints one row of up to 16 bytes. A 20-byte buffer gives a full row and a row of 4,
// whose 12 unused places are filled with three blanks each so that the character column lines up.
void secRawPrintBuf(const void* buf, int bufLen) {
  if (buf == nullptr || bufLen <= 0) return;
  const auto* p = static_cast<const unsigned char*>(buf);
  constexpr int kPerLine = 16;
  // " * XX" and " XX" for 16 bytes, "  [", 16 characters and "]\n" take 72 bytes.
  char line[96];
  char chars[kPerLine + 1];
  for (int start = 0; start < bufLen; start += kPerLine) {
    int n = bufLen - start < kPerLine ? bufLen - start : kPerLine;
    size_t at = 0;
    for (int i = 0; i < n; ++i) {
      unsigned char c = p[start + i];
      at += static_cast<size_t>(std::snprintf(line + at, sizeof line - at, i == 0 ? " * %02X" : " %02X", c));
      chars[i] = printable(c) ? static_cast<char>(c) : '.';
    }
    chars[n] = '\0';
    for (int i = n; i < kPerLine; ++i) at += static_cast<size_t>(std::snprintf(line + at, sizeof line - at, "   "));
    std::snprintf(line + at, sizeof line - at, "  [%s]\n", chars);
    rawPrint("%s", line);
  }
}

// Relies on an earlier secPrintSetup for the level. The label line follows that level and is left
// out for GENR, while the rows go through rawPrint at notice priority whatever the level is.
void secPrintBuf(const char* label, const void* buf, int bufLen) {
  if (PrintLevel == 0 || buf == nullptr || bufLen <= 0) return;
  if (PrintLevel != GENR) {
    // The label is built in its own buffer because secPrint overwrites both FmtBuf and PrintBuf.
    std::snprintf(LabelStr, sizeof LabelStr, "%s (%d bytes):", label ? label : "data", bufLen);
    secPrint("%s", LabelStr);
  }
  secRawPrintBuf(buf, bufLen);
}

void dummySecPrint(const char*, ...) {}
void dummySecPrintBuf(const char*, const void*, int) {}

// ---- last error ----

void clearSecErr() { setSecErr(0, 0, ""); }

// The description is copied, so the caller's text may go away afterwards. It must not be the text
// handed out by secErr_getLast, since source and target would then overlap.
void setSecErr(int errcode, uint32_t subErr, const char* err_desc) {
  LastErr = errcode;
  LastSubErr = subErr;
  std::snprintf(LastErrText, sizeof LastErrText, "%s", err_desc ? err_desc : "");
}

// Every call returns the same record. Its two codes are copies from the time of the call, but
// errDesc points at the live text, which the next setSecErr changes at once.
SecErr_t* secErr_getLast() {
  LastErrStruct.err = static_cast<uint32_t>(LastErr);
  LastErrStruct.subErr = LastSubErr;
  LastErrStruct.errDesc = LastErrText;
  return &LastErrStruct;
}

// The bound is ERR_UNKNOWN and not the table's size, so ErrString needs an entry for each code up
// to it.
const char* secErr_errStr(int errCode) {
  if (errCode < 0 || errCode > ERR_UNKNOWN) return "INVALID_ERR";
  return ErrString[errCode];
}

// The error code selects how the sub-error is read: as an errno for SYS, an alert code for the two
// SSL cases, or an index into a table. INTERNAL with 7 gives TIMEOUT.
const char* secErr_subErrStr(int errCode, uint32_t subErrCode) {
  switch (errCode) {
    case SYS:
      return std::strerror(static_cast<int>(subErrCode));
    case INTERNAL:
      return fromTable(InternalErrString, subErrCode);
    case CERT:
      return fromTable(CertErrString, subErrCode);
    case CTL:
      return fromTable(CtlErrString, subErrCode);
    case VERIFY:
      return fromTable(VerifyErrString, subErrCode);
    case MORQ:
      return fromTable(MorqErrString, subErrCode);
    case SSL_HANDSHAKE:
    case SSL_ALERT:
      if (subErrCode >= kLibErrFloor) return "SSL_LIB_ERR";
      for (const Alert& a : kAlerts)
        if (a.code == subErrCode) return a.name;
      return "UNKNOWN_ERR";
    case SSL_LIB:
      return "SSL_LIB_ERR";
    default:
      return "N/A";
  }
}

void secErr_dumpLast(const char* label) {
  if (LastErr == 0) return;
  const char* fn = label ? label : "secErr_dumpLast";
  secPrintSetup(EROR, __FILE_NAME__, __LINE__, fn);
  secPrint("** SEC-ERR: code:%d(%s) subcode:%d(%s)", LastErr, secErr_errStr(LastErr), static_cast<int>(LastSubErr),
           secErr_subErrStr(LastErr, LastSubErr));
  // A packed library code is split into 8, 12 and 12 bits. For example, 0x14094410 prints as lib
  // 20, func 148, reason 1040.
  if (LastSubErr >= kLibErrFloor) {
    secPrintSetup(EROR, __FILE_NAME__, __LINE__, fn);
    secPrint("** SSL-LIB-ERR: lib:%d/func:%d/reason:%d", static_cast<int>(LastSubErr >> 24),
             static_cast<int>((LastSubErr >> 12) & 0xFFF), static_cast<int>(LastSubErr & 0xFFF));
  }
  secPrintSetup(EROR, __FILE_NAME__, __LINE__, fn);
  secPrint("** SEC-ERR: desc <%s>", LastErrText);
}

}  // namespace secd
