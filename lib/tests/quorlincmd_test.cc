// The TFTP client daemon's record against bytes laid out by python3's struct module.
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "fixture.h"
#include "zel/quorlincmd.h"

namespace {

using kit::py;

// Big-endian with no implicit padding: five words, three text fields and two pad bytes, 20 + 16 +
// 255 + 255 + 2 = 548 bytes. The inner quotes belong to the Python expression.
const char kLayout[] = "\">IIIII16s255s255s2x\"";

// fields is Python source. struct.pack fills a short text with zero bytes up to its field's width.
std::string record(const std::string& fields) { return py(std::string("struct.pack(") + kLayout + ", " + fields + ")"); }

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(QuorlinCmd, DecodesAndEncodesEveryField) {
  std::string wire = record("1, 0x01020304, 0x10D, 2, 0xFFFFFFFE, b\"10.20.0.5\", b\"phone.cnf.xml.sgn\", b\"/tmp/phone.cnf.xml\"");
  ASSERT_EQ(wire.size(), zel::kQuorlinCmdSize);
  zel::t_quorlinCmd c = zel::decodeQuorlinCmd(bytes(wire));
  EXPECT_EQ(c.cmd, zel::TC_REQUEST);
  EXPECT_EQ(c.block, 0x01020304u);
  EXPECT_EQ(c.status, 0x10Du);
  EXPECT_EQ(c.serverIndex, 2u);
  EXPECT_EQ(c.secure, 0xFFFFFFFEu);
  EXPECT_STREQ(c.server, "10.20.0.5");
  EXPECT_STREQ(c.srcFile, "phone.cnf.xml.sgn");
  EXPECT_STREQ(c.dstFile, "/tmp/phone.cnf.xml");

  uint8_t out[zel::kQuorlinCmdSize];
  // The fill makes any byte the encoder leaves unwritten show up as aa, the two pad bytes
  // included, which must be zero.
  std::memset(out, 0xAA, sizeof out);
  zel::encodeQuorlinCmd(out, c);
  EXPECT_EQ(kit::hex(std::string(reinterpret_cast<char*>(out), sizeof out)), kit::hex(wire));
}

TEST(QuorlinCmd, TextsThatFillTheirFieldComeBackTerminatedAndAreTold) {
  // server, srcFile and dstFile with no terminator inside their fields.
  std::string wire = record("2, 0, 0, 0, 0, b\"S\" * 16, b\"a\" * 255, b\"b\" * 255");
  zel::t_quorlinCmd c = zel::decodeQuorlinCmd(bytes(wire));
  // The decoded arrays need one byte more than the wire fields, or these full texts would have no
  // room for a terminator.
  EXPECT_EQ(std::strlen(c.server), 16u);
  EXPECT_EQ(std::strlen(c.srcFile), 255u);
  EXPECT_EQ(std::strlen(c.dstFile), 255u);
  EXPECT_FALSE(zel::quorTextFits(c.srcFile, zel::kQuorFileSize));
  EXPECT_FALSE(zel::quorTextFits(c.dstFile, zel::kQuorFileSize));
  // A reply sends them back as they came, never running into the next field.
  uint8_t out[zel::kQuorlinCmdSize];
  zel::encodeQuorlinCmd(out, c);
  EXPECT_EQ(kit::hex(std::string(reinterpret_cast<char*>(out), sizeof out)), kit::hex(wire));

  wire = record("1, 0, 0, 0, 0, b\"\", b\"a\" * 254, b\"\"");
  c = zel::decodeQuorlinCmd(bytes(wire));
  // A text of 254 leaves the last byte of its 255-byte field for the terminator and so fits, where
  // 255 did not. An empty text fits too.
  EXPECT_TRUE(zel::quorTextFits(c.srcFile, zel::kQuorFileSize));
  EXPECT_TRUE(zel::quorTextFits(c.dstFile, zel::kQuorFileSize));
}

}  // namespace
