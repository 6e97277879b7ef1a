// The load request codec against bytes laid out by python's struct module.
#include <gtest/gtest.h>
#include <string>

#include "fixture.h"
#include "zel/loadreq.h"

namespace {

TEST(LoadReq, EncodesTheQueueBytes) {
  zel::t_loadReq r{4, -2, {10, 1, 1, 5}, "images.loads"};
  uint8_t out[zel::kLoadReqSize];
  // The length leaves out the type word: 4 for the requester, 4 for the server, 12 for the name
  // and 1 for its terminator make 21.
  ASSERT_EQ(zel::encodeLoadReq(r, out), 21u);
  // The whole buffer is compared, so the unused part of the 116-byte name field must be zeroed
  // too.
  std::string want = kit::py("struct.pack(\">Ii4B\", 4, -2, 10, 1, 1, 5) + b\"images.loads\" + bytes(116 - 12)");
  EXPECT_EQ(kit::hex(std::string(reinterpret_cast<char*>(out), sizeof out)), kit::hex(want));
  r.file = std::string(116, 'n');
  // A name of 116 leaves no room for the terminator and is refused with 0; 115 just fits, as 4 + 4
  // + 115 + 1 = 124.
  EXPECT_EQ(zel::encodeLoadReq(r, out), 0u);
  r.file = std::string(115, 'n');
  EXPECT_EQ(zel::encodeLoadReq(r, out), 124u);
}

TEST(LoadReq, DecodesOnlyWhatIsThere) {
  struct Case {
    const char* what;
    std::string bytes;  // type word and text
    bool ok;
    std::string file;
  } cases[] = {
      {"whole", kit::py("struct.pack(\">Ii4B\", 1, 77, 1, 2, 3, 4) + b\"f.loads\\0\""), true, "f.loads"},
      {"empty name", kit::py("struct.pack(\">Ii4B\", 1, 77, 1, 2, 3, 4) + b\"\\0\""), true, ""},
      {"no terminator", kit::py("struct.pack(\">Ii4B\", 1, 77, 1, 2, 3, 4) + b\"abc\""), false, ""},
      {"short", kit::py("struct.pack(\">Ii\", 1, 77)"), false, ""},
  };
  for (const Case& c : cases) {
    // The decoder gets a pointer to the type word but a length without it, hence the 4 taken off.
    auto r = zel::decodeLoadReq(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size() - 4);
    ASSERT_EQ(r.has_value(), c.ok) << c.what;
    if (!r) continue;
    EXPECT_EQ(r->type, 1u);
    EXPECT_EQ(r->requester, 77);
    EXPECT_EQ(r->server[3], 4);
    EXPECT_EQ(r->file, c.file) << c.what;
  }
}

}  // namespace
