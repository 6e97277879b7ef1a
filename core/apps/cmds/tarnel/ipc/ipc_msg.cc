/*
 * Translates between in-memory values and the fixed-layout message buffer, in both directions.
 * Each builder stamps the header first and then places its fields at their offsets; the matching
 * reader picks the same offsets apart again. No state is kept between calls and no lengths are
 * checked, so the caller must supply buffers of full message size. Readers don't look at the type
 * word, so a receiver has to choose the reader from ipc_message_type first.
 */
#include "ipc_msg.h"

#include <cstring>

#include "plat/be.h"

namespace tarnel {
namespace {

void header(uint8_t* buffer, int32_t type) {
  plat::putBe32(buffer + kIpcTypeAt, static_cast<uint32_t>(type));
  plat::putBe32(buffer + kIpcBodyAddressAt, 0);
}

// A text and its terminator, cut to fit; the bytes after the terminator stay.
void putTerminated(uint8_t* field, size_t width, const char* text) {
  if (text == nullptr) return;
  // One byte of the width is held back for the terminator: an 80-byte field takes at most 79
  // characters.
  size_t n = ::strnlen(text, width - 1);
  std::memcpy(field, text, n);
  field[n] = 0;
}

// An argument slot: a text as long as the slot fills it with no terminator.
void putSlot(uint8_t* field, size_t width, const char* text) {
  // Unlike putTerminated, a null text still writes a terminator here, so the slot reads back as
  // empty instead of showing an argument left from an earlier message in a reused buffer.
  size_t n = 0;
  if (text != nullptr) {
    n = ::strnlen(text, width);
    std::memcpy(field, text, n);
  }
  if (n < width) field[n] = 0;
}

}  // namespace

int32_t ipc_message_type(const uint8_t* message) { return plat::getBe32s(message + kIpcTypeAt); }

uint8_t* ipc_build_command(uint8_t* buffer, const char* line, int argc, const char* const* args, int negated) {
  header(buffer, IPC_COMMAND);
  putTerminated(buffer + kIpcLineAt, kIpcLineWidth, line);
  // The count goes out uncapped although the slots are limited: with argc 20, the word says 20
  // while only 18 arguments are carried.
  plat::putBe32(buffer + kIpcArgcAt, static_cast<uint32_t>(argc));
  plat::putBe32(buffer + kIpcNegatedAt, static_cast<uint32_t>(negated));
  int slots = argc < static_cast<int>(kIpcArgSlots) ? argc : static_cast<int>(kIpcArgSlots);
  for (int i = 0; i < slots && args != nullptr; ++i)
    putSlot(buffer + kIpcArgsAt + static_cast<size_t>(i) * kIpcArgWidth, kIpcArgWidth, args[i]);
  return buffer;
}

uint8_t* ipc_build_output(uint8_t* buffer, const char* text) {
  header(buffer, IPC_OUTPUT);
  putTerminated(buffer + kIpcBodyAt, kIpcOutputWidth, text);
  return buffer;
}

uint8_t* ipc_build_reload(uint8_t* buffer, const char* text) {
  header(buffer, IPC_RELOAD);
  putTerminated(buffer + kIpcBodyAt, kIpcReloadWidth, text);
  return buffer;
}

uint8_t* ipc_build_register(uint8_t* buffer, const ipcRegisterBody& body) {
  header(buffer, IPC_REGISTER);
  putTerminated(buffer + kIpcCmdAt, kIpcCmdWidth, body.cmd);
  // A text that fills its array in the body loses characters here: a 48-character alias is sent as
  // 47 and a terminator.
  putTerminated(buffer + kIpcDescrAt, kIpcDescrWidth, body.descr);
  putTerminated(buffer + kIpcHelpAt, kIpcHelpWidth, body.help);
  putTerminated(buffer + kIpcAliasAt, kIpcAliasWidth, body.alias);
  putTerminated(buffer + kIpcHandlerNameAt, kIpcHandlerNameWidth, body.handlerName);
  return buffer;
}

uint8_t* ipc_build_deregister(uint8_t* buffer, const char* command) {
  header(buffer, IPC_DEREGISTER);
  putTerminated(buffer + kIpcCmdAt, kIpcCmdWidth, command);
  return buffer;
}

int ipc_read_command(const uint8_t* message, ipcCommandBody* out) {
  if (out == nullptr) return -1;
  plat::getText(out->line, message + kIpcLineAt, kIpcLineWidth);
  out->argc = plat::getBe32s(message + kIpcArgcAt);
  out->negated = plat::getBe32s(message + kIpcNegatedAt);
  for (size_t i = 0; i < kIpcArgSlots; ++i) {
    // The index is compared as a signed 64-bit value, so a negative count from the peer empties
    // every slot; an unsigned comparison would turn it into a huge count. A count above 18 is
    // harmless to this loop, but out->argc keeps it, so callers must bound their own walk over
    // args.
    if (static_cast<int64_t>(i) < out->argc)
      plat::getText(out->args[i], message + kIpcArgsAt + i * kIpcArgWidth, kIpcArgWidth);
    else
      out->args[i][0] = '\0';
  }
  return 0;
}

int ipc_read_output(const uint8_t* message, char* text) {
  if (text == nullptr) return -1;
  plat::getText(text, message + kIpcBodyAt, kIpcOutputWidth);
  return 0;
}

int ipc_read_reload(const uint8_t* message, char* text) {
  if (text == nullptr) return -1;
  plat::getText(text, message + kIpcBodyAt, kIpcReloadWidth);
  return 0;
}

int ipc_read_register(const uint8_t* message, ipcRegisterBody* out) {
  if (out == nullptr) return -1;
  plat::getText(out->cmd, message + kIpcCmdAt, kIpcCmdWidth);
  plat::getText(out->descr, message + kIpcDescrAt, kIpcDescrWidth);
  plat::getText(out->help, message + kIpcHelpAt, kIpcHelpWidth);
  plat::getText(out->alias, message + kIpcAliasAt, kIpcAliasWidth);
  plat::getText(out->handlerName, message + kIpcHandlerNameAt, kIpcHandlerNameWidth);
  return 0;
}

int ipc_read_deregister(const uint8_t* message, char* command) {
  if (command == nullptr) return -1;
  plat::getText(command, message + kIpcCmdAt, kIpcCmdWidth);
  return 0;
}

}  // namespace tarnel
