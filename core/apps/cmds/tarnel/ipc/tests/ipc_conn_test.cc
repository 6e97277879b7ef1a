// The shell's side of the handler connections, in this process, against real
// zelhandler processes over real local stream sockets: the table, reconnection, what
// each message does, bounded sends, and the end of every receive thread and record
// (a failed reload on a receive thread, shut-down, handler churn).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "console_capture.h"
#include "ipc.h"
#include "ipc_support.h"
#include "tarnel.h"

namespace {

using namespace tarnel;
using ipc_test::eventually;
using ipc_test::Handler;
using tarnel_test::StdoutCapture;

template <class F>
auto locked(F f) {
  EngineLock hold(engineLock());
  return f();
}

class IpcConn : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineLock hold(engineLock());
    uiTraceMask = 0;
    ipc_install();
    debug_ui_set_shell({});
    debug_ui_hist_init();
    debug_ui_fuzzy_match_init();
    ASSERT_EQ(ipc_init_connections(), 0);
    ipcTableReady = 1;
  }
  void TearDown() override {
    locked([] { return debug_ui_exit(); });
    EXPECT_TRUE(eventually([] { return ipc_receivers() == 0; })) << ipc_receivers();
    EXPECT_EQ(shellSockets(), std::vector<std::string>{});
    debug_ui_set_ipc({});
    if (HasFailure()) std::fprintf(stderr, "--- standard output ---\n%s\n", out.all().c_str());
  }

  int open(const char* path) {
    return locked([&] { return ipc_open_connection(path); });
  }
  ipcConnection* find(const char* path) {
    return locked([&] { return ipc_find_connection(path); });
  }
  bool connected(const char* path) {
    return locked([&] { return ipc_is_connected(ipc_find_connection(path)); });
  }
  void external(const char* command, const char* path) {
    locked([&] { return tarnel_test::regExternal(command, path); });
  }
  // Hands a line without arguments to the path's connection.
  int send(const char* path, const std::string& line) {
    return locked([&] {
      char* noArgs[1] = {nullptr};
      return ipc_send_command(ipc_find_connection(path), line.c_str(), 0, noArgs, 0);
    });
  }
  int exec(const std::string& line) {
    return locked([&] {
      std::string buffer = line;
      buffer.resize(kLineBufferSize);
      return debug_ui_execute_command(buffer.data());
    });
  }
  commandNode* node(const char* text) {
    return locked([&] {
      char* t = ::strdup(text);
      commandNode* n = nullptr;
      int argc = 0, negated = 0;
      char* argv[kMaxTokens];
      int status = debug_ui_tree_search_for_command(&t, 0, &n, &argc, argv, &negated);
      std::free(t);
      return status == UI_OK && argc == 0 ? n : nullptr;  // words left over are arguments
    });
  }
  std::vector<std::string> shellSockets() const { return ipc_test::shellSockets(root); }

  kit::Root root;
  StdoutCapture out;
};

TEST_F(IpcConn, OneConnectionPerHandlerPath) {
  Handler h(root, "/usr/tmp/widgetd");
  int fd = open("/usr/tmp/widgetd");
  ASSERT_GE(fd, 0);
  EXPECT_EQ(open("/usr/tmp/widgetd"), fd);
  EXPECT_TRUE(h.expect("connected"));
  EXPECT_TRUE(connected("/usr/tmp/widgetd"));
  EXPECT_EQ(ipc_receivers(), 1);
  EXPECT_EQ(shellSockets(), std::vector<std::string>{"tarnel2widgetd"});
  // The command goes over that one connection: no second connect comes first.
  external("widget spin", "/usr/tmp/widgetd");
  exec("widget spin");
  EXPECT_EQ(h.event(), "command widget spin|0|0");
  EXPECT_TRUE(out.expect("widgetd: widget spin\n"));

  struct {
    const char* path;
    std::string local;
  } const names[] = {
      {"/usr/tmp/widgetd", "tarnel2widgetd"},
      {"widgetd", "tarnel2widgetd"},
      {"/a/b/", "tarnel2"},
      {"/x/0123456789abcdefghijklmnopqrstuvwxyz", "tarnel20123456789abcdefghijklmnopqrstuv"},
  };
  for (const auto& n : names) EXPECT_EQ(ipc_local_name(n.path), n.local) << n.path;
}

TEST_F(IpcConn, RefusedPaths) {
  // Null, empty, longer than the phone's address field, or longer than the host's.
  const std::string phoneTooLong = "/usr/tmp/" + std::string(95, 'p');  // 104
  const std::string hostTooLong = "/usr/tmp/" + std::string(91, 'h');   // 100 + the root
  for (const char* path : {static_cast<const char*>(nullptr), "", phoneTooLong.c_str(), hostTooLong.c_str()}) {
    EXPECT_EQ(open(path), -1);
    EXPECT_EQ(out.take(), "Null or Invalid Serv Sock Address\n");
    EXPECT_EQ(find(path), nullptr);
  }

  // The shell's socket name is taken by something it cannot remove.
  ASSERT_EQ(::mkdir(root.host("/usr/tmp/tarnel2busy").c_str(), 0755), 0);
  EXPECT_EQ(open("/usr/tmp/busy"), -1);
  EXPECT_EQ(out.take(), "Bind Failed for tarnel2busy\n");
  EXPECT_EQ(find("/usr/tmp/busy"), nullptr);
  external("busy go", "/usr/tmp/busy");
  EXPECT_EQ(exec("busy go"), UI_OK);
  EXPECT_EQ(out.take(),
            "Bind Failed for tarnel2busy\ncommand execution failed due to socket connection not established\n");
  ::rmdir(root.host("/usr/tmp/tarnel2busy").c_str());
}

TEST_F(IpcConn, HandlerStartedLateIsConnectedByTheFirstCommand) {
  ASSERT_GE(open("/usr/tmp/widgetd"), 0);  // kept, unconnected
  EXPECT_FALSE(connected("/usr/tmp/widgetd"));
  EXPECT_EQ(ipc_receivers(), 0);
  external("widget spin", "/usr/tmp/widgetd");
  EXPECT_EQ(exec("widget spin"), -1);
  EXPECT_EQ(out.take(), "Unable to establish IPC connection to handler\ncommand execution failed (cause = unknown)\n");

  Handler h(root, "/usr/tmp/widgetd");
  EXPECT_EQ(exec("widget spin fast \"a b\""), UI_OK);
  EXPECT_TRUE(h.expect("connected"));
  EXPECT_EQ(h.event(), "command widget spin fast \"a b\"|2|0|fast|a b");
  EXPECT_TRUE(out.expect("widgetd: widget spin fast \"a b\"\n"));
  EXPECT_TRUE(connected("/usr/tmp/widgetd"));
  EXPECT_EQ(ipc_receivers(), 1);
}

TEST_F(IpcConn, HandlerThatGoesAwayTakesItsConnection) {
  Handler h(root, "/usr/tmp/widgetd");
  external("widget spin", "/usr/tmp/widgetd");
  ASSERT_GE(open("/usr/tmp/widgetd"), 0);
  ASSERT_TRUE(h.expect("connected"));

  // A message cut short by the end of the connection is not taken.
  h.control("partial 100");
  EXPECT_TRUE(eventually([&] { return find("/usr/tmp/widgetd") == nullptr; }));
  EXPECT_TRUE(eventually([] { return ipc_receivers() == 0; }));
  EXPECT_EQ(shellSockets(), std::vector<std::string>{});
  EXPECT_EQ(out.take(), "");

  // The next command opens a new connection.
  EXPECT_EQ(exec("widget spin"), UI_OK);
  EXPECT_TRUE(h.expect("connected"));
  EXPECT_EQ(h.event(), "command widget spin|0|0");
  EXPECT_TRUE(out.expect("widgetd: widget spin\n"));
  h.control("close");
  EXPECT_TRUE(eventually([&] { return find("/usr/tmp/widgetd") == nullptr; }));
}

TEST_F(IpcConn, WhatEachMessageDoes) {
  root.write("/usr/local/tarnel_apps", "/etc/w.cmds|/usr/tmp/widgetd\n");
  root.write("/etc/w.cmds", " |widget|spin|Spin the widget\n");
  Handler h(root, "/usr/tmp/widgetd");
  ASSERT_GE(open("/usr/tmp/widgetd"), 0);
  ASSERT_TRUE(h.expect("connected"));

  h.control("output hello");
  EXPECT_TRUE(out.expect("hello\n"));
  // An empty output prints nothing, another type is dropped, refused registrations (one
  // names no handler, one no command) and an empty removal leave no trace; the
  // marker shows they were handled.
  h.control("output");
  h.control("type 9");
  h.control("register orphan cmd|d|h||");
  h.control("register ||||/usr/tmp/widgetd");
  h.control("deregister");
  h.control("output marker");
  EXPECT_TRUE(out.expect("marker\n"));
  EXPECT_EQ(out.all().substr(out.all().size() - 13), "hello\nmarker\n");
  EXPECT_EQ(node("orphan cmd"), nullptr);

  h.control("register show widget|Show the widget|Syntax: show widget||/usr/tmp/widgetd");
  h.control("register show gadget||||/usr/tmp/widgetd");  // empty fields are absent ones
  ASSERT_TRUE(eventually([&] { return node("show gadget") != nullptr; }));
  commandNode* widget = node("show widget");
  ASSERT_NE(widget, nullptr);
  EXPECT_STREQ(widget->descr, "Show the widget");
  EXPECT_STREQ(widget->helpText, "Syntax: show widget");
  EXPECT_STREQ(widget->ipcHandler, "/usr/tmp/widgetd");
  EXPECT_EQ(widget->aliasForCommand, nullptr);
  commandNode* gadget = node("show gadget");
  EXPECT_EQ(gadget->descr, nullptr);
  EXPECT_EQ(gadget->helpText, nullptr);
  EXPECT_EQ(gadget->aliasForCommand, nullptr);
  EXPECT_EQ(exec("show widget"), UI_OK);
  EXPECT_EQ(h.event(), "command show widget|0|0");

  h.control("deregister show widget");
  EXPECT_TRUE(eventually([&] { return node("show widget") == nullptr; }));
  EXPECT_NE(node("show gadget"), nullptr);

  // A reload rebuilds the tree from the plug-in files; the connection stays.
  ipcConnection* before = find("/usr/tmp/widgetd");
  h.control("reload");
  EXPECT_TRUE(eventually([&] { return node("widget spin") != nullptr; }));
  EXPECT_EQ(node("show gadget"), nullptr);
  EXPECT_EQ(find("/usr/tmp/widgetd"), before);
  EXPECT_EQ(ipc_receivers(), 1);
}

TEST_F(IpcConn, TwentyHandlersAtMost) {
  for (int i = 1; i <= 19; ++i) {
    std::string path = "/usr/tmp/h" + std::to_string(i);
    ASSERT_GE(open(path.c_str()), 0) << path;
  }
  Handler h(root, "/usr/tmp/h20");
  ASSERT_GE(open("/usr/tmp/h20"), 0);
  ASSERT_TRUE(h.expect("connected"));

  EXPECT_EQ(open("/usr/tmp/h21"), -1);
  EXPECT_EQ(out.take(), "Load Limit exceeded\n");
  EXPECT_EQ(find("/usr/tmp/h21"), nullptr);
  EXPECT_FALSE(root.exists("/usr/tmp/tarnel2h21"));

  // Room again once one of the twenty has gone away.
  h.control("close");
  EXPECT_TRUE(eventually([&] { return find("/usr/tmp/h20") == nullptr; }));
  EXPECT_GE(open("/usr/tmp/h21"), 0);
  EXPECT_EQ(out.take(), "");
  EXPECT_NE(find("/usr/tmp/h21"), nullptr);
}

// A handler that stops reading costs a send one bounded wait, then the connection is
// made afresh.
TEST_F(IpcConn, StuckHandlerCostsOneBoundedWait) {
  Handler h(root, "/usr/tmp/widgetd");
  ASSERT_GE(open("/usr/tmp/widgetd"), 0);
  ASSERT_TRUE(h.expect("connected"));
  h.control("stall");
  std::string printed;
  int sends = 0;
  for (; sends < 2000 && printed.empty(); ++sends) {
    auto start = std::chrono::steady_clock::now();
    int status = send("/usr/tmp/widgetd", "widget spin");
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(status, 0);
    ASSERT_LT(took, std::chrono::milliseconds(kIpcSendWaitMs + 1000));
    printed = out.take();
  }
  EXPECT_EQ(printed, "locals: tarnel Tx failure, errno = Connection timed out\n");
  EXPECT_FALSE(connected("/usr/tmp/widgetd"));

  // The next send connects again on a fresh socket; the old connection is shut.
  EXPECT_EQ(send("/usr/tmp/widgetd", "widget again"), 0);
  EXPECT_TRUE(connected("/usr/tmp/widgetd"));
  h.control("resume");
  EXPECT_TRUE(h.expect("command widget again|0|0", 10000));
  EXPECT_TRUE(eventually([] { return ipc_receivers() == 1; }));
}

// Writing to a handler that died before its receive thread noticed: reported, and the
// shell lives on (no broken-pipe signal).
TEST_F(IpcConn, DeadHandlerIsReportedNotFatal) {
  auto h = std::make_unique<Handler>(root, "/usr/tmp/widgetd");
  ASSERT_GE(open("/usr/tmp/widgetd"), 0);
  ASSERT_TRUE(h->expect("connected"));
  char* noArgs[1] = {nullptr};
  {
    EngineLock hold(engineLock());  // the receive thread cannot remove the connection
    h->kill();
    ipcConnection* conn = ipc_find_connection("/usr/tmp/widgetd");
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(ipc_send_command(conn, "widget spin", 0, noArgs, 0), 0);
    EXPECT_EQ(ipc_send_command(conn, "widget spin", 0, noArgs, 0), -1);  // reconnecting fails
  }
  std::string printed = out.take();
  const std::string unable = "Unable to establish IPC connection to handler\n";
  EXPECT_TRUE(printed == "locals: tarnel Tx failure, errno = Broken pipe\n" + unable ||
              printed == "locals: tarnel Tx failure, errno = Connection reset by peer\n" + unable)
      << printed;
  EXPECT_TRUE(eventually([] { return ipc_receivers() == 0; }));
}

TEST_F(IpcConn, OverLongLineIsRefused) {
  Handler h(root, "/usr/tmp/widgetd");
  ASSERT_GE(open("/usr/tmp/widgetd"), 0);
  ASSERT_TRUE(h.expect("connected"));
  std::string line(kIpcLineMax + 1, 'l');
  EXPECT_EQ(send("/usr/tmp/widgetd", line), UI_BAD_ARGS);
  line.pop_back();
  EXPECT_EQ(send("/usr/tmp/widgetd", line), 0);
  EXPECT_EQ(h.event(), "command " + line + "|0|0");
}

// A reload that fails on a receive thread shuts the engine down from that thread: every
// connection, its own included, is closed and released, and every thread ends.
TEST_F(IpcConn, FailedReloadOnAReceiveThread) {
  Handler a(root, "/usr/tmp/a");
  Handler b(root, "/usr/tmp/b");
  ASSERT_GE(open("/usr/tmp/a"), 0);
  ASSERT_GE(open("/usr/tmp/b"), 0);
  ASSERT_TRUE(a.expect("connected"));
  ASSERT_TRUE(b.expect("connected"));
  root.write("/usr/local/tarnel_apps", "/etc/a.cmds|/usr/tmp/a\n");
  root.write("/etc/a.cmds", " |widget|spin|" + std::string(60, 'd') + "\n");

  a.control("reload");
  EXPECT_TRUE(out.expect("command initialization error (cause = description is too long or too short)\n"));
  EXPECT_TRUE(eventually([] { return ipc_receivers() == 0; }));
  EXPECT_TRUE(a.expect("hangup"));
  EXPECT_TRUE(b.expect("hangup"));
  EXPECT_EQ(shellSockets(), std::vector<std::string>{});
  EXPECT_EQ(locked([] { return ipcTableReady; }), 0);
  EXPECT_EQ(find("/usr/tmp/a"), nullptr);

  // The main thread can start over.
  ASSERT_EQ(locked([] { return ipc_init_connections(); }), 0);
  EXPECT_GE(open("/usr/tmp/b"), 0);
  EXPECT_TRUE(b.expect("connected"));
}

// Handlers that talk all at once, reload, register, go away and come back, while the
// main thread sends commands and shuts everything down and starts again. Run under
// ThreadSanitizer by make tsan.
TEST_F(IpcConn, HandlerChurn) {
  const int kHandlers = 4;
  std::string master;
  std::vector<std::unique_ptr<Handler>> hs;
  for (int i = 0; i < kHandlers; ++i) {
    std::string n = std::to_string(i);
    master += "/etc/h" + n + ".cmds|/usr/tmp/h" + n + "\n";
    root.write("/etc/h" + n + ".cmds", "h" + n + "|run|now|Run handler " + n + "\n");
    hs.push_back(std::make_unique<Handler>(root, "/usr/tmp/h" + n));
  }
  root.write("/usr/local/tarnel_apps", master);
  ASSERT_EQ(locked([] { return debug_ui_process_config_file(kMasterPluginFile, 1); }), UI_OK);

  for (int round = 0; round < 30; ++round) {
    for (int i = 0; i < kHandlers; ++i) {
      std::string n = std::to_string(i);
      Handler& h = *hs[i];
      h.control("repeat 5 output churn");
      h.control("register extra h" + n + " r" + std::to_string(round) + "|d|h||/usr/tmp/h" + n);
      if ((round + i) % 3 == 0) h.control("reload");
      if ((round + i) % 4 == 1) h.control("deregister extra h" + n);
      exec("run h" + n + " now " + std::to_string(round));
      if ((round + i) % 5 == 2) h.control("close");
    }
    if (round % 4 == 3) {
      locked([] { return debug_ui_exit(); });
      ASSERT_EQ(locked([] {
                  debug_ui_hist_init();
                  int s = ipc_init_connections();
                  ipcTableReady = 1;
                  return s == 0 ? debug_ui_process_config_file(kMasterPluginFile, 1) : s;
                }),
                UI_OK);
    }
  }
  // Every handler is still served once the churn is over (a command sent just as a
  // handler closed is lost with its connection; the next one reconnects).
  for (int i = 0; i < kHandlers; ++i) {
    std::string n = std::to_string(i);
    bool served = false;
    for (int attempt = 0; attempt < 3 && !served; ++attempt) {
      exec("run h" + n + " now last");
      served = hs[i]->expect("command run h" + n + " now last|1|0|last", 3000);
    }
    EXPECT_TRUE(served) << n;
  }
  EXPECT_NE(out.all().find("churn\n"), std::string::npos);
  locked([] { return debug_ui_exit(); });
  EXPECT_TRUE(eventually([] { return ipc_receivers() == 0; }));
  EXPECT_EQ(shellSockets(), std::vector<std::string>{});
}

}  // namespace
