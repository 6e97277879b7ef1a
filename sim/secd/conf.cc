/*
 * Turns configuration text into a Conf. parseConf has each line's words passed to applyLine, where
 * the first word picks the helper that checks the others and stores what they say. Helpers report
 * by string: empty for a good line, else the reason it was refused. A refused line may leave
 * traces in the Conf being built, but that one is a local of parseConf and reaches the caller only
 * when the whole text was good.
 */
#include "conf.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "plat/num.h"
#include "secd/secd_common.h"
#include "simconf.h"

namespace secdsim {
namespace {

using secd::CTLItem;

// An entry's position is its role number, so the order matters: QMR-TFTP goes out as 2. The loop
// in item counts on exactly five entries.
const char* const kRoles[] = {"VEDL", "QMR", "QMR-TFTP", "TFTP", "MORQ"};

// Takes the whole word or nothing: "12x" is refused, and out is written only on success. errno is
// cleared first because a stale ERANGE would refuse a good number.
bool number(const std::string& text, int32_t* out) {
  char* end;
  errno = 0;
  int32_t v = plat::strtol32(text.c_str(), &end, 0);
  if (end == text.c_str() || *end != '\0' || errno == ERANGE) return false;
  *out = v;
  return true;
}

// A verdict by its status name within first..last, or any number.
bool verdict(const std::string& text, int first, int last, int32_t* out) {
  // Only names within the caller's range match, so "verify a.sgn SECURE" falls through to number
  // and is refused, while a plain 13 passes whatever the range.
  for (int v = first; v <= last; ++v)
    if (text == secd::secReq_statusStr(v)) {
      *out = v;
      return true;
    }
  return number(text, out);
}

// A request type by its name, or its number 0..255.
bool reqType(const std::string& text, int* out) {
  for (int t = 1; t < secd::SEC_REQ_TYPES; ++t)
    if (text == secd::secReq_typeStr(t)) {
      *out = t;
      return true;
    }
  int32_t v;
  // The request header carries the type in one byte, hence the limit of 255.
  if (!number(text, &v) || v < 0 || v > 255) return false;
  *out = v;
  return true;
}

// The words from index from on, joined by single blanks.
std::string rest(const std::vector<std::string>& w, size_t from) {
  std::string out;
  for (size_t i = from; i < w.size(); ++i) out += (out.empty() ? "" : " ") + w[i];
  return out;
}

// The name "*" sets the verdict for names without a line of their own. A name given twice keeps
// the later verdict.
std::string verdictLine(const std::vector<std::string>& w, const char* what, int first, int last,
                        std::map<std::string, int32_t>& named, int32_t& other) {
  if (w.size() != 3) return w[0] + " takes a " + what + " and a verdict";
  int32_t v;
  if (!verdict(w[2], first, last, &v)) return "bad verdict \"" + w[2] + "\"";
  if (w[1] == "*")
    other = v;
  else
    named[w[1]] = v;
  return {};
}

std::string item(const std::vector<std::string>& w, Conf& c) {
  if (w.size() != 6) return "item takes an index, a role, an address, a name and a certificate flag";
  int32_t index, role = -1, cert;
  if (!number(w[1], &index)) return "bad index \"" + w[1] + "\"";
  for (int r = 0; r < 5; ++r)
    if (w[2] == kRoles[r]) role = r;
  if (role < 0 && !number(w[2], &role)) return "bad role \"" + w[2] + "\"";
  if (!number(w[5], &cert)) return "bad certificate flag \"" + w[5] + "\"";
  // A lone "-" stands for an empty field, since a missing word would fail the count of six.
  std::string ip = w[3] == "-" ? "" : w[3], dns = w[4] == "-" ? "" : w[4];
  if (ip.size() > secd::kCtlIpSize) return "item address is longer than 32 characters";
  if (dns.size() > secd::kCtlDnsSize) return "item name is longer than 64 characters";
  CTLItem it;
  it.index = index;
  it.hasItem = 1;
  it.itemRole = role;
  std::memcpy(it.ipAddr, ip.data(), ip.size());
  std::memcpy(it.dnsName, dns.data(), dns.size());
  it.hasCert = cert;
  c.items[index] = it;
  return {};
}

std::string misbehave(const std::vector<std::string>& w, Conf& c) {
  const std::string& key = w[0];
  if (w.size() < 2) return key + " takes a request type";
  int type;
  if (!reqType(w[1], &type)) return "bad request type \"" + w[1] + "\"";
  // Lines for one type add up in the same entry: "wrongid" combines with any ending, while of
  // "silent", "short" and "failed" the last one wins.
  Behaviour& b = c.behaviour[type];
  int32_t n;
  if (key == "silent") {
    if (w.size() != 2) return "silent takes a request type";
    b.end = Behaviour::End::Silent;
  } else if (key == "short") {
    if (w.size() != 3 || !number(w[2], &n) || n < 0 || n > static_cast<int32_t>(secd::kSecMsgMax))
      return "short takes a request type and a size of 0 to 512";
    b.end = Behaviour::End::Short;
    b.shortBytes = static_cast<size_t>(n);
  } else if (key == "wrongid") {
    if (w.size() != 3 || !number(w[2], &n) || n < 1 || n > 10) return "wrongid takes a request type and a count of 1 to 10";
    b.wrongIds = n;
  } else {
    int32_t code, sub;
    // Only "failed" gets this far, as applyLine passes just four keywords. Four words are enough,
    // which leaves the text empty.
    if (w.size() < 4 || !number(w[2], &code) || !number(w[3], &sub))
      return "failed takes a request type, a category, a sub-error and a text";
    std::string text = rest(w, 4);
    if (text.size() > secd::kErrTextSize) return "failed text is longer than 64 characters";
    b.end = Behaviour::End::Failed;
    b.errcode = static_cast<uint32_t>(code);
    b.subcode = static_cast<uint32_t>(sub);
    b.errtext = text;
  }
  return {};
}

// Applies one line's words to c; an empty string when they are good, else why not.
std::string applyLine(const std::vector<std::string>& w, Conf& c) {
  const std::string& key = w[0];
  if (key == "lookup") return verdictLine(w, "server", secd::SECURE, secd::NOT_FOUND, c.lookups, c.lookupOther);
  if (key == "verify")
    return verdictLine(w, "file name", secd::VFY_SUCCESS, secd::DECR_FAILED, c.verifies, c.verifyOther);
  if (key == "update") {
    if (w.size() != 2) return "update takes a result";
    if (!verdict(w[1], secd::UPD_FAILED_NO_CTL, secd::UPD_UPDATED, &c.update)) return "bad result \"" + w[1] + "\"";
    return {};
  }
  if (key == "item") return item(w, c);
  if (key == "silent" || key == "short" || key == "wrongid" || key == "failed") return misbehave(w, c);
  if (key == "rewrite") {
    if (w.size() < 2) return "rewrite takes a text";
    c.rewrite = rest(w, 1);
    return {};
  }
  return "unknown keyword \"" + key + "\"";
}

}  // namespace

bool parseConf(std::string_view text, Conf* out, std::string* error) {
  // Starting from the defaults means that a reload keeps nothing of the earlier configuration: a
  // lookup line taken out of the file is gone.
  Conf c;
  if (!simconf::forEachLine(text, [&](const std::vector<std::string>& w) { return applyLine(w, c); }, error))
    return false;
  *out = std::move(c);
  return true;
}

}  // namespace secdsim
