// The program around the engine: the single-session guard, the signals, and the seam
// through which the built-in commands and the signal self-pipe reach the engine.
#pragma once
#include <cstdio>

namespace tarnel {

// The running tarnel processes other than this one, as "ps -ax" lists them: -1 when
// this one is not listed either, 0 when the list cannot be read.
int count_shell_sessions();
// The same count over a listing in the form "ps -ax" prints (a title line, a header
// line, then one row per process).
int count_shell_sessions_in(FILE* listing);

// Alarm (8): logout; 23, 14, 13, 12: shut the UI down and end; 18, 15, 16: default.
// The handlers only note the signal on the self-pipe; what it stands for runs in the
// main flow (shell_serve_signals), never inside the handler.
void install_signal_handlers();

// Acts on the signals noted since the last call. engineLocked: the caller holds the
// engine lock (a command handler), so the clean-up must not take it again.
void shell_serve_signals(bool engineLocked);

// What the noted signals stand for; neither returns.
[[noreturn]] void logout_handler(int signal);
[[noreturn]] void cleanup_handler(int signal);

// Ends the process at once with the status, without exit handlers, after ending a
// program the shell is waiting for; what was printed is flushed first, so the last
// lines reach a pipe too.
[[noreturn]] void shell_exit(int status);

// Fills the engine's shell seam: the built-in tables, the release of the trace
// records, and the self-pipe as the prompt loop's wake descriptor.
void install_shell_seam();

}  // namespace tarnel
