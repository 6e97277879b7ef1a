// The core commands typed as lines: help, aliases, history, the prompt, UI tracing and
// the "debug all" and "debug vorsel" lines. ("exit" ends the process: it is tested
// with the real program.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell_fixture.h"
#include "trace_records.h"

namespace {

using namespace tarnel;
using namespace tarnel_test;

// Adds nothing to the Shell fixture and only gives these tests a suite name of their own.
class CoreCommands : public Shell {};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(CoreCommands, EveryTableIsRegistered) {
  // Each name is searched with the line break before it and the break and indent after it. "help"
  // is therefore not satisfied by the row of "help commands", and a command missing from the
  // registered tables shows up by name.
  std::string list = run("help commands");
  for (const char* cmd :
       {"help", "help commands", "debug vorsel", "debug ui", "debug all", "alias", "exit", "history",
        "cfg ui prompt", "debug dhcp", "show dhcp", "debug dulmarn", "show socket", "debug pcd", "show pcd",
        "debug dns", "debug inetd", "debug quorlin", "show inetd", "debug init", "show version", "show process",
        "show diskspace", "show driver", "show memory", "show load history", "show ipc stat", "show inventory",
        "debug dsp", "debug ntp", "debug process", "jvm logging level", "debug secd", "debug flashfs"})
    EXPECT_TRUE(has(list, std::string("\n  ") + cmd + "\n      ")) << cmd;
  // An alias row has no description, so the list shows its target instead.
  EXPECT_TRUE(has(list, "  quit\n      Alias for 'exit'\n"));
  EXPECT_TRUE(has(list, "      Enable secure daemon debug settings                    \n"));
}

TEST_F(CoreCommands, Help) {
  int status = -1;
  std::string own = run("help", &status);
  EXPECT_EQ(status, UI_OK);
  // Only the start of the answer is compared here, and one later sentence is looked up separately.
  EXPECT_EQ(own.rfind("\nSyntax: help [command]\n        <command> ?\n\n", 0), 0u) << own;
  EXPECT_TRUE(has(own, "For a list of available commands, enter \"help commands\".\n")) << own;

  EXPECT_EQ(run("help cfg ui prompt"),
            "\nSyntax: cfg ui prompt [<string>]\n\n"
            "Configures the UI prompt.  If <string> is not specified, the default prompt\n"
            "string is used.\n\n");
  // The "quit" row has no help text of its own, so help names the command it stands for.
  EXPECT_EQ(run("help quit"), "\n'quit' is an alias for 'exit'.\n\n");
  // Asking for an unknown command is a valid use of help: the words are quoted back and the status
  // is still UI_OK.
  EXPECT_EQ(run("help frobnicate now", &status),
            "\nCommand 'frobnicate now' not found.\n\nEnter 'help commands' for a list of available commands.\n\n");
  EXPECT_EQ(status, UI_OK);
  // An ambiguous word is the engine's answer, reported as a failure.
  EXPECT_EQ(run("help d d", &status), "command execution failed (cause = ambiguous)\n");
}

// The steps run in order on one shell, and many depend on the aliases left by earlier ones. A name
// is refused if it does not start with a letter or is reserved, as "No" is even with its capital,
// and an existing alias can be given a new target.
TEST_F(CoreCommands, Aliases) {
  struct Step {
    const char* line;
    std::string out;
    int status;
  } steps[] = {
      {"alias", "\nThe following aliases have been defined:\n\n  quit\n      Alias for 'exit'\n\n", UI_OK},
      {"alias 9lives history", "\nAliases must begin with a letter.\nAlias '9lives' not created.\n\n", UI_OK},
      {"alias No history", "\n'No' is a reserved word.\nAlias 'No' not created.\n\n", UI_OK},
      {"alias history help", "\n'history' is a reserved word.\nAlias 'history' not created.\n\n", UI_OK},
      {"alias hh history", "\nAlias 'hh' created.\n\n", UI_OK},
      {"alias hh", "\n  hh\n      Alias for 'history'\n\n", UI_OK},
      // A target that names nothing leaves the alias as it was.
      {"alias hh hystory", "\nCommand 'hystory' not found.  Alias 'hh' not created.\n\n", UI_OK},
      {"alias hh", "\n  hh\n      Alias for 'history'\n\n", UI_OK},
      {"alias hh show version", "\nAlias 'hh' created.\n\n", UI_OK},
      {"alias hh", "\n  hh\n      Alias for 'show version'\n\n", UI_OK},
      {"alias zz", "\nAlias 'zz' not found.\n\n", UI_OK},
      {"no alias zz", "\n'zz' is not an alias.\n\n", UI_OK},
      {"no alias hh ignored words", "\nAlias removed.\n\n", UI_OK},
      {"alias hh", "\nAlias 'hh' not found.\n\n", UI_OK},
      {"alias sv show ver", "\nAlias 'sv' created.\n\n", UI_OK},
  };
  // The trace names the typed line, because several steps expect much the same text and would be
  // hard to tell apart in a failure.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.line);
    int status = -1;
    EXPECT_EQ(run(s.line, &status), s.out);
    EXPECT_EQ(status, s.status);
  }
  // The alias runs its target with the words typed after it.
  recordRuns(root, "/bin/uname");
  // "sv" was made by the last step from the shortened "show ver", so running it has to resolve
  // that to "show version", which runs uname.
  run("sv");
  EXPECT_EQ(takeRuns(root), std::vector<std::string>{"/bin/uname -a"});
  // Negation needs a name to remove; without one the help is printed.
  std::string help = run("no alias");
  EXPECT_EQ(help.rfind("\n\nSyntax: [no] alias [<alias-name>] [<command>]\n\n", 0), 0u) << help;
}

TEST_F(CoreCommands, HistoryPromptAndExitWithAWord) {
  int status = -1;
  // The extra word is what makes this possible inside the test: a plain "exit" would end the test
  // process itself.
  EXPECT_EQ(run("exit now", &status), "Unknown configuration value.\ncommand execution failed (cause = bad arguments)\n");
  EXPECT_EQ(run("quit now", &status), "Unknown configuration value.\ncommand execution failed (cause = bad arguments)\n");
  // The history keeps lines as typed, so "quit now" is not turned into its target. Failed commands
  // are kept, and "history" is already stored when it prints the list.
  EXPECT_EQ(run("history", &status), "\n    1  exit now\n    2  quit now\n    3  history\n\n");
  EXPECT_EQ(status, UI_OK);

  // Only the first word becomes the prompt, and the rest is dropped.
  run("cfg ui prompt phone-7 ignored");
  EXPECT_STREQ(uiPrompt, "phone-7");
  ::setenv("mymacaddr", "001122334455", 1);
  // Without a word the default returns. mymacaddr is set during this call to show that the default
  // stays plain "DEBUG" all the same.
  run("cfg ui prompt");
  ::unsetenv("mymacaddr");
  EXPECT_STREQ(uiPrompt, "DEBUG");
}

TEST_F(CoreCommands, DebugUi) {
  std::string on = run("debug ui");
  EXPECT_EQ(on.rfind("\nUI tracing is enabled.\n\n", 0), 0u) << on;
  // Any later command will do to show the effect: the trace lines appear in its output.
  std::string traced = run("history");
  EXPECT_TRUE(has(traced, "Entering debug_ui_execute_command\n")) << traced;
  // Tracing is still on when this command starts, so trace lines may come before the message, and
  // the text is searched for anywhere.
  EXPECT_TRUE(has(run("no debug ui"), "\nUI tracing is disabled.\n\n"));
  EXPECT_FALSE(has(run("history"), "Entering"));
}

TEST_F(CoreCommands, DebugAllAndVorsel) {
  int status = -1;
  // The refusal counts as a normal answer with UI_OK, and the check below makes sure that movrik
  // was not run.
  EXPECT_EQ(run("debug all", &status),
            "COMMAND DISALLOWED. ENABLING ALL DEBUGS IMPACTS PERFORMANCE AND RELIABILITY.\n"
            "PLEASE ENABLE ALL DEBUGS PER PROCESS/APPLICATION.\n");
  EXPECT_EQ(status, UI_OK);
  EXPECT_TRUE(takeRuns(root).empty());

  // "info" sets 0x2. It is still remembered after the restore, so "threads" (0x4) sends 0x6.
  run("debug dhcp info");
  run("no debug all");
  // The restore leaves the shell's masks: the next command sends the old bit again.
  run("debug dhcp threads");
  // The vorsel trace uses the single bit 0x1, so clearing it empties the mask and movrik gets "-r"
  // for that trace alone. Words after the command are ignored.
  run("debug vorsel");
  run("no debug vorsel anything");
  EXPECT_EQ(takeRuns(root), (std::vector<std::string>{
                                "/bin/movrik -p dhcp -t 0x00000002 -b LOG_DEBUG",
                                "/bin/movrik -r",
                                "/bin/movrik -p dhcp -t 0x00000006 -b LOG_DEBUG",
                                "/bin/movrik -p vorseld -t 0x00000001 -b LOG_DEBUG",
                                "/bin/movrik -p vorseld -r",
                            }));
  root.remove("/etc/trace/vorseld.master.trc");
  // Removing the file is not enough, as the records loaded by the commands above would still
  // serve. Dropping them forces a new read, which then fails.
  trc_free_info(traceRecords);
  EXPECT_EQ(run("debug vorsel", &status), "command execution failed (cause = internal error)\n");
}

}  // namespace
