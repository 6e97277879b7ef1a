/*
 * Gives each test a newly initialised command engine and puts shell scripts in place of programs
 * in the test's own root. Recorders append to /tmp/calls, which takeRuns reads and then deletes,
 * so a run is reported once. SetUp clears the global state and installs the seam before
 * debug_ui_init, and TearDown leaves the engine before it resets the seams.
 */
#include "shell_fixture.h"

#include <fstream>
#include <sstream>

#include "seams.h"
#include "tables.h"
#include "trace_records.h"

namespace tarnel_test {

using namespace tarnel;

void replaceProgram(const kit::Root& root, const std::string& phonePath, const std::string& script) {
  root.remove(phonePath);
  root.write(phonePath, "#!/bin/sh\n" + script, 0755);
}

void recordRuns(const kit::Root& root, const std::string& phonePath) {
  // The inner expansion strips the $ZEL_ROOT prefix from $0, so a run is noted as /bin/cat
  // wherever the root lies on the host.
  replaceProgram(root, phonePath,
                 "{ printf '%s' \"${0#\"$ZEL_ROOT\"}\"; for a in \"$@\"; do printf ' %s' \"$a\"; done; echo; }"
                 " >> \"$ZEL_ROOT/tmp/calls\"\n");
}

std::vector<std::string> takeRuns(const kit::Root& root) {
  std::istringstream in(root.read("/tmp/calls"));
  root.remove("/tmp/calls");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void writeMaster(const kit::Root& root, const std::string& traceName, const std::string& content) {
  root.write("/etc/trace/" + traceName + ".master.trc", content);
}

void Shell::SetUp() {
  g_calls.clear();
  uiTraceMask = 0;
  trc_free_info(traceRecords);
  debug_ui_set_ipc({});
  ShellSeam seam;
  seam.builtinTables = builtinCommandTables;
  seam.releaseTraceRecords = [] { trc_free_info(traceRecords); };
  debug_ui_set_shell(seam);
  int status = -1;
  std::string out = captureStdout([&] { status = debug_ui_init(); });
  ASSERT_EQ(status, UI_OK) << out;
  recordRuns(root, "/bin/movrik");
}

void Shell::TearDown() {
  captureStdout([] { debug_ui_exit(); });
  uiTraceMask = 0;
  debug_ui_set_ipc({});
  debug_ui_set_shell({});
}

std::string Shell::run(const char* line, int* status) { return exec(line, status); }

}  // namespace tarnel_test
