// The request client of the phone's security daemon secd: one request datagram to
// the daemon's local socket "/tmp/secSrvrSock", from the client's own socket
// "/tmp/secClnt_<application name>", and the matching reply back.
//
// A process has one request slot: an operation takes it, fills the body, sends, waits
// for the reply whose id and type match, reads the answer and frees it. Every local
// failure after the slot was taken is written into the reply header of the slot as the
// daemon would have written a failure (status 1, category, sub-error, text) and kept in
// the last-error record, so a caller reads one place for both.
//
// The operations return the daemon's verdict as a small integer, and 1 for a failure
// on the client side (see each below). The module is for one thread; a second thread
// that wants the slot waits for it up to about 20 seconds.
#pragma once
#include <cstdint>

#include "secd/secd_common.h"
#include "secd/secd_msg.h"

namespace secd {

constexpr int SEC_MAX_WAIT = 120;  // seconds a request normally waits at most

struct SecClntReq {
  int state;          // 0 free, 1 taken
  uint32_t req_id;    // of the request in flight
  int req_type;
  uint8_t reqBuf[kSecMsgMax];
  int reqBufLen;
  int reqLen;         // bytes of reqBuf to send, set by the operation
  uint8_t repBuf[kSecMsgMax];
  int repBufLen;
  int repLen;         // bytes received, or 84 after a failure
  int max_sec;        // wait limit of the request in flight; 0 = none
};

// 0 when the client socket is ready (also when it already was), 1 on failure.
int secReq_initClient();
// Closes the client socket and removes its path.
void secReq_cleanupClient();

// The slot, taken and cleared, or NULL when it stays busy.
SecClntReq* getSecReq();
void freeSecReq(SecClntReq* req);
// 0 when sent; 1 when not (failure record written, except for a NULL req).
int sendSecReq(SecClntReq* req, int req_type, int max_sec);
// The reply's status (0 = OK) when the matching reply came; 1 on a local failure.
int recvSecRep(SecClntReq* req);

// upd_result (UPD_*); 1 on any failure. Waits without limit.
int secReq_CTLupdate();
// The reply's status (0 = OK); 1 on a local failure.
int secReq_CTLdelete();
// SECURE, NONSECURE or NOT_FOUND; NOT_FOUND also when no good reply came; 1 when the
// request could not leave (bad name, busy slot, daemon not there).
int secReq_LookupSrvr(const char* serverAddr, int serverType);
// 0 with *item filled; the reply's non-zero status; 1 on a local failure. index 0..100.
int secReq_getCTLItem(int index, CTLItem* item);
// vfy_result (VFY_* and the like); the reply's non-zero status; 1 on a local failure.
// The file (a regular file, not a link) is mode 0777 during the exchange only.
int secReq_Auth_N_Decr(const char* filePath, const char* name, int isEncr);
// VFY_SUCCESS or VFY_FAILED for the verdicts, else as secReq_Auth_N_Decr; *hdrLen
// (when given) is 0 on VFY_SUCCESS, else -1. A name containing ".encr.sgn" or
// ".ENCR.SGN" asks for decryption.
int secReq_VerifyFile(const char* filePath, const char* name, int* hdrLen);

// Every wait of the client (for the daemon's socket, a busy slot, a retry, a reply)
// sleeps through this; nullptr puts the real sleep back. The waits count the time
// they asked for, not the time that passed, so a test can run a two-minute wait at once.
using SecSleepFn = void (*)(int ms);
void secReq_setSleep(SecSleepFn fn);

}  // namespace secd
