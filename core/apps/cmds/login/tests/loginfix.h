// What the login tests share: a keys table of the tests' own, and a reference of how
// password fields and challenge responses are made, written in python from the rules
// alone, so that no expected value comes from the code under test.
#pragma once
#include <gtest/gtest.h>
#include <string>

#include "fixture.h"
#include "kit.h"

namespace logintest {

constexpr const char* kRow0 = "QWERTYUIOPASDFGHJKLZXCVBNMABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr const char* kRow1 = "MNBVCXZLKJHGFDSAPOIUYTREWQZYXWVUTSRQPONMLKJIHGFEDCBA";
constexpr const char* kRow2 = "PLOKMIJNUHBYGVTFCRDXESZWAQMMMMMMMMMMMMMAAAAAAAAZZZZZ";
constexpr const char* kPivot = "M";
constexpr const char* kBase = "CHALLENGEBASEXYZ";

inline std::string keysFile() {
  return std::string("# the tests' own table\nrow0 ") + kRow0 + "\nrow1 " + kRow1 + "\nrow2\t" + kRow2 +
         "\n\npivot " + kPivot + "\nbase " + kBase + "\n";
}

// sub(selector, text): text substituted with the row of selector % 3.
// challenge(shifts, n): the first n letters of the base string moved on by the shifts.
inline std::string pyReference() {
  return std::string("ROWS = ['") + kRow0 + "', '" + kRow1 + "', '" + kRow2 + "']\n" + "PIVOT = '" + kPivot +
         "'\nBASE = '" + kBase + R"('
def sub(sel, text):
    row = ROWS[sel % 3]
    run = ord(text[-1]) - 65
    out = ''
    for ch in text:
        shift = ord(row[26 + run]) - ord(PIVOT)
        if shift <= 0:
            shift -= 1
        n = shift + ord(ch) - 65
        if n < 0:
            n += 26
        elif n > 25:
            n -= 26
        out += row[n]
        run = n
    return out
def challenge(shifts, n):
    out = ''
    for i in range(n):
        c = ord(BASE[i]) - 65 + shifts[i]
        if c > 25:
            c -= 26
        out += chr(65 + c)
    return out
)";
}

// Runs a python program (the reference first) and returns what it printed, without
// its last line end.
inline std::string reference(const kit::Root& root, const std::string& program) {
  std::string out = kit::python(root, pyReference() + program);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace logintest
