// The debug shell's connections to its external command handlers: one local stream
// connection per handler socket path, kept in a table of at most 20, and one receive
// thread per connected socket that hands what the handler sends to the engine.
//
// Everything here runs under the engine lock: the main thread's calls come through
// the engine, and a receive thread takes the lock for each message it handles. The
// lock is never held while a receive thread waits for data.
//
// Lifetimes. The table owns the connection records. Each connected socket belongs to
// its receive thread (together with the buffer it reads into) from the moment the
// thread starts: releasing a record, or reconnecting it, only shuts that socket down
// and lets go of it; the thread then ends on its own and closes it. So no record is
// ever freed while a thread reads through it, a shut-down of the engine from inside a
// receive thread (a failed reload) is safe, and every record and socket is released
// exactly once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "ipc_msg.h"

namespace tarnel {

enum : int {
  IPC_UNCONNECTED = 1,
  IPC_CONNECTED = 3,
};

constexpr uint32_t kIpcBuckets = 20;
constexpr uint32_t kIpcConnectionsMax = 20;
// The phone's socket address path field; a path must fit it with its terminator.
constexpr size_t kIpcPathField = 104;
// How long a send may wait for a handler that does not read.
constexpr int kIpcSendWaitMs = 1000;

struct ipcReceiver;

struct ipcConnection {
  int fd = -1;
  int state = IPC_UNCONNECTED;
  uint8_t sendBuffer[kIpcMessageSize];  // the main thread's only
  std::string handlerPath;              // the handler's socket path, the table's key
  ipcReceiver* receiver = nullptr;      // the thread reading fd, while there is one
};

// Sum of position (from 1) times character (unsigned) of the key; -1 for none.
int ipc_hash_key(const char* key);
int ipc_compare_key(const char* a, const char* b);

// The shell's end of a handler's connection: "tarnel2" and the base name of the
// handler path (its first 32 characters), and the phone path it is bound to.
std::string ipc_local_name(const char* handlerPath);
std::string ipc_local_path(const std::string& localName);

int ipc_init_connections();
void ipc_cleanup_connections();
ipcConnection* ipc_find_connection(const char* handlerPath);
// The socket of the path's connection (made when there is none yet), or -1.
int ipc_open_connection(const char* handlerPath);
// Sends one 2048-byte message, connecting again first when the connection is down:
// 0 (also when the write fails: that is reported and the next send reconnects), or -1.
int ipc_send(ipcConnection* conn, const uint8_t* message);
void ipc_close_connection(ipcConnection* conn);
// Writes all bytes within kIpcSendWaitMs, never raising a broken-pipe signal: 0, or -1
// with errno (ETIMEDOUT when the peer did not take them in time).
int ipc_write(int fd, const uint8_t* bytes, size_t length);
int ipc_bind_local(int fd, const char* localName);
void ipc_unlink_local(const char* localName);

// The engine's hand-off of a command (its IpcSeam.sendCommand): a UI status code, or
// -1 when the handler cannot be reached. A line longer than a COMMAND carries is
// refused with UI_BAD_ARGS.
int ipc_send_command(ipcConnection* conn, const char* line, int argc, char* const* argv, int negated);
bool ipc_is_connected(const ipcConnection* conn);

// Installs the connections as the engine's IPC seam.
void ipc_install();

// Receive threads that have not ended yet (tests wait for them).
int ipc_receivers();

}  // namespace tarnel
