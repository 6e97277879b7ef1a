// The 48-byte NTP version 3 header on the wire, and the number formats of the engine.
//
// timestamp: 64 bits, seconds since 1900 and a 32-bit binary fraction (kept here as
//            one uint64_t, seconds in the high half);
// short value: signed 16.16 seconds; fine value: signed 8.24 seconds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>

namespace ntp {

constexpr size_t kNtpPacketSize = 48;
constexpr uint32_t kNtpUnixOffset = 0x83AA7E80;  // 1900 to 1970 in seconds

constexpr int32_t kFine16s = 0x10000000;
constexpr int32_t kFine15s = 0x0F000000;
constexpr int32_t kFineCentisecond = 0x28F5C;
constexpr int32_t kShort16s = 0x100000;
constexpr int32_t kShortCentisecond = 0x28F;
constexpr int32_t kShortSecond = 0x10000;

enum NtpMode : uint8_t {
  MODE_NONE = 0,
  MODE_SYMACT = 1,
  MODE_SYMPASS = 2,
  MODE_CLIENT = 3,
  MODE_SERVER = 4,
  MODE_BROADCAST = 5,
};

struct t_ntpPacket {
  uint8_t leapVersionMode;
  uint8_t stratum;
  uint8_t poll;
  int8_t precision;
  int32_t rootDelay;        // short value
  uint32_t rootDispersion;  // short value
  uint32_t refId;
  uint64_t refTime;
  uint64_t org;
  uint64_t rec;
  uint64_t xmt;
};

// Decodes exactly kNtpPacketSize bytes.
t_ntpPacket decodePacket(const uint8_t* bytes);
void encodePacket(const t_ntpPacket& pkt, uint8_t* out);

inline uint8_t leapOf(uint8_t lvm) { return static_cast<uint8_t>(lvm >> 6); }
inline uint8_t versionOf(uint8_t lvm) { return static_cast<uint8_t>((lvm >> 3) & 7); }
inline uint8_t modeOf(uint8_t lvm) { return static_cast<uint8_t>(lvm & 7); }
inline uint8_t makeLvm(uint8_t leap, uint8_t version, uint8_t mode) {
  return static_cast<uint8_t>(((leap & 3) << 6) | ((version & 7) << 3) | (mode & 7));
}

inline uint32_t tsSeconds(uint64_t ts) { return static_cast<uint32_t>(ts >> 32); }
inline uint32_t tsFraction(uint64_t ts) { return static_cast<uint32_t>(ts); }

// Unix seconds of an NTP seconds count; seconds before 1970 in the first era are taken
// as the second era (from 2036 on).
int64_t ntpToUnix(uint32_t seconds);
// The NTP timestamp of a Unix time.
uint64_t unixToNtp(const struct timespec& t);

// The mode's name in the traces: "none" ... "inval" for 0..7.
const char* modeName(uint8_t mode);

// Integer part and six digits of the fraction of a value with 16 or 24 fraction bits
// ("-" and the magnitude when negative); with 32 bits the fraction digits alone.
// The text lives in a static buffer that the next call overwrites.
const char* fmtFixed(int32_t value, int fractionBits);

// The trace form of a timestamp: the first 19 characters of its ctime text, the six
// fraction digits, and the year with ctime's line end.
void fmtTimestamp(char* out, size_t size, uint64_t ts);

}  // namespace ntp
