/*
 * Computes on upper-case letters as numbers from 0 to 25. makeChallenge builds its challenge from
 * the base string and passes it through substitute to get the matching response. kindOf sorts a
 * password field before use, while normalise brings typed text to the fixed width that sameLetters
 * expects.
 */
#include "cipher.h"

#include <cerrno>
#include <sys/random.h>

namespace login {
namespace {

constexpr size_t kFieldMax = 127;  // what an entry can hold

int indexOf(char letter) { return letter - 'A'; }

}  // namespace

// Each result selects the shift for the next letter, and the last input letter selects the first,
// so the order of the loop matters. Input must be A to Z, since the letters index the row: its
// first kAlphabet entries are the output letters, the shift letters follow.
void substitute(const Keys& keys, uint32_t selector, const char* in, size_t n, char* out) {
  if (n == 0) return;
  const char* row = keys.rows[selector % kRows];
  int running = indexOf(in[n - 1]);
  for (size_t i = 0; i < n; ++i) {
    // The shift is the shift letter's distance from the pivot, never 0.
    int shift = row[kAlphabet + static_cast<size_t>(running)] - keys.pivot;
    // With pivot M, shift letter K gives -2, then -3, and an A moves to 0 - 3 + 26 = 23. The shift
    // stays within -26 to 25, so one wrap is enough.
    if (shift <= 0) --shift;
    int next = shift + indexOf(in[i]);
    if (next < 0)
      next += static_cast<int>(kAlphabet);
    else if (next >= static_cast<int>(kAlphabet))
      next -= static_cast<int>(kAlphabet);
    out[i] = row[next];
    running = next;
  }
}

void makeChallenge(const Keys& keys, const uint8_t shifts[kShifts], size_t n, uint32_t selector,
                   char* challenge, char* response) {
  // n must not exceed kShifts. Base letter X (23) with shift 5 gives 28, wrapped to 2, a C.
  for (size_t i = 0; i < n; ++i) {
    int letter = indexOf(keys.base[i]) + shifts[i];
    if (letter >= static_cast<int>(kAlphabet)) letter -= static_cast<int>(kAlphabet);
    challenge[i] = static_cast<char>('A' + letter);
  }
  substitute(keys, selector, challenge, n, response);
}

bool randomValue(uint32_t* v) {
  // A short or interrupted read is tried again from the start of v.
  for (;;) {
    ssize_t n = ::getrandom(v, sizeof *v, 0);
    if (n == static_cast<ssize_t>(sizeof *v)) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

AccountKind kindOf(std::string_view field) {
  if (field.size() >= 3) {
    if (field.size() > kFieldMax) return {Kind::Locked, 0};
    for (char c : field)
      if (c < 'A' || c > 'Z') return {Kind::Locked, 0};
    return {Kind::Password, 0};
  }
  size_t n = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return {Kind::Locked, 0};
    n = n * 10 + static_cast<size_t>(c - '0');
  }
  // "2" is raised to 4, "12" stays 12 and "99" falls to 16.
  if (n < kChallengeMin) n = kChallengeMin;
  if (n > kChallengeMax) n = kChallengeMax;
  return {Kind::Challenge, n};
}

// entry needs room for width letters: "abc" at width 5 becomes "ABCAA". A wrong character does not
// stop the loop, so the entry is still converted and padded.
bool normalise(char* entry, size_t len, size_t width) {
  if (len > width) return false;
  bool letters = true;
  for (size_t i = 0; i < len; ++i) {
    char c = entry[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    letters &= c >= 'A' && c <= 'Z';
    entry[i] = c;
  }
  for (size_t i = len; i < width; ++i) entry[i] = 'A';
  return letters;
}

bool sameLetters(const char* a, const char* b, size_t n) {
  unsigned char diff = 0;
  for (size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace login
