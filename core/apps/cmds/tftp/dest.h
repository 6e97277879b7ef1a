// The destination of a fetch. A regular file is written under a temporary name in its
// own folder and renamed over the destination only when the whole file has arrived, so
// a failed or killed transfer leaves an existing destination as it was and no partial
// new one. A destination that is not a regular file (a device) is written in place.
#pragma once
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace tftp {

class Dest {
 public:
  Dest() = default;
  Dest(const Dest&) = delete;
  Dest& operator=(const Dest&) = delete;
  ~Dest();

  // Opens the destination (a phone path). Returns 0, or ST_LOCAL after printing
  // "File %s open failed : %s \n".
  int open(const std::string& phonePath);
  int fd() const { return fd_; }

  // The transfer failed: the data written so far goes, the destination stays as it
  // was. A failed removal is printed ("unlink failed : %s\n").
  void discard();

  // The whole file has arrived: flushes and closes it. Returns 0, or ST_WRITE after
  // printing "write failed : %s\n" (the data then goes as in discard).
  int close();

  // Puts the closed file in place. A destination that existed keeps its owner, group
  // and mode; a new one gets uid and gid. Returns 0; ST_LOCAL after "chown failed : %s\n"
  // or ST_WRITE after "write failed : %s\n", the destination then as it was.
  int place(uid_t uid, gid_t gid);

 private:
  enum class Mode { Temp, InPlace, Special };
  int copyIntoExisting();
  void closeFds();

  Mode mode_ = Mode::Temp;
  bool existed_ = false;
  struct stat old_ = {};
  std::string target_;   // host path the file ends up at (a link's target when it is one)
  std::string temp_;     // host path of the temporary file
  int fd_ = -1;          // the file being written
  int oldFd_ = -1;       // the existing destination, open for writing
  bool live_ = false;    // written data that discard would remove
};

}  // namespace tftp
