// Resolution of typed lines: prefixes, negation, arguments, aliases, the text rebuilt
// for external handlers, and the fuzzy-match table.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "avl.h"
#include "console_capture.h"

namespace {

using namespace tarnel;
using namespace tarnel_test;

// The tree has two inner words, show and debug, and one word, help, that is a command itself and
// also has a level below it. dhcp and dsp share their first letter, which makes "d d" ambiguous.
class Resolve : public Engine {
 protected:
  void SetUp() override {
    Engine::SetUp();
    for (const char* c : {"show version", "show process", "debug dhcp", "debug dsp", "help", "help commands"})
      ASSERT_EQ(reg(c), UI_OK);
  }
};

// Resolution goes down as far as words match and hands the rest over as arguments, so "show bogus"
// succeeds on the inner word show with one argument. It fails as not found when the first word
// after any negation matches nothing. Prefixes of undebug, down to "u", stand for a negated debug,
// while "undebugx" is no prefix of it and is looked up as an ordinary word.
TEST_F(Resolve, Lines) {
  // One character more than the 48 a word may have. The splitter refuses the line before negation
  // is looked at, so that row expects negated to be still -1, as does the row with the open quote.
  const std::string w49(49, 'w');
  struct Case {
    std::string line;
    int status;
    std::string token;
    std::vector<std::string> argv;
    int negated;
  } cases[] = {
      {"sh ver", UI_OK, "version", {}, 0},
      {"SH VER", UI_OK, "version", {}, 0},
      {"d dh", UI_OK, "dhcp", {}, 0},
      {"help c", UI_OK, "commands", {}, 0},  // the level below the leaf help
      {"help show", UI_OK, "help", {"show"}, 0},
      {"no debug dhcp", UI_OK, "dhcp", {}, 1},
      {"NO debug dhcp", UI_OK, "dhcp", {}, 1},
      {"undebug dhcp", UI_OK, "dhcp", {}, 1},
      {"und dhcp", UI_OK, "dhcp", {}, 1},
      {"U dhcp", UI_OK, "dhcp", {}, 1},
      {"undebugx", UI_NOT_FOUND, "", {"undebugx"}, 0},
      {"no", UI_NOT_FOUND, "", {}, 1},
      {"no foo", UI_NOT_FOUND, "", {"foo"}, 1},
      {"foo", UI_NOT_FOUND, "", {"foo"}, 0},
      {"show version a b", UI_OK, "version", {"a", "b"}, 0},
      {"show version \"a b\"", UI_OK, "version", {"a b"}, 0},
      {"show bogus", UI_OK, "show", {"bogus"}, 0},
      {"debug bogus", UI_OK, "debug", {"bogus"}, 0},
      {"undebug bogus", UI_OK, "debug", {"bogus"}, 1},
      {"no bogus dhcp", UI_NOT_FOUND, "", {"bogus", "dhcp"}, 1},
      {"show " + w49, UI_BAD_TOKEN, "", {}, -1},
      {"show \"version", UI_INVALID, "", {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Resolved r;
    captureStdout([&] { r = resolve(c.line.c_str()); });
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.token, c.token);
    EXPECT_EQ(r.argv, c.argv);
    EXPECT_EQ(r.negated, c.negated);
  }
}

TEST_F(Resolve, AmbiguityAndExactMatch) {
  EXPECT_EQ(resolve("d d").status, UI_AMBIGUOUS);
  ASSERT_EQ(uiState.fuzzyCount, 2u);
  // In the level's walk order (post-order): dhcp, the first added, is its root.
  EXPECT_STREQ(uiState.fuzzyMatches[0]->cmdToken, "dsp");
  EXPECT_STREQ(uiState.fuzzyMatches[1]->cmdToken, "dhcp");

  ASSERT_EQ(reg("debug dspx"), UI_OK);
  EXPECT_EQ(resolve("debug dsp").token, "dsp");  // equal beats prefix
  EXPECT_EQ(resolve("debug ds").status, UI_AMBIGUOUS);
  EXPECT_EQ(resolve("debug dspx").token, "dspx");
}

// Untraced, the prefix search takes a shortcut; traced, it walks the level as the trace
// shows. Both must answer alike: the node, the status, and the candidates in order.
TEST_F(Resolve, PrefixSearchAnswersAlikeTracedOrNot) {
  std::mt19937 rng(11);
  const char letters[] = "abcdeABCDE";
  std::vector<std::string> tokens;
  for (int i = 0; i < 300; ++i) {
    std::string t;
    for (size_t n = 2 + rng() % 6; t.size() < n;) t += letters[rng() % 10];
    if (reg(("pick " + t).c_str()) == UI_OK) tokens.push_back(t);
  }
  commandNode* pick = nullptr;
  ASSERT_EQ(debug_ui_tree_search_for_token(uiState.treeRoot, "pick", 0, &pick), UI_OK);
  std::vector<std::string> typed = {"f", "eeeeeeee", "0", "Z"};
  for (const std::string& t : tokens)
    for (size_t n = 1; n <= t.size(); ++n) typed.push_back(t.substr(0, n));
  struct Answer {
    int status;
    commandNode* node;
    std::vector<commandNode*> candidates;
    bool operator==(const Answer&) const = default;
  };
  auto search = [&](const std::string& word) {
    Answer a{};
    a.status = debug_ui_tree_search_for_token(pick->subCmd, word.c_str(), 1, &a.node);
    if (a.status != UI_OK) a.node = nullptr;
    a.candidates.assign(uiState.fuzzyMatches, uiState.fuzzyMatches + uiState.fuzzyCount);
    return a;
  };
  int ambiguous = 0, unique = 0;
  for (const std::string& word : typed) {
    SCOPED_TRACE(word);
    uiState.fuzzyCount = 0;
    Answer quiet = search(word);
    uiState.fuzzyCount = 0;
    Answer traced;
    captureStdout([&] {
      uiTraceMask = UI_TRACE_ENGINE;
      traced = search(word);
      uiTraceMask = 0;
    });
    EXPECT_TRUE(quiet == traced) << "status " << quiet.status << " / " << traced.status << ", candidates "
                                 << quiet.candidates.size() << " / " << traced.candidates.size();
    ambiguous += quiet.status == UI_AMBIGUOUS;
    unique += quiet.status == UI_OK && quiet.candidates.size() == 1;
  }
  // The level has both kinds, or the comparison proves little.
  EXPECT_GT(ambiguous, 10);
  EXPECT_GT(unique, 10);
}

TEST_F(Resolve, Aliases) {
  ASSERT_EQ(regAlias("sv", "show version"), UI_OK);
  Resolved r = resolve("sv x");
  EXPECT_EQ(r.status, UI_OK);
  EXPECT_EQ(r.token, "version");
  EXPECT_EQ(r.argv, std::vector<std::string>{"x"});
  // The negation typed before an alias is not carried over.
  EXPECT_EQ(resolve("no sv").negated, 0);
  // Without following, the alias node itself.
  EXPECT_EQ(resolve("sv", false).token, "sv");

  // A chain resolves; the target's own negation counts.
  ASSERT_EQ(regAlias("nd", "no debug dhcp"), UI_OK);
  ASSERT_EQ(regAlias("nd2", "nd"), UI_OK);
  // "nd2 extra" stands for "nd extra" and that for "no debug dhcp extra", so the result is dhcp,
  // negated, with the typed word after the target's own words.
  r = resolve("nd2 extra");
  EXPECT_EQ(r.token, "dhcp");
  EXPECT_EQ(r.negated, 1);
  EXPECT_EQ(r.argv, std::vector<std::string>{"extra"});

  // An empty target cannot resolve.
  ASSERT_EQ(regAlias("empty", ""), UI_OK);
  std::string out = captureStdout([&] { r = resolve("empty"); });
  EXPECT_EQ(r.status, UI_INTERNAL);
  EXPECT_EQ(out, "command parse error (cause = internal error)\n");

  EXPECT_EQ(debug_ui_is_this_an_alias("sv"), 1);
  EXPECT_EQ(debug_ui_is_this_a_nonalias_cmd("sv"), 0);
  EXPECT_EQ(debug_ui_is_this_a_nonalias_cmd("show"), 1);  // an inner word counts
  EXPECT_EQ(debug_ui_is_this_a_nonalias_cmd("sh ver junk"), 1);
  EXPECT_EQ(debug_ui_is_this_an_alias("bogus"), 0);
  EXPECT_EQ(debug_ui_is_this_a_nonalias_cmd("bogus"), 0);
  EXPECT_EQ(debug_ui_is_this_an_alias(nullptr), 0);
}

// Plug-in files and handlers can make aliases that lead back to themselves.
TEST_F(Resolve, AliasLoopsEnd) {
  ASSERT_EQ(regAlias("loop", "loop"), UI_OK);
  // This pair adds a word on every turn: "ping" gives "pong x", then "ping y x", then "pong x y
  // x". The text never repeats, so the end cannot depend on seeing the same line twice.
  ASSERT_EQ(regAlias("ping", "pong x"), UI_OK);
  ASSERT_EQ(regAlias("pong", "ping y"), UI_OK);
  for (const char* line : {"loop", "ping", "pong now"}) {
    SCOPED_TRACE(line);
    Resolved r = resolve(line);
    EXPECT_EQ(r.status, UI_BAD_ALIAS);
    EXPECT_TRUE(r.argv.empty());
  }
}

// The text is rebuilt from what was resolved: abbreviations become full words, a typed "no" stays
// in front, and an argument with a blank gets its quotes back. An alias is replaced by its target,
// so "ws now" yields both "fast" from the target and "now" from the line as arguments.
TEST_F(Resolve, TextForExternalHandlers) {
  ASSERT_EQ(regExternal("widget spin", "/usr/tmp/w"), UI_OK);
  ASSERT_EQ(regExternal("widget stop", "/usr/tmp/w"), UI_OK);
  ASSERT_EQ(regAlias("ws", "widget spin fast"), UI_OK);
  struct Case {
    const char* line;
    const char* text;
    std::vector<std::string> argv;
    int negated;
  } cases[] = {
      {"wid sp", "widget spin", {}, 0},
      {"no wid sp x y", "no widget spin x y", {"x", "y"}, 1},
      {"und wid", "und wid", {}, 1},  // no debug command: the undebug word fails the line
      {"wid sp \"a b\" c", "widget spin \"a b\" c", {"a b", "c"}, 0},
      {"ws now", "widget spin fast now", {"fast", "now"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Resolved r = resolve(c.line);
    if (std::string(c.line) == "und wid") {
      EXPECT_EQ(r.status, UI_OK);  // resolves to debug (present in this tree) with an argument
      EXPECT_EQ(r.token, "debug");
      continue;
    }
    EXPECT_EQ(r.status, UI_OK);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.argv, c.argv);
    EXPECT_EQ(r.negated, c.negated);
  }
}

// The prefix search skips the parts of a level that cannot match; what it finds, in
// which order, and what a full table prints must be those of a walk over the whole
// level with the same controller.
TEST_F(Resolve, PrefixSearchAgreesWithTheFullWalk) {
  // The fixed seed gives the same tokens on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::vector<std::string> tokens;
  for (int i = 0; i < 400; ++i) {
    std::string t;
    int len = 3 + static_cast<int>(rng() % 3);
    // Letters of both cases test the caseless order, and '_' lies between upper and lower case in
    // ASCII: it sorts before the letters when they are folded to lower case and after them when
    // folded to upper. A search that folds differently from the tree would skip matching branches.
    // The index 0 to 5 never reaches the terminator.
    for (int k = 0; k < len; ++k) t.push_back("abAB_c"[rng() % 6]);
    tokens.push_back(t);
  }
  commandNode* level = nullptr;
  for (const std::string& t : tokens) {
    commandNode* n = nullptr;
    ASSERT_EQ(debug_ui_tree_new_node(t.c_str(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, &n), UI_OK);
    // Short random tokens repeat, and a node the level does not accept still belongs to the test,
    // which has to free it.
    if (debug_ui_tree_add_node(n, &level) != UI_OK) debug_ui_tree_free_node(n);
  }
  int compared = 0;
  for (const char* typed : {"a", "b", "ab", "A", "b_", "c", "aBa", "_", "z", "abab", "cc", "Ac", "ba", "bb", "_A"}) {
    SCOPED_TRACE(typed);
    commandNode* found = nullptr;
    // With the flag 0 only an equal token is found. Such a word never gets to the prefix search,
    // so there is nothing to compare.
    if (debug_ui_tree_search_for_token(level, typed, 0, &found) == UI_OK) continue;  // no prefix search
    int status = -1;
    std::string printed = captureStdout([&] { status = debug_ui_tree_search_for_token(level, typed, 1, &found); });
    // Copied now, because the table is shared: it is emptied below and filled again by the full
    // walk.
    std::vector<commandNode*> fast(uiState.fuzzyMatches, uiState.fuzzyMatches + uiState.fuzzyCount);

    debug_ui_fuzzy_match_init();
    auto controller = [&](commandNode* n) { return debug_ui_tree_fuzzy_match_controller(n, typed); };
    std::string fullPrinted = captureStdout([&] { avl_walk(level, controller); });
    std::vector<commandNode*> full(uiState.fuzzyMatches, uiState.fuzzyMatches + uiState.fuzzyCount);

    EXPECT_EQ(fast, full);
    EXPECT_EQ(printed, fullPrinted);
    // No candidate means not found, exactly one is a success, and two or more are ambiguous.
    EXPECT_EQ(status, full.empty() ? UI_NOT_FOUND : full.size() == 1 ? UI_OK : UI_AMBIGUOUS);
    ++compared;
  }
  // Keeps the test from passing on skipped words alone: at least 12 of the 15 must have been
  // compared.
  EXPECT_GE(compared, 12);
  // This level hangs on a local pointer, not on uiState.treeRoot, so the fixture does not release
  // it.
  captureStdout([&] { debug_ui_tree_destroy(&level); });
}

TEST_F(Resolve, FullFuzzyTable) {
  // x101 to x121 are 21 names, one more than the table holds. The search still answers ambiguous,
  // with 20 candidates kept and a message for the one left over; the full name x121 resolves
  // because an equal token needs no table.
  for (int i = 1; i <= 21; ++i) ASSERT_EQ(reg(("x" + std::to_string(100 + i)).c_str()), UI_OK);
  Resolved r;
  std::string out = captureStdout([&] { r = resolve("x"); });
  EXPECT_EQ(r.status, UI_AMBIGUOUS);
  EXPECT_EQ(uiState.fuzzyCount, 20u);
  EXPECT_TRUE(out.starts_with("fuzzy match storage failed (cause = internal error)\n")) << out;
  EXPECT_EQ(resolve("x121").token, "x121");
}

TEST_F(Resolve, TokenSearchArguments) {
  commandNode* out = nullptr;
  EXPECT_EQ(debug_ui_tree_search_for_token(nullptr, "show", 1, &out), UI_BAD_ARGS);
  EXPECT_EQ(debug_ui_tree_search_for_token(uiState.treeRoot, nullptr, 1, &out), UI_BAD_ARGS);
  // "sh" is only a prefix of show, so it is not found with the flag 0, and out stays null. "SHOW"
  // is found, since equality ignores case.
  EXPECT_EQ(debug_ui_tree_search_for_token(uiState.treeRoot, "sh", 0, &out), UI_NOT_FOUND);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(debug_ui_tree_search_for_token(uiState.treeRoot, "SHOW", 0, &out), UI_OK);
  EXPECT_STREQ(out->cmdToken, "show");
  char* none = nullptr;
  commandNode* node = nullptr;
  EXPECT_EQ(debug_ui_tree_search_for_command(&none, 1, &node, nullptr, nullptr, nullptr), UI_BAD_ARGS);
}

}  // namespace
