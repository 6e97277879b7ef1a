// The engine through its entry points: polls go out through the test's socket, replies
// come back through ntpReceive, the clock moves through the test's clock.
#include <gtest/gtest.h>

#include "command.h"
#include "daemon_rig.h"
#include "engine_rig.h"
#include "plat/clock.h"
#include "plat/be.h"

namespace {

using rig::kSecond;
using rig::ts;

constexpr uint32_t kServerA = 0x0A000001;
constexpr uint32_t kServerB = 0x0A000002;
// Seconds are in the upper 32 bits and the fraction in the lower 32, so 0.5 is 0x80000000 there.
constexpr uint64_t kStart = ts(0xE0000000, 0.5);

// Polls the peer and answers like a server whose clock is ahead of ours by `ahead`,
// 10 ms later; returns what ntpReceive made of it.
void pollAndAnswer(ntp::t_ntpPeer* peer, int64_t ahead, rig::Pkt base = {}) {
  // Emptied first, so that entry 0 below is the request of this poll and not an earlier one.
  rig::g_sent.clear();
  ntp::ntpTransmit(peer);
  ASSERT_EQ(rig::g_sent.size(), 1u);
  const uint8_t* sent = reinterpret_cast<const uint8_t*>(rig::g_sent[0].bytes.data());
  // The transmit time is the last of the packet's four timestamps, bytes 40 to 47 in big-endian
  // order.
  uint64_t t1 = (uint64_t{plat::getBe32(sent + 40)} << 32) | plat::getBe32(sent + 44);
  EXPECT_EQ(t1, rig::g_now) << "the request carries our transmit time";
  rig::Pkt p = base;
  p.org = t1;
  // The server receives 5 ms after our send, replies 1 ms later, and the reply arrives at 10 ms.
  // The round trip is 10 - 1 = 9 ms and the offset ((ahead + 5) + (ahead + 6 - 10)) / 2 = ahead +
  // 0.5 ms.
  p.rec = t1 + static_cast<uint64_t>(ahead) + kSecond / 200;
  p.xmt = p.rec + kSecond / 1000;
  // A base packet may bring its own reference time; otherwise the server counts as last set 64 s
  // before it answered.
  if (p.ref == 0) p.ref = p.xmt - 64 * kSecond;
  // The test clock stays at the arrival time, so the next poll in the same test starts 10 ms
  // later.
  rig::g_now = t1 + kSecond / 100;
  ntp::t_ntpRcv rcv = rig::received(peer->peerAddr, rig::g_now, p);
  ntp::ntpReceive(rcv);
}

TEST(Engine, AServerFortySecondsAheadStepsTheClockThenSlewsIt) {
  rig::Engine engine;
  rig::g_now = kStart;
  ntp::t_ntpPeer* peer = ntp::newConfiguredPeer(kServerA, ntp::MODE_CLIENT);
  pollAndAnswer(peer, 40 * static_cast<int64_t>(kSecond));
  ASSERT_EQ(rig::g_steps.size(), 1u);
  // Only whole seconds are compared, as the measured offset is half a millisecond more than 40 s.
  // The start fraction of 0.5 keeps that surplus from carrying into the seconds.
  EXPECT_EQ(rig::g_steps[0] >> 32, (kStart + 40 * kSecond) >> 32);
  EXPECT_EQ(ntp::clockState(), ntp::CLOCK_RESET_TO_NTP);
  // The leap indicator is the top two bits of this byte; 3 means that the clock is not
  // synchronised.
  EXPECT_EQ(ntp::g_sys.sysLeapVersionMode >> 6, 3) << "unsynchronised again after a step";
  EXPECT_EQ(ntp::sysPeerAddress(), kServerA);
  EXPECT_NE(engine.log().find("Local clock reset to NTP reference."), std::string::npos);

  // The test's step function only records its target, so the clock has to be moved by hand.
  // Without this the server would still be 40 s ahead and cause another step.
  rig::g_now += 40 * kSecond;  // the clock after the step
  pollAndAnswer(peer, static_cast<int64_t>(kSecond / 20));
  ASSERT_EQ(rig::g_slews.size(), 1u);
  // Slews are fixed-point numbers with 24 fraction bits, so dividing by 2^24 gives seconds. The
  // measured value is about 0.0505 s, within the tolerance.
  EXPECT_NEAR(rig::g_slews[0] / 16777216.0, 0.05, 0.002) << "half the 0.05 s lead each way is 0.05 s";
  EXPECT_EQ(ntp::clockState(), ntp::CLOCK_SYNCED_TO_NTP);
  // One more than the stratum 2 that the test packets carry.
  EXPECT_EQ(ntp::g_sys.sysStratum, 3);
  EXPECT_EQ(ntp::g_sys.sysRefId, kServerA);
  EXPECT_EQ(rig::g_steps.size(), 1u);
}

// A clock that cannot be moved is never reported as set or synchronised to NTP.
struct ClockRefuses {
  const char* name;
  // Selects the operation: 40 s leads to a step, 50 ms to a slew.
  int64_t ahead;
  const char* message;
};
const ClockRefuses kClockRefuses[] = {
    {"step", 40 * static_cast<int64_t>(kSecond), "Cannot set the clock: Input/output error"},
    {"slew", static_cast<int64_t>(kSecond / 20), "Cannot slew the clock: Input/output error"},
};

TEST(Engine, AClockThatCannotBeMovedKeepsItsState) {
  for (const ClockRefuses& row : kClockRefuses) {
    SCOPED_TRACE(row.name);
    rig::Engine engine;
    rig::g_now = kStart;
    // Has to follow the construction of Engine, which resets this flag to false.
    rig::g_clockFails = true;
    // Set to zero here so that the last check proves this run recorded no update.
    ntp::g_sys.sysRefTime = 0;
    ntp::t_ntpPeer* peer = ntp::newConfiguredPeer(kServerA, ntp::MODE_CLIENT);
    pollAndAnswer(peer, row.ahead);
    // The sum covers both cases: one attempt of either kind, and a failed step is not followed by
    // a slew.
    EXPECT_EQ(rig::g_steps.size() + rig::g_slews.size(), 1u) << "the clock was asked";
    EXPECT_EQ(ntp::clockState(), ntp::CLOCK_FREE_RUNNING);
    std::string log = engine.log();
    EXPECT_NE(log.find(row.message), std::string::npos) << log;
    // The messages for both a reset and a synchronised clock begin with these words, so one search
    // rules out both.
    EXPECT_EQ(log.find("Local clock"), std::string::npos) << log;
    EXPECT_EQ(ntp::g_sys.sysRefTime, 0u) << "no clock update is on record";
  }
}

TEST(Engine, APacketFromAnUnconfiguredPeerNeverSetsTheClock) {
  rig::Engine engine;
  rig::g_now = kStart;
  rig::Pkt p;
  p.mode = ntp::MODE_SYMACT;
  // The same 40 s lead makes a configured server step the clock, so the missing association is
  // what matters here.
  p.xmt = kStart + 40 * kSecond;
  p.rec = p.xmt;
  p.org = kStart;  // even one that claims to answer us
  p.ref = p.xmt - kSecond;
  ntp::t_ntpRcv rcv = rig::received(kServerB, kStart + kSecond / 100, p);
  ntp::ntpReceive(rcv);
  EXPECT_TRUE(rig::g_steps.empty());
  EXPECT_TRUE(rig::g_slews.empty());
  EXPECT_EQ(ntp::clockState(), ntp::CLOCK_FREE_RUNNING);
  EXPECT_EQ(ntp::sysPeerAddress(), 0u);
}

TEST(Engine, ThePreferredOfTwoReachableServersIsTheSystemPeer) {
  rig::Engine engine;
  rig::g_now = kStart;
  ntp::t_ntpPeer* a = ntp::newConfiguredPeer(kServerA, ntp::MODE_CLIENT);
  ntp::t_ntpPeer* b = ntp::newConfiguredPeer(kServerB, ntp::MODE_CLIENT);
  b->peerFlags |= ntp::PEER_PREFER;
  // A is the only server that has answered so far, so it is chosen even without the preference.
  pollAndAnswer(a, 0);
  EXPECT_EQ(ntp::sysPeerAddress(), kServerA);
  pollAndAnswer(b, 0);
  EXPECT_EQ(ntp::sysPeerAddress(), kServerB);
  // A fresh answer from A must not win the choice back from the preferred B.
  pollAndAnswer(a, 0);
  EXPECT_EQ(ntp::sysPeerAddress(), kServerB);
  EXPECT_NE(engine.log().find("Not current synchronizing source."), std::string::npos);
}

TEST(Engine, AServerWhoseRootDistanceExceedsASecondNeverMovesTheClock) {
  rig::Engine engine;
  rig::g_now = kStart;
  ntp::t_ntpPeer* peer = ntp::newConfiguredPeer(kServerA, ntp::MODE_CLIENT);
  rig::Pkt far;
  // Root delay has 16 fraction bits, so 0x30000 / 65536 = 3, and half of it counts towards the
  // distance.
  far.rootDelay = 0x30000;  // 3 s: a root distance of 1.5 s
  for (int i = 0; i < 4; ++i) pollAndAnswer(peer, 0, far);
  // Four answered polls set the four low bits. The server is therefore reachable, and its distance
  // alone keeps it from moving the clock.
  EXPECT_EQ(peer->reach & 0xF, 0xFu);
  EXPECT_TRUE(rig::g_slews.empty());
  EXPECT_EQ(ntp::clockState(), ntp::CLOCK_FREE_RUNNING);
}

TEST(Engine, ASilentSystemPeerLeavesTheClockFreeRunningAndIsStillPolled) {
  rig::Engine engine;
  rig::g_now = kStart;
  ntp::t_ntpPeer* peer = ntp::newConfiguredPeer(kServerA, ntp::MODE_CLIENT);
  pollAndAnswer(peer, 0);
  ASSERT_EQ(ntp::clockState(), ntp::CLOCK_SYNCED_TO_NTP);
  // Each poll shifts the reach register by one. The answer's bit starts at position 0 and is at
  // position 31 after these polls; the next one pushes it out.
  for (int i = 0; i < 31; ++i) ntp::ntpTransmit(peer);
  EXPECT_EQ(ntp::clockState(), ntp::CLOCK_SYNCED_TO_NTP) << "the last answer is still in the register";
  // The stage before filterIndex in a ring of eight; adding 7 instead of subtracting 1 stays in
  // range, as index 0 gives 7.
  EXPECT_EQ(peer->filter[(peer->filterIndex + 7) % 8].dispersion, ntp::kFine16s)
      << "unanswered polls add stages of 16 s";
  // Emptied so that the final count covers only the poll that loses the server.
  rig::g_sent.clear();
  ntp::ntpTransmit(peer);
  EXPECT_EQ(peer->reach, 0u);
  EXPECT_EQ(ntp::clockState(), ntp::CLOCK_FREE_RUNNING);
  EXPECT_NE(engine.log().find("Lost NTP server! Now free-running!"), std::string::npos);
  EXPECT_EQ(peer->peerFlags, ntp::PEER_CONFIGURED) << "a configured peer stays";
  EXPECT_EQ(rig::g_sent.size(), 1u) << "and goes on polling";
}

TEST(Engine, AFreedSlotLeavesNoTimerHandleBehind) {
  rig::Engine engine;
  rig::g_now = kStart;
  // Without the SYS_NO_EPHEMERAL bit, a packet from an unknown source may take a slot, which this
  // test needs.
  ntp::g_sys.sysFlags = ntp::SYS_BROADCAST_CLIENT;
  rig::Pkt p;
  p.mode = ntp::MODE_SYMACT;
  // No transmit time of ours is echoed, so the packet answers no request.
  p.org = 0;
  p.xmt = kStart;
  p.rec = kStart;
  ntp::t_ntpRcv rcv = rig::received(kServerB, kStart, p);
  ntp::ntpReceive(rcv);  // an ephemeral association, given up at once: it fails a test
  for (const ntp::t_ntpPeer& peer : ntp::g_peers) {
    EXPECT_EQ(peer.peerFlags, 0);
    EXPECT_EQ(peer.pollTimer, nullptr);
  }
  // The pool was created with kNtpPeers timers. A full count shows the timer was given back, while
  // the null handles show that no slot still points to it.
  EXPECT_EQ(ntp::timerFreeCount(), ntp::kNtpPeers);
}

TEST(Engine, PacketsFromUnknownSourcesFollowBroadcastclient) {
  rig::Engine engine;
  rig::Pkt bcast;
  bcast.mode = ntp::MODE_BROADCAST;
  bcast.xmt = kStart;
  bcast.ref = kStart - kSecond;

  // Both bits are set to show that refusing ephemeral associations wins over listening for
  // broadcasts.
  ntp::g_sys.sysFlags = ntp::SYS_NO_EPHEMERAL | ntp::SYS_BROADCAST_CLIENT;
  ntp::t_ntpRcv rcv = rig::received(kServerB, kStart, bcast);
  ntp::ntpReceive(rcv);
  // Slot 0 being offered means that the ignored packet did not take it; the broadcast accepted
  // below then lands there.
  EXPECT_EQ(ntp::allocPeer(), &ntp::g_peers[0]) << "disable: ignored";

  ntp::g_sys.sysFlags = ntp::SYS_BROADCAST_CLIENT;
  rcv = rig::received(kServerB, kStart, bcast);
  ntp::ntpReceive(rcv);
  EXPECT_EQ(ntp::g_peers[0].peerFlags, ntp::PEER_EPHEMERAL | ntp::PEER_BROADCAST);
  // One broadcast sets the lowest reach bit without a poll of ours.
  EXPECT_EQ(ntp::g_peers[0].reach, 1u);
  EXPECT_TRUE(rig::g_slews.empty() && rig::g_steps.empty()) << "yet it never sets the clock";
}

TEST(Engine, OtherVersionsChangeNothing) {
  rig::Engine engine;
  ntp::t_ntpPeer* peer = ntp::newConfiguredPeer(kServerA, ntp::MODE_CLIENT);
  rig::Pkt p;
  p.version = 4;
  p.xmt = kStart;
  ntp::t_ntpRcv rcv = rig::received(kServerA, kStart, p);
  ntp::ntpReceive(rcv);
  // The receive time is still zero, so the packet was dropped before its times were stored, even
  // though its source is a configured peer.
  EXPECT_EQ(peer->rec, 0u);
  EXPECT_NE(engine.log().find("Received ver 4 server pkt from 10.0.0.1"), std::string::npos);
}

// What each pairing of the packet's mode and the association's mode does: the tests run
// (our receive time kept), a reply goes back, the association stays or goes.
struct DispatchRow {
  int packetMode;
  int peerMode;  // of a configured association; 0: none (the packet makes one)
  // Seen from outside as the slot's rec being equal to the packet's arrival time.
  bool tested;
  bool replied;
  bool kept;
};
// A reply goes out in one row only: a client request (3) to a symmetric active association (1).
// With no association, packet mode 1 leaves a new one behind, while modes 3 and 6 leave none.
const DispatchRow kDispatch[] = {
    {4, 3, true, false, true},   {1, 3, true, false, true},   {2, 3, true, false, true},
    {5, 3, true, false, true},   {3, 3, false, false, true},  {0, 3, false, false, true},
    {6, 3, false, false, true},  {7, 3, false, false, true},  {3, 1, true, true, true},
    {4, 1, true, false, true},   {1, 1, true, false, true},   {2, 1, true, false, true},
    {3, 0, false, false, false}, {1, 0, true, false, true},  {6, 0, false, false, false},
};

TEST(Engine, DispatchOnTheTwoModes) {
  for (const DispatchRow& row : kDispatch) {
    SCOPED_TRACE(testing::Message() << "packet mode " << row.packetMode << ", association mode " << row.peerMode);
    rig::Engine engine;
    rig::g_now = kStart;
    ntp::t_ntpPeer* peer = nullptr;
    if (row.peerMode != 0) {
      peer = ntp::newConfiguredPeer(kServerA, static_cast<uint8_t>(row.peerMode));
      // Stands for a request sent one second ago without polling. The packet's org has the same
      // value, so it counts as the answer to it.
      peer->xmt = kStart - kSecond;
    }
    rig::Pkt p;
    p.mode = row.packetMode;
    p.org = kStart - kSecond;
    // Halfway between request and arrival, so the offset is (0.5 - 0.499) / 2 = 0.0005 s and the
    // round trip 0.999 s.
    p.rec = kStart - kSecond / 2;
    p.xmt = p.rec + kSecond / 1000;
    p.ref = p.xmt - 64 * kSecond;
    ntp::t_ntpRcv rcv = rig::received(kServerA, kStart, p);
    ntp::ntpReceive(rcv);
    // The peer table starts empty for each row, so slot 0 holds either the configured peer or the
    // one that the packet creates.
    const ntp::t_ntpPeer& slot = ntp::g_peers[0];
    EXPECT_EQ(slot.peerFlags != 0, row.kept);
    // In a slot that has been given up the receive time says nothing, so it is compared only for
    // associations that stay.
    if (row.kept) {
      EXPECT_EQ(slot.rec == kStart, row.tested);
    }
    size_t replies = 0;
    for (const rig::Sent& s : rig::g_sent) replies += s.addr == kServerA;
    EXPECT_EQ(replies, row.replied ? 1u : 0u);
    if (row.replied) {
      // The mode is the low three bits of the first byte.
      EXPECT_EQ(rig::g_sent.back().bytes[0] & 7, row.peerMode) << "in the association's mode";
    }
  }
}

struct Fixed {
  int32_t value;
  // The number of fraction bits in value; with 32 there is no integer part or sign, and the text
  // is just the six decimals.
  int bits;
  const char* text;
};
// Digits are cut, not rounded: 0x28F5C / 2^24 is 0.00999999 and gives 0.009999. INT32_MIN has no
// positive counterpart in 32 bits, so it checks the sign handling. With 32 bits, 0x40000000 is a
// quarter, 250000.
const Fixed kFixed[] = {
    {0x10000, 16, "1.000000"},      {-0x18000, 16, "-1.500000"},     {0x28F5C, 24, "0.009999"},
    {0x0F000000, 24, "15.000000"},  {INT32_MIN, 24, "-128.000000"},  {0x40000000, 32, "250000"},
    {static_cast<int32_t>(0xFFFFFFFF), 32, "999999"},
};

TEST(Engine, FixedPointTexts) {
  for (const Fixed& f : kFixed) EXPECT_STREQ(ntp::fmtFixed(f.value, f.bits), f.text) << f.value;
}


TEST(Engine, OptionLWritesThePacketTracesOfTheSystemPeerOnly) {
  rig::Engine engine;
  ntp::setSysPeerTracesOnly(true);
  rig::g_now = kStart;
  ntp::t_ntpPeer* a = ntp::newConfiguredPeer(kServerA, ntp::MODE_CLIENT);
  ntp::t_ntpPeer* b = ntp::newConfiguredPeer(kServerB, ntp::MODE_CLIENT);
  pollAndAnswer(a, 0);
  ASSERT_EQ(ntp::sysPeerAddress(), kServerA);
  // Emptied so that the next two checks see only the exchange with B, which is not the system
  // peer.
  engine.root.write("/var/log/trace.log", "");
  pollAndAnswer(b, 0);
  EXPECT_EQ(engine.log().find("reference -->"), std::string::npos) << engine.log();
  EXPECT_EQ(engine.log().find("packet: delay"), std::string::npos);
  // Shows that the same traces do appear for the system peer, so their absence above is not simply
  // due to tracing being off.
  pollAndAnswer(a, 0);
  EXPECT_NE(engine.log().find("reference -->"), std::string::npos);
  EXPECT_NE(engine.log().find("packet: delay"), std::string::npos);
  // The setting belongs to the whole process and Engine does not reset it, so leaving it on would
  // hide traces in later tests.
  ntp::setSysPeerTracesOnly(false);
}

// The two commands that only read and set the state, on the engine's own state.
TEST(Engine, QueryNamesTheServerOnlyWhenSyncedAndSetTimeLeavesAnNtpClockAlone) {
  rig::Engine engine;
  rig::g_now = kStart;
  ntp::t_ntpPeer* peer = ntp::newConfiguredPeer(kServerA, ntp::MODE_CLIENT);
  pollAndAnswer(peer, 40 * static_cast<int64_t>(kSecond));
  ASSERT_EQ(ntp::clockState(), ntp::CLOCK_RESET_TO_NTP);
  ASSERT_EQ(ntp::sysPeerAddress(), kServerA);
  ntp::t_ntpCommand cmd;
  std::string query = rig::record("i", "2");
  ntp::decodeNtpCommand(&cmd, reinterpret_cast<const uint8_t*>(query.data()), query.size());
  ASSERT_EQ(ntp::cmdDispatch(cmd), 1);
  EXPECT_EQ(ntp::cmdWord(cmd, 4), 2);
  EXPECT_EQ(ntp::cmdWord(cmd, 8), 0) << "no server in state 2, though there is a system peer";

  // Follows the recorded step by hand, so that the next answer shows no large offset and the state
  // goes from 2 to 3.
  rig::g_now += 40 * kSecond;
  pollAndAnswer(peer, 0);
  ASSERT_EQ(ntp::clockState(), ntp::CLOCK_SYNCED_TO_NTP);
  // cmdDispatch writes its answer into cmd, so the query has to be decoded again before it is sent
  // a second time.
  ntp::decodeNtpCommand(&cmd, reinterpret_cast<const uint8_t*>(query.data()), query.size());
  ASSERT_EQ(ntp::cmdDispatch(cmd), 1);
  EXPECT_EQ(static_cast<uint32_t>(ntp::cmdWord(cmd, 8)), kServerA);

  std::string set = rig::record("iiii", "1, 0, 1000, 4321");
  ntp::decodeNtpCommand(&cmd, reinterpret_cast<const uint8_t*>(set.data()), set.size());
  ASSERT_EQ(ntp::cmdDispatch(cmd), 1);
  EXPECT_EQ(ntp::cmdWord(cmd, 4), 3);
  EXPECT_NEAR(static_cast<double>(ntp::cmdWord(cmd, 8)), static_cast<double>(plat::time(nullptr)), 2.0)
      << "the current time, not the one asked for";
  // The engine's own step went to the test's clock function, so this file could only come from the
  // SET_TIME command.
  EXPECT_FALSE(engine.root.exists("/host/clock.log")) << "the clock is not touched";
  EXPECT_EQ(ntp::notifyPid(), 4321) << "the process to notify is still replaced";
  // The process to notify outlives this test, and a later state change would otherwise signal
  // process 4321.
  ntp::setNotifyPid(0);
}

}  // namespace
