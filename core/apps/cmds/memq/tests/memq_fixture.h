// A phone root for memq's tests, with the kernel-data writer of python at hand.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "kit.h"

namespace memqtest {

class Memq : public ::testing::Test {
 protected:
  // Runs python with zelkmem's names imported, ROOT set to the root's folder and
  // k(name, data) writing the answer of a sysctl name.
  void py(const std::string& body);
  kit::Result memq(std::vector<std::string> args, const kit::RunOpts& opts = {});

  kit::Root root;
};

}  // namespace memqtest
