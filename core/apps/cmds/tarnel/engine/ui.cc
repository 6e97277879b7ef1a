/*
 * Starts the shell, runs its prompt loop and shuts it down, and fills the command tree from
 * built-in tables and plug-in files. A master file line leads to a commands file, whose rows are
 * joined into command texts and registered with the handler's socket path. The tree, the prompt
 * and the connection table are shared with the receive threads, so the loop holds the engine lock
 * while it prints or executes and drops it while it waits for input. A reload message destroys the
 * tree and rebuilds it from the same sources, leaving the connections open.
 */
#include "ui.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "console.h"
#include "execute.h"
#include "plat/lines.h"
#include "plat/root.h"
#include "resolve.h"
#include "seams.h"
#include "tree.h"

namespace tarnel {
namespace {

constexpr size_t kMasterLineMax = 255;
constexpr size_t kCommandsLineMax = 2014;
// Bounds the command text after joining, without its terminator; the other three limits bound raw
// lines as they are read.
constexpr size_t kJoinedMax = 883;
constexpr size_t kSourceLineMax = 881;

// The lines of a phone file. A line longer than the reader's buffer is dropped whole:
// read in pieces it would turn into lines nobody wrote.
class PhoneFile {
 public:
  explicit PhoneFile(const char* phonePath) : f_(std::fopen(plat::path(phonePath).c_str(), "re")) {}
  ~PhoneFile() {
    if (f_ != nullptr) std::fclose(f_);
  }
  // The destructor closes f_, so a copy would close the same stream twice.
  PhoneFile(const PhoneFile&) = delete;
  PhoneFile& operator=(const PhoneFile&) = delete;
  bool isOpen() const { return f_ != nullptr; }
  // Call only after isOpen() returned true, since f_ goes to the reader unchecked. Pointers taken
  // into line last until the next call overwrites it.
  bool next(std::string& line, size_t max) {
    for (;;) {
      plat::Line r = plat::readLine(f_, line, max);
      if (r == plat::Line::End) return false;
      if (r == plat::Line::Ok) return true;
    }
  }

 private:
  FILE* f_;
};

// Splits at runs of '|' as a string tokenizer does (leading separators skipped, empty
// fields impossible); at most max fields, the rest ignored.
int splitFields(char* line, char** fields, int max) {
  int n = 0;
  char* p = line;
  while (n < max) {
    while (*p == '|') ++p;
    if (*p == '\0') break;
    fields[n++] = p;
    while (*p != '\0' && *p != '|') ++p;
    if (*p == '\0') break;
    *p++ = '\0';
  }
  return n;
}

// Exactly one space marks a field left out on purpose. An empty field would not do, as splitFields
// skips it and the later fields would move up one place.
bool isBlankField(const char* field) { return std::strcmp(field, " ") == 0; }

// Standard input for the prompt loop: bounded lines, and while it waits, the seam's
// wake descriptor (signals) is served. A read error counts as the end of input.
class InputReader {
 public:
  // Reads the next line into out (room bytes with the terminator) without its line end.
  plat::Line read(char* out, size_t room) {
    size_t len = 0;
    bool tooLong = false;
    for (;;) {
      // Bytes left after a line end stay in pending_ for the next call, so one reader must serve
      // the whole session; a new one would lose input typed or piped ahead.
      while (pos_ < have_) {
        char c = pending_[pos_++];
        if (c == '\n') return finish(out, len, tooLong);
        if (len + 1 < room)
          out[len++] = c;
        else
          tooLong = true;
      }
      pos_ = have_ = 0;
      // A last line without a line end is still delivered; the call after it finds nothing
      // collected and returns End.
      if (ended_) {
        if (len == 0 && !tooLong) return plat::Line::End;
        return finish(out, len, tooLong);
      }
      fill();
    }
  }

 private:
  static plat::Line finish(char* out, size_t len, bool tooLong) {
    // Input with "\r\n" line ends gives the same text as input with "\n".
    if (len > 0 && out[len - 1] == '\r') --len;
    out[len] = '\0';
    return tooLong ? plat::Line::TooLong : plat::Line::Ok;
  }

  void fill() {
    const ShellSeam& shell = shellSeam();
    struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {shell.wakeFd, POLLIN, 0}};
    // A negative wakeFd means there is no wake descriptor, and only standard input is polled.
    nfds_t n = shell.wakeFd >= 0 ? 2 : 1;
    int rc = ::poll(fds, n, -1);
    if (rc < 0) {
      // An interrupted wait just returns, and the loop in read() calls fill() again.
      if (errno != EINTR) ended_ = true;
      return;
    }
    // Runs without the engine lock, which debug_ui_main releases before it reads.
    if (n == 2 && (fds[1].revents & POLLIN)) shell.onWake(false);
    // Only the wake descriptor fired, and a read here would block. Hang-up or error bits do pass
    // this test, so that read() can report the end.
    if (fds[0].revents == 0) return;
    ssize_t got = ::read(STDIN_FILENO, pending_, sizeof pending_);
    if (got > 0)
      have_ = static_cast<size_t>(got);
    else if (got == 0 || (errno != EINTR && errno != EAGAIN))
      ended_ = true;
  }

  char pending_[1024];
  size_t have_ = 0, pos_ = 0;
  bool ended_ = false;
};

}  // namespace

int debug_ui_set_prompt(const char* text) {
  ui_trace_enter(__func__);
  if (text == nullptr) return UI_BAD_ARGS;
  size_t len = std::strlen(text);
  // Text of exactly kPromptSize - 1 characters is kept whole; longer text is cut to kPromptSize -
  // 2.
  if (len > static_cast<size_t>(kPromptSize - 1)) len = kPromptSize - 2;
  std::memcpy(uiPrompt, text, len);
  uiPrompt[len] = '\0';
  ui_trace_leave(__func__, UI_OK);
  return UI_OK;
}

int debug_ui_register_builtin_tables() {
  // The array of tables ends with a null pointer.
  for (const commandTableEntry* const* t = shellSeam().builtinTables; *t != nullptr; ++t) {
    int status = debug_ui_init_user_commands(*t);
    if (status != UI_OK) return status;
  }
  return UI_OK;
}

int debug_ui_init() {
  ui_trace_enter(__func__);
  const char* prompt = std::getenv("mymacaddr");
  if (prompt == nullptr) prompt = "DEBUG";
  // The old root is dropped, not released, so a tree from an earlier run must already have gone
  // through debug_ui_exit.
  uiState.treeRoot = nullptr;
  uiState.pagerPipe = nullptr;
  uiState.pagingEnabled = 0;
  uiState.pagerDepth = 0;

  int status = debug_ui_set_prompt(prompt);
  if (status != UI_OK) {
    debug_ui_print("prompt initialization error (cause = %s)\n", debug_ui_status_string(status));
    debug_ui_exit();
  }
  status = debug_ui_hist_init();
  if (status != UI_OK) {
    debug_ui_print("history table initialization error (cause = %s)\n", debug_ui_status_string(status));
    debug_ui_exit();
  }
  status = debug_ui_fuzzy_match_init();
  if (status != UI_OK) {
    debug_ui_print("fuzzy match table initialization error (cause = %s)\n", debug_ui_status_string(status));
    debug_ui_exit();
  }
  status = debug_ui_register_builtin_tables();
  if (status != UI_OK) {
    debug_ui_print("command initialization error (cause = %s)\n", debug_ui_status_string(status));
    debug_ui_exit();
    return status;
  }
  status = debug_ui_process_config_file(kMasterPluginFile, 1);
  // A missing master file is normal: the shell then runs with the built-in commands alone.
  if (status != UI_OK && status != UI_NOT_FOUND) {
    debug_ui_print("command initialization error (cause = %s)\n", debug_ui_status_string(status));
    debug_ui_exit();
    return status;
  }
  ui_trace_leave(__func__, UI_OK);
  return UI_OK;
}

int debug_ui_exit() {
  ui_trace_enter(__func__);
  int status = debug_ui_hist_cleanup();
  if (status != UI_OK) debug_ui_print("history table cleanup error (cause = %s)\n", debug_ui_status_string(status));
  // Only the result of this step is returned; a failed history cleanup is printed and the
  // shut-down goes on.
  status = debug_ui_tree_destroy(&uiState.treeRoot);
  uiState.treeRoot = nullptr;
  if (status != UI_OK) debug_ui_print("UI tree destruction error (cause = %s)\n", debug_ui_status_string(status));
  debug_ui_fuzzy_match_init();  // its candidates were nodes of the tree
  ipcSeam().cleanupConnections();
  // Must fall together with the connection table, or the next debug_ui_process_config_file would
  // skip creating a new one.
  ipcTableReady = 0;
  shellSeam().releaseTraceRecords();
  ui_trace_leave(__func__, status);
  return status;
}

int debug_ui_main() {
  InputReader input;
  char buffer[kLineBufferSize];
  {
    EngineLock hold(engineLock());
    ui_trace_enter(__func__);
    int status = debug_ui_init();
    // No clean-up is needed here, because debug_ui_init calls debug_ui_exit before it returns a
    // failure.
    if (status != UI_OK) return status;
    buffer[0] = '\0';
    debug_ui_print("\n");
  }
  for (;;) {
    size_t used;
    {
      EngineLock hold(engineLock());
      // Text still in the buffer after the last command is shown behind the prompt, and the next
      // input is appended to it.
      debug_ui_print("\n%s> %s", uiPrompt, buffer);
      used = std::strlen(buffer);
    }
    // The lock is free during this wait, so receive threads can print handler output and change
    // the tree.
    plat::Line got = input.read(buffer + used, sizeof buffer - used);
    EngineLock hold(engineLock());
    if (got == plat::Line::End) {
      buffer[used] = '\0';
      debug_ui_print("\n");
      debug_ui_exit();
      return UI_OK;
    }
    if (got == plat::Line::TooLong) {
      // Drops only the new input; the text already shown behind the prompt survives for the next
      // try.
      buffer[used] = '\0';
      debug_ui_print("Line too long (at most %zu characters); ignored.\n", sizeof buffer - used - 1);
      continue;
    }
    debug_ui_execute_command(buffer);
  }
}

int debug_ui_process_config_file_entry(char* line, configEntry* entry) {
  ui_trace_enter(__func__);
  if (entry == nullptr) return 0;
  *entry = configEntry{};
  if (line == nullptr) return 0;
  if (char* end = std::strchr(line, '\n')) *end = '\0';
  if (line[0] == '#' || line[0] == '\0') return 0;
  char* fields[2];
  // Further fields are ignored: "/a|/b|x" gives "/a" and "/b". With fewer than two, both pointers
  // in entry stay null.
  if (splitFields(line, fields, 2) < 2) return 0;
  entry->commandsFile = fields[0];
  entry->handlerPath = fields[1];
  return 1;
}

int debug_ui_process_config_file(const char* path, int openConnections) {
  ui_trace_enter(__func__);
  if (path == nullptr) return UI_BAD_ARGS;
  ui_trace(UI_TRACE_ENGINE, "  Processing configuration file: '%s'.\n", path);
  PhoneFile file(path);
  if (!file.isOpen()) return UI_NOT_FOUND;
  int status = UI_OK;
  std::string line;
  while (file.next(line, kMasterLineMax)) {
    // The table is created when the first line is read, before any connection is opened or looked
    // up in it.
    if (!ipcTableReady) {
      if (ipcSeam().initConnections() < 0) return UI_INTERNAL;
      ipcTableReady = 1;
    }
    configEntry entry;
    if (debug_ui_process_config_file_entry(line.data(), &entry) != 1) continue;
    // The result is not needed: ipc_open_connection keeps a record for a handler that is not
    // running yet, and the first command sent to it connects.
    if (openConnections) ipcSeam().openConnection(entry.handlerPath);
    // A commands file that fails does not stop the entries after it; the status returned is that
    // of the last one loaded.
    status = debug_ui_loadIPC_commands(entry.commandsFile, entry.handlerPath);
  }
  ui_trace_leave(__func__, status);
  return status;
}

int debug_ui_loadIPC_commands(const char* commandsFile, const char* handlerPath) {
  ui_trace_enter(__func__);
  if (commandsFile == nullptr) return UI_BAD_ARGS;
  PhoneFile file(commandsFile);
  if (!file.isOpen()) return UI_NOT_FOUND;
  int status = UI_OK;
  std::string line;
  while (file.next(line, kCommandsLineMax)) {
    if (line.empty() || line[0] == '#') continue;
    char* f[6];
    int n = splitFields(line.data(), f, 6);
    if (n < 3) continue;
    const char *object = f[0], *verb = f[1], *rest = f[2];
    if (isBlankField(verb) || isBlankField(rest)) continue;
    bool noObject = isBlankField(object);
    // Counts the text as it will be joined. "interface|debug|all" becomes "debug interface all": 5
    // + 1 + 3, plus 9 + 1 for the object, makes 19. " |show|version" becomes "show version".
    size_t len = std::strlen(verb) + 1 + std::strlen(rest) + (noObject ? 0 : std::strlen(object) + 1);
    if (len > kJoinedMax) {
      debug_ui_print("'%s': command longer than %zu characters skipped\n", commandsFile, kJoinedMax);
      continue;
    }
    char joined[kJoinedMax + 1];
    if (noObject)
      std::snprintf(joined, sizeof joined, "%s %s", verb, rest);
    else
      std::snprintf(joined, sizeof joined, "%s %s %s", verb, object, rest);
    const char* descr = n > 3 ? f[3] : nullptr;
    const char* help = n > 4 ? f[4] : nullptr;
    // A blank alias field means no alias, as a blank object means no object: an alias
    // of one blank could never resolve.
    const char* alias = n > 5 && !isBlankField(f[5]) ? f[5] : nullptr;
    // The null handler with a handlerPath marks a command served over a socket. joined may live on
    // the stack, as registration splits it in place and tree nodes hold copies.
    status = debug_ui_register_command(joined, descr, help, alias, nullptr, handlerPath);
  }
  ui_trace_leave(__func__, status);
  return status;
}

int debug_ui_undebug_all_ipc_commands(const char* path) {
  ui_trace_enter(__func__);
  if (path == nullptr) return UI_BAD_ARGS;
  ui_trace(UI_TRACE_ENGINE, "  Processing configuration file: '%s'.\n", path);
  PhoneFile file(path);
  if (!file.isOpen()) return UI_NOT_FOUND;
  const IpcSeam& ipc = ipcSeam();
  char* noArgs[1] = {nullptr};
  int status = UI_OK;
  std::string line;
  while (file.next(line, kMasterLineMax)) {
    configEntry entry;
    if (debug_ui_process_config_file_entry(line.data(), &entry) != 1) continue;
    ipcConnection* conn = ipc.findConnection(entry.handlerPath);
    // Handlers that are not connected are passed over; sending through ipc_send would otherwise
    // try to reconnect them.
    if (conn != nullptr && ipc.isConnected(conn)) status = ipc.sendCommand(conn, "undebug all", 0, noArgs, 0);
  }
  ui_trace_leave(__func__, status);
  return status;
}

// Commands that a handler registered by message are in neither the tables nor the files, so they
// are gone after the rebuild until registered again.
int debug_ui_changeNotification() {
  ui_trace_enter(__func__);
  int status = debug_ui_tree_destroy(&uiState.treeRoot);
  uiState.treeRoot = nullptr;
  debug_ui_fuzzy_match_init();
  if (status != UI_OK) debug_ui_print("UI tree destruction error (cause = %s)\n", debug_ui_status_string(status));
  status = debug_ui_register_builtin_tables();
  if (status != UI_OK) {
    debug_ui_print("command initialization error (cause = %s)\n", debug_ui_status_string(status));
    debug_ui_exit();
    return status;
  }
  // The 0 leaves connections as they are; this call can come from the receive thread of one of
  // them.
  status = debug_ui_process_config_file(kMasterPluginFile, 0);
  if (status == UI_NOT_FOUND) status = UI_OK;
  if (status != UI_OK) {
    debug_ui_print("command initialization error (cause = %s)\n", debug_ui_status_string(status));
    debug_ui_exit();
  }
  ui_trace_leave(__func__, status);
  return status;
}

int debug_ui_source_command_file(const char* path) {
  ui_trace_enter(__func__);
  if (path == nullptr) return UI_BAD_ARGS;
  debug_ui_print("Sourcing file '%s'.\n", path);
  PhoneFile file(path);
  if (!file.isOpen()) return UI_NOT_FOUND;
  std::string line;
  while (file.next(line, kSourceLineMax)) {
    if (line.empty() || line[0] == '#') continue;
    char buffer[kSourceLineMax + 1];
    // The command runs on a copy, so that the message below can still quote the line as it was
    // read. A failing command does not end the file.
    std::memcpy(buffer, line.c_str(), line.size() + 1);
    if (debug_ui_execute_command(buffer) != UI_OK)
      debug_ui_print("Error executing '%s' in the file '%s'.\n", line.c_str(), path);
  }
  ui_trace_leave(__func__, UI_OK);
  return UI_OK;
}

int debug_ui_post_init(const char* path) {
  ui_trace_enter(__func__);
  int status = debug_ui_source_command_file(path);
  // The start-up command file is optional. As failing commands are not passed up either, a null
  // path is the one error left to report.
  if (status == UI_NOT_FOUND) status = UI_OK;
  if (status != UI_OK) debug_ui_print("command file execution error (cause = %s)\n", debug_ui_status_string(status));
  ui_trace_leave(__func__, status);
  return status;
}

}  // namespace tarnel
