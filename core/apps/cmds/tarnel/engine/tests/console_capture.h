// Test helpers for the engine: capture of what it prints, and a fixture that gives
// each test a phone root and an empty engine.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "capture.h"
#include "kit.h"
#include "tarnel.h"

namespace tarnel_test {

// Standard output of this process, into memory, for as long as the object lives.
using StdoutCapture = kit::Capture;

// Everything written to standard output (by the engine and by the programs it runs)
// while fn runs.
std::string captureStdout(const std::function<void()>& fn);

// Every registered command (the full command of each leaf), level by level in walk order.
std::vector<std::string> registeredCommands();

// A handler that records its calls.
struct HandlerCall {
  std::vector<std::string> argv;
  int negated;
  std::string token;
};
extern std::vector<HandlerCall> g_calls;
extern int g_handlerResult;
int recordingHandler(int argc, char** argv, int negated, tarnel::commandNode* node);

// Registers a command with the recording handler (and a description and help text).
int reg(const char* command, const char* descr = nullptr, const char* help = nullptr);
int regAlias(const char* command, const char* target);
int regExternal(const char* command, const char* handlerPath);

// Resolution of a line, as execution does it (aliases followed).
struct Resolved {
  int status;
  std::string token;  // the node's token, empty without node
  std::vector<std::string> argv;
  int negated;
  std::string text;  // the text as resolution left it
};
Resolved resolve(const char* line, bool followAliases = true);

// Executes a line and returns what it printed.
std::string exec(const char* line, int* status = nullptr);

class Engine : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  kit::Root root;
};

}  // namespace tarnel_test
