// The NTP daemon's configuration reader: any file leaves at most ten associations,
// each a configured one with its timer, and the timer pool whole.
#include <cstdint>
#include <cstdlib>

#include "config.h"
#include "engine.h"
#include "fuzzroot.h"
#include "zel/trchelp.h"
#include "timerq.h"

namespace {

int32_t ticks() { return 0; }
void arm(int32_t) {}
void fire() {}
const ntp::TimerSource kTicks = {&ticks, &arm, &fire};

int send(uint32_t, uint16_t, const uint8_t*, size_t) { return 0; }
uint64_t now() { return uint64_t{0xE0000000} << 32; }
int step(uint64_t) { std::abort(); }
int slew(int32_t) { std::abort(); }
const ntp::EngineIo kIo = {&send, &now, &step, &slew};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zel::settrcseverity(zel::LOG_NONE);  // a log line per input would only slow the run
  ntp::setTimerSource(&kTicks);
  ntp::setEngineIo(&kIo);
  fuzz::put("/usr/tmp/ntp.conf", data, size);
  ntp::setConfigPath("/usr/tmp/ntp.conf");
  ntp::parseConfig();
  int used = 0;
  for (const ntp::t_ntpPeer& p : ntp::g_peers) {
    if (p.peerFlags == 0) continue;
    ++used;
    if (!(p.peerFlags & ntp::PEER_CONFIGURED) || (p.peerFlags & ntp::PEER_EPHEMERAL) || p.pollTimer == nullptr)
      std::abort();
    uint8_t mode = p.hmode & 7;
    if (mode != ntp::MODE_CLIENT && mode != ntp::MODE_SYMACT) std::abort();
  }
  if (ntp::timerActiveCount() != used || ntp::timerActiveCount() + ntp::timerFreeCount() != ntp::kNtpPeers)
    std::abort();
  return 0;
}
