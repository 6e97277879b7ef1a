// The handler message codec against bytes laid out by python3's struct module, and
// the readers' bounds on fields that a peer did not terminate.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ipc_msg.h"
#include "fixture.h"
#include "kit.h"

namespace {

using namespace tarnel;
using Message = std::vector<uint8_t>;

// Every golden message starts from a buffer of 0xAA, as the codec's buffers do below:
// the bytes a builder must leave alone show up as 0xAA on both sides.
const char kGolden[] = R"PY(
import struct, sys
def fresh(): return bytearray(b'\xaa' * 2048)
def text(m, at, s):
    b = s.encode() + b'\0'
    m[at:at + len(b)] = b
def head(m, kind):
    struct.pack_into('>i', m, 0, kind)
    struct.pack_into('>i', m, 4, 0)
out = []
m = fresh(); head(m, 1)
text(m, 8, 'show dhcp stats')
struct.pack_into('>i', m, 0x37C, 3)
text(m, 0x380, 'a')
m[0x380 + 48:0x380 + 96] = b'x' * 48
text(m, 0x380 + 96, 'c d')
struct.pack_into('>i', m, 0x6E0, 1)
out.append(m)
m = fresh(); head(m, 2); text(m, 8, 'hello\n'); out.append(m)
m = fresh(); head(m, 3); text(m, 8, 'changed'); out.append(m)
m = fresh(); head(m, 4)
text(m, 8, 'show widget'); text(m, 0x37A, 'Show the widget'); text(m, 0x3B1, 'Syntax: show widget')
text(m, 0x7B1, ''); text(m, 0x7E1, '/usr/tmp/widgetd')
out.append(m)
m = fresh(); head(m, 5); text(m, 8, 'show widget'); out.append(m)
sys.stdout.write('\n'.join(x.hex() for x in out))
)PY";

std::vector<Message> golden() {
  kit::Root root;
  std::string hex = kit::python(root, kGolden);
  std::vector<Message> out(1);
  for (size_t i = 0; i + 1 < hex.size(); ++i) {
    if (hex[i] == '\n') {
      out.emplace_back();
      continue;
    }
    out.back().push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    ++i;
  }
  return out;
}

Message fresh() { return Message(kIpcMessageSize, 0xAA); }

TEST(IpcMessage, BuildersMatchTheLayout) {
  std::vector<Message> want = golden();
  ASSERT_EQ(want.size(), 5u);
  for (const Message& m : want) ASSERT_EQ(m.size(), kIpcMessageSize);

  Message command = fresh();
  const char* args[] = {"a", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "c d"};
  ipc_build_command(command.data(), "show dhcp stats", 3, args, 1);
  EXPECT_EQ(command, want[0]);

  Message output = fresh();
  ipc_build_output(output.data(), "hello\n");
  EXPECT_EQ(output, want[1]);

  Message reload = fresh();
  ipc_build_reload(reload.data(), "changed");
  EXPECT_EQ(reload, want[2]);

  ipcRegisterBody body{};
  std::strcpy(body.cmd, "show widget");
  std::strcpy(body.descr, "Show the widget");
  std::strcpy(body.help, "Syntax: show widget");
  std::strcpy(body.handlerName, "/usr/tmp/widgetd");
  Message reg = fresh();
  ipc_build_register(reg.data(), body);
  EXPECT_EQ(reg, want[3]);

  Message dereg = fresh();
  ipc_build_deregister(dereg.data(), "show widget");
  EXPECT_EQ(dereg, want[4]);
}

TEST(IpcMessage, CommandArguments) {
  char words[20][8];
  const char* args[20];
  for (int i = 0; i < 20; ++i) {
    std::snprintf(words[i], sizeof words[i], "w%d", i);
    args[i] = words[i];
  }
  // 18 arguments fill every slot; more are counted but have no slot, and the negated
  // flag after the slots stays intact.
  for (int argc : {18, 20}) {
    Message m = fresh();
    ipc_build_command(m.data(), "debug widget", argc, args, 0);
    ipcCommandBody got;
    ASSERT_EQ(ipc_read_command(m.data(), &got), 0);
    EXPECT_EQ(got.argc, argc);
    EXPECT_EQ(got.negated, 0);
    for (int i = 0; i < 18; ++i) EXPECT_STREQ(got.args[i], words[i]);
  }
  // A null line leaves the field as it was.
  Message m = fresh();
  ipc_build_command(m.data(), nullptr, 0, nullptr, 1);
  EXPECT_EQ(m[8], 0xAA);
  // An over-long line is cut to what the field holds with its terminator.
  std::string longLine(900, 'l');
  ipc_build_command(m.data(), longLine.c_str(), 0, nullptr, 0);
  ipcCommandBody got;
  ipc_read_command(m.data(), &got);
  EXPECT_EQ(std::string(got.line), longLine.substr(0, kIpcLineMax));
  EXPECT_EQ(got.negated, 0);
}

// A peer's texts are read within their fields, terminated or not.
TEST(IpcMessage, ReadersStayWithinTheirFields) {
  Message m(kIpcMessageSize, 'z');
  char output[kIpcOutputWidth + 1];
  ASSERT_EQ(ipc_read_output(m.data(), output), 0);
  EXPECT_EQ(std::strlen(output), kIpcOutputWidth);
  char reload[kIpcReloadWidth + 1];
  ASSERT_EQ(ipc_read_reload(m.data(), reload), 0);
  EXPECT_EQ(std::strlen(reload), kIpcReloadWidth);
  char dereg[kIpcCmdWidth + 1];
  ASSERT_EQ(ipc_read_deregister(m.data(), dereg), 0);
  EXPECT_EQ(std::strlen(dereg), kIpcCmdWidth);

  ipcRegisterBody body;
  ASSERT_EQ(ipc_read_register(m.data(), &body), 0);
  EXPECT_EQ(std::strlen(body.cmd), kIpcCmdWidth);
  EXPECT_EQ(std::strlen(body.descr), kIpcDescrWidth);
  EXPECT_EQ(std::strlen(body.help), kIpcHelpWidth);
  EXPECT_EQ(std::strlen(body.alias), kIpcAliasWidth);
  EXPECT_EQ(std::strlen(body.handlerName), kIpcHandlerNameWidth);

  // The argument count comes from the peer: slots are read only up to 18, never from
  // a negative count, and each at most 48 characters.
  for (int argc : {-5, 0, 3, 1000}) {
    Message c(kIpcMessageSize, 'q');
    ipc_build_command(c.data(), "x", 0, nullptr, 0);
    c[0x37C] = static_cast<uint8_t>(static_cast<uint32_t>(argc) >> 24);
    c[0x37D] = static_cast<uint8_t>(static_cast<uint32_t>(argc) >> 16);
    c[0x37E] = static_cast<uint8_t>(static_cast<uint32_t>(argc) >> 8);
    c[0x37F] = static_cast<uint8_t>(argc);
    ipcCommandBody got;
    ASSERT_EQ(ipc_read_command(c.data(), &got), 0);
    EXPECT_EQ(got.argc, argc);
    for (int i = 0; i < 18; ++i) EXPECT_EQ(std::strlen(got.args[i]), i < argc ? kIpcArgWidth : 0u) << argc;
  }

  EXPECT_EQ(ipc_read_command(m.data(), nullptr), -1);
  EXPECT_EQ(ipc_read_output(m.data(), nullptr), -1);
  EXPECT_EQ(ipc_read_reload(m.data(), nullptr), -1);
  EXPECT_EQ(ipc_read_register(m.data(), nullptr), -1);
  EXPECT_EQ(ipc_read_deregister(m.data(), nullptr), -1);
}

}  // namespace
