// The messages between the debug shell and its external command handlers: every one
// exactly 2048 bytes, integers big-endian 32-bit, texts in fixed fields at fixed
// offsets. The shell sends COMMAND and reads the other four; a handler does the
// reverse. Both sides use this one codec.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tarnel {

constexpr size_t kIpcMessageSize = 2048;

// Message types (the word at offset 0).
enum : int32_t {
  IPC_COMMAND = 1,
  IPC_OUTPUT = 2,
  IPC_RELOAD = 3,
  IPC_REGISTER = 4,
  IPC_DEREGISTER = 5,
};

// Field offsets and widths.
constexpr size_t kIpcTypeAt = 0;
constexpr size_t kIpcBodyAddressAt = 4;
constexpr size_t kIpcBodyAt = 8;
constexpr size_t kIpcBodySize = kIpcMessageSize - kIpcBodyAt;  // 2040

constexpr size_t kIpcLineAt = 8, kIpcLineWidth = 884;
constexpr size_t kIpcArgcAt = 0x37C;
constexpr size_t kIpcArgsAt = 0x380, kIpcArgWidth = 48, kIpcArgSlots = 18;
constexpr size_t kIpcNegatedAt = 0x6E0;
constexpr size_t kIpcCommandBodySize = kIpcNegatedAt + 4 - kIpcBodyAt;  // 1756

constexpr size_t kIpcOutputWidth = kIpcBodySize;
constexpr size_t kIpcReloadWidth = 80;

constexpr size_t kIpcCmdAt = 8, kIpcCmdWidth = 882;
constexpr size_t kIpcDescrAt = 0x37A, kIpcDescrWidth = 55;
constexpr size_t kIpcHelpAt = 0x3B1, kIpcHelpWidth = 1024;
constexpr size_t kIpcAliasAt = 0x7B1, kIpcAliasWidth = 48;
constexpr size_t kIpcHandlerNameAt = 0x7E1, kIpcHandlerNameWidth = 31;

// The longest command line a COMMAND carries (its field holds the terminator too).
constexpr size_t kIpcLineMax = kIpcLineWidth - 1;

// A received COMMAND, each text terminated within its own array.
struct ipcCommandBody {
  char line[kIpcLineWidth + 1];
  int32_t argc;
  char args[kIpcArgSlots][kIpcArgWidth + 1];  // slots from argc on are empty
  int32_t negated;
};

// An IPC_REGISTER body; the builder cuts each text to fit its field with its
// terminator, the reader takes at most the field's width.
struct ipcRegisterBody {
  char cmd[kIpcCmdWidth + 1];
  char descr[kIpcDescrWidth + 1];
  char help[kIpcHelpWidth + 1];
  char alias[kIpcAliasWidth + 1];
  char handlerName[kIpcHandlerNameWidth + 1];
};

// The type word of a message.
int32_t ipc_message_type(const uint8_t* message);

// Builders write into a 2048-byte buffer and return it. They set the 8 header bytes
// (bodyAddress is always 0: an address in our memory means nothing to a peer) and the
// fields they are given, each text with its terminator; every other byte of the
// buffer stays as it was. A null text leaves its field alone.
//
// COMMAND: the first min(argc, 18) arguments go into their slots; one of 48
// characters fills its slot without a terminator. The line is cut to 883 characters.
uint8_t* ipc_build_command(uint8_t* buffer, const char* line, int argc, const char* const* args, int negated);
uint8_t* ipc_build_output(uint8_t* buffer, const char* text);
uint8_t* ipc_build_reload(uint8_t* buffer, const char* text);
uint8_t* ipc_build_register(uint8_t* buffer, const ipcRegisterBody& body);
uint8_t* ipc_build_deregister(uint8_t* buffer, const char* command);

// Readers copy a body out of a received message, every text bounded by its field's
// width (a field without terminator is taken whole): 0, or -1 for a null destination.
// Text destinations hold the field's width plus one byte.
int ipc_read_command(const uint8_t* message, ipcCommandBody* out);
int ipc_read_output(const uint8_t* message, char* text /* kIpcOutputWidth + 1 */);
int ipc_read_reload(const uint8_t* message, char* text /* kIpcReloadWidth + 1 */);
int ipc_read_register(const uint8_t* message, ipcRegisterBody* out);
int ipc_read_deregister(const uint8_t* message, char* command /* kIpcCmdWidth + 1 */);

}  // namespace tarnel
