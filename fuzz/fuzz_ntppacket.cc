// The NTP engine's reading of received datagrams: a run of datagrams from a few
// sources, against one configured server. Whatever arrives, the table and the timer
// pool stay whole, and only the configured server can ever move the clock.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "engine.h"
#include "fuzzroot.h"
#include "zel/trchelp.h"
#include "timerq.h"

namespace {

constexpr uint32_t kServer = 0x7F000001;

int32_t g_ticks = 0;
int32_t ticks() { return g_ticks; }
void arm(int32_t) {}
void fire() {}
const ntp::TimerSource kTicks = {&ticks, &arm, &fire};

uint64_t g_now = 0;
int send(uint32_t, uint16_t, const uint8_t*, size_t) { return 0; }
uint64_t now() { return g_now; }
void mustBeTheServer() {
  if (ntp::g_sys.sysPeer == nullptr || ntp::g_sys.sysPeer->peerAddr != kServer ||
      !(ntp::g_sys.sysPeer->peerFlags & ntp::PEER_CONFIGURED))
    std::abort();
}
int step(uint64_t) {
  mustBeTheServer();
  return 0;
}
int slew(int32_t) {
  mustBeTheServer();
  return 0;
}
const ntp::EngineIo kIo = {&send, &now, &step, &slew};

uint64_t be64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

// Input: one byte of switches, then records of one source byte, 8 bytes of receive
// time and the 48 bytes of a datagram.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zel::settrcseverity(zel::LOG_NONE);  // a log line per input would only slow the run
  ntp::setTimerSource(&kTicks);
  ntp::setEngineIo(&kIo);
  if (size < 1) return 0;
  const char conf[] = "server 127.0.0.1\n";
  fuzz::put("/usr/tmp/ntp.conf", reinterpret_cast<const uint8_t*>(conf), sizeof conf - 1);
  ntp::setConfigPath("/usr/tmp/ntp.conf");
  ntp::parseConfig();
  ntp::g_sys.sysFlags = data[0] & 3;
  ntp::setSysPeerTracesOnly(data[0] & 4);
  constexpr size_t kRecord = 1 + 8 + ntp::kNtpPacketSize;
  for (size_t at = 1; at + kRecord <= size; at += kRecord) {
    ntp::t_ntpRcv rcv{};
    rcv.srcAddr = kServer + (data[at] & 3);
    rcv.recTime = be64(data + at + 1);
    g_now = rcv.recTime;
    std::memcpy(rcv.packet, data + at + 9, ntp::kNtpPacketSize);
    ntp::ntpReceive(rcv);
    if (data[at] & 0x80) {
      g_ticks = static_cast<int32_t>(static_cast<uint32_t>(g_ticks) + 0x10000u);  // wraps as the tick counter does
      ntp::timerExpire();
    }
    int used = 0;
    for (const ntp::t_ntpPeer& p : ntp::g_peers) used += p.peerFlags != 0;
    if (ntp::timerActiveCount() > used || ntp::timerActiveCount() + ntp::timerFreeCount() != ntp::kNtpPeers)
      std::abort();
    if (ntp::sysPeerAddress() != 0 && ntp::sysPeerAddress() != kServer) std::abort();
  }
  return 0;
}
