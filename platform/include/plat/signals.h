// The phone's signal numbers and their map to the host's. Programs speak phone numbers
// only; the map is applied here, at the boundary.
#pragma once
#include <signal.h>
#include <sys/types.h>

namespace plat {

enum PhoneSignal : int {
  ZSIGABRT = 2,
  ZSIGALRM = 8,
  ZSIGUSR2 = 11,   // trace reload
  ZSIGINT = 12,
  ZSIGHUP = 13,
  ZSIGQUIT = 14,
  ZSIGTSTP = 15,
  ZSIGTTIN = 16,
  ZSIGIO = 17,
  ZSIGTTOU = 18,
  ZSIGCHLD = 20,
  ZSIGCONT = 22,
  ZSIGTERM = 23,
  ZSIGIPCFG = 28,  // network configuration changed
};
constexpr int ZNSIG = 32;

// sigaction flag word of the phone: 4 restarts interrupted calls.
constexpr int ZSA_RESTART = 4;

// Host signal for a phone signal, -1 when the phone number has no meaning here.
int toHostSignal(int phoneSig);
// Phone signal for a host signal, -1 when the phone has none.
int toPhoneSignal(int hostSig);

// Handler called with the phone signal number.
using SigHandler = void (*)(int);
extern const SigHandler ZSIG_DFL;
extern const SigHandler ZSIG_IGN;

// Installs a handler for a phone signal with an empty mask. 0, or -1 with errno.
int sigaction(int phoneSig, SigHandler handler, int phoneFlags);

// Adds to set the host signals that have a handler installed through sigaction above.
void caughtSignals(sigset_t* set);

// Sends a phone signal, but only to a process of this phone root: any other pid,
// and pids of 0 or below, give ESRCH. Signal 0 only tests.
int kill(pid_t pid, int phoneSig);

// Sends a phone signal to this process.
int raise(int phoneSig);

// Blocks or unblocks a phone signal for the calling thread.
int blockSignal(int phoneSig, bool block);

// Holds back, for as long as it lives, every signal that could end or interrupt the
// calling thread (all but the faults its own code raises, and those no one can hold).
// A signal that arrives meanwhile is served as the hold ends. Held over a record
// write, no signal stops the write half way.
class SignalHold {
 public:
  SignalHold();
  ~SignalHold();
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

 private:
  sigset_t old_;
};

// Self-pipe: handlers only note the signal; the main flow reads the numbers back.
// sigpipeFd() creates the pipe on first use (outside any handler); sigpipeNote is
// async-signal-safe; sigpipeRead returns the next noted phone signal or -1.
int sigpipeFd();
void sigpipeNote(int phoneSig);
int sigpipeRead();

}  // namespace plat

namespace zel {
// The C library's signal tables, indexed by phone signal number 0..31:
// sys_signame holds names without "SIG", sys_siglist the texts.
extern const char* const sys_signame[plat::ZNSIG];
extern const char* const sys_siglist[plat::ZNSIG];
}  // namespace zel
