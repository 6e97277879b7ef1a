// SysV-style message queues opened by name, as the phone kernel offers them. Each
// name of a root maps to one real SysV queue through a registry file under the root,
// so processes of one root meet on one queue and two roots never share one.
//
// A message buffer is laid out as on the phone: a 32-bit big-endian type word, then
// the text. Sizes count the text only, as msgsnd/msgrcv do.
#pragma once
#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

namespace plat {

constexpr int ZIPC_CREAT = 0x1000;   // create the queue when it is missing
constexpr int ZIPC_NOWAIT = 0x0800;  // do not wait (send on a full queue, receive on none)
constexpr int ZMSG_NOERROR = 0x2000; // cut an over-long message to the receive size

// Queue id for a name (1..63 characters, no "/"), or -1 with errno (ENOENT when it
// does not exist and ZIPC_CREAT is not given).
int msgget(const char* name, int phoneFlags);

// Sends the type word and size bytes of text. A type of 0 or below is refused (EINVAL).
int msgsnd(int id, const void* msg, size_t size, int phoneFlags);

// Receives the first message of the type (0: any; below 0: lowest type up to |type|)
// into msg: type word, then at most size bytes of text. Returns the text bytes
// received, or -1 with errno.
ssize_t msgrcv(int id, void* msg, size_t size, long type, int phoneFlags);

// What a queue holds now.
struct QueueStatus {
  size_t messages = 0;   // messages waiting
  size_t maxBytes = 0;   // text bytes the queue holds at most
  pid_t lastSender = 0;  // the process that sent last, 0 before any
};
// 0 with *out filled, or -1 with errno (EINVAL for a queue that is gone).
int msgstatus(int id, QueueStatus* out);

// Copies the message at a position of the queue (0: the first waiting) into msg, laid
// out as msgrcv lays it out (type word, then at most size bytes of text, the rest cut);
// the queue keeps it. Returns the text bytes copied, or -1 with errno (ENOMSG past the
// last message).
ssize_t msgpeek(int id, size_t index, void* msg, size_t size);

struct QueueEntry {
  std::string name;
  int id;
};
// The named queues of this root.
std::vector<QueueEntry> msglist();
// Removes every queue of this root and its registry; returns how many went.
int msgremoveAll();

}  // namespace plat
