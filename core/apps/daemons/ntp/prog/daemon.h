// The program around the engine: the signal flags, the main loop's waits, the network
// wait, the NTP socket and the command thread.
#pragma once
#include <atomic>
#include <cstdint>

namespace ntp {

// Set by the signal handlers, read and cleared by the main loop with the signals blocked.
struct SignalFlags {
  std::atomic<int> running{0};     // 1 while the current configuration is in force
  std::atomic<int> timerDue{0};    // signal 8
  std::atomic<int> inputReady{0};  // signal 17: input on the NTP socket
  std::atomic<int> netChanged{0};  // signal 28
  std::atomic<int> endSignal{0};   // signal 23 or 12: the process is to end
};
extern SignalFlags g_flags;

// Installs the handlers and blocks, in the calling thread, the signals that are only
// taken while the main loop waits.
int installSignals();
// Blocks every signal the daemon handles in the calling thread (the command thread),
// so that all of them reach the main thread.
void blockAllDaemonSignals();
// Waits with every signal open until a handler has run; ends the process when that
// handler asked for it.
void waitForSignal();

// Asks the main loop to read the configuration again (signal 13 to this process).
void requestRestart();

// The end on signal 23 or 12, from whichever thread sees it first: the message, then
// exit with status 0, never while the clock or a file is being written.
[[noreturn]] void endOnSignal(int phoneSig);

// Until the port configuration and the DHCP state report a usable network.
void waitNetworkReady();

// Opens the NTP socket (0, or the errno of the failing step) and serves it until a
// restart is asked for; returns the errno for main's exit status, or 0 for a restart.
int serveNtp();

// The command thread; 0 or the error of its start.
int startCommandThread();

}  // namespace ntp
