// The NTP version 3 association and packet engine: the system variables, ten
// associations, the poll actions the timer queue runs, the tests of every reply, the
// sample filter, the choice of the system peer and the clock update. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "packet.h"
#include "timerq.h"

namespace ntp {

constexpr int kNtpPeers = 10;
constexpr int kFilterStages = 8;
constexpr uint16_t kNtpPort = 123;
constexpr int32_t kSelectDispersion = 0x1000;  // 1/16 s, short value

enum PeerFlag : uint16_t {
  PEER_EPHEMERAL = 0x01,
  PEER_CONFIGURED = 0x02,
  PEER_PREFER = 0x04,
  PEER_NOSELECT = 0x08,
  PEER_BROADCAST = 0x10,
};

enum SysFlag : uint32_t {
  SYS_NO_EPHEMERAL = 0x01,
  SYS_BROADCAST_CLIENT = 0x02,
};

struct t_ntpSys {
  uint8_t sysLeapVersionMode;
  uint8_t sysStratum;
  uint8_t sysPoll;
  int8_t sysPrecision;
  int32_t sysRootDelay;
  uint32_t sysRootDispersion;
  uint32_t sysRefId;
  uint32_t sysFlags;
  uint64_t sysRefTime;
  struct t_ntpPeer* sysPeer;
};

struct t_filterStage {
  int32_t offset;
  int32_t delay;
  int32_t dispersion;
};

struct t_ntpPeer {
  uint32_t peerAddr;  // IPv4, numeric (127.0.0.1 is 0x7F000001)
  uint16_t peerPort;
  uint16_t peerLocalPort;
  uint16_t peerFlags;  // 0: slot free
  uint8_t hpoll;
  uint8_t hmode;
  uint8_t peerStratum;
  uint8_t ppoll;
  int8_t peerPrecision;
  int32_t peerRootDelay;
  uint32_t peerRootDispersion;
  uint32_t peerRefId;
  uint64_t peerRefTime;
  uint64_t org;  // the peer's transmit time of its last packet
  uint64_t rec;  // our receive time of it
  uint64_t xmt;  // our transmit time of our last packet to the peer
  uint32_t update;
  uint32_t reach;
  t_filterStage filter[kFilterStages];
  uint8_t filterIndex;
  TimerHandle pollTimer;
  uint32_t pollInterval;
  int32_t offset;
  int32_t delay;
  int32_t dispersion;  // short value
};

struct t_ntpRcv {
  uint32_t srcAddr;  // numeric IPv4
  uint64_t recTime;  // phone time the datagram arrived
  uint8_t packet[kNtpPacketSize];
};

// What the engine needs from the outside: the socket, the phone clock and the time.
struct EngineIo {
  // 0, or -1 with errno.
  int (*send)(uint32_t addr, uint16_t port, const uint8_t* packet, size_t size);
  // The phone time as an NTP timestamp.
  uint64_t (*now)();
  // Sets the phone clock to this NTP time. 0 or -1.
  int (*step)(uint64_t to);
  // Slews the phone clock by a fine value. 0 or -1.
  int (*slew)(int32_t offset);
};
// nullptr restores the daemon's own (the NTP socket and the platform clock).
void setEngineIo(const EngineIo* io);
// The socket the daemon's own send uses.
void setNtpSocket(int fd);
const EngineIo& engineIo();

// Options of the program that the engine obeys.
void setSysPeerTracesOnly(bool on);  // -l

extern t_ntpSys g_sys;
extern t_ntpPeer g_peers[kNtpPeers];

void resetNtpState();
t_ntpPeer* allocPeer();
t_ntpPeer* newConfiguredPeer(uint32_t address, uint8_t mode);
t_ntpPeer* newPeerFromPacket(const t_ntpRcv& rcv);
void initPeerFilter(t_ntpPeer* peer);
int demobilizePeer(t_ntpPeer* peer);

void pollUpdate(t_ntpPeer* peer);
void ntpTransmit(t_ntpPeer* peer);
void nopollUpdate(t_ntpPeer* peer);
int peerReachShift(t_ntpPeer* peer);

void ntpReceive(t_ntpRcv& rcv);
uint32_t packetTests(t_ntpPeer* peer, t_ntpRcv& rcv);
void clockFilter(t_ntpPeer* peer, int32_t delay, int32_t offset, int32_t dispersion);
uint32_t selectSysPeer();
void rootDistance(const t_ntpPeer* peer, uint32_t nowSeconds, int32_t* delay, uint32_t* dispersion,
                  uint32_t* distance);
void clockUpdate(t_ntpPeer* peer, const t_ntpRcv& rcv);

// The system peer's address, or 0; safe to call from the command thread.
uint32_t sysPeerAddress();

// Whether the per-packet traces of the current packet are written.
bool traceChosen();

// Dotted text of a numeric IPv4 address, in a buffer of the caller.
const char* dotted(uint32_t addr, char (&buf)[16]);

}  // namespace ntp
