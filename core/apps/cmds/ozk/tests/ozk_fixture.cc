/*
 * Writes files into the phone root with python scripts, runs the viewer in that root and cuts its
 * output into pieces for comparison. A test first lays out a core with py, then views it with ozk
 * and picks one banner's text with block; root carries the files from one step to the next.
 */
#include "ozk_fixture.h"

#include "fixture.h"

namespace ozktest {

std::string Ozk::py(const std::string& body) {
  return kit::python(root,
                     "import os, struct, sys\n"
                     "sys.path[:0] = ['" ZELCORE_DIR "', '" OZK_FIXTURES_DIR "']\n"
                     "os.environ['ZELCORE_DIR'] = '" ZELCORE_DIR "'\n"
                     "from zelcore import *\n"
                     "import mkchain\n"
                     "ROOT = '" + root.dir() + "'\n"
                     "def put(path, data, mode=0o644): write(ROOT, path, data, mode)\n" +
                         body + "\n");
}

kit::Result Ozk::ozk(std::vector<std::string> args, const kit::RunOpts& opts) {
  args.insert(args.begin(), "ozk");
  return root.run(args, opts);
}

std::vector<std::string> Ozk::lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  // A final newline adds no empty line: "a\n\n" gives "a" and "".
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return out;
}

std::vector<std::string> Ozk::block(const std::string& out, const std::string& title) {
  const std::string rule = "=====================";
  std::vector<std::string> all = lines(out), got;
  for (size_t i = 0; i + 2 < all.size(); ++i) {
    if (all[i] != rule || all[i + 1] != title || all[i + 2] != rule) continue;
    for (size_t j = i + 3; j < all.size(); ++j) {
      if (all[j] == rule) break;
      got.push_back(all[j]);
    }
    // A block with no text still yields this one line, so without the pop it would not compare as
    // empty.
    if (!got.empty() && got.back().empty()) got.pop_back();  // the next banner's empty line
    return got;
  }
  ADD_FAILURE() << "no block \"" << title << "\" in:\n" << out;
  return got;
}

}  // namespace ozktest
