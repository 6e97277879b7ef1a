// The calls brenvik-sim makes, as a person at the VxWorks shell would: the module's
// entry points by name with their numbers, and "flash" to place an image file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace brenviksim {

struct CallRow;

struct Call {
  const CallRow* row = nullptr;
  std::vector<std::string> words;  // the operands as typed
  uint32_t number[2] = {0, 0};     // the numeric operands
};

// The calls named from argv[0] on, checked whole before anything runs. On a bad call
// *why names it and the result is empty.
std::vector<Call> parseCalls(int argc, char* const argv[], std::string* why);

// Runs one call and returns what it returned (a "flash" that fails returns -1).
int runCall(const Call& call);

// The call names and their operands, for the usage text.
const char* callSynopsis();

// A number in C notation (0x.., 0.., decimal), no sign, at most max. false when not.
bool parseNumber(const std::string& text, uint32_t max, uint32_t* out);

}  // namespace brenviksim
