// The load request that the shell's `load` posts on the init process's queue
// "initcmd": 128 bytes, big-endian — type word, requester, server address (network
// order), file name with its NUL. One codec for the shell that writes it and the init
// stand-in that reads it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zel {

constexpr const char* kInitQueue = "initcmd";
constexpr size_t kLoadReqSize = 128;
constexpr size_t kLoadFileMax = 115;  // characters of the file name that fit
constexpr uint32_t LOAD_NORMAL = 1;
constexpr uint32_t LOAD_DEBUG = 4;

struct t_loadReq {
  uint32_t type;
  int32_t requester;   // the requesting process id, a 16-bit value sign-extended
  uint8_t server[4];   // IPv4 address in network order
  std::string file;
};

// The request's bytes into out (128 bytes, zero-filled past the name); the size that
// goes with the send (the bytes after the type word: name length + 9). 0 when the name
// does not fit.
size_t encodeLoadReq(const t_loadReq& req, uint8_t out[kLoadReqSize]);

// The request from a received message: the type word, then size bytes of text. Nothing
// when the text is shorter than its fixed words or holds no terminated name.
std::optional<t_loadReq> decodeLoadReq(const uint8_t* msg, size_t size);

}  // namespace zel
