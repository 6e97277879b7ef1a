// A phone root for the viewer's tests, with the fixture writers of python at hand:
// zelcore (cores, images, code words) and mkchain (real code from the cross toolchain).
#pragma once
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "kit.h"

namespace ozktest {

class Ozk : public ::testing::Test {
 protected:
  // Runs python with zelcore's names imported, ROOT set to the root's folder and
  // put(phone_path, data) writing a file of it; returns what the script printed.
  std::string py(const std::string& body);

  kit::Result ozk(std::vector<std::string> args, const kit::RunOpts& opts = {});

  // The lines of the block whose banner has this title, up to the next banner.
  static std::vector<std::string> block(const std::string& out, const std::string& title);
  static std::vector<std::string> lines(const std::string& text);

  kit::Root root;
};

}  // namespace ozktest
