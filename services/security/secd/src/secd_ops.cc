// The operations: one request and reply exchange each.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "plat/root.h"
#include "secd_slot.h"

namespace secd {
namespace {

constexpr int kCtlItemMax = 100;

// The slot, or NULL after recording that it stays busy.
SecClntReq* takeSlot(const char* fn) {
  SecClntReq* req = getSecReq();
  if (req == nullptr) {
    SEC_REPORT_AS(EROR, fn, "** resource busy, last request pending");
    setSecErr(INTERNAL, RESOURCE_BUSY, "resource busy");
  }
  return req;
}

// Records an argument the operation refuses and gives the slot back.
int refuse(SecClntReq* req, const char* text) {
  setSecErr(INTERNAL, BAD_ARG, text);
  freeSecReq(req);
  return 1;
}

// A matched reply too short for the operation's record carries no verdict: it fails
// as a reply shorter than a header does.
void badReply(SecClntReq* req, const char* fn) {
  SEC_REPORT_AS(EROR, fn, "rcvd bad sized reply");
  secReq_failRecord(req, INTERNAL, BAD_REP, "bad reply size");
}

size_t received(const SecClntReq* req) { return req->repLen > 0 ? static_cast<size_t>(req->repLen) : 0; }

// The file under verification, held open so that its mode is changed and put back on
// the file that was checked, whatever happens to its path meanwhile. It is held by a
// path descriptor, which needs no right to read or write it: its owner may have it
// verified whatever its mode, as a change of mode by its path would allow.
class HeldFile {
 public:
  ~HeldFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Empty when held; else the text of the refusal, with the last error recorded.
  const char* open(const char* filePath) {
    std::string host = plat::path(filePath);
    struct stat st;
    errno = 0;
    if (::lstat(host.c_str(), &st) != 0) return fail(SYS, errno, "specified file not found");
    // The daemon is let at a regular file only, never through a link to another one.
    if (!S_ISREG(st.st_mode)) return fail(INTERNAL, BAD_ARG, "bad filepath");
    fd_ = ::open(host.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) return fail(SYS, errno, "stat() on file failed");
    struct stat held;
    if (::fstat(fd_, &held) != 0) return fail(SYS, errno, "stat() on file failed");
    if (!S_ISREG(held.st_mode) || held.st_ino != st.st_ino || held.st_dev != st.st_dev)
      return fail(INTERNAL, BAD_ARG, "bad filepath");
    std::snprintf(self_, sizeof self_, "/proc/self/fd/%d", fd_);
    mode_ = held.st_mode & 07777;
    if (::chmod(self_, 0777) != 0) return fail(SYS, errno, "chmod() on file failed");
    opened_ = true;
    return "";
  }
  // Puts the remembered bits back; 0, or -1 with errno.
  int restore() const { return opened_ ? ::chmod(self_, mode_) : 0; }

 private:
  const char* fail(int code, int sub, const char* text) {
    setSecErr(code, static_cast<uint32_t>(sub), text);
    return text;
  }
  int fd_ = -1;
  char self_[32] = {};  // the held file, reached through the descriptor (a path descriptor takes no fchmod)
  mode_t mode_ = 0;
  bool opened_ = false;
};

}  // namespace

int secReq_CTLupdate() {
  clearSecErr();
  SecClntReq* req = takeSlot(__func__);
  if (req == nullptr) return 1;
  req->reqLen = static_cast<int>(kSecReqHdrSize);
  if (sendSecReq(req, SEC_REQ_CTL_UPDATE, 0) != 0) {
    freeSecReq(req);
    return 1;
  }
  int result = 1;
  SecCTLupdRep rep;
  if (recvSecRep(req) == 0) {
    if (decodeSecCTLupdRep(req->repBuf, received(req), &rep))
      result = rep.upd_result;
    else
      badReply(req, __func__);
  }
  freeSecReq(req);
  return result;
}

int secReq_CTLdelete() {
  clearSecErr();
  SecClntReq* req = takeSlot(__func__);
  if (req == nullptr) return 1;
  req->reqLen = static_cast<int>(kSecReqHdrSize);
  if (sendSecReq(req, SEC_REQ_CTL_DELETE, SEC_MAX_WAIT) != 0) {
    freeSecReq(req);
    return 1;
  }
  int result = recvSecRep(req);
  freeSecReq(req);
  return result;
}

int secReq_LookupSrvr(const char* serverAddr, int serverType) {
  clearSecErr();
  SecClntReq* req = takeSlot(__func__);
  if (req == nullptr) return 1;
  // A longer name would be cut to the field, and the verdict be another server's.
  if (serverAddr == nullptr || serverAddr[0] == '\0' || std::strlen(serverAddr) > kSrvrNameSize)
    return refuse(req, "bad srvr name");
  SecLkupSrvrReq body;
  body.srvr_type = serverType;
  std::memcpy(body.srvr_name, serverAddr, std::strlen(serverAddr));
  encodeSecLkupSrvrReq(req->reqBuf, body);
  req->reqLen = static_cast<int>(kSecLkupSrvrReqSize);
  if (sendSecReq(req, SEC_REQ_LOOKUP_SRVR, SEC_MAX_WAIT) != 0) {
    freeSecReq(req);
    return 1;
  }
  int result = NOT_FOUND;
  SecLkupSrvrRep rep;
  if (recvSecRep(req) == 0) {
    if (decodeSecLkupSrvrRep(req->repBuf, received(req), &rep))
      result = rep.lkup_result;
    else
      badReply(req, __func__);
  }
  freeSecReq(req);
  return result;
}

int secReq_getCTLItem(int index, CTLItem* item) {
  clearSecErr();
  if (item == nullptr) {
    setSecErr(INTERNAL, BAD_ARG, "NULL arg");
    return 1;
  }
  if (index < 0 || index > kCtlItemMax) {
    setSecErr(INTERNAL, BAD_ARG, "invalid index");
    return 1;
  }
  *item = CTLItem{};
  item->itemRole = -1;
  SecClntReq* req = takeSlot(__func__);
  if (req == nullptr) return 1;
  encodeSecWordReq(req->reqBuf, SecWordReq{index});
  req->reqLen = static_cast<int>(kSecWordReqSize);
  if (sendSecReq(req, SEC_REQ_CTL_ITEM, SEC_MAX_WAIT) != 0) {
    freeSecReq(req);
    return 1;
  }
  int result = recvSecRep(req);
  SecCTLItemRep rep;
  if (result == 0) {
    if (decodeSecCTLItemRep(req->repBuf, received(req), &rep)) {
      *item = rep.item;
    } else {
      badReply(req, __func__);
      result = 1;
    }
  }
  freeSecReq(req);
  return result;
}

int secReq_Auth_N_Decr(const char* filePath, const char* name, int isEncr) {
  clearSecErr();
  SecClntReq* req = takeSlot(__func__);
  if (req == nullptr) return 1;
  // Texts longer than their fields would have the daemon verify another file.
  if (filePath == nullptr || filePath[0] == '\0' || std::strlen(filePath) > kVfyPathSize)
    return refuse(req, "bad filepath");
  if (name == nullptr || name[0] == '\0' || std::strlen(name) > kVfyPathSize)
    return refuse(req, "bad expected filename");
  HeldFile file;
  if (file.open(filePath)[0] != '\0') {
    freeSecReq(req);
    return 1;
  }
  SecVfyFileReq body;
  std::memcpy(body.path, filePath, std::strlen(filePath));
  std::memcpy(body.name, name, std::strlen(name));
  body.is_encr = isEncr == 1 ? 1 : 0;
  encodeSecVfyFileReq(req->reqBuf, body);
  req->reqLen = static_cast<int>(kSecVfyFileReqSize);
  if (sendSecReq(req, SEC_REQ_VERIFY_FILE, SEC_MAX_WAIT) != 0) {
    freeSecReq(req);
    file.restore();
    return 1;
  }
  int result = recvSecRep(req);
  SecVfyFileRep rep;
  if (result == 0) {
    if (decodeSecVfyFileRep(req->repBuf, received(req), &rep)) {
      result = rep.vfy_result;
    } else {
      badReply(req, __func__);
      result = 1;
    }
  }
  freeSecReq(req);
  if (file.restore() != 0)
    SEC_REPORT(WARN, "failed to restore original permission of file <%s>, errno %d", filePath, errno);
  return result;
}

int secReq_VerifyFile(const char* filePath, const char* name, int* hdrLen) {
  bool encrypted = name != nullptr && name[0] != '\0' &&
                   (std::strstr(name, ".encr.sgn") != nullptr || std::strstr(name, ".ENCR.SGN") != nullptr);
  int r = secReq_Auth_N_Decr(filePath, name, encrypted ? 1 : 0);
  switch (r) {
    case VFY_SUCCESS:
    case VFY_DECR_SUCCESS:
      r = VFY_SUCCESS;
      break;
    case VFY_FAILED:
    case FILE_NOT_ENCR:
    case PKEY_MISMATCH:
    case DECR_FAILED:
      r = VFY_FAILED;
      break;
    default:
      break;
  }
  if (hdrLen != nullptr) *hdrLen = r == VFY_SUCCESS ? 0 : -1;
  return r;
}

}  // namespace secd
