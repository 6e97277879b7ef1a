// How password fields and challenge responses are made from the login keys, and the
// kinds of account a password field stands for.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "keys.h"

namespace login {

constexpr size_t kChallengeMin = 4;
constexpr size_t kChallengeMax = 16;
constexpr size_t kShifts = 16;

// Substitutes n upper-case letters with the keys' row for the selector (selector
// modulo 3): out gets n letters. A password field is the password, upper-case,
// substituted with the row of the account's user id.
void substitute(const Keys& keys, uint32_t selector, const char* in, size_t n, char* out);

// The challenge of n letters (4 to 16) that the shifts make of the base string, and the
// response expected for it: the challenge substituted with the selector's row.
void makeChallenge(const Keys& keys, const uint8_t shifts[kShifts], size_t n, uint32_t selector,
                   char* challenge, char* response);

// Draws 16 shifts (0 to 25) from a source of 32-bit values: each value gives shifts
// from its low bits up, five bits at a time, until fewer than 42 is left of it. False
// when the source fails.
template <typename Next>
bool drawShifts(Next next, uint8_t shifts[kShifts]) {
  uint32_t v;
  if (!next(&v)) return false;
  for (size_t i = 0; i < kShifts; ++i) {
    shifts[i] = static_cast<uint8_t>(v % kAlphabet);
    v >>= 5;
    if (v < 42 && !next(&v)) return false;
  }
  return true;
}

// A value from the kernel's random source. False when it cannot give one.
bool randomValue(uint32_t* v);

enum class Kind { Password, Challenge, Locked };
struct AccountKind {
  Kind kind;
  size_t n;  // challenge letters
};

// A field of 3 to 127 upper-case letters is a password account's. A field of at most 2
// digits (or none) is a challenge account's, with as many letters as it says, held to
// 4 to 16. Anything else ("*", "x", "!", "!!", a hash of another system) is locked.
AccountKind kindOf(std::string_view field);

// Makes a typed entry comparable: lower-case letters upper-case, then padded with A to
// width letters. False when the entry holds anything but letters or is longer than width.
bool normalise(char* entry, size_t len, size_t width);

// True when the n letters agree; the time taken does not depend on where they differ.
bool sameLetters(const char* a, const char* b, size_t n);

}  // namespace login
