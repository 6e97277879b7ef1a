// Start-up, the plug-in files, reload on change notification, "undebug all" to the
// handlers, sourcing command files, and the prompt loop's waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "console_capture.h"
#include "fixture.h"

namespace {

using namespace tarnel;
using namespace tarnel_test;

std::set<std::string> commands() {
  std::vector<std::string> all = registeredCommands();
  return {all.begin(), all.end()};
}
commandNode* nodeOf(const char* text) {
  char* t = ::strdup(text);
  commandNode* node = nullptr;
  int status = debug_ui_tree_search_for_command(&t, 0, &node, nullptr, nullptr, nullptr);
  std::free(t);
  return status == UI_OK ? node : nullptr;
}

// A row without a command name ends a table, and a null pointer ends the list of tables below.
const commandTableEntry kCore[] = {
    {"help", "Display help for a command", "Syntax: help\n", nullptr, nullptr, recordingHandler},
    {"alias", "Creates a pseudonym", nullptr, nullptr, nullptr, recordingHandler},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};
const commandTableEntry kShow[] = {
    {"show version", "Display current ZEL version", nullptr, nullptr, nullptr, recordingHandler},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};
const commandTableEntry* const kTables[] = {kCore, kShow, nullptr};

// Counts of what start-up asks of the IPC layer.
struct Calls {
  int inits = 0;
  std::vector<std::string> opened;
  std::set<std::string> connected;
  std::vector<std::string> sent;
};
// The seam's functions capture nothing and reach the counts through this one object, which SetUp
// clears for each test.
Calls g;

IpcSeam countingSeam() {
  IpcSeam seam;
  seam.initConnections = [] { return ++g.inits, 0; };
  seam.openConnection = [](const char* path) {
    // The attempt is recorded and refused. Start-up is still expected to succeed, so a handler
    // that cannot be reached is no reason to stop.
    g.opened.push_back(path);
    return -1;
  };
  seam.findConnection = [](const char* path) {
    // The handle is really the address of the path's text inside the set. It stays good while that
    // path is in the set, and isConnected and sendCommand cast it back to read the path.
    return g.connected.count(path) ? reinterpret_cast<ipcConnection*>(const_cast<char*>(g.connected.find(path)->c_str()))
                                   : nullptr;
  };
  // Separates having a connection from being connected: the idle path is found but reports no.
  seam.isConnected = [](const ipcConnection* c) { return std::string(reinterpret_cast<const char*>(c)) != "/usr/tmp/idle"; };
  seam.sendCommand = [](ipcConnection* c, const char* line, int argc, char* const*, int negated) {
    g.sent.push_back(std::string(reinterpret_cast<const char*>(c)) + "|" + line + "|" + std::to_string(argc) + "|" +
                     std::to_string(negated));
    return 0;
  };
  return seam;
}

class Ui : public Engine {
 protected:
  void SetUp() override {
    Engine::SetUp();
    g = Calls{};
    debug_ui_set_ipc(countingSeam());
    ShellSeam shell;
    shell.builtinTables = kTables;
    debug_ui_set_shell(shell);
    ::unsetenv("mymacaddr");
  }
  int init(std::string* out = nullptr) {
    int status = -1;
    std::string printed = captureStdout([&] { status = debug_ui_init(); });
    if (out != nullptr) *out = printed;
    return status;
  }
};

TEST_F(Ui, Prompt) {
  ASSERT_EQ(init(), UI_OK);
  EXPECT_STREQ(uiPrompt, "DEBUG");
  captureStdout([] { debug_ui_exit(); });
  const std::string forty = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
  ::setenv("mymacaddr", forty.c_str(), 1);
  ASSERT_EQ(init(), UI_OK);
  ::unsetenv("mymacaddr");
  EXPECT_EQ(std::string(uiPrompt), forty.substr(0, 30));
  EXPECT_EQ(debug_ui_set_prompt(forty.substr(0, 31).c_str()), UI_OK);
  EXPECT_EQ(std::string(uiPrompt), forty.substr(0, 31));
  EXPECT_EQ(debug_ui_set_prompt(nullptr), UI_BAD_ARGS);
}

TEST_F(Ui, BuiltinTablesOnlyWithoutMasterFile) {
  ASSERT_EQ(init(), UI_OK);
  EXPECT_EQ(commands(), (std::set<std::string>{"help", "alias", "show version"}));
  // With no master file there are no handlers to talk to, so the IPC layer is not even
  // initialised.
  EXPECT_EQ(g.inits, 0);
  EXPECT_EQ(ipcTableReady, 0);
}

TEST_F(Ui, PluginFiles) {
  root.write("/usr/local/tarnel_apps",
             "# handlers\n"
             "\n"
             "/etc/dhcp.cmds|/usr/tmp/dhcpsock|ignored third field\n"
             "only-one-field\n"
             "||/etc/w.cmds||/usr/tmp/wsock\n"  // runs of separators count as one
             "/" + std::string(300, 'p') + "|/usr/tmp/long\n"  // over-long: dropped whole
             "/etc/missing.cmds|/usr/tmp/gone\n"
             "/etc/last.cmds|/usr/tmp/last\n");
  // The name is put together as verb, object, rest: "dhcp|show|stats" becomes "show dhcp stats". A
  // blank object is left out, as in "widget spin", but a blank verb or rest, or fewer than three
  // fields, drops the line. The help text of the first command ends its line, so the "| " after it
  // is a line of its own that gives no command.
  root.write("/etc/dhcp.cmds",
             "# object|verb|rest|description|help|alias\n"
             "dhcp|show|stats|Show dhcp statistics|Syntax: show dhcp stats\n| \n"
             " |widget|spin|Spin it\n"
             "dhcp|show\n"
             "x| |y\n"
             "x|y| \n"
             "lease|show|all| | |show dhcp stats\n"
             "#dhcp|show|hidden\n");
  // The verb, the object and the blanks count too: "zap w " is 6 characters, and with 880 more the
  // command has 886, over the 883 allowed.
  root.write("/etc/w.cmds", "w|zap|" + std::string(880, 'r') + "\n" +  // joined beyond 883
                                "a|b|" + std::string(2100, 'c') + "\n" +  // line beyond 2014: dropped
                                "it|zap|now\n");
  root.write("/etc/last.cmds", "ok|go|now|Go now\n");
  std::string out;
  ASSERT_EQ(init(&out), UI_OK);
  EXPECT_EQ(out, "'/etc/w.cmds': command longer than 883 characters skipped\n");
  EXPECT_EQ(commands(), (std::set<std::string>{"help", "alias", "show version", "show dhcp stats", "widget spin",
                                               "show lease all", "zap it now", "go ok now"}));
  commandNode* stats = nodeOf("show dhcp stats");
  ASSERT_NE(stats, nullptr);
  EXPECT_STREQ(stats->ipcHandler, "/usr/tmp/dhcpsock");
  EXPECT_STREQ(stats->descr, "Show dhcp statistics");
  EXPECT_STREQ(stats->helpText, "Syntax: show dhcp stats");
  EXPECT_EQ(stats->aliasForCommand, nullptr);
  commandNode* spin = nodeOf("widget spin");
  ASSERT_NE(spin, nullptr);
  EXPECT_EQ(spin->helpText, nullptr);
  // Blank description and help stay one-blank texts; the alias field is taken as given.
  commandNode* lease = nodeOf("show lease all");
  ASSERT_NE(lease, nullptr);
  EXPECT_STREQ(lease->descr, " ");
  EXPECT_STREQ(lease->aliasForCommand, "show dhcp stats");
  EXPECT_STREQ(nodeOf("zap it now")->ipcHandler, "/usr/tmp/wsock");

  // One initialisation serves all the handlers. Connections are opened in file order, also for the
  // handler whose commands file is missing, but not for the lines that were dropped.
  EXPECT_EQ(g.inits, 1);
  EXPECT_EQ(ipcTableReady, 1);
  EXPECT_EQ(g.opened,
            (std::vector<std::string>{"/usr/tmp/dhcpsock", "/usr/tmp/wsock", "/usr/tmp/gone", "/usr/tmp/last"}));
}

// A blank alias field is no alias: such a command must still execute as itself.
TEST_F(Ui, BlankAliasFieldIsNoAlias) {
  root.write("/usr/local/tarnel_apps", "/etc/dhcp.cmds|/usr/tmp/dhcpsock\n");
  root.write("/etc/dhcp.cmds", "dhcp|show|stats|Show dhcp statistics|Syntax: show dhcp stats| \n");
  ASSERT_EQ(init(), UI_OK);
  commandNode* stats = nodeOf("show dhcp stats");
  ASSERT_NE(stats, nullptr);
  EXPECT_EQ(stats->aliasForCommand, nullptr);
  // Connected only after start-up, which is enough because the connection is looked up when the
  // command runs.
  g.connected.insert("/usr/tmp/dhcpsock");
  int status = -1;
  exec("sh dh st", &status);
  EXPECT_EQ(status, UI_OK);
  // The prefixes go out as the full command words, and none is left over as an argument, hence the
  // count 0.
  EXPECT_EQ(g.sent, std::vector<std::string>{"/usr/tmp/dhcpsock|show dhcp stats|0|0"});
}

TEST_F(Ui, OnlyTheLastUsableLineDecidesStartUp) {
  const std::string d60(60, 'd');
  root.write("/usr/local/tarnel_apps", "/etc/a.cmds|/usr/tmp/a\n/etc/b.cmds|/usr/tmp/b\n");
  // Sixty characters exceed the limit of 55 for a description, so the first line fails while the
  // next one succeeds.
  root.write("/etc/a.cmds", "x|bad|one|" + d60 + "\nx|good|one|fine\n");
  root.write("/etc/b.cmds", "x|fine|two|ok\n");
  ASSERT_EQ(init(), UI_OK);  // the earlier failure is the registration's own business
  EXPECT_EQ(nodeOf("bad x one"), nullptr);
  EXPECT_NE(nodeOf("good x one"), nullptr);
  captureStdout([] { debug_ui_exit(); });

  root.write("/etc/b.cmds", "x|fine|two|ok\nx|last|two|" + d60 + "\n");
  std::string out;
  // Now the failing line is the last one of the last file, and its status becomes the result of
  // start-up.
  EXPECT_EQ(init(&out), UI_BAD_DESCR);
  EXPECT_EQ(out, "command initialization error (cause = description is too long or too short)\n");
  EXPECT_EQ(uiState.treeRoot, nullptr);  // shut down again

  // A missing last commands file is no failure.
  root.write("/usr/local/tarnel_apps", "/etc/b.cmds|/usr/tmp/b\n/etc/none.cmds|/usr/tmp/n\n");
  // The commands file named first still ends in its failing line, but the missing one comes after
  // it and decides the result. No exit is needed before this, as the failed start-up shut itself
  // down.
  EXPECT_EQ(init(), UI_OK);
}

TEST_F(Ui, BuiltinTableFailureStopsStartUp) {
  const commandTableEntry bad[] = {
      {"bad", nullptr, nullptr, nullptr, nullptr, nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  // The row in the middle table has neither handler nor alias, which registration refuses. The
  // table loader reports the row and start-up then reports the failure as a whole, so two messages
  // are expected.
  const commandTableEntry* const tables[] = {kCore, bad, kShow, nullptr};
  ShellSeam shell;
  shell.builtinTables = tables;
  debug_ui_set_shell(shell);
  std::string out;
  EXPECT_EQ(init(&out), UI_BAD_ARGS);
  EXPECT_EQ(out,
            "'bad' registration error (cause = bad arguments)\ncommand initialization error (cause = bad arguments)\n");
}

TEST_F(Ui, ChangeNotificationRebuildsTheTree) {
  root.write("/usr/local/tarnel_apps", "/etc/w.cmds|/usr/tmp/wsock\n");
  root.write("/etc/w.cmds", " |widget|spin\n");
  ASSERT_EQ(init(), UI_OK);
  // Registered by hand, so no table or file brings it back: after the rebuild it is gone.
  ASSERT_EQ(regAlias("x", "show version"), UI_OK);
  exec("show version");
  root.write("/etc/w.cmds", " |widget|stop\n");
  int status = -1;
  captureStdout([&] { status = debug_ui_changeNotification(); });
  EXPECT_EQ(status, UI_OK);
  EXPECT_EQ(commands(), (std::set<std::string>{"help", "alias", "show version", "widget stop"}));
  EXPECT_EQ(captureStdout([] { debug_ui_display_command_history(); }), "    1  show version\n");
  EXPECT_EQ(g.opened.size(), 1u);  // connections are not opened again
  EXPECT_EQ(g.inits, 1);
}

TEST_F(Ui, UndebugAllGoesToConnectedHandlersOnly) {
  root.write("/usr/local/tarnel_apps",
             "/etc/a.cmds|/usr/tmp/up\n/etc/b.cmds|/usr/tmp/idle\n/etc/c.cmds|/usr/tmp/absent\n");
  g.connected = {"/usr/tmp/up", "/usr/tmp/idle"};
  // Works from the master file alone, without start-up; the commands files named there do not
  // exist. Of the three handlers one is up, one is found but idle and one has no connection, so a
  // single line is sent.
  EXPECT_EQ(debug_ui_undebug_all_ipc_commands(kMasterPluginFile), UI_OK);
  EXPECT_EQ(g.sent, std::vector<std::string>{"/usr/tmp/up|undebug all|0|0"});
  EXPECT_EQ(debug_ui_undebug_all_ipc_commands("/usr/local/none"), UI_NOT_FOUND);
  EXPECT_EQ(debug_ui_undebug_all_ipc_commands(nullptr), UI_BAD_ARGS);
}

TEST_F(Ui, SourcingCommandFiles) {
  ASSERT_EQ(init(), UI_OK);
  root.write("/etc/cmds.src", "# start\nshow version a\n\nbogus\nhelp\n");
  // A line that fails is reported and the next one still runs; comments and empty lines are passed
  // over. The whole still counts as success.
  std::string out = captureStdout([] { EXPECT_EQ(debug_ui_source_command_file("/etc/cmds.src"), UI_OK); });
  EXPECT_EQ(out, "Sourcing file '/etc/cmds.src'.\nCommand not found.\nError executing 'bogus' in the file '/etc/cmds.src'.\n");
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].argv, std::vector<std::string>{"a"});
  out = captureStdout([] { EXPECT_EQ(debug_ui_post_init("/etc/none.src"), UI_OK); });
  EXPECT_EQ(out, "Sourcing file '/etc/none.src'.\n");
}

// The prompt loop waits without the engine lock, serves the wake descriptor while it
// waits, and ends the shell at the end of its input.
std::atomic<int> g_wakes{0};
std::atomic<bool> g_lockWasFree{false};
int g_wakeRead = -1;

TEST_F(Ui, PromptLoop) {
  int input[2], wake[2];
  ASSERT_EQ(::pipe(input), 0);
  ASSERT_EQ(::pipe(wake), 0);
  g_wakeRead = wake[0];
  g_wakes = 0;
  g_lockWasFree = false;
  ShellSeam shell;
  shell.builtinTables = kTables;
  shell.wakeFd = wake[0];
  shell.onWake = [](bool) {
    char b;
    if (::read(g_wakeRead, &b, 1) == 1) ++g_wakes;
    if (engineLock().try_lock()) {
      g_lockWasFree = true;
      engineLock().unlock();
    }
  };
  debug_ui_set_shell(shell);

  int savedIn = ::dup(STDIN_FILENO);
  ::dup2(input[0], STDIN_FILENO);
  ::close(input[0]);
  const pid_t loopTask = ::gettid();
  std::thread feeder([&] {
    // The wake comes while the loop waits for input, as a signal at the prompt does.
    EXPECT_TRUE(kit::waitsIn(loopTask, "poll")) << "the prompt loop never waited";
    EXPECT_EQ(::write(wake[1], "w", 1), 1);
    for (int i = 0; i < 200 && g_wakes == 0; ++i) ::usleep(5000);
    std::string lines = "show ver 1\n" + std::string(900, 'z') + "\nhelp\nshow ver 2";  // last line unended
    EXPECT_EQ(::write(input[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    ::close(input[1]);
  });
  int status = -1;
  std::string out = captureStdout([&] { status = debug_ui_main(); });
  feeder.join();
  ::dup2(savedIn, STDIN_FILENO);
  ::close(savedIn);
  ::close(wake[0]);
  ::close(wake[1]);

  EXPECT_EQ(status, UI_OK);
  EXPECT_EQ(g_wakes, 1);
  EXPECT_TRUE(g_lockWasFree);
  EXPECT_TRUE(out.starts_with("\n\nDEBUG> \nDEBUG> ")) << out;
  EXPECT_NE(out.find("Line too long (at most 887 characters); ignored.\n"), std::string::npos) << out;
  ASSERT_EQ(g_calls.size(), 3u);
  EXPECT_EQ(g_calls[0].argv, std::vector<std::string>{"1"});
  EXPECT_EQ(g_calls[1].token, "help");
  EXPECT_EQ(g_calls[2].argv, std::vector<std::string>{"2"});
  EXPECT_EQ(uiState.treeRoot, nullptr);  // shut down at the end of input
}

}  // namespace
