// python3 definitions that lay out the phone's records from their field tables, for
// fixtures that share no code with the codecs under test. Each is a prelude: put it
// before the script's own lines (kit::python).
#pragma once

namespace kit {

// The manufacturing record: rec(**fields) returns its bytes (the reserved areas filled
// with bytes of their own, so a codec that drops them shows); out(b) writes bytes to
// the standard output.
extern const char* const kFabxInfoPy;

}  // namespace kit
