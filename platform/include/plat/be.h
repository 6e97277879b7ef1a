// Explicit big-endian codec helpers: every phone record is big-endian whatever the host.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace plat {

inline uint16_t getBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t getBe32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
inline int16_t getBe16s(const uint8_t* p) { return static_cast<int16_t>(getBe16(p)); }
inline int32_t getBe32s(const uint8_t* p) { return static_cast<int32_t>(getBe32(p)); }

inline void putBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void putBe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Copies a text field of a record: at most width bytes, always terminated in dst
// (dst holds width + 1 bytes), so an unterminated field never runs into its neighbour.
inline void getText(char* dst, const uint8_t* field, size_t width) {
  size_t n = 0;
  while (n < width && field[n] != 0) ++n;
  std::memcpy(dst, field, n);
  dst[n] = '\0';
}

// Writes a text into a fixed field: cut to the width, the rest NUL-filled.
inline void putText(uint8_t* field, size_t width, const char* src) {
  size_t n = src ? std::strlen(src) : 0;
  if (n > width) n = width;
  std::memcpy(field, src, n);
  std::memset(field + n, 0, width - n);
}

}  // namespace plat
