/*
 * Builds the command line, input and fixed environment with which the tests start sh, so that
 * results do not depend on the variables of whoever runs them.
 */
#include "sh_support.h"

namespace shtest {

kit::RunOpts phoneOpts(const std::string& input, std::vector<std::string> env) {
  kit::RunOpts o;
  o.input = input;
  o.env = {"PATH=/bin:/sbin", "TERM=xterm", "HOME=/usr/local", "USER=default", "SHELL=/bin/sh"};
  o.env.insert(o.env.end(), env.begin(), env.end());
  return o;
}

kit::Result runScript(const kit::Root& root, const std::string& input, std::vector<std::string> args,
                      std::vector<std::string> env) {
  std::vector<std::string> argv = {"sh"};
  // A caller's args replace the default -f instead of adding to it.
  argv.insert(argv.end(), args.begin(), args.end());
  return root.run(argv, phoneOpts(input, std::move(env)));
}

}  // namespace shtest
