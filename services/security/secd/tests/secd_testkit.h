// Helpers of the request client's tests: a phone root per test with the client's
// settings put back, a sleep that only counts, a daemon socket of the test's own that
// answers with fixture bytes, the secd stand-in as a real process, and what the
// client printed.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit.h"

namespace secdtest {

// The sleep the tests give the client: counts what it was asked for, sleeps nothing,
// and calls onSleep (when set) with the count so far.
extern std::atomic<int64_t> slept;
extern std::function<void(int64_t total)> onSleep;
void countingSleep(int ms);

// What the client wrote to standard output while fn ran.
std::string out(const std::function<void()>& fn);

// The reply bytes with the type and id of the request put in, so fixtures built
// before the request can answer it.
std::string answering(const std::string& reply, const std::string& request);

// Checks the last-error record against a category, sub-error and text.
void expectLastError(uint32_t code, uint32_t sub, const std::string& text);

// The 32-bit big-endian word at the offset of bytes (read without the codec).
uint32_t word(const std::string& bytes, size_t at);

// The daemon's socket, served by a thread of the test: every request is kept, and
// script (when given) returns the datagrams to send back for it.
class Peer {
 public:
  using Script = std::function<std::vector<std::string>(const std::string& request)>;
  explicit Peer(const kit::Root& root, Script script = {});
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  std::vector<std::string> requests() const;
  size_t count() const;
  // Sends a datagram to the client that sent the last request.
  void sendBack(const std::string& bytes);
  // Removes the socket's path (the daemon went away); the socket stays open.
  void unlinkPath();

 private:
  void serve();
  const kit::Root& root_;
  Script script_;
  int fd_ = -1;
  mutable std::mutex lock_;
  std::vector<std::string> requests_;
  std::string lastFrom_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A phone root for each test; the client's socket closed, its sleep, name and print
// switches put back afterwards.
class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Starts the secd stand-in on a configuration (ending one that runs) and waits
  // until it serves.
  void startSecd(const std::string& conf);
  // Waits until the stand-in's record holds the text; false after the time.
  bool logged(const std::string& part, int ms = 5000) const;

  kit::Root root;
  std::unique_ptr<kit::Proc> secd;
};

// The application name the tests give the client, and its socket path.
inline constexpr char kAppName[] = "secdtest";
inline constexpr char kClntPath[] = "/tmp/secClnt_secdtest";

}  // namespace secdtest
