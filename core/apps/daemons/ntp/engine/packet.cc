/*
 * Converts between the 48 wire bytes and the packet structure, between NTP and Unix time, and from
 * the engine's fixed-point numbers to log text. Decoding and encoding use the same fixed offsets
 * with big-endian words, so a field moved in one must move in the other. Neither checks a length:
 * the caller supplies the full 48 bytes. The text helpers build on each other, the timestamp form
 * using both the time conversion and the fraction format, whose static buffer ties them to one
 * thread.
 */
#include "packet.h"

#include <cstdio>
#include <cstring>

#include "plat/be.h"

namespace ntp {
namespace {

uint64_t getTs(const uint8_t* p) { return (uint64_t{plat::getBe32(p)} << 32) | plat::getBe32(p + 4); }
void putTs(uint8_t* p, uint64_t ts) {
  plat::putBe32(p, static_cast<uint32_t>(ts >> 32));
  plat::putBe32(p + 4, static_cast<uint32_t>(ts));
}

}  // namespace

t_ntpPacket decodePacket(const uint8_t* b) {
  t_ntpPacket p;
  p.leapVersionMode = b[0];
  p.stratum = b[1];
  p.poll = b[2];
  p.precision = static_cast<int8_t>(b[3]);
  p.rootDelay = plat::getBe32s(b + 4);
  p.rootDispersion = plat::getBe32(b + 8);
  p.refId = plat::getBe32(b + 12);
  p.refTime = getTs(b + 16);
  p.org = getTs(b + 24);
  p.rec = getTs(b + 32);
  p.xmt = getTs(b + 40);
  return p;
}

void encodePacket(const t_ntpPacket& p, uint8_t* b) {
  b[0] = p.leapVersionMode;
  b[1] = p.stratum;
  b[2] = p.poll;
  b[3] = static_cast<uint8_t>(p.precision);
  plat::putBe32(b + 4, static_cast<uint32_t>(p.rootDelay));
  plat::putBe32(b + 8, p.rootDispersion);
  plat::putBe32(b + 12, p.refId);
  putTs(b + 16, p.refTime);
  putTs(b + 24, p.org);
  putTs(b + 32, p.rec);
  putTs(b + 40, p.xmt);
}

int64_t ntpToUnix(uint32_t seconds) {
  int64_t s = static_cast<int64_t>(seconds) - kNtpUnixOffset;
  // Seconds 0 gives -2208988800, which plus 2^32 is 2085978496, a time in 2036.
  return s < 0 ? s + (int64_t{1} << 32) : s;
}

uint64_t unixToNtp(const struct timespec& t) {
  // The cut to 32 bits wraps times from 2036 on into the second era, which `ntpToUnix` undoes.
  uint32_t sec = static_cast<uint32_t>(static_cast<uint64_t>(t.tv_sec) + kNtpUnixOffset);
  uint32_t frac = static_cast<uint32_t>((static_cast<uint64_t>(t.tv_nsec) << 32) / 1000000000u);
  return (uint64_t{sec} << 32) | frac;
}

const char* modeName(uint8_t mode) {
  static const char* const kNames[8] = {"none", "symact", "sympass", "client", "server", "brdcst", "cntl", "inval"};
  // The mask keeps a larger value inside the table.
  return kNames[mode & 7];
}

const char* fmtFixed(int32_t value, int fractionBits) {
  static char buf[32];
  if (fractionBits == 32) {
    uint32_t digits = static_cast<uint32_t>((uint64_t{static_cast<uint32_t>(value)} * 1000000u) >> 32);
    std::snprintf(buf, sizeof buf, "%.6u", digits);
    return buf;
  }
  if (fractionBits != 16 && fractionBits != 24) fractionBits = 24;
  bool negative = value < 0;
  // Negating as unsigned also handles the most negative value, whose magnitude does not fit a
  // signed word.
  uint32_t mag = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  uint32_t whole = mag >> fractionBits;
  // Moves the fraction to the top of the word: 0x18000 with 16 bits has whole part 1 and fraction
  // 0x80000000, printed as "1.500000".
  uint32_t frac = mag << (32 - fractionBits);
  uint32_t digits = static_cast<uint32_t>((uint64_t{frac} * 1000000u) >> 32);
  std::snprintf(buf, sizeof buf, negative ? "-%u.%.6u" : "%u.%.6u", whole, digits);
  return buf;
}

void fmtTimestamp(char* out, size_t size, uint64_t ts) {
  time_t unix = static_cast<time_t>(ntpToUnix(tsSeconds(ts)));
  char text[64];
  // The year starts at character 20 of the ctime text, so anything shorter could not be cut up
  // below.
  if (ctime_r(&unix, text) == nullptr || std::strlen(text) < 21) {
    std::snprintf(out, size, "?.%s ?\n", fmtFixed(static_cast<int32_t>(tsFraction(ts)), 32));
    return;
  }
  char head[20];
  std::memcpy(head, text, 19);
  head[19] = '\0';
  char digits[32];
  std::snprintf(digits, sizeof digits, "%s", fmtFixed(static_cast<int32_t>(tsFraction(ts)), 32));
  std::snprintf(out, size, "%s.%s %s", head, digits, text + 20);
}

}  // namespace ntp
