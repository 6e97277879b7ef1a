// The login keys: the substitution table, its pivot letter and the challenge base
// string, which password fields and challenge responses are made from. They are a
// setting of the phone ("/etc/login.keys"), never built into the program, and they
// are secret: the file must be root's and closed to everyone else.
//
//   # comment
//   row0  <52 upper-case letters: 26 output letters, then 26 shift letters>
//   row1  ...
//   row2  ...
//   pivot <one upper-case letter>
//   base  <16 upper-case letters>
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace login {

constexpr int kRows = 3;
constexpr size_t kAlphabet = 26;
constexpr size_t kRowLetters = 2 * kAlphabet;
constexpr size_t kBaseLetters = 16;

struct Keys {
  char rows[kRows][kRowLetters];
  char pivot;
  char base[kBaseLetters];
};

// Fills keys from the text of a keys file. Returns "" or why the text is malformed
// ("line 3: row1 needs 52 upper-case letters").
std::string parseKeys(std::string_view text, Keys& keys);

// Reads and parses the file at a phone path. Returns "" or why it cannot be used:
// it cannot be read, is no regular file, is not root's, group or others may read or
// write it, or it is malformed.
std::string loadKeys(const char* phonePath, Keys& keys);

// Overwrites the keys, so that no copy of them outlives its use.
void wipe(Keys& keys);

}  // namespace login
