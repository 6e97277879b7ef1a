// zelhandler: an example external command handler for the debug shell. It listens on
// a local stream socket (a phone path) and serves every connection the shell makes:
//   - on each new connection it registers the commands given with -c;
//   - it answers each command message with an output message "NAME: LINE\n" (NAME
//     the socket's base name), and when the line's last word is "reload" it then asks
//     the shell to reload its commands and registers its own ones again;
//   - lines on its standard input make it send messages of its own:
//       output [TEXT]          output TEXT and a line end (nothing for no TEXT)
//       reload                 a reload request
//       register CMD|DESCR|HELP|ALIAS|HANDLER   (fields may be empty or missing)
//       deregister CMD
//       type N                 a message of type N
//       partial N              the first N bytes of an output message, then close
//       close                  closes the connections
//       stall / resume         stops / restarts reading the connections
//       repeat N LINE          LINE, N times
//       quit                   ends the handler
//     each answered with "ok" on its standard output.
// Its standard output reports "listening PATH", then "connected", "hangup" and one
// "command LINE|ARGC|NEGATED[|ARG]..." line per command message.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "ipc_msg.h"
#include "plat/root.h"
#include "plat/getopt.h"
#include "zel/localbind.h"
#include "zel/procentry.h"

namespace handler {
namespace {

using namespace tarnel;

struct Client {
  int fd;
  std::string pending;
};

std::string g_socket;        // our phone path
std::string g_name;          // its base name
std::vector<std::string> g_commands;  // "cmd|descr|help[|alias]" registered on connect
std::vector<Client> g_clients;
bool g_stalled = false;

void say(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void sendTo(int fd, const uint8_t* message, size_t length = kIpcMessageSize) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::send(fd, message + done, length - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// To every connection, or to one.
void sendAll(const uint8_t* message, size_t length = kIpcMessageSize, int only = -1) {
  for (Client& c : g_clients)
    if (only < 0 || c.fd == only) sendTo(c.fd, message, length);
}

void closeAll() {
  for (Client& c : g_clients) ::close(c.fd);
  g_clients.clear();
}

std::vector<std::string> splitBars(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    size_t bar = text.find('|', at);
    out.push_back(text.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
    if (bar == std::string::npos) return out;
    at = bar + 1;
  }
}

void copyField(char* to, size_t size, const std::vector<std::string>& fields, size_t i) {
  std::snprintf(to, size, "%s", i < fields.size() ? fields[i].c_str() : "");
}

// "CMD|DESCR|HELP|ALIAS|HANDLER" as a register message.
void sendRegister(const std::string& row, int only = -1) {
  std::vector<std::string> f = splitBars(row);
  ipcRegisterBody body{};
  copyField(body.cmd, sizeof body.cmd, f, 0);
  copyField(body.descr, sizeof body.descr, f, 1);
  copyField(body.help, sizeof body.help, f, 2);
  copyField(body.alias, sizeof body.alias, f, 3);
  copyField(body.handlerName, sizeof body.handlerName, f, 4);
  uint8_t message[kIpcMessageSize] = {};
  sendAll(ipc_build_register(message, body), kIpcMessageSize, only);
}

// Our -c commands, served by us: HANDLER is our own socket path.
void registerOwn(int only = -1) {
  for (const std::string& c : g_commands) {
    std::vector<std::string> f = splitBars(c);
    f.resize(4);
    sendRegister(f[0] + "|" + f[1] + "|" + f[2] + "|" + f[3] + "|" + g_socket, only);
  }
}

void sendOutput(const std::string& text, int only = -1) {
  uint8_t message[kIpcMessageSize] = {};
  sendAll(ipc_build_output(message, text.c_str()), kIpcMessageSize, only);
}

void sendReload(int only = -1) {
  uint8_t message[kIpcMessageSize] = {};
  sendAll(ipc_build_reload(message, "commands changed"), kIpcMessageSize, only);
}

void control(const std::string& line) {
  std::string word = line.substr(0, line.find(' '));
  std::string rest = line.size() > word.size() ? line.substr(word.size() + 1) : "";
  uint8_t message[kIpcMessageSize] = {};
  if (word == "output") {
    sendOutput(rest.empty() ? "" : rest + "\n");
  } else if (word == "reload") {
    sendReload();
  } else if (word == "register") {
    sendRegister(rest);
  } else if (word == "deregister") {
    sendAll(ipc_build_deregister(message, rest.c_str()));
  } else if (word == "type") {
    ipc_build_output(message, "a message of another type\n");
    message[0] = message[1] = message[2] = 0;
    message[3] = static_cast<uint8_t>(std::atoi(rest.c_str()));
    sendAll(message);
  } else if (word == "partial") {
    size_t n = std::strtoul(rest.c_str(), nullptr, 10);
    sendAll(ipc_build_output(message, "cut short\n"), n < kIpcMessageSize ? n : kIpcMessageSize);
    closeAll();
  } else if (word == "close") {
    closeAll();
  } else if (word == "stall") {
    g_stalled = true;
  } else if (word == "resume") {
    g_stalled = false;
  } else if (word == "repeat") {
    size_t sp = rest.find(' ');
    int times = std::atoi(rest.substr(0, sp).c_str());
    std::string again = sp == std::string::npos ? "" : rest.substr(sp + 1);
    for (int i = 0; i < times; ++i) control(again);
    return;
  } else if (word == "quit") {
    closeAll();
    ::unlink(plat::path(g_socket).c_str());
    say("ok");
    std::exit(0);
  }
  say("ok");
}

// Answers on the connection the command came in on.
void serveCommand(int fd, const uint8_t* message) {
  ipcCommandBody cmd;
  ipc_read_command(message, &cmd);
  std::string event = std::string("command ") + cmd.line + "|" + std::to_string(cmd.argc) + "|" +
                      std::to_string(cmd.negated);
  for (int i = 0; i < cmd.argc && i < static_cast<int>(kIpcArgSlots); ++i) event += std::string("|") + cmd.args[i];
  say(event);
  std::string line = cmd.line;
  sendOutput(g_name + ": " + line + "\n", fd);
  size_t last = line.find_last_of(' ');
  if (line.substr(last == std::string::npos ? 0 : last + 1) == "reload") {
    sendReload(fd);
    registerOwn(fd);
  }
}

// Reads what a connection has; false when it has ended.
bool readClient(Client& c) {
  char buf[4096];
  ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) return false;
  c.pending.append(buf, static_cast<size_t>(n));
  while (c.pending.size() >= kIpcMessageSize) {
    std::string message = c.pending.substr(0, kIpcMessageSize);
    c.pending.erase(0, kIpcMessageSize);
    const auto* bytes = reinterpret_cast<const uint8_t*>(message.data());
    if (ipc_message_type(bytes) == IPC_COMMAND) serveCommand(c.fd, bytes);
  }
  return true;
}

int listenOn(const std::string& phonePath) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (zel::localbind(fd, phonePath.c_str()) != 0 || ::listen(fd, 8) != 0) {
    if (errno == ENAMETOOLONG)
      std::fprintf(stderr, "zelhandler: %s: socket path too long\n", phonePath.c_str());
    else
      std::fprintf(stderr, "zelhandler: %s: %s\n", phonePath.c_str(), std::strerror(errno));
    ::close(fd);
    return -1;
  }
  return fd;
}

int usage() {
  std::fprintf(stderr, "usage: zelhandler [-c 'command|description|help'] ... socket\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv, char**) {
  int ch;
  while ((ch = zel::getopt(argc, argv, "c:")) != -1) {
    if (ch != 'c') return usage();
    g_commands.emplace_back(zel::optarg);
  }
  if (zel::optind != argc - 1) return usage();
  g_socket = argv[zel::optind];
  g_name = g_socket.substr(g_socket.find_last_of('/') + 1);
  int listener = listenOn(g_socket);
  if (listener < 0) return 1;
  say("listening " + g_socket);

  bool input = true;
  std::string typed;
  for (;;) {
    std::vector<struct pollfd> fds = {{listener, POLLIN, 0}, {input ? 0 : -1, POLLIN, 0}};
    for (const Client& c : g_clients) fds.push_back({g_stalled ? -1 : c.fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    if (fds[0].revents & POLLIN) {
      int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        g_clients.push_back({fd, {}});
        say("connected");
        registerOwn(fd);
      }
    }
    for (size_t i = g_clients.size(); i-- > 0;) {
      if (i + 2 >= fds.size() || fds[i + 2].revents == 0) continue;
      if (!readClient(g_clients[i])) {
        ::close(g_clients[i].fd);
        g_clients.erase(g_clients.begin() + static_cast<long>(i));
        say("hangup");
      }
    }
    if (input && (fds[1].revents & (POLLIN | POLLHUP))) {
      char buf[4096];
      ssize_t n = ::read(0, buf, sizeof buf);
      if (n <= 0) {
        input = false;  // run on without a controller (the demo)
        continue;
      }
      typed.append(buf, static_cast<size_t>(n));
      size_t nl;
      while ((nl = typed.find('\n')) != std::string::npos) {
        std::string line = typed.substr(0, nl);
        typed.erase(0, nl + 1);
        control(line);
      }
    }
  }
}

}  // namespace handler

ZEL_PROGRAM("zelhandler", handler::main)
