// One received datagram: the dispatch on the packet's and the association's modes, and
// the tests every reply must pass.
#include <cstring>

#include "engine.h"
#include "internal.h"
#include "plat/trace.h"

namespace ntp {
namespace {

// Takes one datagram from raw packet to its effect on an association. ntpReceive refuses versions
// other than 3, finds the association by source address or asks for a new one, and lets the table
// choose an action from the two modes. packetTests does the arithmetic and returns a mask: its
// high four bits judge the sender's header, its low four the timestamps. The header is copied to
// the peer once the high half is complete; a sample reaches the filter only when both halves are.
enum Action : uint8_t { DROP, PROCESS, PASSIVE, REPLY };

// [packet mode][peer mode]
constexpr Action kDispatch[8][8] = {
    /* 0 */ {DROP, DROP, DROP, DROP, DROP, DROP, DROP, DROP},
    /* 1 symmetric active */ {DROP, PROCESS, PASSIVE, PROCESS, REPLY, REPLY, DROP, DROP},
    /* 2 symmetric passive */ {DROP, PROCESS, DROP, PROCESS, DROP, DROP, DROP, DROP},
    /* 3 client */ {DROP, REPLY, REPLY, DROP, REPLY, REPLY, DROP, DROP},
    /* 4 server */ {DROP, PROCESS, DROP, PROCESS, DROP, DROP, DROP, DROP},
    /* 5 broadcast */ {DROP, PROCESS, DROP, PROCESS, DROP, DROP, DROP, DROP},
    /* 6 */ {DROP, DROP, DROP, DROP, DROP, DROP, DROP, DROP},
    /* 7 */ {DROP, DROP, DROP, DROP, DROP, DROP, DROP, DROP},
};

bool sysPeerTracesOnly = false;
bool chosen = true;

constexpr bool all(uint32_t mask, uint32_t bits) { return (mask & bits) == bits; }

using wide = __int128;

// A value held in 32 bits without wrapping: what does not fit is held at the nearest
// end, which every test below refuses as it would the true value.
int32_t saturate(wide v) {
  // The offset has no size test of its own in packetTests, so it can arrive here too large: 200 s
  // in 8.24 is 200 * 2^24 = 3355443200, above INT32_MAX, and is held just under 128 s.
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Subtracting unsigned and reading the result as signed stays right when a timestamp wraps: a = 5
// and b = 2^64 - 5 give 10.
int64_t diff(uint64_t a, uint64_t b) { return static_cast<int64_t>(a - b); }

wide absWide(wide v) { return v < 0 ? -v : v; }

void demobilizeIfEphemeral(t_ntpPeer* peer) {
  if (peer->peerFlags & PEER_EPHEMERAL) demobilizePeer(peer);
}

void traceTimes(const t_ntpRcv& rcv) {
  if (!chosen) return;
  char text[96];
  t_ntpPacket pkt = decodePacket(rcv.packet);
  fmtTimestamp(text, sizeof text, pkt.xmt);
  zel::syslog(0x20000001, "reference --> %s", text);
  fmtTimestamp(text, sizeof text, rcv.recTime);
  zel::syslog(0x20000001, "local  ---->  %s", text);
}

}  // namespace

void setSysPeerTracesOnly(bool on) { sysPeerTracesOnly = on; }
bool traceChosen() { return chosen; }
void chooseTraces(const t_ntpPeer* peer) { chosen = !sysPeerTracesOnly || peer == g_sys.sysPeer; }

uint32_t packetTests(t_ntpPeer* peer, t_ntpRcv& rcv) {
  t_ntpPacket pkt = decodePacket(rcv.packet);
  const uint64_t t4 = rcv.recTime;
  uint32_t mask = 0x10;
  peer->rec = t4;
  if (modeOf(pkt.leapVersionMode) == MODE_BROADCAST) {
    if (!(peer->peerFlags & PEER_BROADCAST)) return 0;
    mask = 0x13;
    // A broadcast carries no originate time: delay 0 and offset T3 - T4.
    pkt.org = t4;
    pkt.rec = pkt.xmt;
    encodePacket(pkt, rcv.packet);
  } else {
    // Must come before peer->org takes the new value below; in the other order every packet would
    // look like a repeat.
    if (pkt.xmt != peer->org) mask |= 0x01;
    // The reply to our last packet, and to nothing else, carries our transmit time.
    if (peer->xmt != 0 && pkt.org == peer->xmt) mask |= 0x02;
  }
  const uint64_t t1 = pkt.org, t2 = pkt.rec, t3 = pkt.xmt;
  peer->org = t3;
  peer->ppoll = pkt.poll;
  pollUpdate(peer);

  if (tsSeconds(t1) != 0 && tsSeconds(t2) != 0) mask |= 0x04;

  // 32.32 differences, summed without overflow whatever the packet holds; >> 8 gives
  // 8.24 (the offset's >> 9 halves the sum as well).
  wide delay = (wide{diff(t4, t1)} - diff(t3, t2)) >> 8;
  wide offset = (wide{diff(t2, t1)} + diff(t3, t4)) >> 9;
  // Grows with the time since T1: one second is 2^28 after the shift, and the upper 32 bits of
  // 2^28 * 3106 are 194, about 11.6 microseconds in 8.24.
  uint64_t spread = static_cast<uint64_t>(diff(t4, t1) >> 4) * 3106u;  // wraps as 64-bit arithmetic does
  wide dispersion = wide{kFineCentisecond} + static_cast<int32_t>(static_cast<uint32_t>(spread >> 32));

  if (absWide(delay) < kFine16s && dispersion < kFine16s) mask |= 0x08;
  // Leap 3 marks an unsynchronised sender. The reference time must lie strictly before T3 and less
  // than a day back, so a refTime of 0 fails for any T3 of 86400 s or more.
  if (leapOf(pkt.leapVersionMode) != 3 && pkt.refTime < t3 && t3 < pkt.refTime + (uint64_t{86400} << 32))
    mask |= 0x20;
  if (pkt.stratum <= g_sys.sysStratum && pkt.stratum < 15) mask |= 0x40;
  // Negated in 64 bits because INT32_MIN has no positive counterpart in 32.
  if ((pkt.rootDelay < 0 ? -int64_t{pkt.rootDelay} : pkt.rootDelay) < kShort16s &&
      pkt.rootDispersion < static_cast<uint32_t>(kShort16s))
    mask |= 0x80;

  if (all(mask, 0xF0)) {
    // Only the two leap bits come from the packet; the lower six hold our own mode, which
    // ntpReceive dispatches on, and must survive.
    peer->hmode = static_cast<uint8_t>((pkt.leapVersionMode & 0xC0) | (peer->hmode & 0x3F));
    peer->peerStratum = pkt.stratum;
    peer->peerPrecision = pkt.precision;
    peer->peerRootDelay = pkt.rootDelay;
    peer->peerRootDispersion = pkt.rootDispersion;
    peer->peerRefId = pkt.refId;
    peer->peerRefTime = pkt.refTime;
    if (all(mask, 0x0F)) {
      int32_t d = saturate(delay), o = saturate(offset), e = saturate(dispersion);
      if (chosen) {
        zel::syslog(0x04, "packet: delay = %s secs\n", fmtFixed(d, 24));
        zel::syslog(0x04, "packet: offset = %s secs\n", fmtFixed(o, 24));
        zel::syslog(0x04, "packet: dispersion = %s secs\n", fmtFixed(e, 24));
      }
      peer->update = tsSeconds(t4);
      clockFilter(peer, d, o, e);
    }
  }
  if (chosen && mask != 0xFF) {
    zel::syslog(0x60000020, "packet: failed tests mask = 0x%.2X\n", ~mask & 0xFF);
    zel::syslog(0x20, "pktorg = %.8X.%.8X\n", tsSeconds(t1), tsFraction(t1));
    zel::syslog(0x20, "pktrec = %.8X.%.8X\n", tsSeconds(t2), tsFraction(t2));
    zel::syslog(0x20, "pktxmt = %.8X.%.8X\n", tsSeconds(t3), tsFraction(t3));
    zel::syslog(0x20, "peerrec = %.8X.%.8X\n", tsSeconds(t4), tsFraction(t4));
  }
  return mask;
}

void ntpReceive(t_ntpRcv& rcv) {
  uint8_t lvm = rcv.packet[0];
  char addr[16];
  zel::syslog(0x20000020, "Received ver %d %s pkt from %s\n", versionOf(lvm), modeName(modeOf(lvm)),
              dotted(rcv.srcAddr, addr));
  if (versionOf(lvm) != 3) return;
  t_ntpPeer* peer = nullptr;
  for (t_ntpPeer& p : g_peers)
    if (p.peerFlags != 0 && p.peerAddr == rcv.srcAddr) {
      peer = &p;
      break;
    }
  if (peer != nullptr) chooseTraces(peer);
  traceTimes(rcv);
  if (peer == nullptr) peer = newPeerFromPacket(rcv);
  if (peer == nullptr) return;

  uint32_t m;
  switch (kDispatch[modeOf(lvm)][modeOf(peer->hmode)]) {
    case PROCESS:
      m = packetTests(peer, rcv);
      if (all(m, 0xF0)) {
        // The header half is enough to count as reached: mask 0xFE, a repeated packet, sets this
        // bit but leaves the clock alone.
        peer->reach |= 1;
        if (all(m, 0x0F)) clockUpdate(peer, rcv);
      } else {
        demobilizeIfEphemeral(peer);
      }
      break;
    case PASSIVE:
      m = packetTests(peer, rcv);
      if (all(m, 0xF0)) {
        peer->reach |= 1;
        if (all(m, 0x0F)) clockUpdate(peer, rcv);
      } else if (peer->peerFlags & PEER_EPHEMERAL) {
        ntpTransmit(peer);
        demobilizePeer(peer);
      }
      break;
    case REPLY:
      // Called for what it stores: peer->org and peer->rec are the times an NTP reply returns to
      // the asker. The mask is not needed here.
      packetTests(peer, rcv);
      ntpTransmit(peer);
      demobilizeIfEphemeral(peer);
      break;
    case DROP:
      demobilizeIfEphemeral(peer);
      break;
  }
}

}  // namespace ntp
