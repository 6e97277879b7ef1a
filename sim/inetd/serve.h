// What the stand-in does with one message from "inetd_msg_que".
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "conf.h"

namespace inetdsim {

struct Answer {
  std::string log;            // one line for the record of what arrived, without newline
  std::string queue;          // the queue the reply goes to; empty when nothing is sent
  std::vector<uint8_t> reply; // type word and text, as the phone lays them out
};

// msg holds zel::kInetdReqSize bytes, zero beyond the text bytes that arrived.
Answer answer(const Conf& conf, const uint8_t* msg, size_t text);

}  // namespace inetdsim
