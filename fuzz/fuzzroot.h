// A phone root of its own for a fuzzer process, made once and removed at exit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

// The root's folder; created (with the phone's folders) on first use and activated.
const std::string& root();
// Writes data to a phone path of the root.
void put(std::string_view phonePath, const uint8_t* data, size_t size);

}  // namespace fuzz
