#include "ipc.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "console.h"
#include "engine.h"
#include "ipc_hash.h"
#include "plat/root.h"
#include "seams.h"
#include "tree.h"
#include "ui.h"
#include "zel/localbind.h"

namespace tarnel {

// One connected socket and what its receive thread needs; the thread owns it.
struct ipcReceiver {
  int fd;
  ipcConnection* conn;  // the record it reads for; null once the record let go of it
  uint8_t recvBuffer[kIpcMessageSize];
};

namespace {

constexpr char kLocalDir[] = "/usr/tmp/";
constexpr char kLocalPrefix[] = "tarnel2";
constexpr size_t kLocalBaseMax = 32;

hashTable<ipcConnection>* connectionTable = nullptr;
std::atomic<int> liveReceivers{0};

void releaseConnection(ipcConnection* conn) { ipc_close_connection(conn); }

// A path the phone's address field and the host's both hold.
bool usablePath(const char* path) {
  struct sockaddr_un addr;
  socklen_t len;
  return path != nullptr && path[0] != '\0' && std::strlen(path) < kIpcPathField &&
         zel::localaddr(path, &addr, &len) == 0;
}

int connectTo(int fd, const std::string& handlerPath) {
  struct sockaddr_un addr;
  socklen_t len;
  if (zel::localaddr(handlerPath.c_str(), &addr, &len) != 0) return -1;
  return ::connect(fd, reinterpret_cast<struct sockaddr*>(&addr), len);
}

// A stream socket whose connect cannot hang on a handler that stopped accepting.
int newSocket() {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  struct timeval wait = {kIpcSendWaitMs / 1000, (kIpcSendWaitMs % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  return fd;
}

// The record gives up its socket: one that a receive thread reads is shut down (which
// wakes the thread) and left to that thread to close; any other is closed here.
void letGoOfSocket(ipcConnection* conn) {
  if (conn->receiver != nullptr) {
    ::shutdown(conn->fd, SHUT_RDWR);
    conn->receiver->conn = nullptr;
    conn->receiver = nullptr;
  } else if (conn->fd >= 0) {
    ::close(conn->fd);
  }
  conn->fd = -1;
}

// Reads one whole message; false at the end of the connection, an error, or a
// message cut short by either.
bool readMessage(int fd, uint8_t* buffer) {
  size_t got = 0;
  while (got < kIpcMessageSize) {
    ssize_t n = ::recv(fd, buffer + got, kIpcMessageSize - got, 0);
    if (n > 0)
      got += static_cast<size_t>(n);
    else if (n < 0 && errno == EINTR)
      continue;
    else
      return false;
  }
  return true;
}

const char* orNull(const char* text) { return text[0] != '\0' ? text : nullptr; }

void handleMessage(const uint8_t* message) {
  switch (ipc_message_type(message)) {
    case IPC_OUTPUT: {
      char text[kIpcOutputWidth + 1];
      ipc_read_output(message, text);
      if (text[0] != '\0') debug_ui_print("%s", text);
      break;
    }
    case IPC_RELOAD: {
      char text[kIpcReloadWidth + 1];
      ipc_read_reload(message, text);
      debug_ui_changeNotification();
      break;
    }
    case IPC_REGISTER: {
      // An empty field is an absent one, as a missing field of a commands file is; a
      // refused registration is dropped without a word.
      ipcRegisterBody body;
      ipc_read_register(message, &body);
      debug_ui_register_command(body.cmd[0] != '\0' ? body.cmd : nullptr, orNull(body.descr), orNull(body.help),
                                orNull(body.alias), nullptr, orNull(body.handlerName));
      break;
    }
    case IPC_DEREGISTER: {
      char command[kIpcCmdWidth + 1];
      ipc_read_deregister(message, command);
      debug_ui_deregister_command(orNull(command));
      break;
    }
    default:
      break;
  }
}

// Under the lock, at the end of the thread's socket: a record still attached leaves
// the table and is released (with the socket); otherwise only the socket is closed.
void endReceiver(ipcReceiver* rx) {
  if (ipcConnection* conn = rx->conn) {
    conn->receiver = nullptr;
    rx->conn = nullptr;
    if (hash_find(connectionTable, conn->handlerPath.c_str()) == conn)
      hash_remove(connectionTable, conn->handlerPath.c_str());
    ipc_close_connection(conn);
  } else {
    ::close(rx->fd);
  }
  delete rx;
  --liveReceivers;
}

void* ipc_receive_thread(void* arg) {
  auto* rx = static_cast<ipcReceiver*>(arg);
  for (;;) {
    bool whole = readMessage(rx->fd, rx->recvBuffer);
    EngineLock hold(engineLock());
    if (!whole || rx->conn == nullptr) {
      endReceiver(rx);
      return nullptr;
    }
    handleMessage(rx->recvBuffer);
  }
}

// Starts the receive thread of a connected record. Signals stay with the main thread,
// whose prompt loop serves them.
bool startReceiver(ipcConnection* conn) {
  auto* rx = new (std::nothrow) ipcReceiver;
  if (rx == nullptr) return false;
  rx->fd = conn->fd;
  rx->conn = conn;
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, ipc_receive_thread, rx);
  pthread_attr_destroy(&attr);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (rc != 0) {
    delete rx;
    return false;
  }
  conn->receiver = rx;
  ++liveReceivers;
  return true;
}

// A fresh socket for the record, bound to its local name and connected: a stream
// socket that was connected once cannot connect again.
bool reconnect(ipcConnection* conn) {
  letGoOfSocket(conn);
  conn->fd = newSocket();
  if (conn->fd < 0) return false;
  std::string local = ipc_local_name(conn->handlerPath.c_str());
  if (ipc_bind_local(conn->fd, local.c_str()) != 0) return false;
  return connectTo(conn->fd, conn->handlerPath) == 0;
}

}  // namespace

int ipc_hash_key(const char* key) {
  if (key == nullptr) return -1;
  uint32_t sum = 0, position = 1;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(key); *p != 0; ++p, ++position)
    sum += position * *p;
  return static_cast<int32_t>(sum);
}

int ipc_compare_key(const char* a, const char* b) {
  return a != nullptr && b != nullptr && std::strcmp(a, b) == 0 ? 1 : 0;
}

std::string ipc_local_name(const char* handlerPath) {
  const char* slash = std::strrchr(handlerPath, '/');
  std::string_view base = slash != nullptr ? slash + 1 : handlerPath;
  return kLocalPrefix + std::string(base.substr(0, kLocalBaseMax));
}

std::string ipc_local_path(const std::string& localName) { return kLocalDir + localName; }

int ipc_bind_local(int fd, const char* localName) { return zel::localbind(fd, ipc_local_path(localName).c_str()); }

void ipc_unlink_local(const char* localName) { ::unlink(plat::path(ipc_local_path(localName)).c_str()); }

int ipc_init_connections() {
  if (connectionTable == nullptr)
    connectionTable = hash_create<ipcConnection>(kIpcBuckets, ipc_hash_key, ipc_compare_key, releaseConnection,
                                                 kIpcConnectionsMax);
  return connectionTable != nullptr ? 0 : -1;
}

void ipc_cleanup_connections() {
  hash_destroy(connectionTable);
  connectionTable = nullptr;
}

ipcConnection* ipc_find_connection(const char* handlerPath) {
  if (handlerPath == nullptr) return nullptr;
  return hash_find(connectionTable, handlerPath);
}

int ipc_open_connection(const char* handlerPath) {
  if (!usablePath(handlerPath)) {
    debug_ui_print("Null or Invalid Serv Sock Address\n");
    return -1;
  }
  if (ipcConnection* have = hash_find(connectionTable, handlerPath)) return have->fd;

  auto* conn = new (std::nothrow) ipcConnection();
  if (conn == nullptr) return -1;
  int fd = newSocket();
  if (fd < 0) {
    delete conn;
    return -1;
  }
  std::string local = ipc_local_name(handlerPath);
  if (ipc_bind_local(fd, local.c_str()) != 0) {
    ipc_unlink_local(local.c_str());
    debug_ui_print("Bind Failed for %s\n", local.c_str());
    ::close(fd);
    delete conn;
    return -1;
  }
  conn->fd = fd;
  conn->handlerPath = handlerPath;
  if (hash_insert(connectionTable, handlerPath, conn) != 0) {
    ipc_close_connection(conn);
    return -1;
  }
  if (connectTo(fd, conn->handlerPath) != 0) {
    // Kept: the handler may not be running yet; the first command connects.
    conn->state = IPC_UNCONNECTED;
    return fd;
  }
  conn->state = IPC_CONNECTED;
  if (!startReceiver(conn)) {
    hash_remove(connectionTable, handlerPath);
    ipc_close_connection(conn);
    return -1;
  }
  return fd;
}

int ipc_send(ipcConnection* conn, const uint8_t* message) {
  if (conn == nullptr) return -1;
  if (conn->state == IPC_UNCONNECTED) {
    if (!reconnect(conn)) {
      debug_ui_print("Unable to establish IPC connection to handler\n");
      return -1;
    }
    conn->state = IPC_CONNECTED;
    if (!startReceiver(conn)) {
      hash_remove(connectionTable, conn->handlerPath.c_str());
      ipc_close_connection(conn);
      return -1;
    }
  }
  if (ipc_write(conn->fd, message, kIpcMessageSize) != 0) {
    debug_ui_print("locals: tarnel Tx failure, errno = %s\n", std::strerror(errno));
    conn->state = IPC_UNCONNECTED;
  }
  return 0;
}

void ipc_close_connection(ipcConnection* conn) {
  if (conn == nullptr) return;
  letGoOfSocket(conn);
  if (!conn->handlerPath.empty()) ipc_unlink_local(ipc_local_name(conn->handlerPath.c_str()).c_str());
  delete conn;
}

int ipc_write(int fd, const uint8_t* bytes, size_t length) {
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::milliseconds(kIpcSendWaitMs);
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::send(fd, bytes + done, length - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      errno = ETIMEDOUT;
      return -1;
    }
    struct pollfd p = {fd, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return -1;
  }
  return 0;
}

int ipc_send_command(ipcConnection* conn, const char* line, int argc, char* const* argv, int negated) {
  if (conn == nullptr) return -1;
  if (line != nullptr && std::strlen(line) > kIpcLineMax) return UI_BAD_ARGS;
  ipc_build_command(conn->sendBuffer, line, argc, argv, negated);
  return ipc_send(conn, conn->sendBuffer);
}

bool ipc_is_connected(const ipcConnection* conn) { return conn != nullptr && conn->state == IPC_CONNECTED; }

void ipc_install() {
  IpcSeam seam;
  seam.initConnections = ipc_init_connections;
  seam.openConnection = ipc_open_connection;
  seam.findConnection = ipc_find_connection;
  seam.isConnected = ipc_is_connected;
  seam.sendCommand = ipc_send_command;
  seam.cleanupConnections = ipc_cleanup_connections;
  debug_ui_set_ipc(seam);
}

int ipc_receivers() { return liveReceivers.load(); }

}  // namespace tarnel
