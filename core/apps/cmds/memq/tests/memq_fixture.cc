#include "memq_fixture.h"

#include "fixture.h"

namespace memqtest {

void Memq::py(const std::string& body) {
  kit::python(root,
              "import sys\n"
              "sys.path[:0] = ['" ZELKMEM_DIR "']\n"
              "from zelkmem import *\n"
              "ROOT = '" + root.dir() + "'\n"
              "def k(nums, data): put(ROOT, nums, data)\n"
              "def gone(nums, errno=5): fail(ROOT, nums, errno)\n" +
                  body + "\n");
}

kit::Result Memq::memq(std::vector<std::string> args, const kit::RunOpts& opts) {
  args.insert(args.begin(), "memq");
  return root.run(args, opts);
}

}  // namespace memqtest
