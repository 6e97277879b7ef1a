/*
 * Drives the engine from tests and turns what it does into plain values: registering, resolving
 * and executing a line each have a wrapper that returns a status, a struct or the printed text.
 * Commands registered through reg share one handler, which appends to g_calls and answers with
 * g_handlerResult, so a test sets the result before it executes a line and reads the calls
 * afterwards. The Engine fixture resets these two, the trace mask and both seams before each test,
 * then sets up the history and the fuzzy-match table.
 */
#include "console_capture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

namespace tarnel_test {

using namespace tarnel;

std::string captureStdout(const std::function<void()>& fn) { return kit::captured(STDOUT_FILENO, fn); }

std::vector<HandlerCall> g_calls;
int g_handlerResult = 0;

int recordingHandler(int argc, char** argv, int negated, commandNode* node) {
  HandlerCall call{{}, negated, node->cmdToken};
  for (int i = 0; i < argc; ++i) call.argv.emplace_back(argv[i]);
  g_calls.push_back(call);
  return g_handlerResult;
}

int reg(const char* command, const char* descr, const char* help) {
  std::string text = command;
  return debug_ui_register_command(text.data(), descr, help, nullptr, recordingHandler, nullptr);
}

int regAlias(const char* command, const char* target) {
  std::string text = command;
  return debug_ui_register_command(text.data(), nullptr, nullptr, target, nullptr, nullptr);
}

int regExternal(const char* command, const char* handlerPath) {
  std::string text = command;
  return debug_ui_register_command(text.data(), nullptr, nullptr, nullptr, nullptr, handlerPath);
}

Resolved resolve(const char* line, bool followAliases) {
  // The search gets the address of this pointer and can leave a longer text than was typed ("wid
  // sp" becomes "widget spin"), so the text lives on the heap and whatever pointer comes back is
  // the one freed.
  char* text = ::strdup(line);
  commandNode* node = nullptr;
  // A line refused before these are filled keeps -1: the copy loop then does not run and negated
  // shows -1 to the test.
  int argc = -1, negated = -1;
  char* argv[kMaxTokens];
  Resolved r;
  r.status = debug_ui_tree_search_for_command(&text, followAliases ? 1 : 0, &node, &argc, argv, &negated);
  r.token = node != nullptr ? node->cmdToken : "";
  for (int i = 0; i < argc; ++i) r.argv.emplace_back(argv[i]);
  r.negated = negated;
  r.text = text;
  std::free(text);
  return r;
}

std::string exec(const char* line, int* status) {
  std::string buffer = line;
  // Pads the line with zero bytes to the size of a line buffer; a longer line would be cut here.
  buffer.resize(kLineBufferSize);
  int rc = 0;
  std::string out = captureStdout([&] { rc = debug_ui_execute_command(buffer.data()); });
  if (status != nullptr) *status = rc;
  return out;
}

void Engine::SetUp() {
  g_calls.clear();
  g_handlerResult = 0;
  uiTraceMask = 0;
  debug_ui_set_ipc({});
  debug_ui_set_shell({});
  debug_ui_hist_init();
  debug_ui_fuzzy_match_init();
}

void Engine::TearDown() {
  captureStdout([] { debug_ui_exit(); });
  uiTraceMask = 0;
  debug_ui_set_ipc({});
  debug_ui_set_shell({});
}

namespace {
// left and right link the words of one level, subCmd leads to the level below. A node's command is
// added after those of both its siblings' subtrees and before those under it; inner words have no
// fullCmd and add nothing.
void collectCommands(tarnel::commandNode* n, std::vector<std::string>* out) {
  if (n == nullptr) return;
  collectCommands(n->left, out);
  collectCommands(n->right, out);
  if (n->fullCmd != nullptr) out->push_back(n->fullCmd);
  collectCommands(n->subCmd, out);
}
}  // namespace

std::vector<std::string> registeredCommands() {
  std::vector<std::string> out;
  collectCommands(tarnel::uiState.treeRoot, &out);
  return out;
}

}  // namespace tarnel_test
