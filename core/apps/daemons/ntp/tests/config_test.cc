// The configuration reader, one file a row: the associations and switches it leaves
// and the one message it ends with; then the writer of the SERVER command's file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config.h"
#include "engine_rig.h"

namespace {

// Runs configuration text through the reader and compares what it leaves in the peer table, the
// system poll and flags, and the log. Each entry of kRows becomes one test: ConfigReader writes
// the file into the test root, sets the path, parses, and holds associations() and lastMessage()
// against the row. The tables and the path are shared by the whole process, so old values are
// planted before the parse to show that it clears them. The other tests cover a missing file,
// keyword lookup and the writer.
constexpr char kPath[] = "/usr/local/etc/ntp.conf";

struct Row {
  const char* name;
  std::string file;
  std::string peers;    // "address mode flags hpoll;" per association in table order
  std::string message;  // the last line of the log, after "test: "
  uint8_t sysPoll = 6;
  uint32_t sysFlags = 0;
};

std::string repeat(const std::string& s, int n) {
  std::string out;
  while (n-- > 0) out += s;
  return out;
}

std::string servers(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += "server 10.0.0." + std::to_string(i) + "\n";
  return out;
}
// What plain server lines give: client mode, flag 0x02 alone and poll 6. The limit row expects
// peerList(10) from servers(11), so the eleventh line is counted but makes no association.
std::string peerList(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += "10.0.0." + std::to_string(i) + " 3 0x02 6;";
  return out;
}

// Defined above kRows because both are built at start-up in written order and the rows copy this
// string.
const std::string kParsed1 = std::string("Parsed 1 lines in config file ") + kPath;

const Row kRows[] = {
    {"a server with prefer and minpoll", "server 10.0.0.1 prefer minpoll 8\n", "10.0.0.1 3 0x06 8;", kParsed1},
    {"a peer is symmetric active, noselect marks it", "peer 10.0.0.2 noselect\n", "10.0.0.2 1 0x0a 6;", kParsed1},
    {"a broadcast line is a client with the broadcast flag", "broadcast 10.0.0.255\n", "10.0.0.255 3 0x12 6;",
     kParsed1},
    {"minpoll in hexadecimal", "server 10.0.0.1 minpoll 0x9\n", "10.0.0.1 3 0x02 9;", kParsed1},
    {"a word not in the option list", "server 10.0.0.1 bogus\n", "10.0.0.1 3 0x02 6;",
     "Unexpected token 'bogus' in line 1"},
    {"minpoll without its value", "server 10.0.0.1 minpoll\n", "10.0.0.1 3 0x02 6;",
     "Unexpected token 'minpoll' in line 1"},
    {"minpoll with a value that is no number", "server 10.0.0.1 minpoll eight\n", "10.0.0.1 3 0x02 6;",
     "Missing or invalid argument on line 1"},
    {"a server line without an address", "server\n", "", "Missing or invalid argument on line 1"},
    {"a server address that is not dotted", "server ntp.example\n", "", "Missing or invalid argument on line 1"},
    {"255.255.255.255 is no server", "server 255.255.255.255\n", "", "Missing or invalid argument on line 1"},
    {"comments, empty and driftfile lines count as lines",
     "# the phone's servers\n\ndriftfile /var/ntp.drift\nstatsdir /x\nfilegen a b\nserver 10.0.0.1 # main\n",
     "10.0.0.1 3 0x02 6;", std::string("Parsed 6 lines in config file ") + kPath},
    {"a first word outside the table", "frobnicate 10.0.0.1\n", "", "Unknown command 'frobnicate' in line 1"},
    {"an option word first", "server 10.0.0.1\nprefer\n", "10.0.0.1 3 0x02 6;", "Unknown command 'prefer' in line 2"},
    {"a keyword that is not accepted", "manycastclient 10.0.0.1\n", "", "Unknown command 'manycastclient' in line 1"},
    {"keywords match in their case only", "Server 10.0.0.1\n", "", "Unknown command 'Server' in line 1"},
    {"the lines after an error are not read", "server 10.0.0.1\nbogus\nserver 10.0.0.2\n", "10.0.0.1 3 0x02 6;",
     "Unknown command 'bogus' in line 2"},
    {"syspoll", "syspoll 8 and more\n", "", kParsed1, 8},
    {"syspoll without its value", "syspoll\n", "", "Missing or invalid argument on line 1"},
    {"syspoll above a byte", "syspoll 256\n", "", "Missing or invalid argument on line 1"},
    {"restrict checks its address only", "restrict 10.0.0.0 mask 255.0.0.0 nomodify\n", "", kParsed1},
    {"restrict without an address", "restrict default\n", "", "Missing or invalid argument on line 1"},
    {"broadcastclient passive", "broadcastclient passive\n", "", kParsed1, 6, ntp::SYS_BROADCAST_CLIENT},
    {"broadcastclient disable, then enable", "broadcastclient disable\nbroadcastclient enable\n", "",
     std::string("Parsed 2 lines in config file ") + kPath},
    {"broadcastclient disable", "broadcastclient disable\n", "", kParsed1, 6, ntp::SYS_NO_EPHEMERAL},
    {"broadcastclient without its switch", "broadcastclient\n", "", "Missing or invalid argument on line 1"},
    {"broadcastclient with another word", "broadcastclient prefer\n", "", "Missing or invalid argument on line 1"},
    {"ten associations at most", servers(11), peerList(10),
     std::string("Parsed 11 lines in config file ") + kPath},
    {"a line of more than 254 characters goes on as a further line",
     "server 10.0.0.1" + repeat(" ", 240) + "prefer\n", "10.0.0.1 3 0x02 6;", "Unknown command 'prefer' in line 2"},
    {"words past the fifteenth are not read", "server 10.0.0.1" + repeat(" prefer", 13) + " bogus\n",
     "10.0.0.1 3 0x06 6;", kParsed1},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Row's namespace; without
// it a failing row is printed as raw bytes.
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

std::string associations() {
  std::string out;
  for (const ntp::t_ntpPeer& p : ntp::g_peers) {
    if (p.peerFlags == 0) continue;
    char a[16], line[64];
    // The & 7 keeps the mode and drops the leap and version bits above it.
    std::snprintf(line, sizeof line, "%s %d 0x%02x %d;", ntp::dotted(p.peerAddr, a), p.hmode & 7, p.peerFlags,
                  p.hpoll);
    out += line;
  }
  return out;
}

std::string lastMessage(const std::string& log) {
  // The search starts before the final newline: in "a\nb\n" end is 3, the search back from 2 finds
  // the newline at 1, and the line is "b". An empty log gives an empty string.
  size_t end = log.size() > 0 ? log.size() - 1 : 0;
  size_t start = log.rfind('\n', end > 0 ? end - 1 : 0);
  std::string line = log.substr(start == std::string::npos ? 0 : start + 1);
  if (!line.empty() && line.back() == '\n') line.pop_back();
  size_t at = line.find("test: ");
  return at == std::string::npos ? line : line.substr(at + 6);
}

class ConfigReader : public ::testing::TestWithParam<Row> {};

TEST_P(ConfigReader, Reads) {
  const Row& row = GetParam();
  rig::Engine engine;
  // Whatever an earlier configuration made is gone once the file is read.
  ntp::newConfiguredPeer(0x0A0A0A0A, ntp::MODE_CLIENT);
  // Rows without syspoll expect 6, so a parse that kept this old value would fail them.
  ntp::g_sys.sysPoll = 9;
  engine.root.write(kPath, row.file);
  ntp::setConfigPath(kPath);
  ntp::parseConfig();
  EXPECT_EQ(associations(), row.peers);
  EXPECT_EQ(lastMessage(engine.log()), row.message) << engine.log();
  EXPECT_EQ(ntp::g_sys.sysPoll, row.sysPoll);
  EXPECT_EQ(ntp::g_sys.sysFlags, row.sysFlags);
}

// GoogleTest allows only letters, digits and underscores here and wants each name once, so two
// rows must not differ in punctuation alone.
INSTANTIATE_TEST_SUITE_P(Rows, ConfigReader, ::testing::ValuesIn(kRows), [](const auto& info) {
  std::string n;
  for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
});

TEST(ConfigReaderFile, MissingFileLeavesNoAssociations) {
  rig::Engine engine;
  ntp::newConfiguredPeer(0x0A0A0A0A, ntp::MODE_CLIENT);
  ntp::setConfigPath("/usr/local/etc/none.conf");
  ntp::parseConfig();
  EXPECT_EQ(associations(), "");
  EXPECT_EQ(lastMessage(engine.log()),
            "Failed to open config file '/usr/local/etc/none.conf': No such file or directory");
  // The path outlives the test; it is put back so that a later one does not inherit the missing
  // file.
  ntp::setConfigPath(ntp::kDefaultConfigPath);
}

TEST(ConfigReaderFile, KeywordTable) {
  EXPECT_EQ(ntp::lookupKeyword("server"), 0);
  EXPECT_EQ(ntp::lookupKeyword("filegen"), 13);
  EXPECT_EQ(ntp::lookupKeyword("broadcastclient"), 26);
  EXPECT_EQ(ntp::lookupKeyword("passive"), 27);
  // 28 means no match, one past the index of "passive"; a mere prefix such as "serve" does not
  // count.
  EXPECT_EQ(ntp::lookupKeyword("serve"), 28);
  EXPECT_EQ(ntp::lookupKeyword(""), 28);
}

TEST(ServerConfigWriter, WritesTheServerFile) {
  rig::Engine engine;
  EXPECT_STREQ(ntp::writeServerConfig(0x0A000001, 0), "/tmp/ntp.conf");
  EXPECT_EQ(engine.root.read("/tmp/ntp.conf"),
            "#### Auto-generated NTP config via SERVER cmd #####\n#\n\nserver 10.0.0.1 prefer\n");
  EXPECT_NE(engine.log().find("Created config file /tmp/ntp.conf"), std::string::npos);
  EXPECT_STREQ(ntp::writeServerConfig(0xC0A80102, 0x7F000001), "/tmp/ntp.conf");
  EXPECT_EQ(engine.root.read("/tmp/ntp.conf"),
            "#### Auto-generated NTP config via SERVER cmd #####\n#\n\nserver 192.168.1.2 prefer\nserver 127.0.0.1\n");
  // A primary of 0 is refused with null even when a second address is given.
  EXPECT_EQ(ntp::writeServerConfig(0, 0x7F000001), nullptr);
}

TEST(ServerConfigWriter, AFileThatCannotBeReplacedLeavesWhatWasThere) {
  rig::Engine engine;
  // A folder where the file should be: the new file cannot be renamed over it.
  engine.root.write("/tmp/ntp.conf/keep", "old");
  EXPECT_EQ(ntp::writeServerConfig(0x0A000001, 0), nullptr);
  EXPECT_EQ(engine.root.read("/tmp/ntp.conf/keep"), "old");
  std::string leftovers;
  for (const auto& e : std::filesystem::directory_iterator(engine.root.host("/tmp")))
    leftovers += e.path().filename().string() + " ";
  // With a single entry expected, the unspecified order of directory_iterator does not matter.
  EXPECT_EQ(leftovers, "ntp.conf ") << "no temporary file left behind";
}

}  // namespace
