// Execution of lines: help, incomplete commands, history and its recall, ambiguity,
// handler failures, the hand-off to external handlers, and the running of programs.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "console_capture.h"

namespace {

using namespace tarnel;
using namespace tarnel_test;

class Execute : public Engine {
 protected:
  void SetUp() override {
    Engine::SetUp();
    ASSERT_EQ(reg("show version", "Display current ZEL version", "Syntax: show version\n\nShows it.\n"), UI_OK);
    ASSERT_EQ(reg("show process", "shows process information"), UI_OK);
    ASSERT_EQ(reg("debug dhcp", "Enable dhcp process debug settings"), UI_OK);
    ASSERT_EQ(reg("debug dsp"), UI_OK);
    ASSERT_EQ(reg("history"), UI_OK);
  }
  static std::string historyList() {
    return captureStdout([] { debug_ui_display_command_history(); });
  }
};

TEST_F(Execute, EmptyAndBlankLines) {
  std::string line(8, '\0');
  int status = -1;
  EXPECT_EQ(captureStdout([&] { status = debug_ui_execute_command(line.data()); }), "");
  EXPECT_EQ(status, UI_BAD_ARGS);

  std::string out = exec("   ", &status);
  EXPECT_EQ(status, UI_INTERNAL);
  EXPECT_EQ(out, "command parse error (cause = internal error)\ncommand search failed (cause = internal error)\n");
  out = exec("show \"x", &status);
  EXPECT_EQ(status, UI_INVALID);
  EXPECT_EQ(out,
            "Unbalanced quotation marks.\ncommand parse error (cause = invalid command)\n"
            "command search failed (cause = invalid command)\n");
  EXPECT_EQ(historyList(), "");

  // A processed line leaves the buffer free for the next one.
  char buffer[32] = "sh ver";
  captureStdout([&] { debug_ui_execute_command(buffer); });
  EXPECT_EQ(buffer[0], '\0');
}

// An undebug word without any debug command fails before resolution fills in the
// arguments; the check for "?" must not read the arguments of an earlier line.
TEST_F(Execute, UndebugWithoutDebugCommands) {
  ASSERT_EQ(debug_ui_deregister_command("debug"), UI_OK);
  exec("show version ?");
  int status = -1;
  EXPECT_EQ(exec("u ?", &status), "Command not found.\n");
  EXPECT_EQ(status, UI_NOT_FOUND);
}

TEST_F(Execute, HandlersGetTheirArguments) {
  int status = -1;
  exec("no d dh a \"b c\"", &status);
  EXPECT_EQ(status, UI_OK);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].token, "dhcp");
  EXPECT_EQ(g_calls[0].argv, (std::vector<std::string>{"a", "b c"}));
  EXPECT_EQ(g_calls[0].negated, 1);

  // A failing handler is reported after its own output, with its status.
  g_handlerResult = UI_NOT_FOUND;
  EXPECT_EQ(exec("sh pro", &status), "command execution failed (cause = not found)\n");
  EXPECT_EQ(status, UI_NOT_FOUND);
  EXPECT_NE(historyList().find("sh pro"), std::string::npos);  // remembered all the same
}

TEST_F(Execute, HelpAndLists) {
  // "?" anywhere among the arguments asks for help; the line is not remembered.
  EXPECT_EQ(exec("show version a ? b"), "\nSyntax: show version\n\nShows it.\n\n");
  EXPECT_EQ(exec("sh ver ?"), "\nSyntax: show version\n\nShows it.\n\n");
  const std::string showList = exec("show ?");
  EXPECT_NE(showList.find("  show version\n      Display current ZEL version"), std::string::npos) << showList;
  EXPECT_NE(showList.find("  show process\n      shows process information"), std::string::npos);
  EXPECT_EQ(showList.find("debug"), std::string::npos);
  std::string all = exec("?");
  EXPECT_NE(all.find("  debug dhcp\n"), std::string::npos);
  EXPECT_NE(all.find("  show version\n"), std::string::npos);
  EXPECT_EQ(historyList(), "");

  // An inner word: the subcommands under it, and the line is remembered.
  int status = -1;
  std::string out = exec("show", &status);
  EXPECT_EQ(status, UI_OK);
  EXPECT_TRUE(out.starts_with("\nCommand not found.\n\nThe following subcommands are available under 'show':\n"))
      << out;
  EXPECT_NE(out.find("  show process\n"), std::string::npos);
  EXPECT_EQ(historyList(), "    1  show\n");

  // A description fills its 55-character field, longer ones cannot be registered.
  const std::string d55(55, 'x');
  ASSERT_EQ(reg("long one", d55.c_str()), UI_OK);
  EXPECT_EQ(exec("long ?"), "\n  long one\n      " + d55 + "\n\n\n");
  EXPECT_EQ(exec("debug dsp ?"), "\n\n");  // no help text
}

TEST_F(Execute, HelpForNamedCommandsAndAliases) {
  ASSERT_EQ(regAlias("sv", "show version"), UI_OK);
  auto help = [](const char* text, int* status) {
    return captureStdout([&] { *status = debug_ui_display_help_for_command(text); });
  };
  int status = -1;
  EXPECT_EQ(help("sh ver", &status), "\nSyntax: show version\n\nShows it.\n\n");
  EXPECT_EQ(help("sv", &status), "\n'sv' is an alias for 'show version'.\n\n");
  EXPECT_EQ(help("show pro", &status), "\nNo help available for 'show pro'.\n\n");
  EXPECT_EQ(help("bogus", &status), "");
  EXPECT_EQ(status, UI_NOT_FOUND);

  EXPECT_EQ(captureStdout([] { debug_ui_display_alias(nullptr); }), "  sv\n      Alias for 'show version'\n");
  EXPECT_EQ(captureStdout([] { debug_ui_display_alias("sv"); }), "  sv\n      Alias for 'show version'\n");
  EXPECT_EQ(captureStdout([] { debug_ui_display_alias("show"); }), "Alias 'show' not found.\n");
  EXPECT_EQ(captureStdout([] { debug_ui_display_alias("zz"); }), "Alias 'zz' not found.\n");
  EXPECT_EQ(exec("sv ?"), "\nSyntax: show version\n\nShows it.\n\n");
  std::string listed = exec("?");
  EXPECT_NE(listed.find("  sv\n      Alias for 'show version'\n"), std::string::npos) << listed;
}

TEST_F(Execute, Ambiguity) {
  int status = -1;
  std::string out = exec("d d", &status);
  EXPECT_EQ(status, UI_AMBIGUOUS);
  // The candidates come in the level's walk order, which is post-order: dhcp, added
  // first, is the level's root and comes after dsp (neither sorted nor registration order).
  EXPECT_EQ(out, "\nAmbiguous command:\n  dsp\n  dhcp\n\n");
  EXPECT_EQ(historyList(), "");
}

TEST_F(Execute, HistoryReferences) {
  int status = -1;
  for (const char* ref : {"!!", "0", "00", "-", "07", "21", "-1"}) {
    SCOPED_TRACE(ref);
    EXPECT_EQ(exec(ref, &status), "Command not found.\n");
    EXPECT_EQ(status, UI_NOT_FOUND);
  }
  for (int i = 1; i <= 25; ++i) exec(("show version " + std::to_string(i)).c_str());
  std::string list = historyList();
  EXPECT_TRUE(list.starts_with("    1  show version 6\n")) << list;
  EXPECT_TRUE(list.ends_with("   20  show version 25\n")) << list;

  // 1 recalls the oldest kept line, which becomes the newest.
  g_calls.clear();
  exec("1", &status);
  EXPECT_EQ(status, UI_OK);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].argv, std::vector<std::string>{"6"});
  list = historyList();
  EXPECT_TRUE(list.starts_with("    1  show version 7\n")) << list;
  EXPECT_TRUE(list.ends_with("   20  show version 6\n")) << list;

  g_calls.clear();
  exec("!!");
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].argv, std::vector<std::string>{"6"});

  // "history" is remembered before it runs.
  exec("hist");
  EXPECT_TRUE(historyList().ends_with("   20  hist\n"));
}

TEST_F(Execute, RecallOfRemovedCommands) {
  ASSERT_EQ(reg("zap"), UI_OK);
  exec("zap");
  EXPECT_EQ(debug_ui_deregister_command("zap"), UI_OK);
  int status = -1;
  EXPECT_EQ(exec("1", &status), "Command not found.\nCommand not found.\n");
  EXPECT_EQ(status, UI_NOT_FOUND);
}

// A remembered line can itself look like a history reference once its command is gone
// (a handler registered "1" or "!!x"); recalling it must not recall again.
TEST_F(Execute, RecallNeverRecurses) {
  ASSERT_EQ(reg("1"), UI_OK);
  ASSERT_EQ(reg("!!x"), UI_OK);
  exec("1");
  exec("!!");
  EXPECT_EQ(historyList(), "    1  1\n    2  !!\n");
  debug_ui_deregister_command("1");
  debug_ui_deregister_command("!!x");
  int status = -1;
  EXPECT_EQ(exec("1", &status), "Command not found.\nCommand not found.\n");
  EXPECT_EQ(status, UI_NOT_FOUND);
  EXPECT_EQ(exec("!!", &status), "Command not found.\nCommand not found.\n");
}

// ---- external handlers, through a recording IPC layer ----

struct FakeIpc {
  int opens = 0;
  bool openMakesConnection = true;
  bool haveConnection = false;
  int sendResult = UI_OK;
  std::vector<std::string> sent;  // "path|line|args...|negated"
  std::string path;
};
FakeIpc g_ipc;
ipcConnection* const kConn = reinterpret_cast<ipcConnection*>(&g_ipc);

IpcSeam fakeSeam() {
  IpcSeam seam;
  seam.openConnection = [](const char* path) {
    ++g_ipc.opens;
    g_ipc.path = path;
    if (g_ipc.openMakesConnection) g_ipc.haveConnection = true;
    return g_ipc.haveConnection ? 7 : -1;
  };
  seam.findConnection = [](const char*) { return g_ipc.haveConnection ? kConn : nullptr; };
  seam.isConnected = [](const ipcConnection*) { return true; };
  seam.sendCommand = [](ipcConnection*, const char* line, int argc, char* const* argv, int negated) {
    std::string s = g_ipc.path + "|" + line;
    for (int i = 0; i < argc; ++i) s += std::string("|") + argv[i];
    g_ipc.sent.push_back(s + "|" + std::to_string(negated));
    return g_ipc.sendResult;
  };
  return seam;
}

TEST_F(Execute, ExternalCommands) {
  ASSERT_EQ(regExternal("widget spin", "/usr/tmp/wsock"), UI_OK);
  // Without an IPC layer there is never a connection.
  int status = -1;
  EXPECT_EQ(exec("wid sp", &status), "command execution failed due to socket connection not established\n");
  EXPECT_EQ(status, UI_OK);

  g_ipc = FakeIpc{};
  debug_ui_set_ipc(fakeSeam());
  EXPECT_EQ(exec("no wid sp fast \"very much\"", &status), "");
  EXPECT_EQ(status, UI_OK);
  EXPECT_EQ(g_ipc.opens, 1);
  ASSERT_EQ(g_ipc.sent.size(), 1u);
  EXPECT_EQ(g_ipc.sent[0], "/usr/tmp/wsock|no widget spin fast \"very much\"|fast|very much|1");
  exec("widget spin");
  EXPECT_EQ(g_ipc.opens, 1);  // the connection is found, not opened again
  EXPECT_EQ(g_ipc.sent.back(), "/usr/tmp/wsock|widget spin|0");
  // The help of an external command is its list.
  EXPECT_EQ(exec("widget spin ?"), "\n  widget spin\n\n");

  g_ipc.sendResult = -1;
  EXPECT_EQ(exec("widget spin", &status), "command execution failed (cause = unknown)\n");
  EXPECT_EQ(status, -1);

  // An open that connects nothing: the line is reported and a later command tries again.
  g_ipc = FakeIpc{};
  g_ipc.openMakesConnection = false;
  EXPECT_EQ(exec("widget spin", &status), "command execution failed due to socket connection not established\n");
  exec("widget spin");
  EXPECT_EQ(g_ipc.opens, 2);
}

// ---- running programs ----

class RunProgram : public Engine {};

TEST_F(RunProgram, RunsByPhonePathWithQuotedWords) {
  std::string out = captureStdout([] {
    std::printf("before\n");  // buffered output goes out before the program's own
    EXPECT_EQ(debug_ui_run_program("/bin/echo one \"two  three\"   four"), UI_OK);
  });
  EXPECT_EQ(out, "before\none two  three four\n");

  // The program named is a phone path: no search of PATH, and a missing one only fails
  // in the child.
  root.write("/bin/here", "#!/bin/sh\necho \"$0:$#\"\n", 0755);
  out = captureStdout([] {
    EXPECT_EQ(debug_ui_run_program("/bin/here a b"), UI_OK);
    EXPECT_EQ(debug_ui_run_program("here a b"), UI_OK);
    EXPECT_EQ(debug_ui_run_program("/bin/missing"), UI_OK);
    EXPECT_EQ(debug_ui_run_program("/bin/echo \"open"), UI_OK);
  });
  EXPECT_EQ(out, root.host("/bin/here") + ":2\nUnbalanced quotation marks.\n");
}

TEST_F(RunProgram, BoundedLine) {
  std::string at255 = "/bin/echo " + std::string(245, 'x');  // one 245-character word: refused by the splitter
  std::string words = "/bin/echo";
  while (words.size() + 4 <= 255) words += " " + std::string(3, 'w');
  words.resize(255, 'w');
  std::string out = captureStdout([&] {
    EXPECT_EQ(debug_ui_run_program(at255.c_str()), UI_OK);  // prints nothing: no word is cut to fit
    EXPECT_EQ(debug_ui_run_program(words.c_str()), UI_OK);
    EXPECT_EQ(debug_ui_run_program((words + "w").c_str()), UI_BAD_ARGS);
    EXPECT_EQ(debug_ui_run_program(nullptr), UI_BAD_ARGS);
  });
  EXPECT_TRUE(out.starts_with("www www")) << out;  // the echo ran once
  EXPECT_EQ(out.find('\n'), out.size() - 1);
}

TEST_F(RunProgram, WaitsForItsOwnChildOnly) {
  // The other child has already ended when the program starts: a wait for any child
  // would take it first.
  pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) ::_exit(3);
  siginfo_t si{};
  ASSERT_EQ(::waitid(P_PID, other, &si, WEXITED | WNOWAIT), 0);
  captureStdout([] { EXPECT_EQ(debug_ui_run_program("/bin/echo quick"), UI_OK); });
  int st = 0;
  ASSERT_EQ(::waitpid(other, &st, 0), other);  // still ours to reap
  EXPECT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 3);
}

}  // namespace
