// What the stand-in does with one request datagram.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "conf.h"

namespace secdsim {

struct Answer {
  std::string log;                            // one line for the record, without newline
  std::vector<std::vector<uint8_t>> replies;  // sent in order to the asker; none when silent
};

// A VERIFY_FILE request has its file looked at (and rewritten when so configured)
// under the active phone root.
Answer answer(const Conf& conf, const uint8_t* msg, size_t len);

}  // namespace secdsim
