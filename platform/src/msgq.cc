/*
 * Gives host System V message queues names and the phone's message layout. The registry directory
 * holds a file per name with the host id in it; msgget finds or creates the queue under the
 * registry lock, and sending, receiving and peeking use the bare id. A phone message starts with a
 * 4-byte big-endian type, a host one with a native long, so messages are copied through a buffer
 * that swaps this word. Sizes count only the text after it.
 */
#include "plat/msgq.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include "plat/be.h"
#include "plat/root.h"

namespace plat {
namespace {

// Holds the registry lock of the root for the life of the object.
class RegistryLock {
 public:
  // Closing the descriptor releases the lock. The lock belongs to this open of the file, so taking
  // a second one while holding the first would block for good, even in the same thread.
  RegistryLock() {
    std::string dir = statePath("msgq");
    if (makeDirs(dir) != 0) return;
    fd_ = ::open((dir + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~RegistryLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Accepts 1 to 63 characters without a slash or a leading dot, which keeps the file inside the
// registry directory and apart from ".lock" and the ".new." files.
bool validName(const char* name) {
  if (name == nullptr) return false;
  size_t n = std::strlen(name);
  if (n == 0 || n > 63 || std::strchr(name, '/') != nullptr) return false;
  return !(name[0] == '.');
}

int readId(const std::string& file) {
  FILE* f = std::fopen(file.c_str(), "re");
  if (f == nullptr) return -1;
  int id = -1;
  if (std::fscanf(f, "%d", &id) != 1) id = -1;
  std::fclose(f);
  return id;
}

bool queueAlive(int id) {
  struct msqid_ds ds;
  return id >= 0 && ::msgctl(id, IPC_STAT, &ds) == 0;
}

// Writes "foo" as ".new.foo" and renames it into place, so a reader without the lock, such as
// msglist, finds the old id or the whole new one.
int writeId(const std::string& file, int id) {
  size_t slash = file.rfind('/');
  std::string tmp = file.substr(0, slash + 1) + ".new." + file.substr(slash + 1);
  FILE* f = std::fopen(tmp.c_str(), "we");
  if (f == nullptr) return -1;
  bool good = std::fprintf(f, "%d\n", id) > 0;
  // The close stands first so that it runs even when the print failed.
  good = (std::fclose(f) == 0) && good;
  if (!good || std::rename(tmp.c_str(), file.c_str()) != 0) {
    std::remove(tmp.c_str());
    return -1;
  }
  return 0;
}

int hostFlags(int phoneFlags) {
  int f = 0;
  if (phoneFlags & ZIPC_NOWAIT) f |= IPC_NOWAIT;
  if (phoneFlags & ZMSG_NOERROR) f |= MSG_NOERROR;
  return f;
}

}  // namespace

int msgget(const char* name, int phoneFlags) {
  if (!validName(name)) {
    errno = EINVAL;
    return -1;
  }
  RegistryLock lock;
  if (!lock.ok()) return -1;
  std::string file = statePath("msgq/") + name;
  int id = readId(file);
  if (queueAlive(id)) return id;
  if (id >= 0) ::unlink(file.c_str());  // its queue went away behind the registry's back
  if (!(phoneFlags & ZIPC_CREAT)) {
    errno = ENOENT;
    return -1;
  }
  // IPC_PRIVATE makes a new queue each time; only the registry file ties it to the name.
  id = ::msgget(IPC_PRIVATE, IPC_CREAT | 0666);
  if (id < 0) return -1;
  if (writeId(file, id) != 0) {
    // The cleanup may change errno, and the caller needs the reason the write failed.
    int saved = errno;
    ::msgctl(id, IPC_RMID, nullptr);
    errno = saved;
    return -1;
  }
  return id;
}

int msgsnd(int id, const void* msg, size_t size, int phoneFlags) {
  if (msg == nullptr) {
    errno = EFAULT;
    return -1;
  }
  int32_t type = getBe32s(static_cast<const uint8_t*>(msg));
  // The host accepts only positive message types.
  if (type <= 0) {
    errno = EINVAL;
    return -1;
  }
  // Where long has 8 bytes, a 5-byte text needs 13 here, while the phone's message takes 9. The
  // caller must supply 4 + size readable bytes.
  std::vector<char> buf(sizeof(long) + size);
  long hostType = type;
  std::memcpy(buf.data(), &hostType, sizeof hostType);
  std::memcpy(buf.data() + sizeof(long), static_cast<const uint8_t*>(msg) + 4, size);
  return ::msgsnd(id, buf.data(), size, hostFlags(phoneFlags));
}

namespace {

// One host receive into a phone buffer: the host's native type word becomes the
// phone's big-endian one.
ssize_t receive(int id, void* msg, size_t size, long type, int hostFlags) {
  if (msg == nullptr) {
    errno = EFAULT;
    return -1;
  }
  std::vector<char> buf(sizeof(long) + size);
  ssize_t n = ::msgrcv(id, buf.data(), size, type, hostFlags);
  if (n < 0) return -1;
  long hostType;
  std::memcpy(&hostType, buf.data(), sizeof hostType);
  // The caller's buffer must hold 4 + size bytes, though the returned count leaves out the type
  // word.
  uint8_t* out = static_cast<uint8_t*>(msg);
  putBe32(out, static_cast<uint32_t>(hostType));
  std::memcpy(out + 4, buf.data() + sizeof(long), static_cast<size_t>(n));
  return n;
}

}  // namespace

ssize_t msgrcv(int id, void* msg, size_t size, long type, int phoneFlags) {
  return receive(id, msg, size, type, hostFlags(phoneFlags));
}

int msgstatus(int id, QueueStatus* out) {
  struct msqid_ds ds;
  if (out == nullptr) {
    errno = EFAULT;
    return -1;
  }
  if (id < 0 || ::msgctl(id, IPC_STAT, &ds) != 0) {
    if (id < 0) errno = EINVAL;
    return -1;
  }
  out->messages = ds.msg_qnum;
  out->maxBytes = ds.msg_qbytes;
  out->lastSender = ds.msg_lspid;
  return 0;
}

ssize_t msgpeek(int id, size_t index, void* msg, size_t size) {
  // The index travels as a long, where a larger value would turn negative.
  if (index > static_cast<size_t>(LONG_MAX)) {
    errno = ENOMSG;
    return -1;
  }
  if (msg == nullptr) {
    errno = EFAULT;
    return -1;
  }
  // With MSG_COPY the type argument is the position, and the queue keeps the message.
  // The kernel cuts no copy (it fails on a buffer smaller than the message), so the
  // copy lands in one that any message of the queue fits, and is cut here.
  QueueStatus qs;
  if (msgstatus(id, &qs) != 0) return -1;
  size_t room = std::max(size, qs.maxBytes);
  std::vector<uint8_t> whole(4 + room);
  ssize_t n = receive(id, whole.data(), room, static_cast<long>(index), MSG_COPY | IPC_NOWAIT | MSG_NOERROR);
  if (n < 0) return -1;
  // With size 16 and a 100-byte message, 20 bytes are written to msg and 16 is returned.
  size_t kept = std::min(static_cast<size_t>(n), size);
  std::memcpy(msg, whole.data(), 4 + kept);
  return static_cast<ssize_t>(kept);
}

// Takes no lock, so msgremoveAll can call it while holding the registry lock.
std::vector<QueueEntry> msglist() {
  std::vector<QueueEntry> out;
  std::string dir = statePath("msgq");
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return out;
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name.empty() || name[0] == '.') continue;
    int id = readId(dir + "/" + name);
    if (id >= 0) out.push_back({name, id});
  }
  ::closedir(d);
  return out;
}

int msgremoveAll() {
  RegistryLock lock;
  int count = 0;
  for (const QueueEntry& q : msglist()) {
    // Counts only queues really removed; the name is deleted even if its queue had already gone.
    if (::msgctl(q.id, IPC_RMID, nullptr) == 0) ++count;
    ::unlink((statePath("msgq/") + q.name).c_str());
  }
  return count;
}

}  // namespace plat
