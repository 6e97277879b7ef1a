// The association table and the poll actions the timer queue runs.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "clockstate.h"
#include "engine.h"
#include "internal.h"
#include "plat/trace.h"

namespace ntp {

t_ntpSys g_sys;
t_ntpPeer g_peers[kNtpPeers];

void resetNtpState() {
  // Leap 3 (unsynchronized), version 3, mode 3: binary 11 011 011.
  g_sys.sysLeapVersionMode = 0xDB;
  g_sys.sysStratum = 15;
  g_sys.sysPoll = 6;
  g_sys.sysPrecision = -7;
  g_sys.sysFlags = 0;
  // Goes through `setSysPeer` so that the address seen by the command thread is cleared along with
  // the pointer.
  setSysPeer(nullptr);
  // Every slot free, with no timer handle left behind: the timer pool is reset with it.
  std::memset(static_cast<void*>(g_peers), 0, sizeof g_peers);
}

// Finds a slot but does not reserve it: it counts as free until its flags are nonzero, so a second
// call before that returns the same slot.
t_ntpPeer* allocPeer() {
  for (t_ntpPeer& p : g_peers)
    if (p.peerFlags == 0) return &p;
  return nullptr;
}

void initPeerFilter(t_ntpPeer* peer) {
  peer->org = 0;
  peer->rec = 0;
  peer->xmt = 0;
  peer->reach = 0;
  peer->filterIndex = 0;
  peer->offset = 0;
  // Zero tells `pollUpdate` that no interval has been set yet, so it picks a random first delay.
  peer->pollInterval = 0;
  // Starts at 16 s, like the filter stages below, which hold the same figure as a fine value.
  peer->dispersion = kShort16s;
  peer->hpoll = 6;
  peer->ppoll = 10;
  for (t_filterStage& s : peer->filter) s = {0, 0, kFine16s};
}

namespace {

// A slot taken for a new association starts from nothing.
t_ntpPeer* takeSlot(uint32_t address, uint16_t flags, uint8_t mode) {
  t_ntpPeer* peer = allocPeer();
  if (peer == nullptr) return nullptr;
  std::memset(static_cast<void*>(peer), 0, sizeof *peer);
  peer->peerAddr = address;
  peer->peerPort = kNtpPort;
  peer->peerLocalPort = kNtpPort;
  peer->peerFlags = flags;
  peer->hmode = makeLvm(0, 3, mode);
  initPeerFilter(peer);
  return peer;
}

void transmitAction(void* arg) { ntpTransmit(static_cast<t_ntpPeer*>(arg)); }
void nopollAction(void* arg) { nopollUpdate(static_cast<t_ntpPeer*>(arg)); }

}  // namespace

// Null when all ten slots are taken. Otherwise the poll timer is already running on return, so the
// first request needs no further call.
t_ntpPeer* newConfiguredPeer(uint32_t address, uint8_t mode) {
  t_ntpPeer* peer = takeSlot(address, PEER_CONFIGURED, mode);
  if (peer != nullptr) pollUpdate(peer);
  return peer;
}

// Unlike the configured kind, this association gets no timer here. It carries the ephemeral flag,
// so `peerReachShift` frees the slot once its reach register is empty.
t_ntpPeer* newPeerFromPacket(const t_ntpRcv& rcv) {
  if (g_sys.sysFlags & SYS_NO_EPHEMERAL) return nullptr;
  uint8_t mode = modeOf(rcv.packet[0]);
  uint16_t flags = PEER_EPHEMERAL;
  if (mode == MODE_BROADCAST && (g_sys.sysFlags & SYS_BROADCAST_CLIENT)) flags |= PEER_BROADCAST;
  return takeSlot(rcv.srcAddr, flags, mode == MODE_SYMACT ? MODE_SYMACT : MODE_CLIENT);
}

int demobilizePeer(t_ntpPeer* peer) {
  // The timer holds a pointer to this slot, so it is cancelled before the flags free the slot for
  // another association.
  int cancelled = timerCancel(peer->pollTimer);
  peer->pollTimer = nullptr;
  peer->peerFlags = 0;
  if (g_sys.sysPeer == peer) setSysPeer(nullptr);
  return cancelled;
}

// Derives the interval from both poll exponents: hpoll 6 with ppoll 10 gives 2^6 = 64 s. The first
// call picks a random delay of 1 to 64 s, which spreads the first polls; the next sets 64 s. After
// that an unchanged interval returns early and leaves the running timer alone.
void pollUpdate(t_ntpPeer* peer) {
  uint8_t e = peer->hpoll;
  // For the system peer, a lower system poll value shortens the interval.
  if (peer == g_sys.sysPeer && g_sys.sysPoll < e) e = g_sys.sysPoll;
  if (e < 6) e = 6;
  if (e > 10) e = 10;
  peer->hpoll = e;
  uint8_t p = peer->ppoll;
  if (p < 6) p = 6;
  if (p > e) p = e;
  uint32_t interval = 1u << p;
  if (peer->pollInterval == 0)
    peer->pollInterval = (static_cast<uint32_t>(std::rand()) & (interval - 1)) + 1;
  else if (peer->pollInterval == interval)
    return;
  else
    peer->pollInterval = interval;
  timerCancel(peer->pollTimer);
  struct timeval tv = {static_cast<time_t>(peer->pollInterval), 0};
  peer->pollTimer = timerStart(&tv, 0, (peer->peerFlags & PEER_BROADCAST) ? nopollAction : transmitAction, peer);
}

// Counts one more poll and returns 1 when the slot is no longer in use. The caller must then leave
// the peer alone.
int peerReachShift(t_ntpPeer* peer) {
  if (peer->peerFlags == 0) return 1;
  // A set low bit takes 32 polls without a new one to fall out of the register.
  peer->reach <<= 1;
  if (peer->reach != 0) return 0;
  // Must come before the demobilization below, which clears the system peer and would make this
  // test fail.
  if (peer == g_sys.sysPeer) setClockState(CLOCK_FREE_RUNNING);
  if (peer->peerFlags & PEER_EPHEMERAL) {
    demobilizePeer(peer);
    return 1;
  }
  return 0;
}

// The broadcast counterpart of `ntpTransmit`: the peer ages at each tick, but nothing is sent.
void nopollUpdate(t_ntpPeer* peer) {
  zel::syslog(0x20000020, "nopoll: time update\n");
  peerReachShift(peer);
}

void ntpTransmit(t_ntpPeer* peer) {
  // Comes first because the shift may free the slot, and a freed association must not be sent to
  // or get a new timer.
  if (peerReachShift(peer) != 0) return;
  const EngineIo& io = engineIo();
  // One reading serves the age and the transmit stamp: the packet leaves microseconds
  // later, and the reply must carry this stamp back as its originate time.
  uint64_t now = io.now();
  uint32_t age = tsSeconds(now) - tsSeconds(g_sys.sysRefTime);
  uint32_t skew;
  // The dispersion added for the time since the last update grows by about one second a day: 86400
  // s gives 65517, just under 0x10000. Without synchronization, or after more than a day, a flat 2
  // s is used.
  if (leapOf(g_sys.sysLeapVersionMode) == 3 || age > 86400)
    skew = 0x20000;
  else
    skew = static_cast<uint32_t>((uint64_t{age} * 3106) >> 12);

  t_ntpPacket pkt;
  // Leap and version come from the system state, the mode from the association: 0xDB with a client
  // peer stays 0xDB.
  pkt.leapVersionMode = static_cast<uint8_t>((g_sys.sysLeapVersionMode & 0xF8) | modeOf(peer->hmode));
  pkt.stratum = g_sys.sysStratum;
  pkt.poll = peer->hpoll;
  pkt.precision = g_sys.sysPrecision;
  pkt.rootDelay = g_sys.sysRootDelay;
  pkt.rootDispersion = skew + g_sys.sysRootDispersion + static_cast<uint32_t>(kShortCentisecond);
  pkt.refId = g_sys.sysRefId;
  pkt.refTime = g_sys.sysRefTime;
  pkt.org = peer->org;
  pkt.rec = peer->rec;
  pkt.xmt = now;
  uint8_t bytes[kNtpPacketSize];
  encodePacket(pkt, bytes);
  char addr[16];
  if (io.send(peer->peerAddr, peer->peerPort, bytes, sizeof bytes) != 0) {
    zel::syslog(0x80000020, "Send pkt error: [%d] %m", errno);
  } else {
    // Recorded only after a successful send; a failed one keeps the stamp of the last packet that
    // went out.
    peer->xmt = pkt.xmt;
    zel::syslog(0x20000020, "Send pkt to %s\n\n", dotted(peer->peerAddr, addr));
  }
  // After the shift, bits 1 and 2 stand for the last two polls. If both are clear, as with 0x8, an
  // empty sample with 16 s dispersion enters the filter and the system peer is chosen again.
  if ((peer->reach & 0x6) == 0) {
    clockFilter(peer, 0, 0, kFine16s);
    selectSysPeer();
  }
  // Comes last so that the random first delay gives way to the regular interval once the first
  // poll has run.
  pollUpdate(peer);
}

}  // namespace ntp
