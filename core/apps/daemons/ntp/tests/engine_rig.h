// The engine in the test process: a phone root for its traces, a tick clock and an
// outside (socket, clock) of the test's own, and python-built packets.
#pragma once
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "clockstate.h"
#include "engine.h"
#include "fixture.h"
#include "kit.h"
#include "plat/trace.h"
#include "timerq.h"
#include "zel/trchelp.h"

namespace rig {

struct Sent {
  uint32_t addr;
  uint16_t port;
  std::string bytes;
};

inline std::vector<Sent> g_sent;
inline uint64_t g_now = 0;  // the phone time the engine reads
inline std::vector<uint64_t> g_steps;
inline std::vector<int32_t> g_slews;
inline int32_t g_ticks = 0;
inline bool g_clockFails = false;  // the clock refuses to be stepped or slewed

inline int fakeSend(uint32_t addr, uint16_t port, const uint8_t* p, size_t n) {
  g_sent.push_back({addr, port, std::string(reinterpret_cast<const char*>(p), n)});
  return 0;
}
inline uint64_t fakeNow() { return g_now; }
inline int fakeStep(uint64_t to) {
  g_steps.push_back(to);
  errno = EIO;
  return g_clockFails ? -1 : 0;
}
inline int fakeSlew(int32_t offset) {
  g_slews.push_back(offset);
  errno = EIO;
  return g_clockFails ? -1 : 0;
}
inline int32_t fakeTicks() { return g_ticks; }
inline void fakeArm(int32_t) {}
inline void fakeFire() {}

inline const ntp::EngineIo kIo = {&fakeSend, &fakeNow, &fakeStep, &fakeSlew};
inline const ntp::TimerSource kTicks = {&fakeTicks, &fakeArm, &fakeFire};

// NTP time from seconds and a fraction of a second.
constexpr uint64_t ts(uint32_t seconds, double fraction = 0) {
  return (uint64_t{seconds} << 32) | static_cast<uint32_t>(fraction * 4294967296.0);
}
constexpr uint64_t kSecond = uint64_t{1} << 32;

class Engine {
 public:
  Engine() {
    ntp::setEngineIo(&kIo);
    ntp::setTimerSource(&kTicks);
    ntp::timerPoolInit(ntp::kNtpPeers);
    ntp::resetNtpState();
    zel::settrctrace(0xFFFF);
    zel::settrcseverity(zel::LOG_DEBUG);
    g_sent.clear();
    g_steps.clear();
    g_slews.clear();
    g_clockFails = false;
    // Back to free-running through the machine's own transitions, with nobody told.
    ntp::setNotifyPid(0);
    if (ntp::clockState() == ntp::CLOCK_NON_NTP) ntp::setClockState(ntp::CLOCK_RESET_TO_NTP);
    ntp::setClockState(ntp::CLOCK_FREE_RUNNING);
  }
  ~Engine() {
    ntp::setEngineIo(nullptr);
    ntp::setTimerSource(nullptr);
  }
  std::string log() const { return root.read("/var/log/trace.log"); }

  kit::Root root;
};

// The 48 bytes of a packet, laid out by python's struct module.
struct Pkt {
  int leap = 0, version = 3, mode = 4, stratum = 2, poll = 6, precision = -20;
  int32_t rootDelay = 0x100;
  uint32_t rootDispersion = 0x200;
  uint32_t refId = 0x7F000001;
  uint64_t ref = 0, org = 0, rec = 0, xmt = 0;
};

inline std::string packetBytes(const Pkt& p) {
  char expr[512];
  std::snprintf(expr, sizeof expr,
                "struct.pack(\">BBBbiIIQQQQ\", %d, %d, %d, %d, %" PRId32 ", %" PRIu32 ", %" PRIu32
                ", %" PRIu64 ", %" PRIu64 ", %" PRIu64 ", %" PRIu64 ")",
                (p.leap << 6) | (p.version << 3) | p.mode, p.stratum, p.poll, p.precision, p.rootDelay,
                p.rootDispersion, p.refId, p.ref, p.org, p.rec, p.xmt);
  return kit::py(expr);
}

inline ntp::t_ntpRcv received(uint32_t from, uint64_t at, const Pkt& p) {
  ntp::t_ntpRcv r{};
  r.srcAddr = from;
  r.recTime = at;
  std::string b = packetBytes(p);
  std::copy(b.begin(), b.end(), r.packet);
  return r;
}

}  // namespace rig
