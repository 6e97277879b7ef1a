// The sample filter, the choice of the system peer and the update of the phone clock.
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>

#include "clockstate.h"
#include "engine.h"
#include "internal.h"
#include "plat/trace.h"

namespace ntp {
namespace {

// A copy of the system peer's address, so that the command thread need not follow `g_sys.sysPeer`
// into a table the main thread changes.
std::atomic<uint32_t> g_sysPeerAddr{0};

int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

}  // namespace

// Changes of the system peer go through here, since a direct write to `g_sys.sysPeer` would leave
// the address copy stale.
void setSysPeer(t_ntpPeer* peer) {
  g_sys.sysPeer = peer;
  g_sysPeerAddr.store(peer ? peer->peerAddr : 0);
}

uint32_t sysPeerAddress() { return g_sysPeerAddr.load(); }

const char* dotted(uint32_t addr, char (&buf)[16]) {
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", addr >> 24, (addr >> 16) & 0xFF, (addr >> 8) & 0xFF, addr & 0xFF);
  return buf;
}

// Puts the sample into a ring of eight stages and refreshes the peer's results. The peer's offset
// is the newest sample after clamping, while its delay is the mean of all eight stages. Stages not
// yet used count as zero: a first delay of 0x80000 gives 0x10000.
void clockFilter(t_ntpPeer* peer, int32_t delay, int32_t offset, int32_t dispersion) {
  if (offset > kFine15s) offset = kFine15s;
  if (offset < -kFine15s) offset = -kFine15s;
  peer->filter[peer->filterIndex] = {offset, delay, dispersion};
  peer->filterIndex = static_cast<uint8_t>((peer->filterIndex + 1) % kFilterStages);
  // Eight 32-bit values can exceed 32 bits in sum, hence the 64-bit totals.
  int64_t sumOffset = 0, sumAbs = 0, sumDelay = 0;
  for (const t_filterStage& s : peer->filter) {
    sumOffset += s.offset;
    sumAbs += abs64(s.offset);
    sumDelay += s.delay;
  }
  int64_t meanOffset = sumOffset / kFilterStages;
  int64_t meanAbs = sumAbs / kFilterStages;
  peer->offset = offset;
  peer->delay = static_cast<int32_t>(sumDelay / kFilterStages);
  // Fine (8.24) to short (16.16) drops eight fraction bits: 16 s goes from 0x10000000 to 0x100000.
  peer->dispersion = dispersion >> 8;
  if (traceChosen()) {
    // A 16.16 ratio: 0x10000 when all offsets have one sign, near 0 when they cancel out. All-zero
    // offsets would divide by zero, hence the test.
    int64_t drift = meanAbs != 0 ? (abs64(meanOffset) << 16) / meanAbs : 0;
    zel::syslog(0x02, "filter: avg offset = %x, variance = %x, drift = %x\n", static_cast<uint32_t>(meanOffset),
                static_cast<uint32_t>(meanAbs), static_cast<uint32_t>(drift));
  }
}

// Takes the first qualifying slot, unless a later one has the prefer flag: with slots 0 and 3
// qualifying and only 3 preferred, 3 wins. Among several preferred ones the first stays. If none
// qualifies, the system peer is cleared.
uint32_t selectSysPeer() {
  t_ntpPeer* best = nullptr;
  for (t_ntpPeer& p : g_peers) {
    // Only a server of the configuration may set the clock: a packet from anyone else
    // makes an association, never a reference.
    bool qualifies = (p.peerFlags & PEER_CONFIGURED) && leapOf(p.hmode) != 3 && p.reach != 0 &&
                     !(p.peerFlags & PEER_NOSELECT);
    if (!qualifies) continue;
    if (best == nullptr || ((p.peerFlags & PEER_PREFER) && !(best->peerFlags & PEER_PREFER))) best = &p;
  }
  setSysPeer(best);
  return kSelectDispersion;
}

void rootDistance(const t_ntpPeer* peer, uint32_t nowSeconds, int32_t* delay, uint32_t* dispersion,
                  uint32_t* distance) {
  // The peer's delay is a fine value and its root delay a short one; the shift brings both to
  // 16.16 before they are added.
  int64_t d = abs64(peer->delay >> 8) + peer->peerRootDelay;
  *delay = static_cast<int32_t>(d > INT32_MAX ? INT32_MAX : (d < INT32_MIN ? INT32_MIN : d));
  // Unsigned subtraction stays right across the wrap of the seconds count. `nowSeconds` must not
  // lie before `update`, or the age becomes huge.
  uint32_t age = nowSeconds - peer->update;
  *dispersion = peer->peerRootDispersion + static_cast<uint32_t>(peer->dispersion) +
                static_cast<uint32_t>((uint64_t{age} * 1553) >> 11);
  *distance = *dispersion + static_cast<uint32_t>(abs64(*delay) / 2);
}

void clockUpdate(t_ntpPeer* peer, const t_ntpRcv& rcv) {
  selectSysPeer();
  if (peer != g_sys.sysPeer) {
    zel::syslog(0x20000001, "Not current synchronizing source.\n");
    return;
  }
  int32_t rootDelay;
  uint32_t rootDisp, distance;
  rootDistance(peer, tsSeconds(rcv.recTime), &rootDelay, &rootDisp, &distance);
  zel::syslog(0x20000040, "distance: rootdelay=%s\n", fmtFixed(rootDelay, 16));
  zel::syslog(0x20000040, "distance: rootdispersion=%s\n", fmtFixed(static_cast<int32_t>(rootDisp), 16));
  zel::syslog(0x20000040, "distance: rootdistance=%s\n", fmtFixed(static_cast<int32_t>(distance), 16));
  if (distance > static_cast<uint32_t>(kShortSecond)) return;

  g_sys.sysLeapVersionMode = static_cast<uint8_t>((peer->hmode & 0xC0) | (g_sys.sysLeapVersionMode & 0x3F));
  g_sys.sysStratum = static_cast<uint8_t>(peer->peerStratum + 1);
  g_sys.sysRefId = peer->peerAddr;

  t_ntpPacket pkt = decodePacket(rcv.packet);
  int64_t apart = static_cast<int64_t>(tsSeconds(pkt.xmt)) - static_cast<int64_t>(tsSeconds(rcv.recTime));
  const EngineIo& io = engineIo();
  // The clock and the state that reports it change together: a SET_TIME on the command
  // thread comes before both or after both. A clock that did not move is not reported
  // as set to NTP.
  RecordWriteGuard hold;
  if (apart > 2 || apart < -2) {
    if (io.step(pkt.xmt) != 0) {
      zel::syslog(0x80000000, "Cannot set the clock: %m\n");
      return;
    }
    setClockState(CLOCK_RESET_TO_NTP);
    g_sys.sysLeapVersionMode = static_cast<uint8_t>(0xC0 | (g_sys.sysLeapVersionMode & 0x3F));
  } else {
    if (io.slew(peer->offset) != 0) {
      zel::syslog(0x80000000, "Cannot slew the clock: %m\n");
      return;
    }
    setClockState(CLOCK_SYNCED_TO_NTP);
    g_sys.sysRootDelay = rootDelay;
    int64_t spread = abs64(peer->offset >> 8) + kSelectDispersion;
    if (spread < kShortCentisecond) spread = kShortCentisecond;
    g_sys.sysRootDispersion = rootDisp + static_cast<uint32_t>(spread);
  }
  g_sys.sysRefTime = rcv.recTime;
}

}  // namespace ntp
