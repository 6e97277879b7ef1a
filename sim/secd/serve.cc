/*
 * Works out the log line and the replies for one request datagram, without sending anything
 * itself. answer decodes the header, lets the builder for the request type fill a Built with the
 * honest reply, then puts the request's type and id into it and applies the Behaviour configured
 * for that type. Since misbehaviour comes last, a builder's effects, such as rewriting a file,
 * happen even when the reply is then withheld. Nothing is remembered between calls.
 */
#include "serve.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "plat/root.h"
#include "secd/secd_common.h"
#include "simconf.h"

namespace secdsim {
namespace {

using namespace secd;

// A wrong id no client can be waiting for: the rule never sets bit 31.
constexpr uint32_t kWrongIdBit = 0x80000000u;

using simconf::clean;

std::string typeName(int type) {
  if (type > SEC_REQ_UNKNOWN && type < SEC_REQ_TYPES) return secReq_typeStr(type);
  return "type" + std::to_string(type);
}

// The configuration accepts any number as a verdict, so one outside the status names, such as -5,
// is logged as its digits.
std::string verdictName(int32_t v) {
  return v >= 0 && v <= DECR_FAILED ? secReq_statusStr(v) : std::to_string(v);
}

// The match is exact. The key has to be a terminated string, because find makes a std::string of
// it.
int32_t pick(const std::map<std::string, int32_t>& named, int32_t other, const char* key) {
  auto it = named.find(key);
  return it == named.end() ? other : it->second;
}

// The mode of the file as it is now, "-" when it cannot be looked at.
std::string modeOf(const std::string& host) {
  // lstat reports on a symbolic link itself, not on its target. The mask drops the file type, so a
  // plain 0640 file gives "0640".
  struct stat st;
  if (::lstat(host.c_str(), &st) != 0) return "-";
  char b[8];
  std::snprintf(b, sizeof b, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return b;
}

// Writes the text over the file's content, keeping the file itself (and its mode).
std::string rewriteFile(const std::string& host, const std::string& text) {
  // Without O_CREAT a missing file is an error, not a new file, and O_NOFOLLOW refuses a link as
  // the last path element. The old content is gone once this succeeds, even if the write then
  // fails.
  int fd = ::open(host.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::string(" rewrite failed: ") + std::strerror(errno);
  std::string content = text + "\n";
  ssize_t n = ::write(fd, content.data(), content.size());
  // Saved here because close may change errno. A write that was merely short sets no errno, so it
  // is reported as EIO.
  int e = errno;
  bool closed = ::close(fd) == 0;
  if (n != static_cast<ssize_t>(content.size()) || !closed)
    return std::string(" rewrite failed: ") + std::strerror(n < 0 ? e : EIO);
  return " rewritten";
}

// Each builder must leave at least a whole reply header in rep, since answer decodes it from
// there.
struct Built {
  std::vector<uint8_t> rep;  // header fields besides type and id are filled here
  std::string fields;        // what the request names, for the record
  std::string result;        // what the answer says, for the record
};

// Makes the reply a bare header with a failure status and no body. fields stays empty for a bad
// size, so the log reads "LOOKUP_SRVR id 87 -> bad size".
void refuse(Built& b, uint32_t sub, const char* text, const std::string& result) {
  b.rep.assign(kSecRepHdrSize, 0);
  SecRepHdr h;
  h.status = REQ_FAILED;
  h.errcode = INTERNAL;
  h.err_subcode = sub;
  std::snprintf(h.errtext, sizeof h.errtext, "%s", text);
  encodeSecRepHdr(b.rep.data(), h);
  b.result = result;
}

void lookup(const Conf& c, const uint8_t* msg, size_t len, Built& b) {
  SecLkupSrvrReq r;
  if (!decodeSecLkupSrvrReq(msg, len, &r)) return refuse(b, BAD_REQ, "bad req size", "bad size");
  SecLkupSrvrRep rep;
  rep.srvr_type = r.srvr_type;
  std::memcpy(rep.srvr_name, r.srvr_name, sizeof rep.srvr_name);
  rep.lkup_result = pick(c.lookups, c.lookupOther, r.srvr_name);
  b.rep.assign(kSecLkupSrvrRepSize, 0);
  encodeSecLkupSrvrRep(b.rep.data(), rep);
  b.fields = " srvr " + clean(r.srvr_name) + " srvr_type " + std::to_string(r.srvr_type);
  b.result = verdictName(rep.lkup_result);
}

void verify(const Conf& c, const uint8_t* msg, size_t len, Built& b) {
  SecVfyFileReq r;
  if (!decodeSecVfyFileReq(msg, len, &r)) return refuse(b, BAD_REQ, "bad req size", "bad size");
  std::string host = plat::path(r.path);
  // The mode is taken before any rewriting, so the record shows the file as the request found it.
  b.fields = " path " + clean(r.path) + " name " + clean(r.name) + " encr " + std::to_string(r.is_encr) +
             " mode " + modeOf(host);
  SecVfyFileRep rep;
  std::memcpy(rep.path, r.path, sizeof rep.path);
  std::memcpy(rep.name, r.name, sizeof rep.name);
  rep.vfy_result = pick(c.verifies, c.verifyOther, r.name);
  b.rep.assign(kSecVfyFileRepSize, 0);
  encodeSecVfyFileRep(b.rep.data(), rep);
  b.result = verdictName(rep.vfy_result);
  // Done whatever the verdict is: a file answered with VFY_FAILED is rewritten too.
  if (c.rewrite) b.fields += rewriteFile(host, *c.rewrite);
}

void ctlItem(const Conf& c, const uint8_t* msg, size_t len, Built& b) {
  SecWordReq r;
  if (!decodeSecWordReq(msg, len, &r)) return refuse(b, BAD_REQ, "bad req size", "bad size");
  SecCTLItemRep rep;
  auto it = c.items.find(r.word);
  if (it != c.items.end()) {
    rep.item = it->second;
    b.result = "item";
  } else {
    // An unknown index is still a successful reply: it echoes the index and leaves the item marked
    // as absent.
    rep.item.index = r.word;
    b.result = "no item";
  }
  b.rep.assign(kSecCTLItemRepSize, 0);
  encodeSecCTLItemRep(b.rep.data(), rep);
  b.fields = " index " + std::to_string(r.word);
}

}  // namespace

Answer answer(const Conf& c, const uint8_t* msg, size_t len) {
  Answer a;
  SecReqHdr h;
  if (!decodeSecReqHdr(msg, len, &h)) {
    a.log = "short request size " + std::to_string(len);
    return a;
  }
  Built b;
  switch (h.req_type) {
    case SEC_REQ_LOOKUP_SRVR:
      lookup(c, msg, len, b);
      break;
    case SEC_REQ_VERIFY_FILE:
      verify(c, msg, len, b);
      break;
    case SEC_REQ_CTL_UPDATE:
      b.rep.assign(kSecCTLupdRepSize, 0);
      encodeSecCTLupdRep(b.rep.data(), SecCTLupdRep{c.update});
      b.result = verdictName(c.update);
      break;
    case SEC_REQ_CTL_DELETE:
      // This reply has no body, and a header of zeros reads as status 0, success.
      b.rep.assign(kSecRepHdrSize, 0);
      b.result = "OK";
      break;
    case SEC_REQ_CTL_ITEM:
      ctlItem(c, msg, len, b);
      break;
    default:
      refuse(b, 11, "unsupported req", "unsupported");
      break;
  }
  // The header's type and id answer the request; the rest is the body builder's.
  SecRepHdr rh;
  decodeSecRepHdr(b.rep.data(), b.rep.size(), &rh);
  rh.req_type = h.req_type;
  rh.req_id = h.req_id;

  auto found = c.behaviour.find(h.req_type);
  Behaviour how = found == c.behaviour.end() ? Behaviour{} : found->second;
  std::string action;
  if (how.wrongIds > 0) {
    // Copied before the failure fields and the cut below are applied, so wrong-id replies carry
    // the full normal answer. Id 91 becomes 2147483739, which is 91 with bit 31 set.
    SecRepHdr wrong = rh;
    wrong.req_id = rh.req_id ^ kWrongIdBit;
    std::vector<uint8_t> w = b.rep;
    encodeSecRepHdr(w.data(), wrong);
    for (int i = 0; i < how.wrongIds; ++i) a.replies.push_back(w);
    action = "wrongid " + std::to_string(how.wrongIds) + " then ";
  }
  if (how.end == Behaviour::End::Failed) {
    // Only the header changes; a body the builder made stays behind it.
    rh.status = REQ_FAILED;
    rh.errcode = how.errcode;
    rh.err_subcode = how.subcode;
    std::snprintf(rh.errtext, sizeof rh.errtext, "%s", how.errtext.c_str());
  }
  encodeSecRepHdr(b.rep.data(), rh);
  switch (how.end) {
    case Behaviour::End::Answer:
      a.replies.push_back(b.rep);
      action += b.result;
      break;
    case Behaviour::End::Silent:
      action += "silent";
      break;
    case Behaviour::End::Short:
      // 83 cuts a reply one byte short of its 84-byte header, 0 gives an empty datagram, and a
      // size beyond the reply pads it with zeros.
      b.rep.resize(how.shortBytes, 0);
      a.replies.push_back(b.rep);
      action += "short " + std::to_string(how.shortBytes);
      break;
    case Behaviour::End::Failed:
      a.replies.push_back(b.rep);
      action += "failed " + std::to_string(how.errcode) + " " + std::to_string(how.subcode);
      break;
  }
  a.log = typeName(h.req_type) + " id " + std::to_string(h.req_id) + b.fields + " -> " + action;
  return a;
}

}  // namespace secdsim
