// packetTests: one reply a row, against a configured server whose last request left at
// T1; the mask, and what the reply may change in the association.
#include <gtest/gtest.h>

#include "engine_rig.h"

namespace {

using rig::kSecond;
using rig::ts;

constexpr uint32_t kServer = 0x7F000001;
// One exchange: the request takes 10 ms, the server 1 ms and the answer 9 ms. By the usual NTP
// sums the delay is 20 - 1 = 19 ms and the offset (10 - 9) / 2 = 0.5 ms, so the unchanged reply
// passes.
constexpr uint64_t T1 = ts(0xE0000000, 0.25);   // our transmit time
constexpr uint64_t T2 = T1 + kSecond / 100;     // the server's receive time
constexpr uint64_t T3 = T2 + kSecond / 1000;    // its transmit time
constexpr uint64_t T4 = T1 + kSecond / 50;      // our receive time
// 100 s before T3: neither at or after the transmit time nor a day old, the two cases that rows
// below break on purpose.
constexpr uint64_t kRef = T3 - 100 * kSecond;

// Rows are filled by position, so a row that sets a late field must spell out those before it, and
// a new field belongs at the end.
struct Row {
  const char* name;
  rig::Pkt pkt;
  uint32_t mask;
  bool filtered;          // a stage of the filter was filled
  uint64_t peerOrg = 0;   // the association's org before the reply
  uint64_t peerXmt = T1;  // our last transmit time
  uint16_t flags = ntp::PEER_CONFIGURED;
  uint8_t sysStratum = 15;
  int32_t stageOffset = INT32_MIN;  // the filled stage's offset, when checked
};

rig::Pkt reply() {
  rig::Pkt p;
  p.ref = kRef;
  p.org = T1;
  p.rec = T2;
  p.xmt = T3;
  p.poll = 7;
  return p;
}
template <typename F>
rig::Pkt reply(F change) {
  rig::Pkt p = reply();
  change(p);
  return p;
}

// A set bit is a test passed. In the 20 s row rec - T1 and xmt - T4 are both 20 s, so the delay is
// 0 and only the offset is large; 0x0F000000 is 15 s with 24 fraction bits. Root delay and
// dispersion have 16 fraction bits, so 0x100000 is 16 s.
const Row kRows[] = {
    {"a good reply passes every test", reply(), 0xFF, true},
    {"a transmit time equal to the last one in both halves is a duplicate", reply(), 0xFE, false, T3},
    {"a transmit time equal to the last one in its seconds only is new", reply(), 0xFF, true,
     T3 + 1},
    {"a reply that does not carry our transmit time as its originate", reply([](auto& p) { p.org = T1 + 1; }), 0xFD,
     false},
    {"a reply when we have sent nothing yet", reply([](auto& p) { p.org = 0; }), 0xF1, false, 0, 0},
    {"a receive time of second 0", reply([](auto& p) { p.rec = 0x1234; }), 0xF3, false},
    {"a delay of 16 s", reply([](auto& p) { p.rec = T2 + 16 * kSecond; p.xmt = T2; }), 0xF7,
     false},
    {"an offset of 20 s enters the filter as 15 s",
     reply([](auto& p) { p.rec = T1 + 20 * kSecond; p.xmt = T4 + 20 * kSecond; p.ref = p.xmt - kSecond; }), 0xFF,
     true, 0, T1, ntp::PEER_CONFIGURED, 15, 0x0F000000},
    {"times half an era apart give an offset held at -15 s, never a wrapped one",
     reply([](auto& p) { p.rec = T1 - (uint64_t{1} << 63) + 1; p.xmt = T4 - (uint64_t{1} << 63) + 1; p.ref = p.xmt - kSecond; }),
     0xFF, true, 0, T1, ntp::PEER_CONFIGURED, 15, -0x0F000000},
    {"leap indicator 3 (the server is not synchronised)", reply([](auto& p) { p.leap = 3; }), 0xDF, false},
    {"a transmit time not after the reference time", reply([](auto& p) { p.ref = T3; }), 0xDF, false},
    {"a reference time a day old", reply([](auto& p) { p.ref = T3 - 86400 * kSecond; }), 0xDF, false},
    {"stratum 15", reply([](auto& p) { p.stratum = 15; }), 0xBF, false},
    {"a stratum above the system's", reply([](auto& p) { p.stratum = 6; }), 0xBF, false, 0, T1,
     ntp::PEER_CONFIGURED, 5},
    {"a root delay of 16 s", reply([](auto& p) { p.rootDelay = 0x100000; }), 0x7F, false},
    {"a root delay of -16 s", reply([](auto& p) { p.rootDelay = -0x100000; }), 0x7F, false},
    {"a root dispersion of 16 s", reply([](auto& p) { p.rootDispersion = 0x100000; }), 0x7F, false},
    {"a root dispersion with its top bit set", reply([](auto& p) { p.rootDispersion = 0x80000000u; }), 0x7F, false},
    {"a broadcast to an association without the broadcast flag", reply([](auto& p) { p.mode = 5; }), 0x00, false},
    {"a broadcast to a broadcast association", reply([](auto& p) { p.mode = 5; p.org = 0; p.rec = 0; }), 0xFF, true,
     0, 0, ntp::PEER_CONFIGURED | ntp::PEER_BROADCAST, 15, static_cast<int32_t>(-(T4 - T3) >> 8)},
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

class PacketTests : public ::testing::TestWithParam<Row> {};

TEST_P(PacketTests, Mask) {
  const Row& row = GetParam();
  rig::Engine engine;
  ntp::g_sys.sysStratum = row.sysStratum;
  ntp::t_ntpPeer* peer = ntp::newConfiguredPeer(kServer, ntp::MODE_CLIENT);
  ASSERT_NE(peer, nullptr);
  peer->peerFlags = row.flags;
  peer->org = row.peerOrg;
  peer->xmt = row.peerXmt;
  ntp::t_ntpRcv rcv = rig::received(kServer, T4, row.pkt);

  uint32_t mask = ntp::packetTests(peer, rcv);

  EXPECT_EQ(mask, row.mask);
  EXPECT_EQ(peer->rec, T4) << "the receive time is always kept";
  if (row.mask == 0) {
    EXPECT_EQ(peer->org, row.peerOrg) << "a refused broadcast changes nothing but rec";
    EXPECT_EQ(peer->ppoll, 10);
  } else {
    // Originate time and poll are taken even from a reply that fails tests; the duplicate rows
    // show that the next reply's transmit time is compared with this org.
    EXPECT_EQ(peer->org, row.pkt.xmt);
    EXPECT_EQ(peer->ppoll, row.pkt.poll);
  }
  EXPECT_EQ(peer->filterIndex, row.filtered ? 1 : 0);
  // The low four bits do not count here: the duplicate, mask 0xFE, still has its header copied.
  EXPECT_EQ(peer->peerStratum, (row.mask & 0xF0) == 0xF0 ? row.pkt.stratum : 0) << "header copied only when 0xF0 pass";
  if (row.filtered) {
    EXPECT_EQ(peer->update, rig::ts(0xE0000000) >> 32);
    if (row.stageOffset != INT32_MIN) {
      EXPECT_EQ(peer->filter[0].offset, row.stageOffset);
    }
  }
  // The log carries the failed tests, so the mask is inverted: 0xF1 is logged as 0x0E. A full pass
  // and a refused broadcast must not log this line.
  char failed[64];
  std::snprintf(failed, sizeof failed, "packet: failed tests mask = 0x%02X", ~row.mask & 0xFF);
  EXPECT_EQ(engine.log().find(failed) != std::string::npos, row.mask != 0xFF && row.mask != 0) << engine.log();
}

INSTANTIATE_TEST_SUITE_P(Rows, PacketTests, ::testing::ValuesIn(kRows), [](const auto& info) {
  std::string n;
  // Test names may hold only letters, digits and underscores, and must differ. One underscore for
  // each replaced character keeps the rows of 16 s and -16 s apart.
  for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
});

}  // namespace
