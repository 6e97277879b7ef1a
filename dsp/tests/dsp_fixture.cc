/*
 * Wraps a test's python text in a prelude and runs it through kit, and reports the first 16-bit
 * word where two memory images differ.
 */
#include "dsp_fixture.h"

#include <cstdio>

#include "fixture.h"

namespace dsptest {

std::string python(const kit::Root& root, const std::string& body) {
  // The path entry has to come before the import that relies on it.
  std::string prelude = "import sys\nsys.path.insert(0, '" DSP_FIXTURE_DIR "')\nfrom dspimage import *\n"
                        "ROOT = '" + root.dir() + "'\nout = sys.stdout.buffer.write\n";
  return kit::python(root, prelude + body + "\n");
}

std::string image(const kit::Root& root, const std::string& expr) { return dsptest::python(root, "out(" + expr + ")"); }

std::string memoryDiff(const std::string& got, const std::string& want) {
  char buf[96];
  if (got.size() != want.size()) {
    std::snprintf(buf, sizeof buf, "%zu bytes, want %zu", got.size(), want.size());
    return buf;
  }
  for (size_t i = 0; i + 1 < got.size(); i += 2) {
    if (got[i] == want[i] && got[i + 1] == want[i + 1]) continue;
    auto word = [](const std::string& s, size_t at) {
      // Where char is signed, 0xad would sign-extend without the cast; with it, 0xde and 0xad give
      // 0xde00 | 0xad = 0xdead.
      return static_cast<unsigned>(static_cast<uint8_t>(s[at]) << 8 | static_cast<uint8_t>(s[at + 1]));
    };
    std::snprintf(buf, sizeof buf, "word 0x%04zx: 0x%04x, want 0x%04x", i / 2, word(got, i), word(want, i));
    return buf;
  }
  return "";
}

}  // namespace dsptest
