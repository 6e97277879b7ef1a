// The transfer: the one static record of its state, the packets this side sends, and
// the receive loop from the request to the last block.
#pragma once
#include <cstddef>
#include <cstdint>

#include "packet.h"

namespace tftp {

class Dest;

struct t_tftpXfer {
  int udpSock = -1;
  uint32_t serverAddr = 0;   // network order
  uint32_t serverPort = 69;  // the server's transfer identifier once it has answered
  uint16_t expectedBlock = 1;
  uint8_t lastPkt[kLastPktSize] = {};
  uint16_t lastLen = 0;
  uint16_t retriesLeft = 5;
};
extern t_tftpXfer xfer;

constexpr uint16_t kRetries = 5;
constexpr int kWaitSeconds = 4;
constexpr uint32_t kServerPort = 69;

// Sends the ACK on the connected socket; it becomes the last packet, with its retries.
void tftpSendAck(int sock, uint16_t block);
// Sends ERROR code 0 with the text on the connected socket; it becomes the last packet.
void tftpSendError(int sock, const char* text);
// Sends the last packet again: 0, or -1 when its retries are used up.
int tftpRetransmit(int sock);

// The termination signals that would leave a partial copy behind: from the opening
// of the destination until it is placed they only wake the wait, which removes the
// copy; then the signal ends the process as it would have.
class TermSignals {
 public:
  static constexpr size_t kCount = 4;  // terminate, interrupt, hang-up, quit
  TermSignals();
  ~TermSignals();
  TermSignals(const TermSignals&) = delete;
  TermSignals& operator=(const TermSignals&) = delete;
  int fd() const { return fd_; }
  // The first termination signal noted, or 0.
  int pending();
  // Back to the default actions; a signal noted meanwhile now takes effect.
  void release();

 private:
  int fd_ = -1;
  int noted_ = 0;
  bool released_ = false;
  bool caught_[kCount] = {};  // not ignored at start, so caught here
};

// Sends the request for the source name (to the server's port 69) and receives the
// file into dest. Returns the status; on 0 *total holds the bytes received. dest is
// closed when the status is 0 and discarded otherwise.
int fetch(const char* srcName, const char* serverText, Dest& dest, TermSignals& term, uint32_t* total);

}  // namespace tftp
