// Registration and removal of command paths, table loading, the node dump, and the
// console output they rely on.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "console_capture.h"

namespace {

using namespace tarnel;
using namespace tarnel_test;

std::vector<std::string> commands() { return registeredCommands(); }

// The node a text resolves to (aliases not followed), or null.
commandNode* nodeOf(const char* text) {
  // The search takes the text by address, so it gets a heap copy of its own, which is freed before
  // the status is judged.
  char* t = ::strdup(text);
  commandNode* node = nullptr;
  int status = debug_ui_tree_search_for_command(&t, 0, &node, nullptr, nullptr, nullptr);
  std::free(t);
  return status == UI_OK ? node : nullptr;
}

class Tree : public Engine {};

TEST_F(Tree, RegistrationLimits) {
  // Lengths come in pairs, one at the limit and one just past it: 55 and 56 for a description,
  // 1024 and 1025 for a help text, 48 and 49 for a word.
  const std::string d55(55, 'd'), d56(56, 'd'), h1024(1024, 'h'), h1025(1025, 'h');
  const std::string w48(48, 'w'), w49(49, 'w');
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += "t" + std::to_string(i) + " ";
  struct Case {
    std::string command;
    const char* descr;
    const char* help;
    const char* alias;
    bool withHandler;
    int status;
  } cases[] = {
      {"show version", d55.c_str(), h1024.c_str(), nullptr, true, UI_OK},
      {"show version", d56.c_str(), nullptr, nullptr, true, UI_BAD_DESCR},
      {"show version", "", nullptr, nullptr, true, UI_BAD_DESCR},
      {"show version", nullptr, h1025.c_str(), nullptr, true, UI_BAD_HELP},
      {"show version", nullptr, "", nullptr, true, UI_BAD_HELP},
      {"show version", nullptr, nullptr, nullptr, false, UI_BAD_ARGS},
      {"show " + w48, nullptr, nullptr, nullptr, true, UI_OK},
      {"show " + w49, nullptr, nullptr, nullptr, true, UI_BAD_TOKEN},
      {"   ", nullptr, nullptr, nullptr, true, UI_INTERNAL},
      {"show \"a", nullptr, nullptr, nullptr, true, UI_INVALID},
      {"sv", nullptr, nullptr, "", false, UI_OK},  // an empty alias target is stored
      {twenty, nullptr, nullptr, nullptr, true, UI_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // Registration parses the text it is given, so it gets a writable copy and the case's own
    // string stays as written.
    std::string text = c.command;
    int status = -1;
    captureStdout([&] {
      status = debug_ui_register_command(text.data(), c.descr, c.help, c.alias,
                                         c.withHandler ? recordingHandler : nullptr, nullptr);
    });
    EXPECT_EQ(status, c.status);
    // The checks come before the first node is made, so a refused command must leave no command
    // behind.
    if (c.status != UI_OK) {
      EXPECT_TRUE(commands().empty());
    }
    // Empties the tree between cases. Otherwise the path of an accepted "show version" would still
    // be there and the check for no commands would fail in the next case.
    captureStdout([] { debug_ui_tree_destroy(&uiState.treeRoot); });
  }
  EXPECT_EQ(debug_ui_register_command(nullptr, nullptr, nullptr, nullptr, recordingHandler, nullptr), UI_BAD_ARGS);

  // A 20-word command registers the path of its first 18 words.
  ASSERT_EQ(reg(twenty.c_str()), UI_OK);
  commandNode* n = uiState.treeRoot;
  int depth = 0;
  // With one word on each level there are no siblings, so following subCmd from the root passes
  // the whole path, from t0 at level 0 to t17 at level 17.
  for (; n != nullptr; n = n->subCmd) {
    EXPECT_EQ(std::string(n->cmdToken), "t" + std::to_string(depth));
    EXPECT_EQ(n->cmdLevel, depth);
    ++depth;
    if (n->subCmd == nullptr) {
      // The last node keeps the text as given, with t18, t19 and the closing blank, though those
      // two words have no nodes.
      EXPECT_EQ(std::string(n->fullCmd), twenty);
    }
  }
  EXPECT_EQ(depth, 18);
}

TEST_F(Tree, RegistrationKeepsTheFirstOfEachPath) {
  ASSERT_EQ(reg("show version", "Version", "Syntax: show version\n"), UI_OK);
  // Words match whatever their case, so both are found, nothing is made and the call still
  // succeeds; the description "Other" is dropped.
  ASSERT_EQ(reg("SHOW VERSION", "Other"), UI_OK);
  commandNode* v = nodeOf("show version");
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v->cmdToken, "version");
  EXPECT_STREQ(v->descr, "Version");
  EXPECT_STREQ(uiState.treeRoot->cmdToken, "show");
  EXPECT_EQ(uiState.treeRoot->left, nullptr);
  EXPECT_EQ(uiState.treeRoot->right, nullptr);

  // An inner word registered as a command stays an inner word.
  ASSERT_EQ(reg("debug dhcp"), UI_OK);
  ASSERT_EQ(reg("debug"), UI_OK);
  commandNode* debug = nodeOf("debug");
  ASSERT_NE(debug, nullptr);
  // The word is found on the first level and taken as it is, so neither handler nor full text is
  // added to it.
  EXPECT_EQ(debug->handler, nullptr);
  EXPECT_EQ(debug->fullCmd, nullptr);

  // A longer command below a leaf adds a level under it; the leaf keeps its handler.
  ASSERT_EQ(reg("debug dhcp verbose"), UI_OK);
  commandNode* dhcp = nodeOf("debug dhcp");
  ASSERT_NE(dhcp, nullptr);
  EXPECT_NE(dhcp->handler, nullptr);
  ASSERT_NE(dhcp->subCmd, nullptr);
  EXPECT_STREQ(dhcp->subCmd->cmdToken, "verbose");
  EXPECT_EQ(dhcp->subCmd->cmdLevel, 2);

  // A two-line description within 55 characters is kept as its first line.
  ASSERT_EQ(reg("show process", "first line\nsecond"), UI_OK);
  // The limit counts the whole text, here 17 characters; the cut at the line break comes later,
  // when the node is made.
  EXPECT_STREQ(nodeOf("show process")->descr, "first line");
}

TEST_F(Tree, DeregistrationPrunesWhatLeadsNowhere) {
  for (const char* c : {"show version", "show process", "show ipc stat", "debug dhcp", "help"}) ASSERT_EQ(reg(c), UI_OK);

  // Below a leaf without subcommands: nothing to remove, and no error.
  EXPECT_EQ(debug_ui_deregister_command("show version extra"), UI_OK);
  // version has an empty level below it, so the walk ends there before "extra" is looked up. In
  // the next check show's level has words but not "bogus", which makes it an error.
  EXPECT_EQ(commands().size(), 5u);
  EXPECT_EQ(debug_ui_deregister_command("show bogus"), UI_NOT_FOUND);
  EXPECT_EQ(debug_ui_deregister_command("bogus"), UI_NOT_FOUND);
  EXPECT_EQ(debug_ui_deregister_command(nullptr), UI_BAD_ARGS);

  // The last command below inner words takes them along, up to the first level.
  EXPECT_EQ(debug_ui_deregister_command("debug dhcp"), UI_OK);
  EXPECT_EQ(nodeOf("debug"), nullptr);
  EXPECT_EQ(debug_ui_deregister_command("show ipc stat"), UI_OK);
  // show still has version and process below it, so pruning takes ipc and leaves show, whose level
  // can then be searched directly.
  commandNode* ipc = nullptr;
  EXPECT_EQ(debug_ui_tree_search_for_token(nodeOf("show")->subCmd, "ipc", 0, &ipc), UI_NOT_FOUND);
  EXPECT_NE(nodeOf("show version"), nullptr);

  // A word removes every command below it; the text given is not changed.
  const char text[] = "SHOW";
  EXPECT_EQ(debug_ui_deregister_command(text), UI_OK);
  EXPECT_STREQ(text, "SHOW");
  // Removing show takes version and process with it; debug went earlier with its last command,
  // which leaves help.
  EXPECT_EQ(commands(), std::vector<std::string>{"help"});
}

TEST_F(Tree, TableLoadingStopsAtTheFirstFailure) {
  const std::string tooLong(56, 'x');
  // Two rows succeed before the third fails with 56 characters of description. They stay
  // registered, and the row after the failure is not reached; the closing row has no command and
  // ends the table.
  const commandTableEntry table[] = {
      {"help", "Display help for a command", "Syntax: help\n", nullptr, nullptr, recordingHandler},
      {"quit", nullptr, nullptr, "exit", nullptr, nullptr},
      {"bad one", tooLong.c_str(), nullptr, nullptr, nullptr, recordingHandler},
      {"never", nullptr, nullptr, nullptr, nullptr, recordingHandler},
      {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  int status = -1;
  std::string out = captureStdout([&] { status = debug_ui_init_user_commands(table); });
  EXPECT_EQ(status, UI_BAD_DESCR);
  EXPECT_EQ(out, "'bad one' registration error (cause = description is too long or too short)\n");
  EXPECT_NE(nodeOf("help"), nullptr);
  ASSERT_NE(nodeOf("quit"), nullptr);
  EXPECT_STREQ(nodeOf("quit")->aliasForCommand, "exit");
  EXPECT_EQ(nodeOf("never"), nullptr);
  EXPECT_EQ(debug_ui_init_user_commands(nullptr), UI_BAD_ARGS);
}

TEST_F(Tree, NodeDump) {
  ASSERT_EQ(reg("show version", "Version"), UI_OK);
  std::string out = captureStdout([] { debug_ui_dump_node(nodeOf("show version")); });
  // Addresses have at least eight digits and more where the value needs them, hence the open
  // count; null pointers are padded to eight zeros, and null strings show as the word null.
  const std::regex layout(
      "   ====== begin node dump == 0x[0-9a-f]{8,} ========================\n"
      "     cmdToken        = version\n"
      "     fullCmd         = show version\n"
      "     descr           = Version\n"
      "     helpText        = null\n"
      "     cmdLevel        = 1\n"
      "     subCmd          = 0x00000000\n"
      "     &subCmd         = 0x[0-9a-f]{8,}\n"
      "     aliasForCommand = null\n"
      "     handler         = 0x[0-9a-f]{8,}\n"
      "     node->left    = 0x00000000\n"
      "     node->right   = 0x00000000\n"
      "     node->balance = 0\n"
      "   ====== end node dump ========================================\n");
  EXPECT_TRUE(std::regex_match(out, layout)) << out;
  EXPECT_EQ(captureStdout([] { debug_ui_dump_node(nullptr); }), "No node to display\n");

  // The handler form resolves its words (prefixes too) and frames the dump.
  char* words[] = {const_cast<char*>("sh"), const_cast<char*>("ver")};
  out = captureStdout([&] { EXPECT_EQ(debug_ui_cmd_dump_node(2, words, 0, nullptr), UI_OK); });
  EXPECT_NE(out.find("cmdToken        = version"), std::string::npos) << out;
  // The line breaks outside the frame come from the handler form, one before and one after the
  // dump.
  EXPECT_TRUE(out.starts_with("\n   ======") && out.ends_with("=====\n\n"));
  // With no words the handler returns before printing, so not even the line breaks appear.
  EXPECT_EQ(captureStdout([&] { debug_ui_cmd_dump_node(0, words, 0, nullptr); }), "");
}

TEST_F(Tree, CompareRefusesMissingNodesAndTokens) {
  commandNode a, b;
  a.cmdToken = const_cast<char*>("a");
  std::string out = captureStdout([&] {
    // Both refusals return the same value as an ordinary "before", so the message is what tells
    // them apart from a real comparison. The messages have no line break and run together in the
    // output.
    EXPECT_EQ(debug_ui_node_compare(nullptr, &a), 0);
    EXPECT_EQ(debug_ui_node_compare(&a, &b), 0);
  });
  EXPECT_EQ(out, "*** compare error: null node argument(s).*** compare error: null command token(s).");
  a.cmdToken = nullptr;
}

TEST_F(Tree, ConsoleOutputAndTrace) {
  // Longer than the print buffer: printed whole, in pieces.
  const std::string big(5000, 'p');
  EXPECT_EQ(captureStdout([&] { debug_ui_print("<%s>", big.c_str()); }), "<" + big + ">");

  EXPECT_EQ(captureStdout([] { reg("show version"); }), "");  // tracing is off
  std::string out = captureStdout([] { ui_trace_enable(UI_TRACE_ENGINE, 1); });
  EXPECT_EQ(out, "UI tracing is enabled.\n");
  out = captureStdout([] { reg("show process"); });
  EXPECT_NE(out.find("Entering debug_ui_register_command\n  Registering command 'show process'\n"), std::string::npos)
      << out;
  // show is already there from the untraced registration, so the one new node is the leaf for
  // process.
  EXPECT_NE(out.find("  Making new leaf node for 'process' token\n"), std::string::npos);
  EXPECT_TRUE(out.ends_with("  Leaving debug_ui_register_command (status = no error)\n")) << out;
  // An early failure leaves no Leaving line.
  out = captureStdout([] { EXPECT_EQ(reg("x", ""), UI_BAD_DESCR); });
  EXPECT_EQ(out, "Entering debug_ui_register_command\n");
  EXPECT_EQ(captureStdout([] { ui_trace_enable(UI_TRACE_ENGINE, 0); }), "UI tracing is disabled.\n");
  EXPECT_EQ(captureStdout([] { reg("show memory"); }), "");
}

TEST_F(Tree, PagedSections) {
  // A pager that keeps what it is given, so the test can see what went through it.
  root.write("/bin/more", "#!/bin/sh\nexec cat >> \"$ZEL_ROOT/tmp/paged\"\n", 0755);
  uiState.pagingEnabled = 1;
  std::string out = captureStdout([] {
    debug_ui_print("before ");
    debug_ui_pager(1);
    debug_ui_print("paged ");
    EXPECT_EQ(debug_ui_paging_active(), 1);
    // Closing the section has to wait for the pager to finish, since the file is read right after
    // this block.
    debug_ui_pager(0);
    debug_ui_print("after");
  });
  uiState.pagingEnabled = 0;
  EXPECT_EQ(out, "before after");
  EXPECT_EQ(root.read("/tmp/paged"), "paged ");
  EXPECT_EQ(uiState.pagerDepth, 0);
  EXPECT_EQ(uiState.pagerPipe, nullptr);

  // Without the pager program the section stays on standard output.
  root.remove("/bin/more");
  uiState.pagingEnabled = 1;
  out = captureStdout([] {
    debug_ui_pager(1);
    debug_ui_print("kept");
    debug_ui_pager(0);
  });
  uiState.pagingEnabled = 0;
  EXPECT_EQ(out, "kept");
}

}  // namespace
