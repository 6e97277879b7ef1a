// Test helpers for the shell's commands: an engine with every built-in table
// registered in a phone root of its own, and programs of the root's /bin replaced by
// recorders that note each command line they are run with.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_capture.h"
#include "kit.h"

namespace tarnel_test {

// Replaces a program of the root's /bin by a script (never writing through the link
// to the built program or the host's command).
void replaceProgram(const kit::Root& root, const std::string& phonePath, const std::string& script);

// Makes phonePath a recorder: each run appends its phone path and arguments, blank
// separated, as one line of /tmp/calls.
void recordRuns(const kit::Root& root, const std::string& phonePath);

// The lines recorded since the last call (and forgets them).
std::vector<std::string> takeRuns(const kit::Root& root);

// A master trace file of the test's own.
void writeMaster(const kit::Root& root, const std::string& traceName, const std::string& content);

class Shell : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Executes a line and returns what it printed; the status goes to *status.
  std::string run(const char* line, int* status = nullptr);
  kit::Root root;
};

}  // namespace tarnel_test
